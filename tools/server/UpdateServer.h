#pragma once

#include "DownloadTree.h"
#include "RequestLog.h"

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>

namespace pbserver {

struct ServerOptions {
    std::filesystem::path catalog;
    std::string address = "127.0.0.1";
    int port = 8080; // 0: any free port
    // Both given: HTTPS with this certificate (PEM, chain allowed) and private key.
    std::filesystem::path certFile, keyFile;

    bool https() const { return !certFile.empty(); }
};

// The reference update service: GetUpdate2 at the endpoint path, answered from
// catalog.ini (read again for every call, so it may be edited while running),
// and the download tree under /DOWNLOAD/, streamed from disk.
class UpdateServer {
public:
    static constexpr std::size_t kMaxRequestBody = 1 << 20;

    // Throws std::runtime_error when the certificate or key cannot be used.
    explicit UpdateServer(ServerOptions options);

    // Binds the listening socket; returns the port. Throws std::runtime_error.
    int bind();
    // Serves until stop(); returns false when serving failed.
    bool run();
    void stop() { http_->stop(); }

private:
    void getUpdate2(const httplib::Request& req, httplib::Response& res);
    void download(const httplib::Request& req, httplib::Response& res);

    ServerOptions options_;
    DownloadTree tree_;
    RequestLog log_;
    std::unique_ptr<httplib::Server> http_; // an SSLServer for https
};

} // namespace pbserver
