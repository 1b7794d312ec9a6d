#include "ServerProcess.h"

#include "TestPaths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace pb::test {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The first line the server writes, within the deadline.
std::string firstLine(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            throw std::runtime_error("patchbay-server did not report its port in time");
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char c = 0;
        const auto n = ::read(fd, &c, 1);
        if (n <= 0)
            throw std::runtime_error("patchbay-server ended before listening: " + line);
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

ServerProcess::ServerProcess(const std::filesystem::path& catalog,
                             const std::vector<std::string>& extraArgs) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    Fd readEnd{fds[0]}, writeEnd{fds[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, STDOUT_FILENO);
    const std::string catalogArg = catalog.string();
    std::vector<std::string> args{kServer, "--catalog", catalogArg, "--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, kServer, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error(std::string("cannot start ") + kServer);
    ::close(writeEnd.fd);
    writeEnd.fd = -1;

    try {
        const std::string line =
            firstLine(readEnd.fd, std::chrono::steady_clock::now() + std::chrono::seconds(20));
        const auto colon = line.rfind(':');
        if (line.rfind("listening on https://", 0) == 0)
            scheme_ = "https";
        else if (line.rfind("listening on http://", 0) != 0 || colon == std::string::npos)
            throw std::runtime_error("unexpected first line of patchbay-server: " + line);
        port_ = std::stoi(line.substr(colon + 1));
    } catch (...) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw;
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string ServerProcess::url() const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

} // namespace pb::test
