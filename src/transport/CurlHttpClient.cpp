#include "transport/CurlHttpClient.h"
#include "transport/SystemHttpClient.h"

#include "platform/Net.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

namespace pb {

namespace {

using Clock = std::chrono::steady_clock;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw HttpError("libcurl cannot be initialised");
    });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// One transfer: where the body goes, and the clocks of the time-outs.
struct Transfer {
    CURL* easy = nullptr;
    std::string* body = nullptr;   // post: the answer in memory
    std::ofstream* file = nullptr; // get: straight to disk
    const std::filesystem::path* path = nullptr;
    ResumableGet* resume = nullptr; // get: asked offset, and the answer's validators
    const HttpClient::Progress* progress = nullptr;
    curl_off_t uploadSize = 0;
    std::uint64_t base = 0; // bytes of the file before this body (a resumed offset)
    std::uint64_t received = 0;
    bool bodyStarted = false;
    bool rangeMismatch = false;
    // Headers of the answer being read; a new status line starts them afresh.
    std::string etag, lastModified;
    std::optional<std::uint64_t> rangeStart, rangeTotal;
    Clock::time_point lastData;
    bool writeFailed = false;
    std::exception_ptr callbackError;
};

std::string lowered(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<std::uint64_t> number(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// "bytes FIRST-LAST/TOTAL": the start and the whole length (nullopt when "*").
void parseContentRange(const std::string& value, Transfer& t) {
    const std::string v = trimmed(value);
    if (lowered(v.substr(0, 6)) != "bytes ")
        return;
    const auto dash = v.find('-', 6);
    const auto slash = v.find('/', 6);
    if (dash == std::string::npos || slash == std::string::npos || dash > slash)
        return;
    t.rangeStart = number(v.substr(6, dash - 6));
    t.rangeTotal = number(v.substr(slash + 1));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.lastData = Clock::now();
    if (!t.resume)
        return n;
    const std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        t.etag.clear();
        t.lastModified.clear();
        t.rangeStart.reset();
        t.rangeTotal.reset();
        return n;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        const std::string name = lowered(trimmed(line.substr(0, colon)));
        const std::string value = trimmed(line.substr(colon + 1));
        if (name == "etag")
            t.etag = value;
        else if (name == "last-modified")
            t.lastModified = value;
        else if (name == "content-range")
            parseContentRange(value, t);
        return n;
    }
    if (trimmed(line).empty()) {
        // End of this answer's headers: it is the final one unless a redirect follows.
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || (status >= 300 && status < 400))
            return n;
        ResumableGet& r = *t.resume;
        r.etag = t.etag;
        r.lastModified = t.lastModified;
        r.length = 0;
        if (status == 206) {
            r.length = t.rangeTotal.value_or(0);
        } else if (status == 200) {
            curl_off_t length = -1;
            curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            r.length = length > 0 ? static_cast<std::uint64_t>(length) : 0;
        }
    }
    return n;
}

// Before the first byte of a body: continue the kept part or start afresh.
bool startBody(Transfer& t) {
    t.bodyStarted = true;
    if (!t.resume || t.resume->offset == 0)
        return true;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status == 206) {
        if (t.rangeStart != t.resume->offset) {
            t.rangeMismatch = true;
            return false;
        }
        t.resume->resumed = true;
        t.base = t.resume->offset;
        return true;
    }
    // The whole file: what was kept goes.
    t.file->close();
    t.file->open(*t.path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(*t.file);
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.lastData = Clock::now();
    if (t.file && !t.bodyStarted && !startBody(t)) {
        if (!t.rangeMismatch)
            t.writeFailed = true;
        return 0;
    }
    if (t.file) {
        t.file->write(data, static_cast<std::streamsize>(n));
        if (!*t.file) {
            t.writeFailed = true;
            return 0;
        }
    } else if (t.body) {
        t.body->append(data, n);
    }
    t.received += n;
    if (t.progress && *t.progress) {
        curl_off_t length = -1;
        curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        try {
            (*t.progress)(t.base + t.received,
                          length > 0 ? t.base + static_cast<std::uint64_t>(length) : 0);
        } catch (...) {
            t.callbackError = std::current_exception();
            return 0;
        }
    }
    return n;
}

curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
    const auto s =
        platform::openSocketNoInherit(address->family, address->socktype, address->protocol);
    return s < 0 ? CURL_SOCKET_BAD : static_cast<curl_socket_t>(s);
}

// Adds the authorities of the extra file to the store that libcurl has already
// filled with the system's. CURLOPT_CAINFO would replace the system's store
// instead, and a bundle of our own would have to guess where the system keeps
// its one.
CURLcode addAuthority(CURL*, void* sslCtx, void* caFile) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
    const int loaded =
        store ? X509_STORE_load_locations(store, static_cast<const char*>(caFile), nullptr) : 0;
    // Nothing of a failed load may linger for the next TLS call on this thread.
    ERR_clear_error();
    return loaded == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Certificates are always verified, peer and host name. With Options::caFile
