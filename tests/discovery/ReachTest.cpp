// A check against a service that is not there, or answers slowly: a dead
// service costs one time-out, not one per module.

#include "FixtureServer.h"
#include "RecordingView.h"
#include "Workstation.h"
#include "transport/CurlHttpClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace pb::test {
namespace {

using Clock = std::chrono::steady_clock;
using Row = std::vector<std::string>;
using Rig = CoreRig<RecordingView>;
using std::chrono::milliseconds;

constexpr int kModules = 20;

std::string moduleName(int i) {
    char name[8];
    std::snprintf(name, sizeof name, "M%02d", i);
    return name;
}

// A listening socket on 127.0.0.1 that never accepts. With fill, its queue is
// filled first, so the kernel drops further connection attempts and they time
// out; without, connections are made but nothing is ever read or answered.
class SilentListener {
public:
    explicit SilentListener(bool fill) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, fill ? 0 : 64) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(address.sin_port);
        // A queue of length 0 still takes one connection; the next ones wait in
        // vain for their handshake.
        for (int i = 0; fill && i < 3; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (c < 0)
                throw std::runtime_error("no socket");
            fillers_.push_back(c);
            (void)::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~SilentListener() {
        for (const int c : fillers_)
            ::close(c);
        ::close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

struct Timeouts {
    long connectMs;
    long receiveMs;
};

// A workstation with kModules modules and a rig whose client has the given time-outs.
struct ReachRig {
    ReachRig(const std::string& url, Timeouts t) {
        for (int i = 1; i <= kModules; ++i)
            ws.addModule(moduleName(i), "5.1.3.120");
        rig = std::make_unique<Rig>(ws, url);
        CurlHttpClient::Options options;
        options.connectTimeoutMs = t.connectMs;
        options.receiveTimeoutMs = t.receiveMs;
        rig->services.http = std::make_shared<CurlHttpClient>(options);
    }
    Clock::duration check() {
        const auto start = Clock::now();
        EXPECT_EQ(rig->core.checkForUpdates(), OpResult::Completed);
        return Clock::now() - start;
    }
    // Every module with the outcome of a failed call: up to date, its two log lines.
    void expectEveryModuleUnreachable() const {
        std::vector<std::string> log;
        for (int i = 1; i <= kModules; ++i) {
            const std::string name = moduleName(i);
            EXPECT_EQ(rig->row(i), (Row{"1", name, "5.1.3.120", "Aggiornato", "5.1.3.120"}));
            log.push_back("Ricerca aggiornamenti " + name + " in corso...");
            log.push_back("Nessun aggiornamento " + name + " trovato.");
        }
        EXPECT_EQ(rig->state.ui.logLines(), log);
    }
    Workstation ws;
    std::unique_ptr<Rig> rig;
};

TEST(ServiceReach, AServiceWhoseConnectionsTimeOutCostsOneConnectTimeOut) {
    SilentListener full(true);
    const Timeouts t{2000, 60000};
    ReachRig r(full.url(), t);
    const auto elapsed = r.check();
    r.expectEveryModuleUnreachable();
    EXPECT_GE(elapsed, milliseconds(t.connectMs));
    EXPECT_LT(elapsed, milliseconds(t.connectMs + 1000));
}

TEST(ServiceReach, AServiceThatNeverAnswersCostsTwoReceiveTimeOuts) {
    SilentListener deaf(false);
    const Timeouts t{5000, 1000};
    ReachRig r(deaf.url(), t);
    const auto elapsed = r.check();
    r.expectEveryModuleUnreachable();
    EXPECT_GE(elapsed, milliseconds(2 * t.receiveMs));
    EXPECT_LT(elapsed, milliseconds(2 * t.receiveMs + 1000));
}

// Slow answers for single modules, with answers between them, stop nobody.
TEST(ServiceReach, ModulesAnsweredSlowlyDoNotStopTheOthers) {
    FixtureServer server;
    const std::string error =
        soapAnswer("<rispostaserviceupdate><esitorichiesta><codiceesito>02</codiceesito>"
                   "</esitorichiesta></rispostaserviceupdate>");
    server.respond("/AGGIORNAMENTO/ServiceUpdate.exe/soap/IServiceUpdate",
                   [&](const FixtureServer::Request& request) {
                       const std::string module = requestField(request.body, "TIPOPROG");
                       FixtureServer::Reply reply;
                       reply.stall = module == "M03" || module == "M05" || module == "M20";
                       reply.body = error;
                       return reply;
                   });
    ReachRig r(server.url(), {2000, 700});
    r.check();
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kModules));
    for (int i = 1; i <= kModules; ++i) {
        const std::string name = moduleName(i);
        const bool slow = i == 3 || i == 5 || i == 20;
        EXPECT_EQ(r.rig->row(i)[3], slow ? "Aggiornato" : "Errore") << name;
    }
}

// Two slow answers in a row: the rest are not asked.
TEST(ServiceReach, TwoSilentCallsInARowEndTheAsking) {
    FixtureServer server;
    server.respond("/AGGIORNAMENTO/ServiceUpdate.exe/soap/IServiceUpdate",
                   [](const FixtureServer::Request& request) {
                       const std::string module = requestField(request.body, "TIPOPROG");
                       FixtureServer::Reply reply;
                       reply.stall = module == "M04" || module == "M05";
                       reply.body = soapAnswer("");
                       return reply;
                   });
    ReachRig r(server.url(), {2000, 700});
    r.check();
    EXPECT_EQ(server.requests().size(), 5u);
    r.expectEveryModuleUnreachable();
}

} // namespace
} // namespace pb::test
