#pragma once

#include "platform/Settings.h"
#include "transport/HttpClient.h"

#include <string>

namespace pb {

// HttpClient over libcurl: a new connection per transfer, http and https only,
// certificates verified (also through a proxy, which https crosses with
// CONNECT). Redirects are followed for downloads, not for posts.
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
        // Proxy URL for every transfer ([user:password@]host:port, http:// when no
        // scheme); "none": no proxy at all. Empty: the environment's http_proxy,
        // https_proxy (upper-case names too). no_proxy / NO_PROXY is honoured in
        // both cases. Its credentials never appear in an error text.
        std::string proxy;

        static Options fromSettings(const Settings& settings);
    };

    CurlHttpClient();
    explicit CurlHttpClient(Options options);
    explicit CurlHttpClient(const Settings& settings)
        : CurlHttpClient(Options::fromSettings(settings)) {}

    HttpResponse post(const std::string& url, const Headers& headers,
                      const std::string& body) override;
    void get(const std::string& url, const std::filesystem::path& file, const Progress& progress,
             ResumableGet* resume = nullptr) override;

    const Options& options() const { return options_; }

private:
    Options options_;
};

// text with the credentials of the proxy URL (user:password, and the password
// alone) replaced by "***".
std::string withoutSecrets(std::string text, const std::string& proxy);

} // namespace pb
