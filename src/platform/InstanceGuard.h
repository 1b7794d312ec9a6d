#pragma once

#include "platform/NamedLock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pb::platform {

// Outcome of taking one of the two start guards.
enum class GuardStatus {
    Admitted, // this copy may run; keep the guard object for the program's life
    Running,  // another copy holds the guard (per-path guard: it was asked to come forward)
    Unusable  // the lock folder cannot be used; refuse the start as if a copy ran (see reason)
};

// The per-path guard: one running copy per executable file. The running copy
// holds a named lock called after its path and listens on a local socket in the
// lock folder; a second start of the same file asks it to come forward there.
// Only processes of the same user are heard. Destroying the guard stops the
// listener and lets the lock go.
class InstanceGuard {
public:
    using Activate = std::function<void()>;

    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // The admitted copy's window, which a second start brings forward
    // (Windows: stored in the shared slot; POSIX: unused, the request goes
    // through the socket only).
    void setWindow(std::uintptr_t window);

    struct State;
    explicit InstanceGuard(std::unique_ptr<State> state);

private:
    std::unique_ptr<State> state_;
};

struct InstanceCheck {
    GuardStatus status = GuardStatus::Unusable;
    std::unique_ptr<InstanceGuard> guard; // set when Admitted
    std::string reason;                   // set when Unusable

    // True when the caller must not start: the running copy was activated, or
    // the guard could not be used.
    bool refused() const { return status != GuardStatus::Admitted; }
};

// The per-path guard. executable is this program's full path. When another copy
// of the same file runs, it is asked to come forward (its onActivate runs on its
// listener thread; marshal to the UI thread from there) and Running comes back.
// Otherwise this copy is admitted and its own onActivate serves later starts;
// it must not wait for the thread that destroys the guard (which joins the listener).
// Never throws for a lock folder that cannot be used: Unusable with the reason.
InstanceCheck ActivatePrevious(const std::filesystem::path& lockDir,
                               const std::filesystem::path& executable,
                               InstanceGuard::Activate onActivate);

// The lock name of the per-path guard: the path with its separators removed.
std::string instanceLockName(const std::filesystem::path& executable);
// Where the running copy of executable listens.
std::filesystem::path instanceSocketPath(const std::filesystem::path& lockDir,
                                         const std::filesystem::path& executable);

// The program-wide guard "MUTEXPATCHBAY", held for the program's life.
class ProgramGuard {
public:
    static constexpr const char* kName = "MUTEXPATCHBAY";
    explicit ProgramGuard(NamedLock lock) : lock_(std::move(lock)) {}

private:
    NamedLock lock_;
};

struct ProgramCheck {
    GuardStatus status = GuardStatus::Unusable;
    std::optional<ProgramGuard> guard; // set when Admitted
    std::string reason;                // set when Unusable

    bool refused() const { return status != GuardStatus::Admitted; }
};

ProgramCheck acquireProgramGuard(const std::filesystem::path& lockDir);

} // namespace pb::platform
