#include "platform/InstanceGuard.h"
#include "platform/WideText.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>

// Windows: the per-path guard is a named section of 8 bytes backed by the paging
// file (the window of the admitted copy, the number of admitted copies), named
// after the executable's path without backslashes. One copy per path is
// admitted. A second start brings the stored window forward and sets a named
// event of the session on which the running copy's listener calls onActivate.
namespace pb::platform {

namespace {

struct Slot {
    std::uint32_t window;
    std::int32_t running;
};
static_assert(sizeof(Slot) == 8);

constexpr std::int32_t kMaxCopies = 1;

std::wstring eventName(const std::string& lockName) {
    return widen(lockFileName(lockName + "ACTIVATE"));
}

std::string lastError(const char* what) {
    return std::string(what) + ": error " + std::to_string(::GetLastError());
}

} // namespace

struct InstanceGuard::State {
    HANDLE section = nullptr;
    Slot* slot = nullptr;
    HANDLE activate = nullptr;
    HANDLE stop = nullptr;
    Activate onActivate;
    std::thread listener;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (listener.joinable()) {
            ::SetEvent(stop);
            listener.join();
        }
        if (slot) {
            // This copy no longer counts; the section goes with its last holder.
            ::InterlockedDecrement(reinterpret_cast<volatile LONG*>(&slot->running));
            ::UnmapViewOfFile(slot);
        }
        for (HANDLE h : {section, activate, stop})
            if (h)
                ::CloseHandle(h);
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

void InstanceGuard::setWindow(std::uintptr_t window) {
    // Window handles carry 32 significant bits, also in 64-bit processes.
    if (state_->slot)
        ::InterlockedExchange(reinterpret_cast<volatile LONG*>(&state_->slot->window),
                              static_cast<LONG>(window));
}

InstanceGuard::~InstanceGuard() = default;

std::string instanceLockName(const std::filesystem::path& executable) {
    std::string name = narrow(executable.c_str(), executable.native().size());
    name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
    return name;
}

std::filesystem::path instanceSocketPath(const std::filesystem::path&,
                                         const std::filesystem::path&) {
    return {}; // no socket here: a named section and a named event
}

InstanceCheck ActivatePrevious(const std::filesystem::path&,
                               const std::filesystem::path& executable,
                               InstanceGuard::Activate onActivate) {
    InstanceCheck check;
    const std::string name = instanceLockName(executable);
    auto state = std::make_unique<InstanceGuard::State>();
    state->section = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                          sizeof(Slot), widen(lockFileName(name)).c_str());
    const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (!state->section) {
        check.reason = lastError("cannot create the start guard");
        return check;
    }
    state->slot = static_cast<Slot*>(
        ::MapViewOfFile(state->section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Slot)));
    if (!state->slot) {
        // Not counted: the clean-up must leave the counter alone.
        check.status = existed ? GuardStatus::Running : GuardStatus::Unusable;
        check.reason = existed ? std::string() : lastError("cannot map the start guard");
        return check;
    }
    if (existed) {
        auto* counter = reinterpret_cast<volatile LONG*>(&state->slot->running);
        if (::InterlockedIncrement(counter) > kMaxCopies) {
            ::InterlockedDecrement(counter);
            const auto window =
                reinterpret_cast<HWND>(static_cast<std::uintptr_t>(state->slot->window));
            ::UnmapViewOfFile(state->slot);
            state->slot = nullptr;
            if (window) {
                if (::IsIconic(window))
                    ::ShowWindow(window, SW_RESTORE);
                ::SetForegroundWindow(window);
            }
            // The running copy may take the foreground, which we were given by the user.
            ::AllowSetForegroundWindow(ASFW_ANY);
            if (const HANDLE e = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName(name).c_str())) {
                ::SetEvent(e);
                ::CloseHandle(e);
            }
            check.status = GuardStatus::Running;
            return check;
        }
    } else {
        state->slot->window = 0;
        state->slot->running = 1;
    }
    state->onActivate = std::move(onActivate);
    state->activate = ::CreateEventW(nullptr, FALSE, FALSE, eventName(name).c_str());
    state->stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!state->activate || !state->stop) {
        check.reason = lastError("cannot create the events of the start guard");
        return check;
    }
    InstanceGuard::State* raw = state.get();
    state->listener = std::thread([raw] { raw->listen(); });
    check.status = GuardStatus::Admitted;
    check.guard = std::make_unique<InstanceGuard>(std::move(state));
    return check;
}

} // namespace pb::platform
