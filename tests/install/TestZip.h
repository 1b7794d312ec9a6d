#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pb::test {

// One entry of a ZIP file made by a test. A name ending in '/' is a folder.
struct ZipEntry {
    std::string name;
    std::string content = {};
    // Unix mode bits (as st_mode without the type); nullopt: made on Windows.
    std::optional<std::uint32_t> mode = std::nullopt;
};

// Writes a real ZIP file (with libzip), entries in the given order, stored
// without compression so a test can find and damage an entry's bytes.
void makeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries);

// Flips one byte of the stored data of the entry whose content is content, so
// that reading it fails its CRC check.
void corruptEntry(const std::filesystem::path& file, const std::string& content);

// SFX.INI text; a missing tipo leaves the key out.
std::string sfxIni(const std::optional<std::string>& tipo, const std::string& directory);

} // namespace pb::test
