#pragma once

#include <string>

namespace pb {

// A name that can only mean a file directly inside its folder: not empty, not
// "." or "..", no "/", "\\", ":" (drive, stream) or NUL. Every file name that
// comes from outside (server, tables, notes) passes here before it becomes a path.
bool isPlainFileName(const std::string& name);

} // namespace pb
