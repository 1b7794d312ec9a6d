#include "UpdateServer.h"

#include "Catalog.h"
#include "Soap.h"

#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pbserver {

namespace {

constexpr const char* kXml = "text/xml; charset=\"utf-8\"";

void fault(httplib::Response& res, const std::string& code, const std::string& text) {
    res.status = 500;
    res.set_content(faultEnvelope(code, text), kXml);
}

} // namespace

UpdateServer::UpdateServer(ServerOptions options)
    : options_(std::move(options)), tree_(options_.catalog),
      log_(options_.catalog / "requests.log") {
    if (options_.https()) {
        const std::string cert = options_.certFile.string();
        const std::string key = options_.keyFile.string();
        http_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
        if (!http_->is_valid())
            throw std::runtime_error("cannot serve https with the certificate " + cert +
                                     " and the key " + key);
    } else {
        http_ = std::make_unique<httplib::Server>();
    }
    http_->set_payload_max_length(kMaxRequestBody);
    // Small SOAP answers on a kept-open connection would otherwise wait for the
    // peer's delayed acknowledgement (tens of milliseconds each).
    http_->set_tcp_nodelay(true);
    http_->Post(kEndpointPath, [this](const httplib::Request& req, httplib::Response& res) {
        getUpdate2(req, res);
    });
    http_->Get(R"(/DOWNLOAD/(.*))",
               [this](const httplib::Request& req, httplib::Response& res) { download(req, res); });
}

int UpdateServer::bind() {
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
    return http_->listen_after_bind();
}

void UpdateServer::getUpdate2(const httplib::Request& req, httplib::Response& res) {
    std::map<std::string, std::string> params;
    try {
        params = parseGetUpdate2(req.body);
    } catch (const BadRequest& e) {
        fault(res, "SOAP-ENV:Client", e.what());
        return;
    }
    Offer offer;
    try {
        offer = decide(Catalog::load(options_.catalog), options_.catalog, params["TIPOPROG"],
                       params["VERSIONE"], params["RELEASE"], params["BUILD"]);
    } catch (const std::exception& e) {
        fault(res, "SOAP-ENV:Server", e.what());
        return;
    }
    log_.append(req.remote_addr, params, offer.answer == "normal" ? offer.code : offer.answer);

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
    if (!file) {
        res.status = 404;
        return;
    }
    struct Source {
        std::ifstream in;
        std::vector<char> buffer = std::vector<char>(64 * 1024);
    };
    auto source = std::make_shared<Source>();
    source->in.open(*file, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(*file, ec);
    if (!source->in || ec) {
        res.status = 404;
        return;
    }
    // Chunk by chunk from disk: a large package costs no more memory than a small one.
    res.set_content_provider(
        static_cast<std::size_t>(size), contentTypeOf(*file),
        [source](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            auto& in = source->in;
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset));
            in.read(source->buffer.data(),
                    static_cast<std::streamsize>(std::min(length, source->buffer.size())));
            const auto got = in.gcount();
            // A file that shrank while being sent ends the connection early.
            return got > 0 && sink.write(source->buffer.data(), static_cast<std::size_t>(got));
        });
}

} // namespace pbserver
