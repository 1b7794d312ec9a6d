#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pbserver {

// The download tree <catalogue>/DOWNLOAD, served read-only.
class DownloadTree {
public:
    explicit DownloadTree(const std::filesystem::path& catalogFolder);

    // The regular file that a decoded request path below /DOWNLOAD/ names, or
    // nullopt when there is none or the path would leave the tree: "." and ".."
    // segments, empty segments, backslashes, NUL, and symbolic links that lead
    // outside are all refused.
    std::optional<std::filesystem::path> resolve(const std::string& relative) const;

private:
    std::filesystem::path root_;
};

// Media type by file extension.
std::string contentTypeOf(const std::filesystem::path& file);

} // namespace pbserver
