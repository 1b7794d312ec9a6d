#pragma once

#include "TestZip.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pb::test {

// Writes a package: a ZIP file holding these entries (name, content), in order,
// as regular files of mode 0666 (what a packer on Unix writes by default).
inline void writePackage(const std::filesystem::path& file,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
    std::filesystem::create_directories(file.parent_path());
    std::vector<ZipEntry> zipEntries;
    for (const auto& [name, content] : entries)
        zipEntries.push_back({name, content, 0666});
    makeZip(file, zipEntries);
}

} // namespace pb::test
