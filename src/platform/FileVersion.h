#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace pb::platform {

// The four-part file version of an executable: major, minor, release, build.
// POSIX: the ELF note that the build embeds (section .note.patchbay.version);
// Windows: the fixed part of the version resource. nullopt when the file is
// missing, unreadable or carries no version. Never throws.
std::optional<std::array<std::uint16_t, 4>> readFileVersion(const std::filesystem::path& file);

} // namespace pb::platform