// one more authority is trusted beside the system's.
void applyTls(CURL* h, const CurlHttpClient::Options& options) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.caFile.empty())
        return;
    // A TLS library that cannot take the extra authority must not quietly go
    // without it: then no transfer is made at all.
    if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &addAuthority) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, options.caFile.c_str()) != CURLE_OK)
        throw HttpError("PATCHBAY_CA_FILE: this TLS library cannot add a certificate authority");
}

// The proxy named for url when the setting leaves it to the environment: the
// lower-case name first, as libcurl itself reads them. libcurl alone would skip
// HTTP_PROXY.
std::string proxyFromEnvironment(const std::string& url) {
    static constexpr std::array<const char*, 2> kHttp{"http_proxy", "HTTP_PROXY"};
    static constexpr std::array<const char*, 2> kHttps{"https_proxy", "HTTPS_PROXY"};
    const bool https = lowered(url.substr(0, 8)) == "https://";
    for (const char* name : https ? kHttps : kHttp)
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}

// Sets the proxy of a transfer. no_proxy / NO_PROXY is left to libcurl, which
// reads it whenever CURLOPT_NOPROXY is not set, for a proxy given here too.
void applyProxy(CURL* h, const CurlHttpClient::Options& options, const std::string& url) {
    // Headers of the proxy's CONNECT answer are not the server's.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (options.proxy == "none") {
        // The empty text turns off every proxy, those of the environment too.
        curl_easy_setopt(h, CURLOPT_PROXY, "");
        return;
    }
    const std::string proxy = options.proxy.empty() ? proxyFromEnvironment(url) : options.proxy;
    if (!proxy.empty())
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
}

EasyHandle newEasy(const CurlHttpClient::Options& options, Transfer& t, char* errorBuffer) {
    initCurlOnce();
    EasyHandle easy(curl_easy_init());
    if (!easy)
        throw HttpError("libcurl cannot start a transfer");
    CURL* h = easy.get();
    t.easy = h;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "PatchBay");
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    applyTls(h, options);
    return easy;
}

// Failures that show the server cannot be reached at all.
HttpError::Kind kindOf(CURLcode result) {
    switch (result) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    // No time-out but the connect one is given to libcurl.
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return HttpError::Kind::Unreachable;
    default:
        return HttpError::Kind::Other;
    }
}

// Runs the transfer to its end. libcurl bounds the connection itself; sending
// and receiving are bounded here, to the millisecond rather than the whole
// seconds of libcurl's low-speed limit.
void perform(const std::string& url, const CurlHttpClient::Options& options, Transfer& t,
             const char* errorBuffer) {
    MultiHandle multi(curl_multi_init());
    if (!multi)
        throw HttpError("libcurl cannot start a transfer");
    if (curl_multi_add_handle(multi.get(), t.easy) != CURLM_OK)
        throw HttpError("libcurl cannot start a transfer");
    struct Detach {
        CURLM* m;
        CURL* e;
        ~Detach() { curl_multi_remove_handle(m, e); }
    } detach{multi.get(), t.easy};

    const auto start = Clock::now();
    std::optional<Clock::time_point> sentAt;
    const auto fail = [&](const std::string& why, HttpError::Kind kind = HttpError::Kind::Other) {
        throw HttpError(withoutSecrets(url + ": " + why, options.proxy), kind);
    };

    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            fail("transfer failed");
        if (running == 0)
            break;

        const auto now = Clock::now();
        std::optional<Clock::time_point> deadline;
        const char* reason = nullptr;
        curl_off_t connectedUs = 0;
        curl_easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &connectedUs);
        if (connectedUs > 0) {
            curl_off_t uploaded = 0;
            curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
            // An answer means the request went out, whatever the counter says.
            if (!sentAt && (uploaded >= t.uploadSize || t.lastData > start))
                sentAt = now;
            if (!sentAt) {
                deadline = start + std::chrono::microseconds(connectedUs) +
                           std::chrono::milliseconds(options.sendTimeoutMs);
                reason = "send time-out";
            } else {
                deadline = std::max(*sentAt, t.lastData) +
                           std::chrono::milliseconds(options.receiveTimeoutMs);
                reason = "receive time-out, no data";
            }
        }
        if (deadline && now >= *deadline)
            fail(reason, sentAt ? HttpError::Kind::ReceiveTimeout : HttpError::Kind::Other);

        int waitMs = 100;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count();
            waitMs = static_cast<int>(std::clamp<long long>(left + 1, 1, 100));
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK)
            fail("transfer failed");
    }

    int left = 0;
    CURLcode result = CURLE_OK;
    bool finished = false;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
            result = msg->data.result;
            finished = true;
        }
    }
    if (t.callbackError)
        std::rethrow_exception(t.callbackError);
    if (!finished)
        fail("transfer did not finish");
    if (t.writeFailed)
        fail("cannot write the local file");
    if (t.rangeMismatch)
        fail("the partial answer does not continue the file", HttpError::Kind::RangeMismatch);
    if (result == CURLE_PARTIAL_FILE)
        fail("body shorter than announced");
    if (result == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        fail("HTTP status " + std::to_string(status),
             status == 416 && t.resume && t.resume->offset > 0 ? HttpError::Kind::RangeMismatch
                                                               : HttpError::Kind::Other);
    }
    if (result != CURLE_OK)
        fail(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result), kindOf(result));
}

} // namespace

