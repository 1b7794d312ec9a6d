#include "platform/NamedLock.h"
#include "platform/WideText.h"

#include <windows.h>

#include <utility>

// Windows: a named lock is a named mutex of the user's session; the lock folder
// has no part in it. A mutex that already exists counts as held, as the modules'
// own mutexes are tested.
namespace pb::platform {

namespace {

std::string errorText(DWORD err) {
    char* buffer = nullptr;
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, err, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n ? std::string(buffer, n) : "error " + std::to_string(err);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace

// The mutex name: name itself, or its digest when a kernel object cannot carry it.
std::string lockFileName(const std::string& name) {
    const bool fits = !name.empty() && name.size() < MAX_PATH;
    const bool plain = name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
    return fits && plain ? name : sha256Hex(name);
}

std::string lockDirProblem(const std::filesystem::path&) {
    return {};
}

void NamedLock::release() noexcept {
    if (handle_ != -1) {
        const HANDLE h = reinterpret_cast<HANDLE>(handle_);
        ::ReleaseMutex(h); // fails harmlessly when another thread created it
        ::CloseHandle(h);
    }
    handle_ = -1;
}

NamedLock::Attempt NamedLock::tryAcquire(const std::filesystem::path&, const std::string& name) {
    Attempt attempt;
    const std::string objectName = lockFileName(name);
    const HANDLE h = ::CreateMutexW(nullptr, TRUE, widen(objectName).c_str());
    const DWORD err = ::GetLastError();
    if (!h) {
        attempt.reason = "cannot create the mutex " + objectName + ": " + errorText(err);
        return attempt;
    }
    if (err == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(h);
        attempt.status = Status::Busy;
        return attempt;
    }
    attempt.status = Status::Acquired;
    attempt.lock.emplace(NamedLock(reinterpret_cast<std::intptr_t>(h), objectName));
    return attempt;
}

NamedLock::Attempt NamedLock::probe(const std::filesystem::path& lockDir, const std::string& name) {
    Attempt attempt = tryAcquire(lockDir, name);
    attempt.lock.reset();
    return attempt;
}

} // namespace pb::platform
