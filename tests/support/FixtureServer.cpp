/*
 * Runs an httplib server on a loopback port in its own thread and answers each request from a
 * per-path route table filled by the setup calls. One handler serves GET and POST: it records the
 * request and copies the route under mutex_, then answers without the lock, so a stalled handler
 * never blocks the test from reading requests or changing routes. Stalls wait on released_ until
 * the destructor sets ending_, which must happen before the server is stopped and its thread
 * joined.
 */
#include "FixtureServer.h"

#include "Wait.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace pb::test {

// Header names compare case-insensitively; the first match wins, and a missing header gives an
// empty string.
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
        std::size_t serial = 0;
        // Recorded before routing, so requests to unknown paths also appear in requests().
        Request recorded{req.method, req.path, req.body, {}};
        for (const auto& [name, value] : req.headers)
            recorded.headers.emplace(name, value);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(recorded);
            // The route is copied out and served bumped under the lock; serial is the 0-based
            // count of earlier requests to this path, which File routes use to pick their break.
            if (const auto it = routes_.find(req.path); it != routes_.end()) {
                route = it->second;
                serial = it->second.served++;
                known = true;
            }
        }
        // Unknown path: 404 with no body.
        if (!known) {
            res.status = 404;
            return;
        }
        switch (route.kind) {
        case Route::Kind::Answer:
            res.status = route.status;
            res.set_content(route.body, route.contentType);
            break;
        // Holds the connection open until the fixture ends; the 503 set afterwards reaches the
        // client only if it is still there.
        case Route::Kind::StallBefore:
            waitForRelease();
            res.status = 503;
            break;
        case Route::Kind::Respond: {
            // The callback runs without the lock held, so it may itself call requests().
            const Reply reply = route.reply(recorded);
            if (reply.stall) {
                waitForRelease();
                res.status = 503;
            } else {
                res.status = reply.status;
                res.set_content(reply.body, "text/xml; charset=\"utf-8\"");
            }
            break;
        }
        case Route::Kind::File:
            serveFileRequest(req, res, *route.file, serial);
            break;
        case Route::Kind::StallMid:
        case Route::Kind::Truncate: {
            const bool stall = route.kind == Route::Kind::StallMid;
            // Content-Length is the announced size, but only head is ever written: the first call
            // sends it, and any later call (after the stall for StallMid) returns false, which
            // ends the connection short. Example: with 4000 announced, the client gets the head
            // and then the close, fewer bytes than the header promised.
            res.set_content_provider(route.announced, route.contentType,
                                     [this, head = route.body, stall](
                                         std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         // An empty head skips straight to the stall or the close.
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
    // The pattern matches every path, so all GET and POST requests reach handle, and the table
    // does the routing.
    server_->Get(".*", handle);
    server_->Post(".*", handle);
    // The system picks the port; a result of 0 or less means the bind failed.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("fixture server: cannot listen on 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only works once the loop runs.
    waitUntil([this] { return server_->is_running(); }, std::chrono::seconds(10),
              std::chrono::milliseconds(1));
}

// ending_ is set and stalled handlers are woken before stop(); otherwise join would wait on
// handlers that never return.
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
    // Returns only once ending_ is set; a stall cannot be released any other way.
    released_.wait(lock, [this] { return ending_; });
}

void FixtureServer::answer(const std::string& path, int status, std::string body,
                           std::string contentType) {
    std::lock_guard lock(mutex_);
    // Replacing a route also resets its served count to zero.
    routes_[path] =
        Route{Route::Kind::Answer, status, std::move(body), std::move(contentType), 0, {}, {}, 0};
}

void FixtureServer::stallBeforeAnswer(const std::string& path) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{Route::Kind::StallBefore, 200, {}, "text/plain", 0, {}, {}, 0};
}

void FixtureServer::stallMidBody(const std::string& path, std::string head, std::size_t announced) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{Route::Kind::StallMid,
                          200,
                          std::move(head),
                          "application/octet-stream",
                          announced,
                          {},
                          {},
                          0};
}

