#include "platform/DurableFile.h"

#include "platform/Error.h"

#include <windows.h>

#include <string>

namespace pb::platform {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
    throw Error(std::string(what) + " " + path.string() + ": error " +
                std::to_string(::GetLastError()));
}

} // namespace

void startSync(const std::filesystem::path&) noexcept {
    // Windows has no call that starts a flush without waiting for it.
}

void syncFiles(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        // FlushFileBuffers needs a handle with write access.
        HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            fail("Impossibile aprire", file);
        const BOOL flushed = ::FlushFileBuffers(h);
        ::CloseHandle(h);
        if (!flushed)
            fail("Impossibile scrivere su disco", file);
    }
}

void syncFolder(const std::filesystem::path&) {
    // NTFS journals its folder entries; a rename made write-through is durable.
}

void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail("Impossibile rinominare", from);
}

} // namespace pb::platform
