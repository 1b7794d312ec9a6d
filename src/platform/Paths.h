#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pb::platform {

// Full path of the running executable, as the system reports it.
std::filesystem::path executablePath();

// This user's default folder of named locks ($XDG_RUNTIME_DIR/tirva,
// /run/user/<uid>/tirva, else /tmp/tirva-<uid>).
std::filesystem::path defaultLockDir();

// The entry of folder whose name equals name as Windows compares file names
// (without regard to letter case on POSIX; an exact match wins). nullopt when none.
std::optional<std::filesystem::path> findNoCase(const std::filesystem::path& folder,
                                                const std::string& name);

// Turns a relative path from outside data (SFX.INI, ZIP entries, registry
// values written on Windows) into a native relative path: backslashes become
// separators. Throws pb::Error when it has a drive letter ("D:\\X") or is
// absolute, since such a path cannot be placed here.
std::filesystem::path fromOutsidePath(const std::string& text);

// A folder a module stored about itself (registry ModPath, ModDatabasePath, a
// table's DATABASE field) as a path here: on POSIX backslashes become
// separators. nullopt when it names a drive ("D:\\PROG"), which cannot be
// placed here.
std::optional<std::filesystem::path> fromStoredPath(const std::string& text);

// True when text has a drive letter ("C:", "c:\\x").
bool hasDriveLetter(const std::string& text);
// True when text names a drive that this system has no place for: POSIX, any
// path with a drive letter; Windows, none (a drive letter is an ordinary path).
bool cannotPlaceDrivePath(const std::string& text);

// Upper-cases the ASCII letters a-z only.
std::string upperAscii(std::string text);
// Equality of names as Windows compares them (ASCII case folded).
bool equalsNoCase(const std::string& a, const std::string& b);

} // namespace pb::platform
