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
// folder), with its stdin and stdout on pipes and stderr the test's, or
// detached from all three. Linux only. Killed (SIGKILL) and reaped by the destructor if still
// running.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> args;                        // args[0] is the program
        std::filesystem::path cwd;                            // empty: the test's
        std::vector<std::pair<std::string, std::string>> env; // added to the test's
        // No pipes: standard input, output and error on /dev/null, so that what
        // it starts in turn (wine's services) holds none of the test's pipes.
        bool detached = false;
    };

    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output; nullopt at end of output or when none came in time.
    std::optional<std::string>
    readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20));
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
