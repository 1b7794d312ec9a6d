#include "FixtureServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace pb::test {

std::string FixtureServer::Request::header(const std::string& name) const {
    const auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return {};
}

FixtureServer::FixtureServer() : server_(std::make_unique<httplib::Server>()) {
    const auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        Route route;
        bool known = false;
        {
            std::lock_guard lock(mutex_);
            Request recorded{req.method, req.path, req.body, {}};
            for (const auto& [name, value] : req.headers)
                recorded.headers.emplace(name, value);
            requests_.push_back(std::move(recorded));
            if (const auto it = routes_.find(req.path); it != routes_.end()) {
                route = it->second;
                known = true;
            }
        }
        if (!known) {
            res.status = 404;
            return;
        }
        switch (route.kind) {
        case Route::Kind::Answer:
            res.status = route.status;
            res.set_content(route.body, route.contentType);
            break;
        case Route::Kind::StallBefore:
            waitForRelease();
            res.status = 503;
            break;
        case Route::Kind::StallMid:
        case Route::Kind::Truncate: {
            const bool stall = route.kind == Route::Kind::StallMid;
            res.set_content_provider(route.announced, route.contentType,
                                     [this, head = route.body, stall](
                                         std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset == 0 && !head.empty())
                                             return sink.write(head.data(), head.size());
                                         if (stall)
                                             waitForRelease();
                                         return false;
                                     });
            break;
        }
        }
    };
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("fixture server: cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only works once the loop runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FixtureServer::~FixtureServer() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    released_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string FixtureServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FixtureServer::waitForRelease() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return ending_; });
}

void FixtureServer::answer(const std::string& path, int status, std::string body,
                           std::string contentType) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{Route::Kind::Answer, status, std::move(body), std::move(contentType), 0};
}

void FixtureServer::stallBeforeAnswer(const std::string& path) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{Route::Kind::StallBefore, 200, {}, "text/plain", 0};
}

void FixtureServer::stallMidBody(const std::string& path, std::string head, std::size_t announced) {
    std::lock_guard lock(mutex_);
    routes_[path] =
        Route{Route::Kind::StallMid, 200, std::move(head), "application/octet-stream", announced};
}

void FixtureServer::truncate(const std::string& path, std::string head, std::size_t announced) {
    std::lock_guard lock(mutex_);
    routes_[path] =
        Route{Route::Kind::Truncate, 200, std::move(head), "application/octet-stream", announced};
}

std::vector<FixtureServer::Request> FixtureServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int FixtureServer::refusedPort() {
    // Bind a free port without listening, then let it go.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("fixture server: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("fixture server: no free port");
    return ntohs(address.sin_port);
}

} // namespace pb::test
