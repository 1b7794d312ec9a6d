#pragma once

#include "Wait.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace pb::test {

// A program started for a test (args[0] looked up in PATH when it names no
// folder). Piped: its stdin and stdout on pipes, stderr the test's (or output).
// Detached: stdin on /dev/null, stdout and stderr appended to output (or
// /dev/null), so that what it starts in turn (wine's services) holds none of
// the test's pipes. Killed (SIGKILL) and reaped by the destructor if still
// running. Linux only.
class ChildProcess {
public:
    struct Options {
        Options(std::vector<std::string> a, std::filesystem::path c = {},
                std::vector<std::pair<std::string, std::string>> e = {}, bool d = false)
            : args(std::move(a)), cwd(std::move(c)), env(std::move(e)), detached(d) {}

        std::vector<std::string> args;                        // args[0] is the program
        std::filesystem::path cwd;                            // empty: the test's
        std::vector<std::pair<std::string, std::string>> env; // added to the test's
        bool detached = false;
        std::filesystem::path output; // see above; empty: the default
        // Only env, none of the test's variables.
        bool onlyGivenEnvironment = false;
        // The test's variables whose names start so are left out.
        std::vector<std::string> withoutPrefixes;
    };

    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output; nullopt at end of output or when none came in time.
    std::optional<std::string>
    readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Writes line and a line end to the child's stdin; false when it cannot.
    bool writeLine(const std::string& line);
    // Closes the child's stdin (the helpers end on it).
    void closeInput();
    // Stops reading the child's output (what it writes later is dropped).
    void closeOutput();
    void kill(int signal);
    // Exit status (128 + signal when killed); nullopt when still running after timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

} // namespace pb::test
