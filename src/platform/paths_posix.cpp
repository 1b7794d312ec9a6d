/*
 * Path helpers for POSIX. They find the running executable and a per-user lock folder, look up a
 * file name regardless of ASCII letter case, and turn paths written in Windows form into POSIX
 * paths while refusing drive letters. Case folding covers only a to z, so other letters must match
 * exactly.
 */
#include "platform/Paths.h"

#include "platform/Error.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

namespace pb::platform {

std::filesystem::path executablePath() {
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running binary; when it cannot be read, an empty
    // path is returned rather than an error.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return p;
}

// Tried in order: XDG_RUNTIME_DIR when set and not empty, then /run/user/<uid> when it is a
// folder, else a folder in /tmp ending in the uid, such as "-1000" for uid 1000.
std::filesystem::path defaultLockDir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        return std::filesystem::path(xdg) / "tirva";
    const std::string uid = std::to_string(::getuid());
    std::error_code ec;
    const std::filesystem::path run = std::filesystem::path("/run/user") / uid;
    if (std::filesystem::is_directory(run, ec))
        return run / "tirva";
    return std::filesystem::path("/tmp") / ("tirva-" + uid);
}

std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& folder,
                                                const std::string& name) {
    std::error_code ec;
    const auto exact = folder / name;
    // symlink_status lets a dangling link with the exact name count as present instead of starting
    // the search.
    if (std::filesystem::exists(std::filesystem::symlink_status(exact, ec)))
        return exact;
    std::optional<std::filesystem::path> found;
    // A folder that cannot be listed, or an error partway through, ends the loop with what was
    // found so far, or nullopt.
    for (auto it = std::filesystem::directory_iterator(folder, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (equalsNoCase(entry, name)) {
            // Several spellings: take the first in name order, so the choice is stable.
            if (!found || entry < found->filename().string())
                found = it->path();
        }
    }
    return found;
}

bool hasDriveLetter(const std::string& text) {
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

bool cannotPlaceDrivePath(const std::string& text) {
    return hasDriveLetter(text);
}

// Backslashes become slashes after the drive check, so "sub\file.txt" gives "sub/file.txt", while
// "\etc" turns into "/etc" and is refused as absolute.
std::filesystem::path fromOutsidePath(const std::string& text) {
    if (hasDriveLetter(text))
        throw Error("Path with a drive letter cannot be placed here: " + text);
    std::string s = text;
    std::replace(s.begin(), s.end(), '\\', '/');
    std::filesystem::path p(s);
    if (p.is_absolute())
        throw Error("Absolute path cannot be placed here: " + text);
    return p;
}

// Unlike fromOutsidePath, an absolute path passes here; only a drive letter gives nullopt.
std::optional<std::filesystem::path> fromStoredPath(const std::string& text) {
    if (hasDriveLetter(text))
        return std::nullopt;
    std::string s = text;
    std::replace(s.begin(), s.end(), '\\', '/');
    return std::filesystem::path(s);
}

std::string upperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// upperAscii keeps the length, so unequal sizes are rejected before any copy is made.
bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && upperAscii(a) == upperAscii(b);
}

} // namespace pb::platform
