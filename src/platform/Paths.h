#pragma once

#include <filesystem>

namespace pb::platform {

// Full path of the running executable, as the system reports it.
std::filesystem::path executablePath();

// This user's default folder of named locks ($XDG_RUNTIME_DIR/tirva,
// /run/user/<uid>/tirva, else /tmp/tirva-<uid>).
std::filesystem::path defaultLockDir();

} // namespace pb::platform
