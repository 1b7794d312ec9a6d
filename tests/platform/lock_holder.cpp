// Test helper: a process that takes the start guards, holds named locks, or
// reports what it was started with. Driven through stdin/stdout by the tests.
//
//   lock_holder guards <lockDir>          per-path guard, then program-wide guard;
//                                         prints "instance ..." and "program ...",
//                                         then "ready" and one "activated" per
//                                         request; ends when stdin closes
//   lock_holder hold <lockDir> <name>...  holds the locks ("held"); ends when stdin closes
//   lock_holder try <lockDir> <name>      prints acquired / busy / unusable
//   lock_holder foreign <socket> <uid>    as root: asks the copy listening at socket
//                                         to come forward while its effective uid is
//                                         uid; prints "answered" or "no-answer"
//   lock_holder report <file> [args...]   writes cwd, pid, ppid, nice, args and open
//                                         descriptors to file; then waits for the file
//                                         named by PB_GO_FILE or PB_LINGER_MS
//                                         milliseconds, and creates <file>.end
#include "platform/InstanceGuard.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using pb::platform::GuardStatus;

std::mutex outMutex;

void say(const std::string& line) {
    std::lock_guard lock(outMutex);
    std::cout << line << std::endl;
}

void waitForEndOfInput() {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

const char* statusText(GuardStatus s) {
    switch (s) {
    case GuardStatus::Admitted:
        return "admitted";
    case GuardStatus::Running:
        return "running";
    case GuardStatus::Unusable:
        break;
    }
    return "unusable";
}

int guards(const std::filesystem::path& lockDir) {
    auto instance = pb::platform::ActivatePrevious(lockDir, pb::platform::executablePath(),
                                                   [] { say("activated"); });
    say(std::string("instance ") + statusText(instance.status));
    if (instance.status == GuardStatus::Running)
        return 0;
    if (instance.status == GuardStatus::Unusable) {
        std::cerr << instance.reason << "\n";
        return 3;
    }
    auto program = pb::platform::acquireProgramGuard(lockDir);
    say(std::string("program ") + statusText(program.status));
    if (program.refused()) {
        if (!program.reason.empty())
            std::cerr << program.reason << "\n";
        say("Programma già in esecuzione.");
        return 3;
    }
    say("ready");
    waitForEndOfInput();
    return 0;
}

int hold(const std::filesystem::path& lockDir, const std::vector<std::string>& names) {
    std::vector<pb::platform::NamedLock> held;
    for (const auto& name : names) {
        auto attempt = pb::platform::NamedLock::tryAcquire(lockDir, name);
        if (attempt.status != pb::platform::LockStatus::Acquired) {
            say("busy " + name);
            return 1;
        }
        held.push_back(std::move(*attempt.lock));
    }
    say("held");
    waitForEndOfInput();
    return 0;
}

int tryLock(const std::filesystem::path& lockDir, const std::string& name) {
    switch (pb::platform::NamedLock::tryAcquire(lockDir, name).status) {
    case pb::platform::LockStatus::Acquired:
        say("acquired");
        break;
    case pb::platform::LockStatus::Busy:
        say("busy");
        break;
    case pb::platform::LockStatus::Unusable:
        say("unusable");
        break;
    }
    return 0;
}

int foreign(const std::string& socketPath, uid_t uid) {
    // The effective uid is what the listener sees; the file-system uid stays ours
    // so the socket in the private folder can be reached at all.
    if (::seteuid(uid) != 0) {
        std::cerr << "seteuid: " << std::strerror(errno) << "\n";
        return 1;
    }
    ::setfsuid(0);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        std::cerr << "connect: " << std::strerror(errno) << "\n";
        return 1;
    }
    const char request = 'A';
    (void)::send(fd, &request, 1, MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    char answer = 0;
    const bool answered = ::poll(&p, 1, 10000) > 0 && ::recv(fd, &answer, 1, 0) == 1;
    say(answered ? "answered" : "no-answer");
    ::close(fd);
    // Back to ourselves, so the process ends as it started (leak checkers read /proc).
    return ::seteuid(0) == 0 ? 0 : 1;
}

int report(const std::filesystem::path& file, int argc, char** argv) {
    std::string text = "cwd=" + std::filesystem::current_path().string() + "\n";
    text += "pid=" + std::to_string(::getpid()) + "\n";
    text += "ppid=" + std::to_string(::getppid()) + "\n";
    errno = 0;
    text += "nice=" + std::to_string(::getpriority(PRIO_PROCESS, 0)) + "\n";
    for (int i = 1; i < argc; ++i)
        text += std::string("arg=") + argv[i] + "\n";
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(dir)) {
            const int fd = std::atoi(e->d_name);
            if (e->d_name[0] == '.' || fd == ::dirfd(dir))
                continue;
            char target[4096] = {};
            if (::readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target,
                           sizeof(target) - 1) > 0)
                text += "fd=" + std::string(e->d_name) + " " + target + "\n";
        }
        ::closedir(dir);
    }
    // Written whole, then renamed, so a reader never sees half of it.
    const std::filesystem::path tmp = file.string() + ".tmp";
    std::ofstream(tmp) << text;
    std::filesystem::rename(tmp, file);

    if (const char* go = std::getenv("PB_GO_FILE")) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(go) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (const char* ms = std::getenv("PB_LINGER_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
    std::ofstream(file.string() + ".end") << "end\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "guards" && argc == 3)
        return guards(argv[2]);
    if (mode == "hold" && argc >= 4)
        return hold(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (mode == "try" && argc == 4)
        return tryLock(argv[2], argv[3]);
    if (mode == "foreign" && argc == 4)
        return foreign(argv[2], static_cast<uid_t>(std::atoi(argv[3])));
    if (mode == "report" && argc >= 3)
        return report(argv[2], argc, argv);
    std::cerr << "usage: lock_holder guards|hold|try|foreign|report ...\n";
    return 2;
}
