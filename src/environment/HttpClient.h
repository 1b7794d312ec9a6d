#pragma once

#include "environment/Error.h"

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
    using Error::Error;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// The transport under the service client and the downloads, so that logic tests
// can hand in a fake. One object may serve several transfers, one at a time.
class HttpClient {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Bytes received so far and the announced total (0 while unknown).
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
    virtual void get(const std::string& url, const std::filesystem::path& file,
                     const Progress& progress) = 0;
};

} // namespace pb
