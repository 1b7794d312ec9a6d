/*
 * Serves the update service over HTTP or HTTPS: POST at the endpoint answers GetUpdate2, and GET
 * /DOWNLOAD/... streams files with byte ranges. Construct first, then bind, then run, which blocks
 * while serving. Each GetUpdate2 rereads catalog.ini, so catalogue edits apply to the next
 * request. tree_ and log_ are shared by all handler threads.
 */
#include "UpdateServer.h"

#include "Catalog.h"
#include "Soap.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pbserver {

namespace {

constexpr const char* kXml = "text/xml; charset=\"utf-8\"";

// Client and server faults both go out with HTTP status 500.
void fault(httplib::Response& res, const std::string& code, const std::string& text) {
    res.status = 500;
    res.set_content(faultEnvelope(code, text), kXml);
}

// An HTTP date (IMF-fixdate) of a file's modification time.
std::string httpDate(std::filesystem::file_time_type time) {
    using namespace std::chrono;
    // The file clock is converted to system time before splitting into a date and a time of day.
    const auto utc = time_point_cast<seconds>(file_clock::to_sys(time));
    const auto day = floor<days>(utc);
    const year_month_day date{day};
    const hh_mm_ss clock{utc - day};
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    // c_encoding counts Sunday as 0, matching kDays. month is 1-based, hence the minus one.
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02ld:%02ld:%02ld GMT",
                  kDays[weekday{day}.c_encoding()], static_cast<unsigned>(date.day()),
                  kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                  static_cast<long>(clock.hours().count()),
                  static_cast<long>(clock.minutes().count()),
                  static_cast<long>(clock.seconds().count()));
    return text;
}

// A strong validator that changes with the file's size and modification time.
std::string entityTag(std::uintmax_t size, std::filesystem::file_time_type time) {
    char text[64];
    // Size and raw tick count are written in hex, so 255 bytes at tick 16 give "ff-10" in quotes.
    std::snprintf(text, sizeof text, "\"%jx-%llx\"", size,
                  static_cast<unsigned long long>(time.time_since_epoch().count()));
    return text;
}

} // namespace

// tree_ and log_ read options_, so options_ must be declared before them in the class.
UpdateServer::UpdateServer(ServerOptions options)
    : options_(std::move(options)), tree_(options_.catalog),
      log_(options_.catalog / "requests.log") {
    if (options_.https()) {
        const std::string cert = options_.certFile.string();
        const std::string key = options_.keyFile.string();
        http_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        // A certificate or key that fails to load stops construction rather than serving plain
        // HTTP.
        if (!http_->is_valid())
            throw std::runtime_error("cannot serve https with the certificate " + cert +
                                     " and the key " + key);
    } else {
        http_ = std::make_unique<httplib::Server>();
    }
    // Larger request bodies are refused by the library before reaching a handler.
    http_->set_payload_max_length(kMaxRequestBody);
    // Small SOAP answers on a kept-open connection would otherwise wait for the
    // peer's delayed acknowledgement (tens of milliseconds each).
    http_->set_tcp_nodelay(true);
    http_->Post(kEndpointPath, [this](const httplib::Request& req, httplib::Response& res) {
        getUpdate2(req, res);
    });
    // The capture group is the path after /DOWNLOAD/, which resolve checks.
    http_->Get(R"(/DOWNLOAD/(.*))",
               [this](const httplib::Request& req, httplib::Response& res) { download(req, res); });
}

int UpdateServer::bind() {
    // Port 0 lets the system choose, and the chosen port is returned.
    if (options_.port == 0) {
        const int port = http_->bind_to_any_port(options_.address);
        if (port <= 0)
            throw std::runtime_error("cannot listen on " + options_.address);
        return port;
    }
    if (!http_->bind_to_port(options_.address, options_.port))
        throw std::runtime_error("cannot listen on " + options_.address + ":" +
                                 std::to_string(options_.port));
    return options_.port;
}

bool UpdateServer::run() {
    // Needs a successful bind first. Blocks until the server stops.
    return http_->listen_after_bind();
}

