/*
 * An HttpClient over libcurl. post keeps the answer in memory and get writes it straight to a
 * file. Both fill a Transfer, get an easy handle from newEasy wired to that Transfer, and call
 * perform, which drives the handle through a multi handle and enforces its own send and receive
 * deadlines. The callbacks record the time of the last data and any write or progress failure in
 * the Transfer, and perform turns these into an HttpError after the loop. Certificates are always
 * verified, optionally with one extra authority.
 */
#include "environment/CurlHttpClient.h"
#include "environment/SystemHttpClient.h"

#include "platform/Net.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <chrono>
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
    // If curl_global_init fails the lambda throws, and std::call_once then lets a later call try
    // again.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw HttpError("libcurl cannot be initialised");
    });
}

// These deleters free the handles on every path out, including thrown HttpErrors.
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
    // post sets body and get sets file; onWrite uses the file when both are set.
    std::string* body = nullptr;   // post: the answer in memory
    std::ofstream* file = nullptr; // get: straight to disk
    const HttpClient::Progress* progress = nullptr;
    curl_off_t uploadSize = 0;
    std::uint64_t received = 0;
    // Written by both callbacks and read by perform to place the receive deadline.
    Clock::time_point lastData;
    bool writeFailed = false;
    // Holds a progress exception so that perform can rethrow it after libcurl returns, instead of
    // letting it cross libcurl's C frames.
    std::exception_ptr callbackError;
};

size_t onHeader(char*, size_t size, size_t count, void* user) {
    static_cast<Transfer*>(user)->lastData = Clock::now();
    // Headers count as data for the receive deadline; returning the full size tells libcurl they
    // were consumed.
    return size * count;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const size_t n = size * count;
    t.lastData = Clock::now();
    if (t.file) {
        t.file->write(data, static_cast<std::streamsize>(n));
        if (!*t.file) {
            t.writeFailed = true;
            // Returning anything but n makes libcurl abort the transfer; perform then reports the
            // failed write.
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
            (*t.progress)(t.received, length > 0 ? static_cast<std::uint64_t>(length) : 0);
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
    // A negative descriptor becomes CURL_SOCKET_BAD, and libcurl fails the connection.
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
    // A file that does not load fails the handshake with CURLE_SSL_CACERT_BADFILE, so the transfer
    // does not go ahead.
    return loaded == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// Certificates are always verified, peer and host name. With Options::caFile
// one more authority is trusted beside the system's.
void applyTls(CURL* h, const CurlHttpClient::Options& options) {
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // A value of 2 requires the certificate to match the host name.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.caFile.empty())
        return;
    // A TLS library that cannot take the extra authority must not quietly go
    // without it: then no transfer is made at all.
    if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &addAuthority) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, options.caFile.c_str()) != CURLE_OK)
        throw HttpError("PATCHBAY_CA_FILE: this TLS library cannot add a certificate authority");
}

