/*
 * Maps a decoded request path to a regular file inside <catalogue>/DOWNLOAD and picks a media type
 * for it. resolve first rejects the path by its text, then checks the real file on disk against
 * the canonical root.
 */
#include "DownloadTree.h"

#include <algorithm>
#include <cctype>

namespace pbserver {

namespace fs = std::filesystem;

DownloadTree::DownloadTree(const fs::path& catalogFolder) : root_(catalogFolder / "DOWNLOAD") {}

std::optional<fs::path> DownloadTree::resolve(const std::string& relative) const {
    if (relative.empty() || relative.find('\\') != std::string::npos ||
        relative.find('\0') != std::string::npos)
        return std::nullopt;
    fs::path candidate = root_;
    std::size_t start = 0;
    // Running while start equals the size examines the segment after a final slash. So "a/" yields
    // an empty segment and is refused, as "a//b" is.
    while (start <= relative.size()) {
        const auto slash = relative.find('/', start);
        const auto segment =
            relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment.empty() || segment == "." || segment == "..")
            return std::nullopt;
        candidate /= segment;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::error_code ec;
    // A missing DOWNLOAD folder makes every path unresolvable.
    const fs::path root = fs::canonical(root_, ec);
    if (ec)
        return std::nullopt;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec || !fs::is_regular_file(real, ec))
        return std::nullopt;
    // Symbolic links may point anywhere: the file itself must lie in the tree.
    const auto [rootEnd, realIt] =
        std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (rootEnd != root.end())
        return std::nullopt;
    return real;
}

std::string contentTypeOf(const fs::path& file) {
    // The extension compares case-insensitively, so "X.SIG" is served as text/plain.
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".htm" || ext == ".html")
        return "text/html; charset=utf-8";
    if (ext == ".txt" || ext == ".cfg" || ext == ".sig")
        return "text/plain";
    return "application/octet-stream";
}

} // namespace pbserver
