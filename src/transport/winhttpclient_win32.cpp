#include "transport/WinHttpClient.h"

#include "platform/WideText.h"
#include "transport/SystemHttpClient.h"

#include <windows.h>

// After windows.h, which they build on.
#include <wincrypt.h>
#include <winhttp.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace pb {

namespace {

using platform::widen;

// Some WinHTTP builds report a time-out as the socket's own code.
constexpr DWORD kSocketTimeout = 10060;

struct InternetDeleter {
    void operator()(void* h) const { ::WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, InternetDeleter>;

struct CertDeleter {
    void operator()(const CERT_CONTEXT* c) const { ::CertFreeCertificateContext(c); }
};
using Cert = std::unique_ptr<const CERT_CONTEXT, CertDeleter>;

struct StoreDeleter {
    void operator()(void* s) const { ::CertCloseStore(s, 0); }
};
struct ChainDeleter {
    void operator()(const CERT_CHAIN_CONTEXT* c) const { ::CertFreeCertificateChain(c); }
};

struct GlobalText {
    LPWSTR text = nullptr;
    ~GlobalText() {
        if (text)
            ::GlobalFree(text);
    }
};

std::string describe(DWORD err) {
    if (err == ERROR_WINHTTP_TIMEOUT || err == kSocketTimeout)
        return "time-out, no data";
    if (err == ERROR_WINHTTP_SECURE_FAILURE || err == ERROR_WINHTTP_SECURE_CHANNEL_ERROR)
        return "certificate not trusted or secure channel failed";
    if (err == ERROR_WINHTTP_CANNOT_CONNECT)
        return "cannot connect";
    if (err == ERROR_WINHTTP_NAME_NOT_RESOLVED)
        return "host not found";
    return "WinHTTP error " + std::to_string(err);
}

// Which step of a transfer a failure belongs to: before the request went out
// a time-out means the server cannot be reached, after it no data came.
enum class Phase { Connect, Receive };

HttpError::Kind kindOf(DWORD err, Phase phase) {
    switch (err) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return HttpError::Kind::Unreachable;
    case ERROR_WINHTTP_TIMEOUT:
    case kSocketTimeout:
        return phase == Phase::Connect ? HttpError::Kind::Unreachable
                                       : HttpError::Kind::ReceiveTimeout;
    default:
        return HttpError::Kind::Other;
    }
}

[[noreturn]] void fail(const std::string& url, const std::string& why,
                       HttpError::Kind kind = HttpError::Kind::Other) {
    throw HttpError(url + ": " + why, kind);
}

[[noreturn]] void failLast(const std::string& url, Phase phase = Phase::Receive) {
    const DWORD err = ::GetLastError();
    fail(url, describe(err), kindOf(err, phase));
}

struct Target {
    bool https = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path; // path and query
};

Target crack(const std::string& url) {
    const std::wstring wide = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts))
        fail(url, "not an http or https URL");
    Target t;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS)
        t.https = true;
    else if (parts.nScheme != INTERNET_SCHEME_HTTP)
        fail(url, "not an http or https URL");
    t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    t.port = parts.nPort;
    t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (t.path.empty())
        t.path = L"/";
    return t;
}

// "http://user:password@host:port/" -> "host:port", the form WinHTTP names a
// proxy by, and the user information, which WinHTTP takes as credentials.
struct ProxyName {
    std::wstring server;
    std::wstring user, password;
};

ProxyName proxyServer(const std::string& proxy) {
    std::string s = proxy;
    if (const auto scheme = s.find("://"); scheme != std::string::npos)
        s.erase(0, scheme + 3);
    if (const auto slash = s.find('/'); slash != std::string::npos)
        s.erase(slash);
    ProxyName name;
    if (const auto at = s.rfind('@'); at != std::string::npos) {
        const std::string info = s.substr(0, at);
        s.erase(0, at + 1);
        const auto colon = info.find(':');
        name.user = widen(info.substr(0, colon));
        if (colon != std::string::npos)
            name.password = widen(info.substr(colon + 1));
    }
    name.server = widen(s);
    return name;
}

bool isNone(const std::string& proxy) {
    return proxy.size() == 4 && (proxy[0] | 0x20) == 'n' && (proxy[1] | 0x20) == 'o' &&
           (proxy[2] | 0x20) == 'n' && (proxy[3] | 0x20) == 'e';
}

