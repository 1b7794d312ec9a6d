#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pb::test {

// Writes a ZIP file (with libzip) holding these entries (name, content), in order.
void writePackage(const std::filesystem::path& file,
                  const std::vector<std::pair<std::string, std::string>>& entries);

} // namespace pb::test
