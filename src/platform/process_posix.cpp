#include "platform/Process.h"

#include "platform/CommandLine.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pb::platform {

namespace {

int niceFor(Priority priority) {
    switch (priority) {
    case Priority::High:
        return -10;
    case Priority::Idle:
        return 19;
    case Priority::Realtime:
        return -20;
    case Priority::Normal:
        break;
    }
    return 0;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The file to run; empty when there is none. Resolved before forking, so the
// child only has to exec.
std::string resolve(const std::string& program) {
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return program;
    const char* env = std::getenv("PATH");
    const std::string searchPath = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = searchPath.find(':', start);
        std::string dir = searchPath.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + program;
        if (isExecutableFile(candidate))
            return candidate;
        if (end == std::string::npos)
            return {};
        start = end + 1;
    }
}

void reap(pid_t pid) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void execChild(const char* path, char* const* argv, int nice, int errorFd) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A priority the process may not take leaves the inherited one.
    (void)::setpriority(PRIO_PROCESS, 0, nice);
    ::execv(path, argv);
    const int err = errno;
    (void)!::write(errorFd, &err, sizeof(err));
    ::_exit(127);
}

} // namespace

bool startProcess(const StartInfo& info, WaitFor waitFor) {
    if (info.applicationName.empty() && info.commandLine.empty())
        return false;
    std::vector<std::string> args = splitCommandLine(info.commandLine);
    const std::string program = !info.applicationName.empty() ? info.applicationName
                                : args.empty()                ? std::string()
                                                              : args.front();
    if (args.empty())
        args.push_back(program);
    const std::string path = resolve(program);
    if (path.empty())
        return false;
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int nice = niceFor(info.priority);

    // The child reports a failed exec through this pipe; a successful exec closes
    // it (close-on-exec), so end of file means the program's image is loaded.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (waitFor == WaitFor::Ready) {
            // Detach: the middle process ends at once and the program is adopted
            // by the system, which reaps it.
            const pid_t grandchild = ::fork();
            if (grandchild < 0) {
                const int err = errno;
                (void)!::write(pipeFds[1], &err, sizeof(err));
                ::_exit(127);
            }
            if (grandchild > 0)
                ::_exit(0);
        }
        execChild(path.c_str(), argv.data(), nice, pipeFds[1]);
    }
    ::close(pipeFds[1]);
    if (waitFor == WaitFor::Ready)
        reap(pid);
    int err = 0;
    ssize_t got = 0;
    do {
        got = ::read(pipeFds[0], &err, sizeof(err));
    } while (got < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    if (waitFor == WaitFor::End)
        reap(pid);
    return got == 0;
}

} // namespace pb::platform
