#pragma once

#include "environment/HttpClient.h"
#include "environment/Settings.h"

#include <string>

namespace pb {

// HttpClient over libcurl: a new connection per transfer, http and https only,
// certificates verified. Redirects are followed for downloads, not for posts.
class CurlHttpClient : public HttpClient {
public:
    struct Options {
        long connectTimeoutMs = 5000;
        // The request must be handed over within this time once connected.
        long sendTimeoutMs = 5000;
        // A transfer fails after this long without receiving anything.
        long receiveTimeoutMs = 60000;
        // One more trusted certificate authority (PEM file, read at every TLS
        // connection), trusted beside the system's. Empty: the system's only.
        // An unreadable file fails every https transfer.
        std::string caFile;

        static Options fromSettings(const Settings& settings);
    };

    CurlHttpClient();
    explicit CurlHttpClient(Options options);
    explicit CurlHttpClient(const Settings& settings)
        : CurlHttpClient(Options::fromSettings(settings)) {}

    HttpResponse post(const std::string& url, const Headers& headers,
                      const std::string& body) override;
    void get(const std::string& url, const std::filesystem::path& file,
             const Progress& progress) override;

    const Options& options() const { return options_; }

private:
    Options options_;
};

} // namespace pb
