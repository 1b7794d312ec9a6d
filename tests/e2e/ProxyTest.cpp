// The check and the downloads through a real proxy on 127.0.0.1, named by the
// PATCHBAY_PROXY setting or by the environment, for http and for https.

#include "../discovery/Workstation.h"
#include "FixtureServer.h"
#include "RecordingView.h"
#include "ServerProcess.h"
#include "Tools.h"
#include "Wait.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"
#include "transport/CurlHttpClient.h"
#include "transport/Download.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

// Passed to posix_spawnp, so tinyproxy inherits the test's environment, with the proxy variables
// already cleared by the fixture.
extern char** environ;

namespace pb::test {
namespace {

using namespace std::chrono_literals;
using Row = std::vector<std::string>;
using Rig = CoreRig<RecordingView>;

bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The tinyproxy program on 127.0.0.1 with a configuration of its own in folder;
// with a user, it asks for these credentials. Its log tells what it forwarded.
class Proxy {
public:
    // credentials is "user:password". The port comes from refusedPort(), a port with no listener
    // at that moment, which tinyproxy then binds.
    explicit Proxy(const fs::path& folder, const std::string& credentials = "")
        : dir_(folder), port_(FixtureServer::refusedPort()) {
        fs::create_directories(dir_);
        std::string config = "Port " + std::to_string(port_) +
                             "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                             "LogLevel Info\nLogFile \"" +
                             (dir_ / "proxy.log").string() + "\"\n";
        // The split is at the first colon: "a:b:c" gives user "a" and password "b:c". Without a
        // colon, find returns npos, npos + 1 wraps to 0, and both parts are the whole string.
        if (!credentials.empty())
            config += "BasicAuth " + credentials.substr(0, credentials.find(':')) + " " +
                      credentials.substr(credentials.find(':') + 1) + "\n";
        writeFile(dir_ / "proxy.conf", config);
        // -d keeps tinyproxy in the foreground, so pid_ is the process that the destructor ends
        // and waits for.
        std::vector<std::string> args{"tinyproxy", "-d", "-c", (dir_ / "proxy.conf").string()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output goes to proxy.out and standard error is joined to it. That text is what
        // the start-up failure reports.
        const std::string out = (dir_ / "proxy.out").string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // The p variant looks tinyproxy up in PATH.
        const int rc = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            throw std::runtime_error("cannot start the proxy program");
        // Waits up to 20 s for the port to accept connections. ended becomes true when waitpid
        // reports the child. A timeout or an early exit both throw with the program's output.
        bool ended = false;
        if (!waitUntil(
                [&] {
                    return listening(port_) || (ended = ::waitpid(pid_, nullptr, WNOHANG) != 0);
                },
                20s) ||
            ended)
            throw std::runtime_error("the proxy does not listen: " + readFile(out));
    }
    // Ends tinyproxy and reaps it, so no process outlives the test.
    ~Proxy() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // Copying is deleted, as two copies would kill and wait for the same pid.
    Proxy(const Proxy&) = delete;
    Proxy& operator=(const Proxy&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Before the proxy has written anything the log may not exist yet; that gives an empty string
    // instead of a read failure.
    std::string log() const {
        std::error_code ec;
        return fs::exists(dir_ / "proxy.log", ec) ? readFile(dir_ / "proxy.log") : "";
    }
    // A plain substring search over the whole log, so a request path or a CONNECT line both match.
    bool forwarded(const std::string& what) const { return log().find(what) != std::string::npos; }

private:
    fs::path dir_;
    int port_;
    pid_t pid_ = -1;
};

// Sets an environment variable for a test's time (tests run one at a time).
class EnvVar {
public:
    // The earlier value, if any, is kept and is put back by the destructor. A variable that was
    // absent is unset again.
    EnvVar(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()))
            old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// No proxy of the machine's own environment may change what these tests see.
class ProxyEnvironment : public testing::Test {
protected:
    // Each variable is first set to empty only so that EnvVar records its old value, then removed,
    // so it is absent during the test. cleared_ restores them all when the fixture is destroyed.
    void SetUp() override {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            cleared_.emplace_back(std::make_unique<EnvVar>(name, ""));
            ::unsetenv(name);
        }
    }
    std::vector<std::unique_ptr<EnvVar>> cleared_;
};

// One way of naming, or not naming, the proxy, and whether the traffic is expected to pass through
// it.
struct Route {
    const char* name;
    std::string setting;  // PATCHBAY_PROXY; "@" stands for the proxy's address
    std::string variable; // an environment variable set to the proxy's address
    std::string noProxy;  // no_proxy
    // The expected answer for both the service path and the download path in the proxy log.
    bool throughProxy;
};

class ProxyRoute : public ProxyEnvironment, public testing::WithParamInterface<Route> {};

// A module with a newer package: the service call and the download both go
// through the proxy, or both around it.
TEST_P(ProxyRoute, TheCheckAndItsDownloadTakeTheNamedWay) {
    // A fresh workstation, proxy and server for each route. The variables are set before the Rig
    // and its client are built.
    const Route& r = GetParam();
    Workstation ws;
    Proxy proxy(ws.root() / "proxy");
    ws.addModule("ALFA", "5.1.3.120");
    ws.offer("ALFA", {"5.1", "3", "121", "A.UPD", std::string("package A"), "Alfa A"});
    ServerProcess server(ws.catalog());
    // Optional, so that only the variables a route names are set. Declared after the proxy and
    // server, they are restored before those stop.
    std::optional<EnvVar> variable, noProxy;
    if (!r.variable.empty())
        variable.emplace(r.variable, "http://" + proxy.address());
    if (!r.noProxy.empty())
        noProxy.emplace("no_proxy", r.noProxy);
    Rig rig(ws, server.url());
    // "@" becomes the live proxy's address. Any other value, "" and "none" included, is passed on
    // unchanged.
    rig.settings.proxy = r.setting == "@" ? "http://" + proxy.address() : r.setting;
    // The rig's client is replaced with one built from rig.settings after settings.proxy has been
    // assigned.
    rig.services.http = std::make_shared<CurlHttpClient>(rig.settings);

    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    EXPECT_EQ(rig.row(1), (Row{"0", "ALFA", "5.1.3.120", "Aggiornamento", "5.1.3.121"}));
    EXPECT_EQ(readFile(ws.work() / "A.UPD"), "package A");
    // The SOAP call and the package download must both take the same way.
    EXPECT_EQ(proxy.forwarded("/AGGIORNAMENTO/ServiceUpdate.exe/soap/IServiceUpdate"),
              r.throughProxy)
        << proxy.log();
    EXPECT_EQ(proxy.forwarded("/DOWNLOAD/AGGIORNAMENTO/ALFA/A.UPD"), r.throughProxy) << proxy.log();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ProxyRoute,
    testing::Values(Route{"Setting", "@", "", "", true},
                    Route{"LowerCaseVariable", "", "http_proxy", "", true},
                    Route{"UpperCaseVariable", "", "HTTP_PROXY", "", true},
                    Route{"NoProxyBypassesTheVariable", "", "http_proxy", "127.0.0.1", false},
                    Route{"NoProxyBypassesTheSetting", "@", "", "localhost,127.0.0.1", false},
                    Route{"NoneTurnsTheVariableOff", "none", "http_proxy", "", false},
                    Route{"NoProxyAtAll", "", "", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A setting naming a proxy that is not there beats a working one in the environment.
TEST_F(ProxyEnvironment, TheSettingWinsOverTheEnvironment) {
    // http_proxy names a working proxy, but the setting names a refused port. The download must
    // fail as unreachable, with nothing reaching either the proxy or the server.
    test::TempDir dir;
    Proxy proxy(dir / "proxy");
    FixtureServer server;
    server.answer("/DOWNLOAD/F", 200, "contenuto", "text/plain");
    EnvVar variable("http_proxy", "http://" + proxy.address());
    CurlHttpClient::Options options;
    options.proxy = "http://127.0.0.1:" + std::to_string(FixtureServer::refusedPort());
    CurlHttpClient http(options);
    // FAIL ends the test body if get returns, so only an HttpError counts as the expected result.
    try {
        http.get(server.url() + "/DOWNLOAD/F", dir / "F", {});
        FAIL() << "the download did not go to the proxy of the setting";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.kind(), HttpError::Kind::Unreachable) << e.what();
    }
    // The server received nothing, so the request did not bypass the proxy of the setting either.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(proxy.forwarded("/DOWNLOAD/F"));
}

// Credentials in the proxy URL are used and never shown.
TEST_F(ProxyEnvironment, ProxyCredentialsWorkAndAreNeverShown) {
    test::TempDir dir;
    Proxy proxy(dir / "proxy", "tecnico:Segr3to-99");
    FixtureServer server;
    server.answer("/DOWNLOAD/F", 200, "contenuto", "text/plain");
    RecordingView view;
    Presenter ui(view);
    CurlHttpClient::Options options;
    // The credentials travel as user information in the proxy URL.
    options.proxy = "http://tecnico:Segr3to-99@" + proxy.address();
    CurlHttpClient http(options);
    downloadFile(http, server.url() + "/DOWNLOAD/F", dir / "F", ui.downloadProgress(""));
    EXPECT_EQ(readFile(dir / "F"), "contenuto");
    EXPECT_TRUE(proxy.forwarded("/DOWNLOAD/F"));

    // Refused by the proxy, and a proxy that is not there: no text shows the secret.
    const std::string nowhere = "127.0.0.1:" + std::to_string(FixtureServer::refusedPort());
    for (const std::string& bad : std::vector<std::string>{
             "http://tecnico:Sbagliato-1@" + proxy.address(),
             "http://tecnico:Segr3to-99@" + nowhere, "tecnico:Segr3to-99@" + nowhere}) {
        options.proxy = bad;
        CurlHttpClient refused(options);
        try {
            downloadFile(refused, server.url() + "/DOWNLOAD/F", dir / "G", ui.downloadProgress(""));
            // Even the test's own failure message passes the proxy text through withoutSecrets.
            FAIL() << "no failure through " << withoutSecrets(bad, bad);
        } catch (const DownloadError& e) {
            const std::string texts = std::string(e.what()) + " " + e.reason();
            EXPECT_EQ(texts.find("Segr3to"), std::string::npos) << texts;
            EXPECT_EQ(texts.find("Sbagliato"), std::string::npos) << texts;
        }
    }
    // The progress log lines of every download above are checked as well.
    for (const auto& line : ui.logLines())
        EXPECT_EQ(line.find("Segr3to"), std::string::npos) << line;
    EXPECT_EQ(withoutSecrets("a http://u:p4ss@h:1 p4ss", "http://u:p4ss@h:1"),
              "a http://***@h:1 ***");
}

// https crosses the proxy with CONNECT; the server's certificate is verified
// as without a proxy.
TEST_F(ProxyEnvironment, HttpsThroughTheProxyVerifiesTheServer) {
    // With https_proxy set, an https catalogue is reached through the proxy. The check succeeds
    // only when the client trusts the test authority.
    Workstation ws;
    Proxy proxy(ws.root() / "proxy");
    TestAuthority authority(ws.root() / "ca", "Proxy Test CA");
    ws.addModule("ALFA", "5.1.3.120");
    ws.offer("ALFA", {"5.1", "3", "121", "A.UPD", std::string("package A"), "Alfa A"});
    ServerProcess server(ws.catalog(),
                         {"--cert", authority.cert().string(), "--key", authority.key().string()});
    // rfind at position 0 is a starts-with test; it shows that the server serves https.
    ASSERT_EQ(server.url().rfind("https://", 0), 0u);

    // The untrusted run goes first, then the trusted one. Each run makes its own EnvVar and Rig.
    for (const bool trusted : {false, true}) {
        EnvVar variable("https_proxy", "http://" + proxy.address());
        Rig rig(ws, server.url());
        // An empty caFile leaves only the system's authorities, which do not include the test
        // authority.
        rig.settings.caFile = trusted ? authority.ca().string() : "";
        rig.services.http = std::make_shared<CurlHttpClient>(rig.settings);
        ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
        if (trusted) {
            EXPECT_EQ(rig.row(1), (Row{"0", "ALFA", "5.1.3.120", "Aggiornamento", "5.1.3.121"}));
            EXPECT_EQ(readFile(ws.work() / "A.UPD"), "package A");
        } else {
            // Unknown authority: the call fails as an unreachable service does.
            EXPECT_EQ(rig.row(1), (Row{"1", "ALFA", "5.1.3.120", "Aggiornato", "5.1.3.120"}));
        }
    }
    // A CONNECT line for the server's port shows that the https traffic was tunnelled through the
    // proxy, not sent around it.
    EXPECT_TRUE(proxy.forwarded("CONNECT 127.0.0.1:" + std::to_string(server.port())))
        << proxy.log();
}

} // namespace
} // namespace pb::test
