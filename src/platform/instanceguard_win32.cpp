#include "platform/InstanceGuard.h"
#include "platform/WideText.h"

#include <windows.h>

#include <algorithm>
#include <thread>
#include <utility>

// Windows: the per-path guard is a named mutex of the user's session, and a second
// start asks the running copy to come forward by setting a named event of the
// same session that the running copy waits on.
namespace pb::platform {

namespace {

std::wstring eventName(const std::string& lockName) {
    return widen(lockFileName(lockName + "ACTIVATE"));
}

} // namespace

struct InstanceGuard::State {
    NamedLock lock;
    HANDLE activate = nullptr;
    HANDLE stop = nullptr;
    Activate onActivate;
    std::thread listener;

    explicit State(NamedLock l) : lock(std::move(l)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (listener.joinable()) {
            ::SetEvent(stop);
            listener.join();
        }
        if (activate)
            ::CloseHandle(activate);
        if (stop)
            ::CloseHandle(stop);
    }

    void listen() const {
        const HANDLE handles[2] = {stop, activate};
        for (;;) {
            const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (r != WAIT_OBJECT_0 + 1)
                return;
            try {
                if (onActivate)
                    onActivate();
            } catch (...) {
                // Nothing may escape the listener thread.
            }
        }
    }
};

InstanceGuard::InstanceGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}

InstanceGuard::~InstanceGuard() = default;

std::string instanceLockName(const std::filesystem::path& executable) {
    std::string name = executable.string();
    name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
    return name;
}

std::filesystem::path instanceSocketPath(const std::filesystem::path&,
                                         const std::filesystem::path&) {
    return {}; // no socket here: a named event
}

InstanceCheck ActivatePrevious(const std::filesystem::path& lockDir,
                               const std::filesystem::path& executable,
                               InstanceGuard::Activate onActivate) {
    InstanceCheck check;
    const std::string name = instanceLockName(executable);
    NamedLock::Attempt attempt = NamedLock::tryAcquire(lockDir, name);
    if (attempt.status == LockStatus::Unusable) {
        check.reason = attempt.reason;
        return check;
    }
    if (attempt.status == LockStatus::Busy) {
        // The running copy may take the foreground, which we were given by the user.
        ::AllowSetForegroundWindow(ASFW_ANY);
        if (const HANDLE e = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName(name).c_str())) {
            ::SetEvent(e);
            ::CloseHandle(e);
        }
        check.status = GuardStatus::Running;
        return check;
    }
    auto state = std::make_unique<InstanceGuard::State>(std::move(*attempt.lock));
    state->onActivate = std::move(onActivate);
    state->activate = ::CreateEventW(nullptr, FALSE, FALSE, eventName(name).c_str());
    state->stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!state->activate || !state->stop) {
        check.reason = "cannot create the events of the start guard";
        return check;
    }
    State* raw = state.get();
    state->listener = std::thread([raw] { raw->listen(); });
    check.status = GuardStatus::Admitted;
    check.guard = std::make_unique<InstanceGuard>(std::move(state));
    return check;
}

} // namespace pb::platform
