#pragma once

#include "platform/Error.h"
#include "platform/FileNames.h"
#include "transport/HttpClient.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace pb {

// A download that did not complete. what() is "Error downloading URL: " + URL;
// reason() says why, for diagnostics (the operator is not shown it).
class DownloadError : public Error {
public:
    DownloadError(const std::string& url, std::string reason)
        : Error("Error downloading URL: " + url), reason_(std::move(reason)) {}
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Receives a download's percentage each time it changes, and 100 at its end.
using DownloadProgress = std::function<void(int percent)>;

// Checks a finished download before it gets its final name; throws to refuse it.
using DownloadVerifier =
    std::function<void(const std::filesystem::path& downloaded, const std::string& url)>;

// The download discipline shared by the update check, the self-update and the
// description page: a transfer into a temporary file in the same folder
// (localFile + ".part"), renamed to localFile only when complete (and accepted
// by verify, when given). A transfer that breaks after receiving data is
// continued from where it broke, up to three times with a short pause between;
// if it still fails, DownloadError is thrown. A localFile from an earlier run is
// never left behind. The part of a failed transfer is kept only when the server
// named its file (length, and ETag or Last-Modified): its side file
// (".part.info") records them and the URL, and the next download of the same URL
// asks only for the rest (Range, If-Range); otherwise nothing is left behind.
// A localFile whose name is not a plain file name is refused before anything is
// touched.
void downloadFile(HttpClient& http, const std::string& url, const std::filesystem::path& localFile,
                  const DownloadProgress& progress = {}, const DownloadVerifier& verify = {});

// Removes the partial downloads (name + ".part") a process that ended during
// a download left in folder. Nothing else is touched; errors are ignored.
void removeUnfinishedDownloads(const std::filesystem::path& folder) noexcept;

// Deletes localFile, downloads without progress; false when the download failed,
// else whether localFile exists.
bool tryDownloadFile(HttpClient& http, const std::string& url,
                     const std::filesystem::path& localFile);

// 100 * progress / max rounded to the nearest integer, halves to the even one.
int downloadPercent(std::uint64_t progress, std::uint64_t max);

// folder / name for a name that comes from the server; throws DownloadError
// (with url) when the name is not a plain file name.
std::filesystem::path localFileFor(const std::filesystem::path& folder, const std::string& name,
                                   const std::string& url);

// Percent-encodes what cannot stand in a URL path segment; "/" is kept when
// keepSlash (a folder path from the server), encoded otherwise.
std::string encodeUrlPath(const std::string& text, bool keepSlash);

// base (scheme, host, port; trailing "/" ignored) + path (beginning with "/").
std::string joinUrl(const std::string& base, const std::string& path);

// downloadUrl + "/DOWNLOAD/" + directoryfile + "/" + nomefile, both encoded.
std::string packageUrl(const std::string& downloadUrl, const std::string& directoryfile,
                       const std::string& nomefile);

} // namespace pb
