/*
 * Records a folder tree as a map from root-relative path to a one-line description, and lists the
 * paths that differ between two such maps. snapshot walks the tree with
 * recursive_directory_iterator, which by default does not descend into linked folders. describe
 * uses symlink_status, so a link is described by its target text and not followed. differences
 * first walks before for removed and changed paths, then walks after for created ones.
 */
#include "TreeSnapshot.h"

#include <fstream>
#include <iterator>

namespace pb::fuzz {

namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    // A path that vanished between listing and description reads "gone" instead of throwing.
    if (ec || !fs::exists(st))
        return "gone";
    // Permission bits are printed as a decimal integer.
    const std::string bits = std::to_string(static_cast<int>(st.permissions()));
    if (fs::is_symlink(st))
        return "link -> " + fs::read_symlink(p, ec).string();
    const auto time = fs::last_write_time(p, ec).time_since_epoch().count();
    if (fs::is_directory(st))
        return "folder " + bits + " " + std::to_string(time);
    if (!fs::is_regular_file(st))
        return "other " + bits;
    std::ifstream in(p, std::ios::binary);
    // The content is included, so a rewrite with the same size and time still counts as changed.
    return "file " + bits + " " + std::to_string(fs::file_size(p, ec)) + " " +
           std::to_string(time) + " " + std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TreeSnapshot snapshot(const fs::path& root) {
    TreeSnapshot out;
    out["."] = describe(root);
    std::error_code ec;
    // An error opening or advancing the walk ends it quietly, keeping the entries gathered so far.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        out[it->path().lexically_relative(root).string()] = describe(it->path());
    return out;
}

std::vector<std::string> differences(const TreeSnapshot& before, const TreeSnapshot& after) {
    std::vector<std::string> out;
    for (const auto& [path, what] : before) {
        const auto now = after.find(path);
        if (now == after.end())
            out.push_back("removed: " + path);
        else if (now->second != what)
            out.push_back("changed: " + path);
    }
    for (const auto& [path, what] : after)
        if (!before.contains(path))
            out.push_back("created: " + path);
    return out;
}

} // namespace pb::fuzz
