#include "platform/InstanceGuard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace pb::platform {

namespace {

constexpr char kActivate = 'A';
constexpr char kDone = 'K';
// How long a second start keeps trying to reach a copy that holds the lock but
// does not listen yet (it may be starting), and how long it waits for its answer.
constexpr auto kReachTime = std::chrono::seconds(3);
constexpr int kAnswerMs = 5000;
// How long the running copy waits for a connected caller to say what it wants.
constexpr int kRequestMs = 1000;

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::string socketName(const std::string& lockName) {
    // Short and fixed in length: a socket address holds barely a hundred bytes.
    return sha256Hex(lockName).substr(0, 32) + ".sock";
}

// The socket's address: its path in the lock folder, or, when that path is too
// long for an address, the same entry reached through the open folder descriptor.
bool socketAddress(const std::filesystem::path& lockDir, int dirFd, const std::string& name,
                   sockaddr_un& addr, socklen_t& len) {
    std::string path = (lockDir / name).string();
    if (path.size() >= sizeof(addr.sun_path))
        path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

int openDir(const std::filesystem::path& lockDir) {
    return ::open(lockDir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Asks the copy listening at the socket to come forward. False when nobody listens.
bool askToComeForward(const std::filesystem::path& lockDir, const std::string& name) {
    int dirFd = openDir(lockDir);
    if (dirFd < 0)
        return false;
    sockaddr_un addr{};
    socklen_t len = 0;
    bool reached = false;
    int fd = -1;
    if (socketAddress(lockDir, dirFd, name, addr, len)) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0) {
            reached = true;
            if (::send(fd, &kActivate, 1, MSG_NOSIGNAL) == 1) {
                // The answer comes once the running copy has handled the request.
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, kAnswerMs) > 0) {
                    char answer = 0;
                    (void)::recv(fd, &answer, 1, 0);
                }
            }
        }
    }
    closeFd(fd);
    closeFd(dirFd);
    return reached;
}

} // namespace

struct InstanceGuard::State {
    NamedLock lock;
    int dirFd = -1;
    std::string socket;
    int listenFd = -1;
    int stopRead = -1;
    int stopWrite = -1;
    Activate onActivate;
    std::thread listener;

    explicit State(NamedLock l) : lock(std::move(l)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (listener.joinable()) {
            const char stop = 1;
            (void)!::write(stopWrite, &stop, 1);
            listener.join();
        }
        // The lock is still ours here, so the socket entry is ours to remove.
        if (listenFd >= 0 && dirFd >= 0)
            ::unlinkat(dirFd, socket.c_str(), 0);
        closeFd(listenFd);
        closeFd(stopRead);
        closeFd(stopWrite);
        closeFd(dirFd);
    }

    void serve(int fd) const {
        ucred cred{};
        socklen_t len = sizeof(cred);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid())
            return; // another user's process: not heard
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kRequestMs) <= 0)
            return;
        char request = 0;
        if (::recv(fd, &request, 1, 0) != 1 || request != kActivate)
            return;
        try {
            if (onActivate)
                onActivate();
        } catch (...) {
            // Nothing may escape the listener thread.
        }
        (void)::send(fd, &kDone, 1, MSG_NOSIGNAL);
    }

    void listen() const {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {stopRead, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            if ((fds[0].revents & POLLIN) == 0)
                return; // the listening socket failed
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            serve(fd);
            closeFd(fd);
        }
    }

    // Opens the socket; the reason when it cannot.
    std::string start(const std::filesystem::path& lockDir) {
        dirFd = openDir(lockDir);
        if (dirFd < 0)
            return "cannot open the lock folder " + lockDir.string() + ": " + std::strerror(errno);
        // A copy that was killed leaves its socket entry behind.
        ::unlinkat(dirFd, socket.c_str(), 0);
        sockaddr_un addr{};
        socklen_t len = 0;
        if (!socketAddress(lockDir, dirFd, socket, addr, len))
            return "the lock folder path " + lockDir.string() + " is too long for a socket";
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 ||
            ::listen(listenFd, 8) != 0) {
            const std::string why = std::strerror(errno);
            closeFd(listenFd);
            return "cannot listen at " + (lockDir / socket).string() + ": " + why;
        }
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return std::string("cannot create a pipe: ") + std::strerror(errno);
        stopRead = pipeFds[0];
        stopWrite = pipeFds[1];
        listener = std::thread([this] { listen(); });
        return {};
    }
};

InstanceGuard::InstanceGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}

void InstanceGuard::setWindow(std::uintptr_t) {}

InstanceGuard::~InstanceGuard() = default;

std::string instanceLockName(const std::filesystem::path& executable) {
    std::string name = executable.string();
    name.erase(std::remove(name.begin(), name.end(), '/'), name.end());
    return name;
}

std::filesystem::path instanceSocketPath(const std::filesystem::path& lockDir,
                                         const std::filesystem::path& executable) {
    return lockDir / socketName(instanceLockName(executable));
}

InstanceCheck ActivatePrevious(const std::filesystem::path& lockDir,
                               const std::filesystem::path& executable,
                               InstanceGuard::Activate onActivate) {
    InstanceCheck check;
    const std::string name = instanceLockName(executable);
    const std::string socket = socketName(name);
    const auto deadline = std::chrono::steady_clock::now() + kReachTime;
    for (;;) {
        NamedLock::Attempt attempt = NamedLock::tryAcquire(lockDir, name);
        if (attempt.status == NamedLock::Status::Unusable) {
            check.reason = attempt.reason;
            return check;
        }
        if (attempt.status == NamedLock::Status::Acquired) {
            auto state = std::make_unique<InstanceGuard::State>(std::move(*attempt.lock));
            state->socket = socket;
            state->onActivate = std::move(onActivate);
            check.reason = state->start(lockDir);
            if (!check.reason.empty())
                return check;
            check.status = GuardStatus::Admitted;
            check.guard = std::make_unique<InstanceGuard>(std::move(state));
            return check;
        }
        // Busy: the running copy may not listen yet, or may be ending. Keep trying
        // both ways for a while; a copy that never answers still counts as running.
        if (askToComeForward(lockDir, socket) || std::chrono::steady_clock::now() >= deadline) {
            check.status = GuardStatus::Running;
            return check;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace pb::platform
