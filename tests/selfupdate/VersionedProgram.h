#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pb::test {

using FileVersion = std::array<std::uint16_t, 4>;

// The content of the section .note.patchbay.version for a version: one ELF
// note named "PatchBay", type 1, four little-endian 16-bit numbers.
std::string versionNoteContent(const FileVersion& version);

// Writes a small ELF file whose only content is the version note, so a test
// can give its program folder an executable of any version.
void writeVersionedProgram(const std::filesystem::path& file, const FileVersion& version);

// Copies program to target and rewrites the copy's version note with objcopy.
// Returns false (and says why on stderr) when objcopy fails.
bool copyWithVersion(const std::filesystem::path& program, const std::filesystem::path& target,
                     const FileVersion& version);

} // namespace pb::test
