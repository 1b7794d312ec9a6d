#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pb::fuzz {

// What a folder tree holds, without following links: for each path (relative
// to the root, the root itself as "."), its type, size, modification time,
// permission bits, and a file's content or a link's target.
using TreeSnapshot = std::map<std::string, std::string>;

TreeSnapshot snapshot(const std::filesystem::path& root);

// One line per path created, changed or removed between two snapshots.
std::vector<std::string> differences(const TreeSnapshot& before, const TreeSnapshot& after);

} // namespace pb::fuzz