void FixtureServer::truncate(const std::string& path, std::string head, std::size_t announced) {
    std::lock_guard lock(mutex_);
    routes_[path] = Route{Route::Kind::Truncate,
                          200,
                          std::move(head),
                          "application/octet-stream",
                          announced,
                          {},
                          {},
                          0};
}

void FixtureServer::respond(const std::string& path, std::function<Reply(const Request&)> reply) {
    std::lock_guard lock(mutex_);
    Route route;
    route.kind = Route::Kind::Respond;
    route.reply = std::move(reply);
    routes_[path] = std::move(route);
}

void FixtureServer::serveFile(const std::string& path, File file) {
    std::lock_guard lock(mutex_);
    Route route;
    route.kind = Route::Kind::File;
    // Held by shared_ptr, so a request that already copied the route keeps its File while
    // changeFile swaps in another.
    route.file = std::make_shared<File>(std::move(file));
    routes_[path] = std::move(route);
}

// Copies the current File, keeping lastModified, the ranges flag and breaks, and installs the
// copy; requests in progress keep the old one. served is not reset, so later requests go on
// counting toward breaks. The path must already have a route, since at throws otherwise.
void FixtureServer::changeFile(const std::string& path, std::string body, std::string etag) {
    std::lock_guard lock(mutex_);
    auto& route = routes_.at(path);
    auto file = std::make_shared<File>(*route.file);
    file->body = std::move(body);
    file->etag = std::move(etag);
    route.file = std::move(file);
}

void FixtureServer::serveFileRequest(const httplib::Request& req, httplib::Response& res,
                                     const File& file, std::size_t serial) {
    if (!file.etag.empty())
        res.set_header("ETag", file.etag);
    if (!file.lastModified.empty())
        res.set_header("Last-Modified", file.lastModified);
    // A range is honoured only when it is the only one, its start is non-negative and If-Range is
    // absent or matches the ETag or Last-Modified value; it is then served from its start to the
    // end of the file. Example: a 10-byte file asked for bytes=4- gets 206, Content-Range bytes
    // 4-9/10, and six bytes.
    const std::size_t size = file.body.size();
    std::size_t first = 0;
    const std::string ifRange = req.get_header_value("If-Range");
    const bool current = ifRange.empty() || ifRange == file.etag || ifRange == file.lastModified;
    if (file.ranges && req.ranges.size() == 1 && current && req.ranges[0].first >= 0 &&
        static_cast<std::size_t>(req.ranges[0].first) < size) {
        first = static_cast<std::size_t>(req.ranges[0].first);
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                            std::to_string(size - 1) + "/" + std::to_string(size));
    } else if (file.ranges && req.ranges.size() == 1 && current && req.ranges[0].first >= 0) {
        const_cast<httplib::Request&>(req).ranges.clear();
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    } else {
        res.status = 200;
    }
    // The library would cut the ranges itself: this route decides alone.
    const_cast<httplib::Request&>(req).ranges.clear();
    // The serial-th entry of breaks applies to this request; requests beyond the list run to the
    // end.
    const std::size_t breakAt =
        serial < file.breaks.size() ? file.breaks[serial] : std::string::npos;
    auto body = std::make_shared<std::string>(file.body);
    res.set_content_provider(
        size - first, "application/octet-stream",
        [body, first, breakAt](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // breakAt is an offset in the file, not in the response, so a range starting at or
            // past it sends nothing. Example: breaks {100} on a 300-byte file makes request 0 stop
            // after byte 99 and close, while request 1 gets all 300 bytes.
            const std::size_t from = first + offset;
            // At most 64 KiB is written per call.
            std::size_t n = std::min<std::size_t>(length, 64 * 1024);
            if (breakAt != std::string::npos) {
                if (from >= breakAt)
                    return false;
                n = std::min(n, breakAt - from);
            }
            return sink.write(body->data() + from, n);
        });
}

// A copy taken under the lock, so requests recorded later do not change it.
std::vector<FixtureServer::Request> FixtureServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Binds a socket to port 0 on loopback so the system picks a free port, reads it back with
// getsockname, then closes the socket without listening; connecting to that port is then refused.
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