std::string withoutSecrets(std::string text, const std::string& proxy) {
    // The user information of the proxy URL, and its password alone, wherever
    // libcurl may have repeated them.
    const auto scheme = proxy.find("://");
    const auto from = scheme == std::string::npos ? 0 : scheme + 3;
    const auto at = proxy.rfind('@');
    if (at == std::string::npos || at < from)
        return text;
    const std::string userInfo = proxy.substr(from, at - from);
    const auto colon = userInfo.find(':');
    std::vector<std::string> secrets{userInfo};
    if (colon != std::string::npos && colon + 1 < userInfo.size())
        secrets.push_back(userInfo.substr(colon + 1));
    for (const std::string& secret : secrets) {
        for (auto pos = text.find(secret); pos != std::string::npos;
             pos = text.find(secret, pos + 3))
            text.replace(pos, secret.size(), "***");
    }
    return text;
}

CurlHttpClient::Options CurlHttpClient::Options::fromSettings(const Settings& settings) {
    Options o;
    o.receiveTimeoutMs = settings.receiveTimeoutMs;
    o.caFile = settings.caFile;
    o.proxy = settings.proxy;
    return o;
}

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options_(std::move(options)) {}

HttpResponse CurlHttpClient::post(const std::string& url, const Headers& headers,
                                  const std::string& body) {
    Transfer t;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    t.body = &response.body;
    t.uploadSize = static_cast<curl_off_t>(body.size());
    EasyHandle easy = newEasy(options_, t, errorBuffer);

    Slist list;
    const auto append = [&](const std::string& line) {
        curl_slist* head = curl_slist_append(list.get(), line.c_str());
        if (!head)
            throw HttpError("out of memory");
        (void)list.release();
        list.reset(head);
    };
    // No "Expect: 100-continue" round trip for larger bodies.
    append("Expect:");
    for (const auto& [name, value] : headers)
        append(name + ": " + value);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    applyProxy(easy.get(), options_, url);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, t.uploadSize);

    perform(url, options_, t, errorBuffer);
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

void CurlHttpClient::get(const std::string& url, const std::filesystem::path& file,
                         const Progress& progress, ResumableGet* resume) {
    Transfer t;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const std::uint64_t offset = resume ? resume->offset : 0;
    if (resume)
        *resume = ResumableGet{resume->offset, resume->ifRange, 0, {}, {}, false};
    std::ofstream out;
    if (offset > 0) {
        // The kept part stays; the body goes after it unless the whole file comes.
        std::error_code ec;
        std::filesystem::resize_file(file, offset, ec);
        if (!ec)
            out.open(file, std::ios::binary | std::ios::app);
    } else {
        out.open(file, std::ios::binary | std::ios::trunc);
    }
    if (!out)
        throw HttpError(withoutSecrets(url, options_.proxy) + ": cannot write the local file");
    t.file = &out;
    t.path = &file;
    t.resume = resume;
    t.progress = &progress;
    EasyHandle easy = newEasy(options_, t, errorBuffer);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    applyProxy(easy.get(), options_, url);
    curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 10L);
    // Larger reads: fewer rounds of the transfer loop and fewer writes for big packages.
    curl_easy_setopt(easy.get(), CURLOPT_BUFFERSIZE, 256L * 1024L);
    Slist list;
    if (offset > 0) {
        curl_easy_setopt(easy.get(), CURLOPT_RANGE, (std::to_string(offset) + "-").c_str());
        curl_slist* head = curl_slist_append(nullptr, ("If-Range: " + resume->ifRange).c_str());
        if (!head)
            throw HttpError("out of memory");
        list.reset(head);
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, list.get());
    }

    perform(url, options_, t, errorBuffer);
    if (offset > 0 && !t.bodyStarted) {
        // A whole file without a body: nothing of the kept part may stay.
        out.close();
        out.open(file, std::ios::binary | std::ios::trunc);
    }
    out.close();
    if (!out)
        throw HttpError(withoutSecrets(url, options_.proxy) + ": cannot write the local file");
}

} // namespace pb

namespace pb {

std::shared_ptr<HttpClient> makeSystemHttpClient(const Settings& settings) {
    return std::make_shared<CurlHttpClient>(settings);
}

} // namespace pb