void UpdateServer::getUpdate2(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> params;
    try {
        params = parseGetUpdate2(req.body);
    } catch (const BadRequest& e) {
        // Malformed requests are answered without a log record.
        fault(res, "SOAP-ENV:Client", e.what());
        return;
    }
    Offer offer;
    try {
        // A malformed catalogue becomes a Server fault.
        offer = decide(Catalog::load(options_.catalog), options_.catalog, params["TIPOPROG"],
                       params["VERSIONE"], params["RELEASE"], params["BUILD"]);
    } catch (const std::exception& e) {
        fault(res, "SOAP-ENV:Server", e.what());
        return;
    }
    // The log records the outcome code for "normal" answers and the answer mode otherwise.
    log_.append(req.remote_addr, params, offer.answer == "normal" ? offer.code : offer.answer);

    // The modes other than normal produce deliberately abnormal answers: a fault, an empty return,
    // or text that is not XML.
    if (offer.answer == "fault")
        fault(res, "SOAP-ENV:Server", "Servizio non disponibile");
    else if (offer.answer == "empty")
        res.set_content(responseEnvelope("GetUpdate2", ""), kXml);
    else if (offer.answer == "notxml")
        res.set_content(responseEnvelope("GetUpdate2", "servizio in manutenzione"), kXml);
    else
        res.set_content(responseEnvelope("GetUpdate2", answerDocument(offer)), kXml);
}

void UpdateServer::download(const httplib::Request& req, httplib::Response& res) {
    const auto file = tree_.resolve(req.matches[1].str());
    // Unresolved and refused paths both answer 404 with no body.
    if (!file) {
        res.status = 404;
        return;
    }
    struct Source {
        std::ifstream in;
        std::vector<char> buffer = std::vector<char>(64 * 1024);
    };
    // Shared so the stream and buffer outlive this handler while the library pulls content.
    auto source = std::make_shared<Source>();
    source->in.open(*file, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(*file, ec);
    const auto modified = std::filesystem::last_write_time(*file, ec);
    if (!source->in || ec) {
        res.status = 404;
        return;
    }
    // Ranges, so that a broken download can be continued. A range asked with an
    // If-Range that no longer names this file gets the whole file instead.
    const std::string etag = entityTag(size, modified);
    const std::string date = httpDate(modified);
    res.set_header("Accept-Ranges", "bytes");
    res.set_header("ETag", etag);
    res.set_header("Last-Modified", date);
    // An If-Range equal to neither the current tag nor the current date drops the ranges, so the
    // whole file goes out.
    if (!req.ranges.empty() && req.has_header("If-Range")) {
        const std::string ifRange = req.get_header_value("If-Range");
        if (ifRange != etag && ifRange != date) {
            // The library answers req.ranges by itself; the request object is its
            // own (not const) and is dropped after this answer.
            const_cast<httplib::Request&>(req).ranges.clear();
        }
    }
    // A single range starting at or past the end, such as 100- on a 100-byte file, answers 416.
    // The ranges are cleared so the library does not answer them itself.
    if (req.ranges.size() == 1 && req.ranges[0].first >= 0 &&
        static_cast<std::uintmax_t>(req.ranges[0].first) >= size) {
        const_cast<httplib::Request&>(req).ranges.clear();
        res.status = 416;
        res.set_header("Content-Range", "bytes */" + std::to_string(size));
        return;
    }
    // Chunk by chunk from disk: a large package costs no more memory than a small one.
    res.set_content_provider(
        static_cast<std::size_t>(size), contentTypeOf(*file),
        [source](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            auto& in = source->in;
            // Each call seeks to its own offset, because the library may ask for ranges out of
            // order. clear resets an end-of-file state left by an earlier read.
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset));
            // At most 64 KiB is read per call.
            in.read(source->buffer.data(),
                    static_cast<std::streamsize>(std::min(length, source->buffer.size())));
            const auto got = in.gcount();
            // A file that shrank while being sent ends the connection early.
            return got > 0 && sink.write(source->buffer.data(), static_cast<std::size_t>(got));
        });
}

} // namespace pbserver
