#include "transport/Download.h"

#include "platform/DurableFile.h"
#include "platform/FaultPoint.h"
#include "platform/Net.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <system_error>
#include <thread>

namespace pb {

namespace fs = std::filesystem;

namespace {

void removeQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

bool hasParentStep(const fs::path& path) {
    for (const auto& part : path)
        if (part == "..")
            return true;
    return false;
}

// What identifies the server's file that a kept .part belongs to.
struct Kept {
    std::uint64_t length = 0;
    std::string etag, lastModified;

    // The If-Range value: a strong ETag, else the date; empty when neither.
    std::string validator() const {
        if (!etag.empty() && etag.rfind("W/", 0) != 0)
            return etag;
        return lastModified;
    }
};

std::uint64_t sizeOf(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// A part is worth keeping when a later request can name the file it belongs
// to and something of it is still missing.
std::optional<Kept> keepable(const Kept& kept, const fs::path& partial) {
    const auto size = sizeOf(partial);
    if (kept.length == 0 || kept.validator().empty() || size == 0 || size >= kept.length)
        return std::nullopt;
    return kept;
}

// The side file next to a .part: the URL, then the length, ETag and
// Last-Modified of the server's file, one a line.
void writeKept(const fs::path& info, const std::string& url, const Kept& kept) {
    std::ofstream out(info, std::ios::binary | std::ios::trunc);
    out << url << '\n' << kept.length << '\n' << kept.etag << '\n' << kept.lastModified << '\n';
}

std::optional<Kept> readKept(const fs::path& info, const fs::path& partial,
                             const std::string& url) {
    std::ifstream in(info, std::ios::binary);
    std::string keptUrl, length;
    Kept kept;
    if (!in || !std::getline(in, keptUrl) || !std::getline(in, length) ||
        !std::getline(in, kept.etag) || !std::getline(in, kept.lastModified) || keptUrl != url)
        return std::nullopt;
    try {
        std::size_t used = 0;
        kept.length = std::stoull(length, &used);
        if (used != length.size())
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return keepable(kept, partial);
}

// Transfers that broke after receiving something are continued this often.
constexpr int kRetries = 3;

std::chrono::milliseconds backOff(int retry) {
    return std::chrono::milliseconds(200) * (1 << (retry - 1));
}

} // namespace

int downloadPercent(std::uint64_t progress, std::uint64_t max) {
    const double exact = 100.0 * static_cast<double>(progress) / static_cast<double>(max);
    const double below = std::floor(exact);
    const double rest = exact - below;
    double rounded = below;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0))
        rounded = below + 1.0;
    return static_cast<int>(rounded);
}

fs::path localFileFor(const fs::path& folder, const std::string& name, const std::string& url) {
    if (!isPlainFileName(name))
        throw DownloadError(url, "not a plain file name: " + name);
    return folder / name;
}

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
    return joinUrl(downloadUrl, "/DOWNLOAD/" + encodeUrlPath(directoryfile, true) + "/" +
                                    encodeUrlPath(nomefile, false));
}

void downloadFile(HttpClient& http, const std::string& url, const fs::path& localFile,
                  const DownloadProgress& onPercent, const DownloadVerifier& verify) {
    const std::string name = localFile.filename().string();
    // Refused before anything is touched: the name may point outside its folder.
    if (!isPlainFileName(name) || hasParentStep(localFile))
        throw DownloadError(url, "not a plain file name: " + localFile.string());

    // The system's cache entry goes in every case.
    struct CacheEntry {
        const std::string& url;
        ~CacheEntry() { platform::removeUrlCacheEntry(url); }
    } cacheEntry{url};

    const fs::path partial = localFile.parent_path() / (name + ".part");
    // A file of the final name from an earlier run must never pass for this one.
    removeQuietly(localFile);

    int shown = -1;
    HttpClient::Progress progress;
    if (onPercent) {
        progress = [&](std::uint64_t received, std::uint64_t total) {
            if (total == 0)
                return;
            const int p = downloadPercent(received, total);
            if (p != shown) {
                shown = p;
                onPercent(p);
            }
        };
    }

    // A part left by a broken transfer of this URL is continued; anything else
    // under that name goes.
    const fs::path info = localFile.parent_path() / (name + ".part.info");
    std::optional<Kept> kept = readKept(info, partial, url);
    const auto forgetPart = [&] {
        removeQuietly(partial);
        removeQuietly(info);
    };
    if (!kept)
        forgetPart();

    try {
        int retries = 0;
        bool restarted = false;
        for (;;) {
            ResumableGet request;
            if (kept) {
                request.offset = sizeOf(partial);
                request.ifRange = kept->validator();
            }
            try {
                http.get(url, partial, progress, &request);
                removeQuietly(info);
                break;
            } catch (const HttpError& e) {
                if (e.kind() == HttpError::Kind::RangeMismatch && !restarted) {
                    // The server's part does not fit ours: once more from the start.
                    restarted = true;
                    kept.reset();
                    forgetPart();
                    continue;
                }
                const std::uint64_t before = request.resumed ? request.offset : 0;
                const bool gotData = sizeOf(partial) > before;
                kept = keepable(Kept{request.length, request.etag, request.lastModified}, partial);
                if (!kept)
                    throw;
                writeKept(info, url, *kept);
                // A time-out without data, or no connection: asking again at once
                // would only wait again. The part stays for a later check.
                if (!gotData || retries == kRetries)
                    throw DownloadError(url, e.what());
                ++retries;
                std::this_thread::sleep_for(backOff(retries));
            }
        }
        if (verify)
            verify(partial, url);
        // Whole on disk before it takes its name: the name never holds part of a package.
        platform::syncFile(partial);
        platform::faultPoint("download.received");
        platform::replaceFile(partial, localFile);
        platform::syncFolder(localFile.has_parent_path() ? localFile.parent_path() : fs::path("."));
        platform::faultPoint("download.renamed");
    } catch (const DownloadError&) {
        // A part that a later attempt can continue is kept with its side file.
        if (!fs::exists(info))
            removeQuietly(partial);
        removeQuietly(localFile);
        throw;
    } catch (const std::exception& e) {
        forgetPart();
        removeQuietly(localFile);
        throw DownloadError(url, e.what());
    } catch (...) {
        forgetPart();
        removeQuietly(localFile);
        throw;
    }

    if (onPercent && shown != 100)
        onPercent(100);
}

void removeUnfinishedDownloads(const fs::path& folder) noexcept {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code itemEc;
        if (it->path().extension() == ".part" && it->is_regular_file(itemEc))
            removeQuietly(it->path());
    }
}

bool tryDownloadFile(HttpClient& http, const std::string& url, const fs::path& localFile) {
    try {
        // downloadFile deletes an existing localFile first.
        downloadFile(http, url, localFile);
    } catch (const DownloadError&) {
        return false;
    }
    std::error_code ec;
    return fs::exists(localFile, ec);
}

} // namespace pb
