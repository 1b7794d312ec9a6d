#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pb::platform {

enum class LockStatus {
    Acquired, // taken (tryAcquire) or free (probe)
    Busy,     // another holder has it
    Unusable  // the lock folder or the lock file cannot be used; see reason
};

struct LockAttempt;

// An exclusive lock named by a text, shared by all processes of this user. The
// system lets it go when its holder ends, also after a crash, so nothing stale
// survives. POSIX: flock on <lock dir>/<name>.lock; the descriptor is
// close-on-exec, so a started program never inherits it.
// Movable, not copyable; one thread owns an object.
class NamedLock {
public:
    using Status = LockStatus;
    using Attempt = LockAttempt;

    // Takes the lock without waiting.
    static Attempt tryAcquire(const std::filesystem::path& lockDir, const std::string& name);
    // Takes the lock and lets it go at once: tells whether someone holds it.
    // Never keeps the lock.
    static Attempt probe(const std::filesystem::path& lockDir, const std::string& name);

    NamedLock(NamedLock&& other) noexcept;
    NamedLock& operator=(NamedLock&& other) noexcept;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    ~NamedLock();

    // Lets the lock go now (the destructor does it otherwise).
    void release() noexcept;
    // The lock file.
    const std::filesystem::path& file() const { return file_; }

private:
    NamedLock(std::intptr_t handle, std::filesystem::path file);

    std::intptr_t handle_ = -1; // descriptor on POSIX, HANDLE on Windows
    std::filesystem::path file_;
};

struct LockAttempt {
    LockStatus status = LockStatus::Unusable;
    std::optional<NamedLock> lock; // set when Acquired by tryAcquire
    std::string reason;            // set when Unusable
};

// The file name of the lock called name: name + ".lock", or a SHA-256 digest of
// name (in hex) + ".lock" when name is too long for a file name or holds a
// separator or a NUL character. Windows: the mutex name, name itself or its digest.
std::string lockFileName(const std::string& name);

// SHA-256 of text in lower-case hex.
std::string sha256Hex(const std::string& text);

// Creates the lock folder (mode 0700) when missing and checks that it can hold
// our locks: a real folder (not a symbolic link), owned by this user, writable
// by no one else. Returns the reason when it cannot be used, empty otherwise.
std::string lockDirProblem(const std::filesystem::path& lockDir);

} // namespace pb::platform
