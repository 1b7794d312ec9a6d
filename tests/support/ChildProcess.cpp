/*
 * Starts a test program with fork and execvpe, wiring its standard streams either to pipes the
 * parent keeps or to /dev/null and an output file. The test can then read its output line by line,
 * write to its stdin and wait for its exit status, each with a time-out. Everything the child
 * needs (argv, envp, working folder, descriptors) is prepared before fork, so the child only calls
 * dup2, chdir, execvpe and _exit. The destructor kills and reaps a child whose status wait has not
 * collected.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pb::test {

namespace {

// The environment the child gets, made before the fork (the child of a
// process with threads only calls what is safe there).
std::vector<std::string> environmentOf(const ChildProcess::Options& options) {
    // Inherited variables come first, minus those whose name starts with a dropped prefix or is
    // set again in options.env; the given pairs are appended after them, so each given name
    // appears once. Example: with HOME in env, the inherited HOME entry is skipped and the given
    // one is added at the end.
    std::vector<std::string> env;
    if (!options.onlyGivenEnvironment)
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            // An entry with no '=' is taken whole as its name.
            const std::string name = entry.substr(0, entry.find('='));
            bool dropped = false;
            for (const auto& prefix : options.withoutPrefixes)
                dropped = dropped || name.rfind(prefix, 0) == 0;
            for (const auto& given : options.env)
                dropped = dropped || name == given.first;
            if (!dropped)
                env.push_back(entry);
        }
    for (const auto& [name, value] : options.env)
        env.push_back(name + "=" + value);
    return env;
}

// Appends rather than truncates, so output from several runs accumulates; close-on-exec keeps the
// descriptor out of the child except where dup2 copies it onto a standard stream.
int openOutput(const std::filesystem::path& file) {
    const int fd = ::open(file.empty() ? "/dev/null" : file.c_str(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open " + file.string());
    return fd;
}

} // namespace

ChildProcess::ChildProcess(const Options& options) {
    // Copied because execvpe takes non-const char pointers, and the strings must stay alive until
    // exec.
    std::vector<std::string> args = options.args;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = environmentOf(options);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = options.cwd.string();

    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // The output file is opened only when detached or when one is asked for; a piped child with no
    // output keeps the test's stderr.
    const int output =
        options.detached || !options.output.empty() ? openOutput(options.output) : -1;
    const auto closeAll = [&] {
        for (const int fd : {null, output, inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
            if (fd >= 0)
                ::close(fd);
    };
    // Pipes are made only for a piped child; a detached one leaves all four ends at -1, which then
    // become in_ and out_.
    if (null < 0 || (!options.detached &&
                     (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0))) {
        closeAll();
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        closeAll();
        throw std::runtime_error("fork failed");
    }
    // In the child, dup2 copies onto 0, 1 and 2 without close-on-exec, so those are the only
    // descriptors opened here that survive exec. Exit codes 126 and 127 let wait() tell a failed
    // chdir from a failed exec.
    if (pid_ == 0) {
        ::dup2(options.detached ? null : inPipe[0], 0);
        ::dup2(options.detached ? output : outPipe[1], 1);
        if (output >= 0)
            ::dup2(output, 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent closes the child's ends, so a read on out_ sees end of file once every holder of
    // the write end has gone.
    for (const int fd : {null, output, inPipe[0], outPipe[1]})
        if (fd >= 0)
            ::close(fd);
    in_ = inPipe[1];
    out_ = outPipe[0];
}

// status_ is set only by wait(), so a child that was never waited for is killed and reaped here.
ChildProcess::~ChildProcess() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0)
        ::close(in_);
    if (out_ >= 0)
        ::close(out_);
}

// Returns a complete buffered line first; otherwise it polls and reads 512-byte chunks until a
// line end arrives, the deadline passes or the output ends. A trailing CR is stripped. The bytes
// of an unfinished line stay in buffer_ for the next call.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        // On EINTR the loop retries, with the time left recomputed from the deadline.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[512];
        const ssize_t n = ::read(out_, chunk, sizeof(chunk));
        // Zero means the output ended, so a last line with no line end is never returned.
        if (n <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ChildProcess::writeLine(const std::string& line) {
    const std::string text = line + "\n";
    // A short write counts as failure.
    return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::closeInput() {
    if (in_ >= 0)
        ::close(in_);
    // Reset to -1 so the destructor does not close it again.
    in_ = -1;
}

void ChildProcess::closeOutput() {
    if (out_ >= 0)
        ::close(out_);
    out_ = -1;
}

void ChildProcess::kill(int signal) {
    ::kill(pid_, signal);
}

// Polls waitpid without blocking every 10 ms; once collected, the status is cached and returned on
// every later call. Example: a child killed by SIGKILL (9) reports 137.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    if (status_)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace pb::test
