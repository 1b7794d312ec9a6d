#pragma once

#include "platform/Settings.h"
#include "transport/HttpClient.h"

#include <string>

namespace pb {

// HttpClient over WinHTTP (Windows): a new connection per transfer, http and
// https only, certificates always verified with the host name against the
// system's certificate store. Redirects are followed for downloads, not for
// posts. Same contract and time-outs as CurlHttpClient.
class WinHttpClient : public HttpClient {
public:
    struct Options {
        long connectTimeoutMs = 5000;
        long sendTimeoutMs = 5000;
        // A transfer fails after this long without receiving anything.
        long receiveTimeoutMs = 60000;
        // One more trusted certificate authority (PEM or DER file), trusted
        // beside the system's: a chain that ends in it is accepted. The body
        // of a request is sent only once the server's chain passed.
        std::string caFile;
        // Empty: the user's proxy settings (automatic configuration included);
        // "none": no proxy; otherwise the proxy's URL (http://host:port).
        std::string proxy;

        static Options fromSettings(const Settings& settings);
    };

    WinHttpClient();
    explicit WinHttpClient(Options options);
    explicit WinHttpClient(const Settings& settings)
        : WinHttpClient(Options::fromSettings(settings)) {}

    HttpResponse post(const std::string& url, const Headers& headers,
                      const std::string& body) override;
    void get(const std::string& url, const std::filesystem::path& file, const Progress& progress,
             ResumableGet* resume = nullptr) override;

    const Options& options() const { return options_; }

private:
    Options options_;
};

} // namespace pb
