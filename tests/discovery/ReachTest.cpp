// A check against a service that is not there, or answers slowly: a dead
// service costs one time-out, not one per module.

#include "FixtureServer.h"
#include "RecordingView.h"
#include "SilentListener.h"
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

// Twenty modules make a per-module time-out stand out. At 2000 ms each, a check would take about
// 40 s, far beyond the one-second margins below.
constexpr int kModules = 20;

// Gives "M01" … "M20". The 8-byte buffer holds "M", the digits and the terminator for any i the
// tests use.
std::string moduleName(int i) {
    char name[8];
    std::snprintf(name, sizeof name, "M%02d", i);
    return name;
}

// Both values are in milliseconds and go straight into CurlHttpClient::Options.
struct Timeouts {
    long connectMs;
    long receiveMs;
};

// A workstation with kModules modules and a rig whose client has the given time-outs.
struct ReachRig {
    // The rig is built first with the client that makeServices created. Then services.http is
    // replaced by a CurlHttpClient carrying these time-outs.
    ReachRig(const std::string& url, Timeouts t) {
        for (int i = 1; i <= kModules; ++i)
            ws.addModule(moduleName(i), "5.1.3.120");
        rig = std::make_unique<Rig>(ws, url);
        CurlHttpClient::Options options;
        options.connectTimeoutMs = t.connectMs;
        options.receiveTimeoutMs = t.receiveMs;
        rig->services.http = std::make_shared<CurlHttpClient>(options);
    }
    // Times the whole checkForUpdates with a steady clock. An unreachable service must still give
    // Completed.
    Clock::duration check() {
        const auto start = Clock::now();
        EXPECT_EQ(rig->core.checkForUpdates(), OpResult::Completed);
        return Clock::now() - start;
    }
    // Every module with the outcome of a failed call: up to date, its two log lines.
    void expectEveryModuleUnreachable() const {
        // A module whose call failed shows the same versions in both columns and the status
        // "Aggiornato". It leaves exactly two log lines, in module order: the search line, then
        // the nothing-found line.
        std::vector<std::string> log;
        for (int i = 1; i <= kModules; ++i) {
            const std::string name = moduleName(i);
            EXPECT_EQ(rig->row(i), (Row{"1", name, "5.1.3.120", "Aggiornato", "5.1.3.120"}));
            log.push_back("Ricerca aggiornamenti " + name + " in corso...");
            log.push_back("Nessun aggiornamento " + name + " trovato.");
        }
        EXPECT_EQ(rig->ui.logLines(), log);
    }
    Workstation ws;
    std::unique_ptr<Rig> rig;
};

// SilentListener(true) makes connections time out. The check must last at least one connect
// time-out (2000 ms) and less than 3000 ms, so the first failed connection ends the asking for all
// twenty modules.
TEST(ServiceReach, AServiceWhoseConnectionsTimeOutCostsOneConnectTimeOut) {
    SilentListener full(true);
    const Timeouts t{2000, 60000};
    ReachRig r(full.url(), t);
    const auto elapsed = r.check();
    r.expectEveryModuleUnreachable();
    EXPECT_GE(elapsed, milliseconds(t.connectMs));
    EXPECT_LT(elapsed, milliseconds(t.connectMs + 1000));
}

// SilentListener(false) accepts connections but never answers. The check costs two receive
// time-outs (2000–3000 ms with 1000 ms each): two silent calls in a row stop the asking, which the
// last test shows directly.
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
    // M03, M05 and M20 stall, but answered modules always come between them, so there are never
    // two silent calls in a row. All twenty are asked. The stalled ones read "Aggiornato", like an
    // unreachable module; the others get codiceesito 02 and read "Errore".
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
    // M04 and M05 stall one after the other, so asking stops after the fifth request (M01–M05).
    // M01–M03 received soapAnswer(""), an empty result, and end up with the same row and log lines
    // as the modules never asked.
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
