#include "platform/Paths.h"
#include "platform/WideText.h"

#include "platform/Error.h"

#include <windows.h>

#include <string>
#include <system_error>
#include <vector>

// Windows: paths with backslashes and drive letters are native; file names are
// compared without regard to letter case by the file system itself.
namespace pb::platform {

std::filesystem::path executablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size())
            return std::filesystem::path(std::wstring(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

// The named locks are kernel objects of the session here; the folder only
// names a place for the settings to show.
std::filesystem::path defaultLockDir() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    return std::filesystem::path(std::wstring(buffer, n)) / "tirva";
}

std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& folder,
                                                const std::string& name) {
    std::error_code ec;
    const auto path = folder / widen(name);
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return path;
    return std::nullopt;
}

bool hasDriveLetter(const std::string& text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

bool cannotPlaceDrivePath(const std::string&) {
    return false;
}

std::filesystem::path fromOutsidePath(const std::string& text) {
    const std::filesystem::path p(widen(text));
    if (hasDriveLetter(text) || p.has_root_name() || p.has_root_directory())
        throw Error("Absolute path where a relative one belongs: " + text);
    return p;
}

std::optional<std::filesystem::path> fromStoredPath(const std::string& text) {
    return std::filesystem::path(widen(text));
}

std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && upperAscii(a) == upperAscii(b);
}

} // namespace pb::platform