EasyHandle newEasy(const CurlHttpClient::Options& options, Transfer& t, char* errorBuffer) {
    initCurlOnce();
    EasyHandle easy(curl_easy_init());
    if (!easy)
        throw HttpError("libcurl cannot start a transfer");
    CURL* h = easy.get();
    t.easy = h;
    // No signals: the handle is driven from worker threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // errorBuffer belongs to the caller and is declared before the handle there, so it lives
    // longer than the handle.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    // Only http and https, and redirects may only go to these two schemes.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "PatchBay");
    curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
    // One Transfer receives both header and body callbacks, so both move lastData.
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onWrite);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    applyTls(h, options);
    return easy;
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
    // Declared after multi, so it is destroyed first: the easy handle leaves the multi handle
    // before curl_multi_cleanup runs.
    struct Detach {
        CURLM* m;
        CURL* e;
        ~Detach() { curl_multi_remove_handle(m, e); }
    } detach{multi.get(), t.easy};

    const auto start = Clock::now();
    std::optional<Clock::time_point> sentAt;
    // Every failure throws an HttpError prefixed with the URL.
    const auto fail = [&](const std::string& why) { throw HttpError(url + ": " + why); };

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
        // A pretransfer time of zero means the connection is not made yet; until then only
        // libcurl's connect time-out applies.
        curl_easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &connectedUs);
        if (connectedUs > 0) {
            curl_off_t uploaded = 0;
            curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
            // An answer means the request went out, whatever the counter says.
            if (!sentAt && (uploaded >= t.uploadSize || t.lastData > start))
                sentAt = now;
            if (!sentAt) {
                // For example, a connection made after 300 ms with sendTimeoutMs 5000 must finish
                // sending 5.3 s after start.
                deadline = start + std::chrono::microseconds(connectedUs) +
                           std::chrono::milliseconds(options.sendTimeoutMs);
                reason = "send time-out";
            } else {
                // Each arrival of data moves this deadline forward, so only silence, not a slow
                // transfer, ends it.
                deadline = std::max(*sentAt, t.lastData) +
                           std::chrono::milliseconds(options.receiveTimeoutMs);
                reason = "receive time-out, no data";
            }
        }
        if (deadline && now >= *deadline)
            fail(reason);

        int waitMs = 100;
        if (deadline) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count();
            // The wait is the time left plus 1 ms, clamped to 1..100: 40 ms left gives 41, and 3 s
            // left gives 100.
            waitMs = static_cast<int>(std::clamp<long long>(left + 1, 1, 100));
        }
        if (curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr) != CURLM_OK)
            fail("transfer failed");
    }

    int left = 0;
    CURLcode result = CURLE_OK;
    bool finished = false;
    // All messages are drained; only the DONE message of this transfer's handle sets the result.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == t.easy) {
            result = msg->data.result;
            finished = true;
        }
    }
    // A progress callback's own exception takes precedence over the write error that its abort
    // caused.
    if (t.callbackError)
        std::rethrow_exception(t.callbackError);
    if (!finished)
        fail("transfer did not finish");
    if (t.writeFailed)
        fail("cannot write the local file");
    if (result == CURLE_PARTIAL_FILE)
        fail("body shorter than announced");
    // Only get sets CURLOPT_FAILONERROR; post returns any status in the response.
    if (result == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        fail("HTTP status " + std::to_string(status));
    }
    if (result != CURLE_OK)
        fail(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
}

} // namespace

// Only the receive time-out and the CA file come from settings; the connect and send time-outs
// keep their defaults.
CurlHttpClient::Options CurlHttpClient::Options::fromSettings(const Settings& settings) {
    Options o;
    o.receiveTimeoutMs = settings.receiveTimeoutMs;
    o.caFile = settings.caFile;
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
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, list.get());
    // libcurl does not copy POSTFIELDS, so body, like the header list, must stay alive until
    // perform returns, which it does here.
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, t.uploadSize);

    perform(url, options_, t, errorBuffer);
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

void CurlHttpClient::get(const std::string& url, const std::filesystem::path& file,
                         const Progress& progress) {
    Transfer t;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // The file is truncated before the transfer starts, so a failed transfer leaves a partial or
    // empty file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        throw HttpError(url + ": cannot write the local file");
    t.file = &out;
    t.progress = &progress;
    EasyHandle easy = newEasy(options_, t, errorBuffer);
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
    // Statuses of 400 and above end the transfer, and perform reports them as "HTTP status N".
    curl_easy_setopt(easy.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, 10L);
    // Larger reads: fewer rounds of the transfer loop and fewer writes for big packages.
    curl_easy_setopt(easy.get(), CURLOPT_BUFFERSIZE, 256L * 1024L);

    perform(url, options_, t, errorBuffer);
    // Closing flushes buffered data, so a write that fails only at this point is still reported.
    out.close();
    if (!out)
        throw HttpError(url + ": cannot write the local file");
}

} // namespace pb

namespace pb {

std::shared_ptr<HttpClient> makeSystemHttpClient(const Settings& settings) {
    return std::make_shared<CurlHttpClient>(settings);
}

} // namespace pb