// The user's proxy for url, as the browser finds it: automatic detection or a
// configuration script when set, else the fixed proxy and its exceptions.
void applyUserProxy(HINTERNET session, HINTERNET request, const std::string& url) {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&ie))
        return;
    GlobalText autoUrl{ie.lpszAutoConfigUrl}, fixed{ie.lpszProxy}, bypass{ie.lpszProxyBypass};
    if (ie.fAutoDetect || autoUrl.text) {
        WINHTTP_AUTOPROXY_OPTIONS ao{};
        ao.fAutoLogonIfChallenged = TRUE;
        if (autoUrl.text) {
            ao.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            ao.lpszAutoConfigUrl = autoUrl.text;
        } else {
            ao.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            ao.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        WINHTTP_PROXY_INFO info{};
        const std::wstring wurl = widen(url);
        if (::WinHttpGetProxyForUrl(session, wurl.c_str(), &ao, &info)) {
            GlobalText p{info.lpszProxy}, b{info.lpszProxyBypass};
            ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
            return;
        }
    }
    if (fixed.text) {
        WINHTTP_PROXY_INFO info{};
        info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
        info.lpszProxy = fixed.text;
        info.lpszProxyBypass = bypass.text;
        ::WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
    }
}

std::vector<BYTE> readFile(const std::string& file) {
    std::ifstream in(std::filesystem::path(widen(file)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The extra authority of caFile: PEM or DER, the first certificate.
Cert loadAuthority(const std::string& file) {
    std::vector<BYTE> data = readFile(file);
    if (data.empty())
        return nullptr;
    std::vector<BYTE> der;
    DWORD size = 0;
    if (::CryptStringToBinaryA(reinterpret_cast<const char*>(data.data()),
                               static_cast<DWORD>(data.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                               &size, nullptr, nullptr)) {
        der.resize(size);
        ::CryptStringToBinaryA(reinterpret_cast<const char*>(data.data()),
                               static_cast<DWORD>(data.size()), CRYPT_STRING_BASE64HEADER,
                               der.data(), &size, nullptr, nullptr);
        der.resize(size);
    } else {
        der = std::move(data);
    }
    return Cert(::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                               static_cast<DWORD>(der.size())));
}

// True when the server's chain ends in authority (or in a root the system
// trusts) and names host: the check WinHTTP was told to leave to us.
bool chainAccepted(HINTERNET request, const CERT_CONTEXT* authority, const std::wstring& host) {
    const CERT_CONTEXT* raw = nullptr;
    DWORD size = sizeof raw;
    if (!::WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) || !raw)
        return false;
    Cert server(raw);
    std::unique_ptr<void, StoreDeleter> extra(
        ::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!extra ||
        !::CertAddCertificateContextToStore(extra.get(), authority, CERT_STORE_ADD_ALWAYS, nullptr))
        return false;
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    const CERT_CHAIN_CONTEXT* chainRaw = nullptr;
    if (!::CertGetCertificateChain(nullptr, server.get(), nullptr, extra.get(), &para, 0, nullptr,
                                   &chainRaw))
        return false;
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainDeleter> chain(chainRaw);
    if (chain->cChain < 1 || chain->rgpChain[0]->cElement < 1)
        return false;
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    const CERT_CONTEXT* root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    const DWORD errors = chain->TrustStatus.dwErrorStatus;
    const bool endsInAuthority =
        ::CertCompareCertificate(X509_ASN_ENCODING, root->pCertInfo, authority->pCertInfo);
    if (errors != CERT_TRUST_NO_ERROR &&
        !(endsInAuthority && (errors & ~CERT_TRUST_IS_UNTRUSTED_ROOT) == 0))
        return false;

    std::wstring name = host;
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.fdwChecks = endsInAuthority ? 0x00000100 /* SECURITY_FLAG_IGNORE_UNKNOWN_CA */ : 0;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    return ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy,
                                              &status) &&
           status.dwError == 0;
}

std::optional<std::uint64_t> number(const std::wstring& text) {
    if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos)
        return std::nullopt;
    try {
        return std::stoull(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A response header as text, nullopt when the server sent none.
std::optional<std::wstring> header(HINTERNET request, DWORD query) {
    DWORD size = 0;
    ::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                          &size, WINHTTP_NO_HEADER_INDEX);
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!::WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                               WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    text.resize(size / sizeof(wchar_t));
    return text;
}

// One request on its own session and connection.
class Exchange {
public:
    Exchange(const WinHttpClient::Options& options, const std::string& url, const wchar_t* verb,
             bool followRedirects)
        : url_(url), target_(crack(url)) {
        const bool none = isNone(options.proxy);
        const bool named = !none && !options.proxy.empty();
        const ProxyName proxy = named ? proxyServer(options.proxy) : ProxyName{};
        session_.reset(::WinHttpOpen(L"PatchBay",
                                     named  ? WINHTTP_ACCESS_TYPE_NAMED_PROXY
                                     : none ? WINHTTP_ACCESS_TYPE_NO_PROXY
                                            : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     named ? proxy.server.c_str() : WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session_)
            failLast(url);
        const int connect = static_cast<int>(options.connectTimeoutMs);
        const int send = static_cast<int>(options.sendTimeoutMs);
        const int receive = static_cast<int>(options.receiveTimeoutMs);
        ::WinHttpSetTimeouts(session_.get(), connect, connect, send, receive);
        connection_.reset(::WinHttpConnect(session_.get(), target_.host.c_str(), target_.port, 0));
        if (!connection_)
            failLast(url);
        request_.reset(::WinHttpOpenRequest(connection_.get(), verb, target_.path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            target_.https ? WINHTTP_FLAG_SECURE : 0));
        if (!request_)
            failLast(url);
        HINTERNET r = request_.get();
        // The wait for the answer's headers is bounded as the wait for data.
        DWORD responseTimeout = static_cast<DWORD>(receive);
        ::WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                           sizeof responseTimeout);
        DWORD policy = followRedirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                       : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        ::WinHttpSetOption(r, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        if (options.proxy.empty())
            applyUserProxy(session_.get(), r, url);
        if (!proxy.user.empty()) {
            ::WinHttpSetOption(r, WINHTTP_OPTION_PROXY_USERNAME,
                               const_cast<wchar_t*>(proxy.user.c_str()),
                               static_cast<DWORD>(proxy.user.size()));
            ::WinHttpSetOption(r, WINHTTP_OPTION_PROXY_PASSWORD,
                               const_cast<wchar_t*>(proxy.password.c_str()),
                               static_cast<DWORD>(proxy.password.size()));
        }
        if (target_.https && !options.caFile.empty()) {
            authority_ = loadAuthority(options.caFile);
            if (!authority_)
                fail(url, "PATCHBAY_CA_FILE cannot be read");
            // Only the unknown root is left to chainAccepted; names and dates stay WinHTTP's.
            DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            ::WinHttpSetOption(r, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
        }
    }

    void addHeader(const std::string& name, const std::string& value) {
        headers_ += widen(name + ": " + value) + L"\r\n";
    }

    // Sends the request line and headers, checks the server's chain when we
    // trust an extra authority, then the body, and waits for the answer.
    void send(const std::string& body) {
        HINTERNET r = request_.get();
        if (!::WinHttpSendRequest(
                r, headers_.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers_.c_str(),
                headers_.empty() ? 0 : static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0,
                static_cast<DWORD>(body.size()), 0))
            failLast(url_, Phase::Connect);
        if (authority_ && !chainAccepted(r, authority_.get(), target_.host))
            fail(url_, "certificate not trusted", HttpError::Kind::Unreachable);
        std::size_t sent = 0;
        while (sent < body.size()) {
            DWORD n = 0;
            const DWORD chunk =
                static_cast<DWORD>(std::min<std::size_t>(body.size() - sent, 1 << 20));
            if (!::WinHttpWriteData(r, body.data() + sent, chunk, &n))
                failLast(url_, Phase::Connect);
            sent += n;
        }
        if (!::WinHttpReceiveResponse(r, nullptr))
            failLast(url_);
        // A redirect may have led to another server: its chain is checked too,
        // before anything of its answer is read.
        if (authority_ && !chainAccepted(r, authority_.get(), finalHost()))
            fail(url_, "certificate not trusted", HttpError::Kind::Unreachable);
    }

    // The host the request ended at, after any redirects.
    std::wstring finalHost() const {
        DWORD size = 0;
        ::WinHttpQueryOption(request_.get(), WINHTTP_OPTION_URL, nullptr, &size);
        std::wstring url(size / sizeof(wchar_t) + 1, L'\0');
        if (!::WinHttpQueryOption(request_.get(), WINHTTP_OPTION_URL, url.data(), &size))
            return target_.host;
        url.resize(size / sizeof(wchar_t));
        return crack(platform::narrow(url.c_str(), url.size())).host;
    }

    long status() const {
        DWORD code = 0;
        DWORD size = sizeof code;
        ::WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                              WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX);
        return static_cast<long>(code);
    }

    // The announced length of the body; 0 while unknown.
    std::uint64_t contentLength() const {
        const auto text = header(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH);
        return text ? number(*text).value_or(0) : 0;
    }

    std::string headerText(DWORD query) const {
        const auto text = header(request_.get(), query);
        return text ? platform::narrow(text->c_str(), text->size()) : std::string();
    }

    // "bytes START-END/TOTAL" of a partial answer: START and TOTAL (0 when "*").
    std::pair<std::optional<std::uint64_t>, std::uint64_t> contentRange() const {
        const auto text = header(request_.get(), WINHTTP_QUERY_CONTENT_RANGE);
        if (!text || text->rfind(L"bytes ", 0) != 0)
            return {std::nullopt, 0};
        const auto dash = text->find(L'-');
        const auto slash = text->find(L'/');
        if (dash == std::wstring::npos || slash == std::wstring::npos || slash < dash)
            return {std::nullopt, 0};
        return {number(text->substr(6, dash - 6)), number(text->substr(slash + 1)).value_or(0)};
    }

    // Calls sink with each block of the body; a body shorter than announced fails.
    // received and total count from base, the bytes of the file before this body.
    template <class Sink> void read(Sink&& sink, std::uint64_t base = 0) {
        HINTERNET r = request_.get();
        const std::uint64_t announced = contentLength();
        const std::uint64_t total = announced > 0 ? base + announced : 0;
        std::uint64_t received = base;
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            DWORD available = 0;
            if (!::WinHttpQueryDataAvailable(r, &available))
                failLast(url_);
            if (available == 0)
                break;
            DWORD n = 0;
            const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
            if (!::WinHttpReadData(r, buffer.data(), want, &n))
                failLast(url_);
            if (n == 0)
                break;
            received += n;
            sink(buffer.data(), n, received, total);
        }
        if (total > 0 && received < total)
            fail(url_, "body shorter than announced");
    }

private:
    std::string url_;
    Target target_;
    Handle session_, connection_, request_;
    Cert authority_;
    std::wstring headers_;
};

} // namespace

WinHttpClient::Options WinHttpClient::Options::fromSettings(const Settings& settings) {
    Options o;
    o.receiveTimeoutMs = settings.receiveTimeoutMs;
    o.caFile = settings.caFile;
    o.proxy = settings.proxy;
    return o;
}

WinHttpClient::WinHttpClient() : WinHttpClient(Options{}) {}

WinHttpClient::WinHttpClient(Options options) : options_(std::move(options)) {}

HttpResponse WinHttpClient::post(const std::string& url, const Headers& headers,
                                 const std::string& body) {
    Exchange x(options_, url, L"POST", false);
    for (const auto& [name, value] : headers)
        x.addHeader(name, value);
    x.send(body);
    HttpResponse response;
    response.status = x.status();
    x.read([&](const char* data, DWORD n, std::uint64_t, std::uint64_t) {
        response.body.append(data, n);
    });
    return response;
}

void WinHttpClient::get(const std::string& url, const std::filesystem::path& file,
                        const Progress& progress, ResumableGet* resume) {
    const std::uint64_t offset = resume ? resume->offset : 0;
    if (resume)
        *resume = ResumableGet{resume->offset, resume->ifRange, 0, {}, {}, false};
    Exchange x(options_, url, L"GET", true);
    if (offset > 0) {
        x.addHeader("Range", "bytes=" + std::to_string(offset) + "-");
        x.addHeader("If-Range", resume->ifRange);
    }
    x.send({});
    const long status = x.status();
    if (resume && status >= 200 && status < 300) {
        resume->etag = x.headerText(WINHTTP_QUERY_ETAG);
        resume->lastModified = x.headerText(WINHTTP_QUERY_LAST_MODIFIED);
        resume->length = status == 206   ? x.contentRange().second
                         : status == 200 ? x.contentLength()
                                         : 0;
    }
    if (status == 416 && offset > 0)
        fail(url, "HTTP status 416", HttpError::Kind::RangeMismatch);
    if (status >= 400)
        fail(url, "HTTP status " + std::to_string(status));

    // The kept part stays when the answer continues it; a whole file replaces it.
    std::uint64_t base = 0;
    std::ofstream out;
    if (offset > 0 && status == 206) {
        if (x.contentRange().first != offset)
            fail(url, "the partial answer does not continue the file",
                 HttpError::Kind::RangeMismatch);
        std::error_code ec;
        std::filesystem::resize_file(file, offset, ec);
        if (!ec)
            out.open(file, std::ios::binary | std::ios::app);
        resume->resumed = true;
        base = offset;
    } else {
        out.open(file, std::ios::binary | std::ios::trunc);
    }
    if (!out)
        throw HttpError(url + ": cannot write the local file");
    x.read(
        [&](const char* data, DWORD n, std::uint64_t received, std::uint64_t total) {
            out.write(data, n);
            if (!out)
                fail(url, "cannot write the local file");
            if (progress)
                progress(received, total);
        },
        base);
    out.close();
    if (!out)
        throw HttpError(url + ": cannot write the local file");
}

std::shared_ptr<HttpClient> makeSystemHttpClient(const Settings& settings) {
    return std::make_shared<WinHttpClient>(settings);
}

} // namespace pb
