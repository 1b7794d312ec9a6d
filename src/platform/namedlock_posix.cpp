#include "platform/NamedLock.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pb::platform {

namespace {

std::string errnoText(int err) {
    return std::strerror(err);
}

// A descriptor closed on scope exit.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Opens the lock folder, creating it when missing; -1 with reason when it cannot
// be used. The checks run on the open descriptor, so the folder cannot be swapped
// between check and use.
int openLockDir(const std::filesystem::path& lockDir, std::string& reason) {
    if (lockDir.empty()) {
        reason = "no lock folder configured";
        return -1;
    }
    if (::mkdir(lockDir.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot create the lock folder " + lockDir.string() + ": " + errnoText(errno);
        return -1;
    }
    Fd dir(::open(lockDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) {
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR)
            reason = "the lock folder " + lockDir.string() +
                     " is a symbolic link or not a folder; it is not used";
        else
            reason = "cannot open the lock folder " + lockDir.string() + ": " + errnoText(err);
        return -1;
    }
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) {
        reason = "cannot inspect the lock folder " + lockDir.string() + ": " + errnoText(errno);
        return -1;
    }
    if (st.st_uid != ::geteuid()) {
        reason = "the lock folder " + lockDir.string() + " belongs to another user (uid " +
                 std::to_string(st.st_uid) + ")";
        return -1;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        reason = "the lock folder " + lockDir.string() + " can be written by other users";
        return -1;
    }
    return dir.release();
}

} // namespace

std::string lockFileName(const std::string& name) {
    static constexpr std::string_view suffix = ".lock";
    const bool fits = name.size() + suffix.size() <= NAME_MAX;
    const bool plain = name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
    if (fits && plain)
        return name + std::string(suffix);
    return sha256Hex(name) + std::string(suffix);
}

std::string lockDirProblem(const std::filesystem::path& lockDir) {
    std::string reason;
    Fd dir(openLockDir(lockDir, reason));
    return reason;
}

void NamedLock::release() noexcept {
    // Closing the last descriptor of the open file drops the flock. The file
    // stays: removing it would race with a process that has just opened it.
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    handle_ = -1;
}

NamedLock::Attempt NamedLock::tryAcquire(const std::filesystem::path& lockDir,
                                         const std::string& name) {
    Attempt attempt;
    Fd dir(openLockDir(lockDir, attempt.reason));
    if (dir.get() < 0)
        return attempt;

    const std::string fileName = lockFileName(name);
    const std::filesystem::path file = lockDir / fileName;
    // No O_TRUNC: the file is only a lock. O_NONBLOCK keeps a planted FIFO from
    // blocking the open; the type check below refuses it.
    Fd fd(::openat(dir.get(), fileName.c_str(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600));
    if (fd.get() < 0) {
        const int err = errno;
        if (err == ELOOP)
            attempt.reason = "the lock file " + file.string() + " is a symbolic link; not followed";
        else
            attempt.reason = "cannot open the lock file " + file.string() + ": " + errnoText(err);
        return attempt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        attempt.reason = "the lock file " + file.string() + " is not a regular file";
        return attempt;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            attempt.status = Status::Busy;
            return attempt;
        }
        attempt.reason = "cannot lock " + file.string() + ": " + errnoText(err);
        return attempt;
    }
    attempt.status = Status::Acquired;
    attempt.lock.emplace(NamedLock(fd.release(), file));
    return attempt;
}

NamedLock::Attempt NamedLock::probe(const std::filesystem::path& lockDir, const std::string& name) {
    Attempt attempt = tryAcquire(lockDir, name);
    attempt.lock.reset();
    return attempt;
}

} // namespace pb::platform
