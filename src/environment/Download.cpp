/*
 * Downloads a file through HttpClient into name + ".part" beside the target, optionally verifies
 * it, syncs it and renames it into place. On any failure both the partial and the final file are
 * removed. Around that core it builds package URLs from percent-encoded path pieces and turns byte
 * counts into rounded percentages for the log, the list row and the tray hint. ScaricaFile wraps
 * scaricaFile without progress and reports success as a bool, and removeUnfinishedDownloads sweeps
 * leftover ".part" files.
 */
#include "environment/Download.h"

#include "platform/DurableFile.h"
#include "platform/FaultPoint.h"
#include "platform/Net.h"

#include <cmath>
#include <system_error>

namespace pb {

namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

// Checks every component of the path, not only the file name, so "pkg/../x.zip" is refused.
bool hasParentStep(const fs::path& path) {
    for (const auto& part : path)
        if (part == "..")
            return true;
    return false;
}

} // namespace

// Rounds 100·progress/max to the nearest integer, ties to the even one: 1 of 8 is 12.5 and gives
// 12, while 3 of 8 is 37.5 and gives 38. max must not be zero, and both callers return first when
// it is.
int downloadPercent(std::uint64_t progress, std::uint64_t max) {
    const double exact = 100.0 * static_cast<double>(progress) / static_cast<double>(max);
    const double below = std::floor(exact);
    const double rest = exact - below;
    double rounded = below;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0))
        rounded = below + 1.0;
    return static_cast<int>(rounded);
}

void DownloadProgress(AppState& state, std::uint64_t progress, std::uint64_t max) {
    if (max == 0)
        return;
    const std::string percent = std::to_string(downloadPercent(progress, max));
    state.ui.replaceLastLog(state.DOWNLOADSTRING + percent + "%");
    if (state.currentRow > 0)
        state.ui.showProgress(state.currentRow, 3, downloadPercent(progress, max));
    state.ui.setTrayHint(state.DOWNLOADSTRING + percent + "%");
}

fs::path localFileFor(const fs::path& folder, const std::string& name, const std::string& url) {
    if (!isPlainFileName(name))
        throw DownloadError(url, "not a plain file name: " + name);
    return folder / name;
}

// Each byte outside the unreserved and sub-delimiter sets becomes "%" and two uppercase hex
// digits, so a multi-byte character gives one escape per byte. With keepSlash, "a b/c" becomes
// "a%20b/c"; without it, "a%20b%2Fc".
std::string encodeUrlPath(const std::string& text, bool keepSlash) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
                                (u >= '0' && u <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        const bool subDelim = c == '!' || c == '$' || c == '&' || c == '\'' || c == '(' ||
                              c == ')' || c == '*' || c == '+' || c == ',' || c == ';' ||
                              c == '=' || c == ':' || c == '@';
        if (unreserved || subDelim || (keepSlash && c == '/')) {
            out += c;
        } else {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0x0f];
        }
    }
    return out;
}

std::string joinUrl(const std::string& base, const std::string& path) {
    std::string url = base;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url + path;
}

std::string packageUrl(const std::string& downloadUrl, const std::string& directoryfile,
                       const std::string& nomefile) {
    // The directory keeps its slashes as separators, while a slash in the file name is escaped so
    // the name stays a single segment.
    return joinUrl(downloadUrl, "/DOWNLOAD/" + encodeUrlPath(directoryfile, true) + "/" +
                                    encodeUrlPath(nomefile, false));
}

void scaricaFile(AppState& state, HttpClient& http, const std::string& url,
                 const fs::path& localFile, DownloadProgressMode mode,
                 const DownloadVerifier& verify) {
    const std::string name = localFile.filename().string();
    // Refused before anything is touched: the name may point outside its folder.
    if (!isPlainFileName(name) || hasParentStep(localFile))
        throw DownloadError(url, "not a plain file name: " + localFile.string());

    // The system's cache entry goes in every case.
    struct CacheEntry {
        // A reference is enough because url outlives this local, whose destructor removes the
        // cache entry on return and on every exception.
        const std::string& url;
        ~CacheEntry() { platform::removeUrlCacheEntry(url); }
    } cacheEntry{url};

    const fs::path partial = localFile.parent_path() / (name + ".part");
    // A file of the final name from an earlier run must never pass for this one.
    removeQuietly(localFile);

    // -1 matches no percentage, so the first callback with a known total is always shown; later
    // ones only when the rounded value changes.
    int shown = -1;
    HttpClient::Progress progress;
    if (mode == DownloadProgressMode::Shown) {
        progress = [&](std::uint64_t received, std::uint64_t total) {
            if (total == 0)
                return;
            const int p = downloadPercent(received, total);
            if (p != shown) {
                shown = p;
                DownloadProgress(state, received, total);
            }
        };
    }

    try {
        http.get(url, partial, progress);
        if (verify)
            verify(partial, url);
        // Whole on disk before it takes its name: the name never holds part of a package.
        platform::syncFile(partial);
        platform::faultPoint("download.received");
        platform::replaceFile(partial, localFile);
        platform::syncFolder(localFile.has_parent_path() ? localFile.parent_path() : fs::path("."));
        platform::faultPoint("download.renamed");
    } catch (const DownloadError&) {
        removeQuietly(partial);
        removeQuietly(localFile);
        throw;
    } catch (const std::exception& e) {
        removeQuietly(partial);
        removeQuietly(localFile);
        throw DownloadError(url, e.what());
    } catch (...) {
        removeQuietly(partial);
        removeQuietly(localFile);
        throw;
    }

    // When the last value shown was not 100, for example with an unknown total, the finished
    // download is still reported as 100%.
    if (mode == DownloadProgressMode::Shown && shown != 100)
        DownloadProgress(state, 1, 1);
}

void removeUnfinishedDownloads(const fs::path& folder) noexcept {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code itemEc;
        if (it->path().extension() == ".part" && it->is_regular_file(itemEc))
            removeQuietly(it->path());
    }
}

bool ScaricaFile(AppState& state, HttpClient& http, const std::string& url,
                 const fs::path& localFile) {
    try {
        // scaricaFile deletes an existing localFile first.
        scaricaFile(state, http, url, localFile, DownloadProgressMode::None);
    } catch (const DownloadError&) {
        return false;
    }
    std::error_code ec;
    // Success also needs the file to exist afterwards; an error while checking gives false.
    return fs::exists(localFile, ec);
}

} // namespace pb
