#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pb {

// A transfer that did not complete: no connection, a time-out, an HTTP error
// status of a download, a short body, a local file that cannot be written.
class HttpError : public Error {
public:
    // What kind of failure it was, for callers that decide whether asking
    // again can help. The text is the same whatever the kind.
    enum class Kind {
        Other,
        // No connection could be made: refused, connect time-out, name (of the
        // server or of the proxy) not resolved, TLS handshake failed or the
        // certificate refused.
        Unreachable,
        // Connected and asked, then nothing arrived within the receive time-out.
        ReceiveTimeout,
        // get() with a resume offset: the server answered with a part of the
        // file that does not continue the local one (another start, or 416).
        RangeMismatch,
    };

    explicit HttpError(const std::string& what, Kind kind = Kind::Other)
        : Error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// A GET that may continue a partial file, and what the answer said about the
// server's file. Handed to get() by the caller; get() fills the answer part as
// soon as the final answer's headers have arrived, so it is there also when
// get() then throws (a transfer that breaks in the middle of the body).
struct ResumableGet {
    // Asked: 0 fetches the whole file. Otherwise the file already holds this many
    // bytes of the server's file, and only the rest is asked for, with
    // "Range: bytes=<offset>-" and "If-Range: <ifRange>" (an ETag or a
    // Last-Modified date the caller kept from an earlier answer).
    std::uint64_t offset = 0;
    std::string ifRange;

    // Answered (the final answer, after redirects):
    std::uint64_t length = 0; // the whole file's length; 0 while unknown
    std::string etag;         // the ETag header as sent; empty when none
    std::string lastModified; // the Last-Modified header as sent; empty when none
    bool resumed = false;     // 206 from offset: the body continued the file
};

// The transport under the service client and the downloads, so that logic tests
// can hand in a fake. One object may serve several transfers, one at a time.
class HttpClient {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Bytes received so far and the announced total (0 while unknown). A resumed
    // transfer counts from its offset: received and total are of the whole file.
    using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;

    virtual ~HttpClient() = default;

    // POSTs body with the given headers and returns whatever status and body the
    // server sent, error statuses included. Throws HttpError when no complete
    // answer arrives.
    virtual HttpResponse post(const std::string& url, const Headers& headers,
                              const std::string& body) = 0;

    // GETs url into file (created or truncated), calling progress as data arrives.
    // Throws HttpError on failure, an HTTP status >= 400 included; file may then
    // hold part of the body and is the caller's to remove. An exception thrown by
    // progress ends the transfer and reaches the caller unchanged.
    //
    // With resume (may be null: as without): fills its answer part. When
    // resume->offset > 0 the first offset bytes of file are kept and:
    // - 206 whose Content-Range starts at offset: the body is appended after them;
    // - 200 (the server's file changed, or it ignores ranges): file is truncated
    //   and receives the whole body, resumed stays false;
    // - 206 from another start, or 416: throws HttpError Kind::RangeMismatch.
    virtual void get(const std::string& url, const std::filesystem::path& file,
                     const Progress& progress, ResumableGet* resume = nullptr) = 0;
};

} // namespace pb
