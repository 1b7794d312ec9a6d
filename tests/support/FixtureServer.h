#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace pb::test {

// An HTTP server on 127.0.0.1 (a free port) for tests, answering each path as
// told, misbehaving on purpose where asked. Records every request it receives.
// Stalled answers are released when the fixture ends.
class FixtureServer {
public:
    struct Request {
        std::string method, path, body;
        std::multimap<std::string, std::string> headers; // names as received
        std::string header(const std::string& name) const;
    };

    FixtureServer();
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    int port() const { return port_; }
    std::string url() const; // http://127.0.0.1:PORT

    // GET and POST of path: status with body (Content-Length set).
    void answer(const std::string& path, int status, std::string body,
                std::string contentType = "text/xml; charset=\"utf-8\"");
    // Reads the request, then sends nothing at all.
    void stallBeforeAnswer(const std::string& path);
    // Sends the headers (Content-Length announced) and head, then nothing.
    void stallMidBody(const std::string& path, std::string head, std::size_t announced);
    // Sends the headers (Content-Length announced) and head, then closes.
    void truncate(const std::string& path, std::string head, std::size_t announced);

    // GET and POST of path answered as reply says for each request; a reply
    // with stall set sends nothing until the fixture ends.
    struct Reply {
        bool stall = false;
        int status = 200;
        std::string body;
    };
    void respond(const std::string& path, std::function<Reply(const Request&)> reply);

    // GET of path: a file with these validators (empty: header not sent).
    // ranges: a single Range is answered with 206 (honouring If-Range), else
    // the whole file always. breaks: the n-th request (0-based) closes the
    // connection once the file's bytes before breaks[n] have been sent.
    struct File {
        std::string body;
        std::string etag, lastModified;
        bool ranges = true;
        std::vector<std::size_t> breaks;
    };
    void serveFile(const std::string& path, File file);
    // The body served from now on (a changed file on the server).
    void changeFile(const std::string& path, std::string body, std::string etag);

    std::vector<Request> requests() const;

    // A port on 127.0.0.1 where nothing listens (connections are refused).
    static int refusedPort();

private:
    struct Route {
        enum class Kind {
            Answer,
            StallBefore,
            StallMid,
            Truncate,
            Respond,
            File
        } kind = Kind::Answer;
        int status = 200;
        std::string body, contentType;
        std::size_t announced = 0;
        std::function<Reply(const Request&)> reply;
        std::shared_ptr<File> file;
        std::size_t served = 0; // File: requests so far
    };
    void waitForRelease();
    void serveFileRequest(const httplib::Request& req, httplib::Response& res, const File& file,
                          std::size_t serial);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool ending_ = false;
    std::map<std::string, Route> routes_;
    std::vector<Request> requests_;
};

} // namespace pb::test
