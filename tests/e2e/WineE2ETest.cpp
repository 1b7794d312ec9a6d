// The Windows programs end to end under wine: patchbayctl.exe and UPDATEME.EXE
// of the Windows build run as wine processes against patchbay-server (this
// Linux build) on 127.0.0.1. Modules are registered in the wine registry (the
// 32-bit view), their tables made by this build's fixture in module folders.
// The same workstations also run through the Linux patchbayctl, so both
// builds are held to the same rows, log, alerts and exit statuses.

#include "../discovery/Workstation.h"
#include "../install/TestZip.h"
#include "CtlRun.h"
#include "FixtureServer.h"
#include "ServerProcess.h"
#include "TestPaths.h"
#include "Wait.h"
#include "WineTools.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pb::test {
namespace {

using json = nlohmann::json;
using Row = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// Outputs of the Windows build. The helper serves as the mutex holder, registry writer and version
// reader, and as the program that UPDATEME replaces.
const fs::path kCtlExe = kWinBuild / "src/cli/patchbayctl.exe";
const fs::path kUpdatemeExe = kWinBuild / "tools/updateme/UPDATEME.EXE";
const fs::path kHelperExe = kWinBuild / "tests/wine_helper.exe";

// A Windows process that holds a named mutex until this ends.
class WineMutexHolder {
public:
    // Starts "wine helper hold <name>" with its stdin and stdout on two pipes, then reads stdout
    // one byte at a time until "ready" appears or the pipe ends. ready_ records which of the two
    // happened. O_CLOEXEC keeps the parent's pipe ends out of the child. Closing the child's ends
    // here lets the read loop see end of file if the helper exits early.
    explicit WineMutexHolder(const std::string& name) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string exe = kHelperExe.string(), hold = "hold", mutex = name, w = "wine";
        char* argv[] = {w.data(), exe.data(), hold.data(), mutex.data(), nullptr};
        const int rc = ::posix_spawnp(&pid_, "wine", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The write end of the helper's stdin stays open for the holder's lifetime and is closed
        // only in the destructor.
        input_ = in[1];
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start wine");
        }
        std::string said;
        char c;
        while (said.find("ready") == std::string::npos && ::read(out[0], &c, 1) == 1)
            said += c;
        ::close(out[0]);
        ready_ = said.find("ready") != std::string::npos;
    }
    // Closing the helper's stdin is the only signal sent to it. waitpid then blocks until the wine
    // process exits, so the mutex stays held for the holder's whole scope.
    ~WineMutexHolder() {
        ::close(input_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool ready_ = false;
};

// One workstation with its server, run by one of the two builds.
class Station {
public:
    // The Windows variant runs patchbayctl.exe through wine against the same program folder, and
    // the Linux variant runs the native ctl. ctl_ reads ws.program(). That works only because ws
    // is declared before ctl_, so moving the member declarations would break it.
    explicit Station(bool onWindows)
        : windows_(onWindows),
          ctl_(onWindows ? Ctl(ws.program(), kCtlExe, {"wine"}) : Ctl(ws.program())) {}

    // Call after the modules have been added to ws: the Windows variant copies the named modules
    // into the wine registry at this point. env(), serverUrl() and run() use server_, so they need
    // start() first.
    void start(const std::vector<std::string>& modules,
               const std::vector<std::string>& serverArgs = {}) {
        server_ = std::make_unique<ServerProcess>(ws.catalog(), serverArgs);
        if (windows_)
            registerInWine(ws, modules);
    }

    std::string serverUrl() const { return server_->url(); }

    // Both URLs default to this station's server, and the download URL falls back to the service
    // URL. The TLS tests set both to rewritten URLs, and the timeout test sets only the download
    // URL. Only the Linux build gets a registry root and lock folder, because the Windows build
    // uses wine's registry. The CA file goes through winPath for the wine process.
    Env env() const {
        const std::string url = serviceUrl.empty() ? server_->url() : serviceUrl;
        Env e{{"PATCHBAY_SERVICE_URL", url},
              {"PATCHBAY_DOWNLOAD_URL", downloadUrl.empty() ? url : downloadUrl},
              {"PATCHBAY_VENDOR_URL", "https://vendor.example/"},
              {"PATCHBAY_RECEIVE_TIMEOUT_MS", receiveTimeoutMs},
              {"PATCHBAY_PROXY", proxy}};
        if (!windows_) {
            e["PATCHBAY_REGISTRY"] = ws.registryRoot().string();
            e["PATCHBAY_LOCK_DIR"] = ws.lockDir().string();
        }
        if (!caFile.empty())
            e["PATCHBAY_CA_FILE"] = windows_ ? winPath(caFile) : caFile.string();
        return e;
    }

    // Runs with --json: exit status and the JSON object (null when not JSON).
    std::pair<int, json> run(std::vector<std::string> args) const {
        args.push_back("--json");
        const CtlResult r = ctl_.run(args, env());
        // If the output is not JSON, a non-fatal failure is recorded and j stays null, so the
        // callers' exit-status checks still run.
        json j;
        try {
            j = json::parse(r.out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.out << r.err;
        }
        return {r.exit, j};
    }

    Workstation ws;
    std::string serviceUrl, downloadUrl;
    // In milliseconds, passed as text. The stalled-download test lowers it to 1500.
    std::string receiveTimeoutMs = "10000";
    // Passed through as given: "none", an empty string or a proxy URL, as the proxy cases show.
    std::string proxy = "none";
    fs::path caFile;

private:
    bool windows_;
    Ctl ctl_;
    std::unique_ptr<ServerProcess> server_;
};

// at() throws when the output has no "rows" key.
std::vector<Row> rows(const json& j) {
    return j.at("rows").get<std::vector<Row>>();
}
// Matches a whole log line exactly, not a substring.
bool logHas(const json& j, const std::string& line) {
    const auto l = j.at("log").get<std::vector<std::string>>();
    return std::find(l.begin(), l.end(), line) != l.end();
}

// KORDAX with an update and its folder table encrypted by this build's
// SQLCipher; ALFA up to date with its company data.
void updateScenario(Station& s) {
    fixture::Module kordax;
    kordax.name = "KORDAX";
    kordax.version = "5.1.3.120";
    kordax.password = "Lobrec;58203";
    s.ws.addModule(kordax);
    s.ws.addModule("ALFA", "1.0.0.0", "01234567890", "C0001");
    // Known old content, so the tests can tell by content whether install replaced the file.
    writeFile(s.ws.modPath("KORDAX") / "BIN" / "kordax.exe", "old program");
    s.ws.offer("KORDAX", {"5.1", "3", "121", "KX_PROG.UPD",
                          package(s.ws, "1", "\\BIN", {{"kordax.exe", "new program"}}),
                          "Aggiornamento KORDAX"});
    s.start({"KORDAX", "ALFA"});
}

// The commands run in order on both stations, and each one changes the state the next sees. Exit
// status and the whole JSON of every step must match between the builds.
TEST(WineE2e, CheckInstallAndResetGiveWhatTheLinuxBuildGives) {
    Station onLinux(false), onWindows(true);
    updateScenario(onLinux);
    updateScenario(onWindows);

    for (const std::vector<std::string>& args : {std::vector<std::string>{"check"},
                                                 {"install", "KORDAX"},
                                                 {"reset", "KORDAX"},
                                                 {"check"}}) {
        const auto [onLinuxExit, onLinuxJson] = onLinux.run(args);
        const auto [windowsExit, windowsJson] = onWindows.run(args);
        // Labels failures of the expectations below with the command's name.
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(windowsExit, onLinuxExit);
        EXPECT_EQ(windowsJson, onLinuxJson);
        if (args[0] == "install") {
            EXPECT_EQ(windowsExit, 0);
            EXPECT_EQ(readFile(onWindows.ws.modPath("KORDAX") / "BIN" / "kordax.exe"),
                      "new program");
            // AggTable.dat, made by the Windows build, read by this one.
            EXPECT_EQ(aggRecords(onWindows.ws.program()), aggRecords(onLinux.ws.program()));
            // Equal records could both be empty, so this makes sure the install left at least one.
            EXPECT_FALSE(aggRecords(onWindows.ws.program()).empty());
        }
    }
}

// Only the Windows build runs here, against tables written by this build's fixture. Its check
// output and the AggTable.dat it writes are then read back by this build.
TEST(WineE2e, TheTablesOfEachBuildOpenInTheOther) {
    Station onWindows(true);
    updateScenario(onWindows);
    const auto [exit, j] = onWindows.run({"check"});
    ASSERT_EQ(exit, 0);
    // The encrypted DIRDATA.DAT of this build gave KORDAX's installed version.
    EXPECT_EQ(rows(j),
              (std::vector<Row>{{"1", "ALFA", "1.0.0.0", "Aggiornato", "1.0.0.0"},
                                {"0", "KORDAX", "5.1.3.120", "Aggiornamento", "5.1.3.121"}}));
    // A check alone already leaves this one record: module, package file, installed version and
    // offered version.
    EXPECT_EQ(aggRecords(onWindows.ws.program()),
              (std::vector<Row>{{"KORDAX", "KX_PROG.UPD", "5.1.3.120", "5.1.3.121"}}));
}

// Another wine process holds the mutex named MainKordAX. Install must then stop with exit status 4
// and the shown message, and leave the old kordax.exe in place.
TEST(WineE2e, ARunningModuleIsNotInstalled) {
    Station onWindows(true);
    updateScenario(onWindows);
    WineMutexHolder held("MainKordAX");
    ASSERT_TRUE(held.ready());

    const auto [exit, j] = onWindows.run({"install", "KORDAX"});

    EXPECT_EQ(exit, 4);
    EXPECT_EQ(j.at("messages"), json::array({"Programma KORDAX in esecuzione impossibile "
                                             "eseguire l'installazione."}));
    EXPECT_EQ(readFile(onWindows.ws.modPath("KORDAX") / "BIN" / "kordax.exe"), "old program");
}

// With MUTEXPATCHBAY held, every command ends at once with exit status 3 and completed false.
// AggTable.dat, which a check otherwise writes (see the previous test), must not appear.
TEST(WineE2e, AnotherCopyRunningRefusesTheStart) {
    Station onWindows(true);
    updateScenario(onWindows);
    WineMutexHolder held("MUTEXPATCHBAY");
    ASSERT_TRUE(held.ready());

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, {"install", "KORDAX"}, {"reset", "KORDAX"}}) {
        const auto [exit, j] = onWindows.run(args);
        EXPECT_EQ(exit, 3);
        EXPECT_EQ(j.at("messages"), json::array({"Programma già in esecuzione."}));
        EXPECT_EQ(j.at("completed"), false);
    }
    EXPECT_FALSE(fs::exists(onWindows.ws.program() / "AggTable.dat"));
}

// The package holds a good entry and one named "..\\evil". Both builds must give the same result,
// with the whole package refused: even a.txt keeps its old content.
TEST(WineE2e, ThePackageEntryParentBackslashEvilInstallsNothing) {
    Station onLinux(false), onWindows(true);
    for (Station* s : {&onLinux, &onWindows}) {
        s->ws.addModule("ALFA", "1.0.0.0");
        writeFile(s->ws.modPath("ALFA") / "BIN" / "a.txt", "old a");
        s->ws.offer("ALFA",
                    {"1.0", "0", "1", "BAD.UPD",
                     package(s->ws, "1", "\\BIN", {{"a.txt", "new a"}, {"..\\evil", "x"}}), ""});
        s->start({"ALFA"});
    }
    const auto [onLinuxExit, onLinuxJson] = onLinux.run({"install", "ALFA"});
    const auto [exit, j] = onWindows.run({"install", "ALFA"});

    EXPECT_EQ(exit, onLinuxExit);
    EXPECT_EQ(j, onLinuxJson);
    EXPECT_TRUE(logHas(j, "Errore durante la scompattazione dell'aggiornamento"));
    EXPECT_EQ(readFile(onWindows.ws.modPath("ALFA") / "BIN" / "a.txt"), "old a");
    // Checks both the path the entry would reach as a parent step and a file literally named with
    // a backslash. On Linux, a backslash is an ordinary file name character.
    EXPECT_FALSE(fs::exists(onWindows.ws.modPath("ALFA") / "evil"));
    EXPECT_FALSE(fs::exists(onWindows.ws.modPath("ALFA") / "BIN" / "..\\evil"));
}

// The module's offer points downloads at a second fixture server whose body stops after its first
// bytes. With a 1500 ms receive timeout, check must fail with exit status 1, completed false and
// the download error as its last log line.
TEST(WineE2e, AStalledDownloadFailsAfterTheReceiveTimeOut) {
    Station onWindows(true);
    onWindows.ws.addModule("ALFA", "1.0.0.0");
    onWindows.ws.offer("ALFA", {"1.0", "0", "1", "SLOW.UPD", std::string("x"), ""});
    onWindows.start({"ALFA"});
    FixtureServer stalling;
    stalling.stallMidBody("/DOWNLOAD/AGGIORNAMENTO/ALFA/SLOW.UPD", "abc", 100000);
    onWindows.downloadUrl = stalling.url();
    onWindows.receiveTimeoutMs = "1500";

    const auto started = std::chrono::steady_clock::now();
    const auto [exit, j] = onWindows.run({"check"});
    const auto took = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(exit, 1);
    EXPECT_EQ(j.at("completed"), false);
    EXPECT_EQ(j.at("log").back(), "Errore durante il download dell'aggiornamento.");
    // The lower bound shows the timeout was waited out. The upper bound shows the stall was ended
    // by the receive timeout and not by some much longer wait.
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    EXPECT_LT(took, std::chrono::seconds(30));
}

// The helper writes a value as a 32-bit process. reg must find it under WOW6432Node and not under
// the plain 64-bit path.
TEST(WineE2e, RegistryValuesLandInTheThirtyTwoBitView) {
    const CtlResult set =
        wine({kHelperExe.string(), "setvalue", "\\Software\\TIRVA\\VISTA", "ModName", "Vista"});
    ASSERT_EQ(set.exit, 0) << set.err;
    const CtlResult in32 =
        wine({"reg", "query", "HKLM\\Software\\WOW6432Node\\TIRVA\\VISTA", "/v", "ModName"});
    EXPECT_EQ(in32.exit, 0);
    EXPECT_NE(in32.out.find("Vista"), std::string::npos) << in32.out;
    const CtlResult in64 = wine({"reg", "query", "HKLM\\Software\\TIRVA\\VISTA", "/v", "ModName"});
    EXPECT_NE(in64.exit, 0) << in64.out;
}

// Both executables' version resource must read back as this build's version.
TEST(WineE2e, TheVersionResourceOfPatchbayctlIsReadBack) {
    for (const fs::path& exe : {kCtlExe, kHelperExe}) {
        const CtlResult r = wine({kHelperExe.string(), "version", winPath(exe)});
        ASSERT_EQ(r.exit, 0) << exe << r.err;
        // Only the first line is compared, cut at the first CR or LF. When there is neither,
        // substr with npos keeps the whole output.
        EXPECT_EQ(r.out.substr(0, r.out.find_first_of("\r\n")), PB_PROJECT_VERSION);
    }
}

TEST(WineE2e, UpdatemeReplacesTheEndedProgramAndStartsItAgain) {
    TempDir dir;
    const fs::path program = dir.path() / "program";
    fs::create_directories(program);
    const std::string helper = readFile(kHelperExe);
    // Two versions of a program: the helper with different bytes after its image.
    const std::string oldExe = helper + std::string(1000, 'o');
    const std::string newExe = helper + std::string(300000, 'n');
    writeFile(program / "PatchBay.exe", oldExe);
    writeFile(program / "NewPatchBay.exe", newExe);
    fs::copy_file(kUpdatemeExe, program / "UPDATEME.EXE");
    // The leading "[-...]" line deletes the whole TIRVA key first, so values left by earlier tests
    // cannot reach UPDATEME. Then only ModExeName is set.
    writeFile(dir.path() / "pb.reg",
              "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\TIRVA]\n\n"
              "[HKEY_LOCAL_MACHINE\\Software\\WOW6432Node\\TIRVA\\PATCHBAY]\n"
              "\"ModExeName\"=\"PatchBay.exe\"\n");
    ASSERT_EQ(wine({"regedit", "/S", winPath(dir.path() / "pb.reg")}).exit, 0);

    // Watches the program's name while UPDATEME works: always one whole executable.
    std::atomic<bool> done{false};
    // Written only by the watcher thread and read only after join, so it needs no lock.
    std::vector<std::uintmax_t> seen;
    std::thread watcher([&] {
        while (!done) {
            std::error_code ec;
            seen.push_back(fs::file_size(program / "PatchBay.exe", ec));
            // A missing file counts as size 0, which matches neither version and fails the check
            // below. So the name must never be absent or half written during the swap.
            if (ec)
                seen.back() = 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // UPDATEME runs with the program folder as its current folder.
    const std::string script =
        "cd '" + program.string() + "' && exec wine UPDATEME.EXE NewPatchBay.exe PATCHBAY PATCHBAY";
    const CtlResult r = runProgram({"sh", "-c", script}, {});
    // Stops the watcher only after UPDATEME's wine process has exited.
    done = true;
    watcher.join();

    EXPECT_EQ(r.exit, 0) << r.err << readFile(program / "UPDATEME.LOG");
    EXPECT_EQ(readFile(program / "PatchBay.exe"), newExe);
    for (const auto size : seen)
        EXPECT_TRUE(size == oldExe.size() || size == newExe.size()) << size;
    // The new program was started again: it wrote its own size beside itself.
    const fs::path ran = program / "PatchBay.exe.ran";
    // Waits up to 30 s because the restarted program can run after UPDATEME has already exited.
    // The size it writes must be the new executable's size.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(ran); }, std::chrono::seconds(30)));
    EXPECT_EQ(readFile(ran), std::to_string(newExe.size()));
}

// name becomes the test name suffix through the generator at the end of INSTANTIATE_TEST_SUITE_P.
struct ProxyCase {
    const char* name;
    std::string proxy; // "<refused>": a proxy URL where nothing listens
    bool works;
};

class WineProxy : public ::testing::TestWithParam<ProxyCase> {};

// The server is reached straight when no proxy is set (wine's user settings
// name none); a proxy that is named is used, so one that is down fails the call.
TEST_P(WineProxy, PatchbayProxyDecidesTheWayToTheServer) {
    Station onWindows(true);
    onWindows.ws.addModule("ALFA", "1.0.0.0");
    onWindows.ws.offer("ALFA", {"1.0", "0", "1", "P.UPD", std::string(1000, 'p'), ""});
    onWindows.start({"ALFA"});
    // "<refused>" is turned into a proxy URL on the fixture's refused port. Any other value is
    // passed as it stands.
    onWindows.proxy = GetParam().proxy == "<refused>"
                          ? "http://127.0.0.1:" + std::to_string(FixtureServer::refusedPort())
                          : GetParam().proxy;

    const auto [exit, j] = onWindows.run({"check"});

    EXPECT_EQ(exit, 0);
    // Check exits 0 in every case. When the proxy is down, the offer is never seen and ALFA shows
    // as up to date instead of having an update.
    EXPECT_EQ(rows(j)[0][3], GetParam().works ? "Aggiornamento" : "Aggiornato");
}

INSTANTIATE_TEST_SUITE_P(Proxy, WineProxy,
                         ::testing::Values(ProxyCase{"None", "none", true},
                                           ProxyCase{"UserSettings", "", true},
                                           ProxyCase{"NamedProxyDown", "<refused>", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A certificate authority and a certificate for localhost (no other name) that
// it signed, made with the openssl command. A host name, not an address: wine
// matches a certificate's DNS names only.
struct Authority {
    // Each openssl step runs with default options and fails the test on a non-zero exit. The CA
    // step, the key and request step, and the signing step are the same as in TestAuthority,
    // except that the certificate names localhost as a DNS name.
    Authority(const fs::path& folder, const std::string& name) : dir(folder) {
        fs::create_directories(dir);
        const auto openssl = [](const std::vector<std::string>& args) {
            std::vector<std::string> argv{"openssl"};
            argv.insert(argv.end(), args.begin(), args.end());
            const CtlResult r = runProgram(argv, {});
            ASSERT_EQ(r.exit, 0) << r.err;
        };
        const std::string d = dir.string();
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
                 "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"});
        openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj",
                 "/CN=localhost"});
        writeFile(dir / "ext.cnf", "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                                   "extendedKeyUsage=serverAuth\n");
        openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
                 d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2",
                 "-extfile", d + "/ext.cnf"});
    }
    // Arguments that make the server present this certificate and key.
    std::vector<std::string> serverArgs() const {
        return {"--cert", (dir / "server.pem").string(), "--key", (dir / "server.key").string()};
    }
    fs::path ca() const { return dir / "ca.pem"; }
    fs::path dir;
};

// Only one of the two authority flags is set in each case. If both were set, otherAuthority would
// win, because it is assigned second.
struct TlsCase {
    const char* name;
    bool withVendorAuthority; // PATCHBAY_CA_FILE names the authority that signed
    bool otherAuthority;      // PATCHBAY_CA_FILE names another authority
    const char* host;         // in the URLs
    bool works;
};

class WineHttps : public ::testing::TestWithParam<TlsCase> {};

// One vendor and one other authority are made in the Windows station's folder and used by both
// stations. Each server presents the vendor's certificate, and each station's URLs take the case's
// host.
TEST_P(WineHttps, CallsAndDownloadsOnlyWithAVerifiedCertificate) {
    const TlsCase& c = GetParam();
    Station onLinux(false), onWindows(true);
    const Authority vendor(onWindows.ws.root() / "ca", "Patch Bay Test CA");
    const Authority other(onWindows.ws.root() / "other", "Another CA");
    for (Station* s : {&onLinux, &onWindows}) {
        s->ws.addModule("ALFA", "1.0.0.0");
        s->ws.offer("ALFA", {"1.0", "0", "1", "P.UPD", std::string(50000, 'p'), ""});
        s->start({"ALFA"}, vendor.serverArgs());
        std::string url = s->serverUrl();
        url.replace(url.find("127.0.0.1"), 9, c.host);
        s->serviceUrl = url;
        s->downloadUrl = url;
        if (c.withVendorAuthority)
            s->caFile = vendor.ca();
        if (c.otherAuthority)
            s->caFile = other.ca();
    }

    const auto [onLinuxExit, onLinuxJson] = onLinux.run({"check"});
    const auto [exit, j] = onWindows.run({"check"});

    EXPECT_EQ(exit, onLinuxExit);
    EXPECT_EQ(j, onLinuxJson);
    // A refused certificate still yields the row, as up to date, and leaves no P.UPD in the work
    // folder. A verified one downloads the package there.
    EXPECT_EQ(rows(j)[0][3], c.works ? "Aggiornamento" : "Aggiornato");
    EXPECT_EQ(fs::exists(onWindows.ws.work() / "P.UPD"), c.works);
}

// The last case trusts the right authority but connects by address. The certificate names only
// localhost, so verification fails.
INSTANTIATE_TEST_SUITE_P(
    Tls, WineHttps,
    ::testing::Values(TlsCase{"VendorAuthority", true, false, "localhost", true},
                      TlsCase{"NoExtraAuthority", false, false, "localhost", false},
                      TlsCase{"AnotherAuthority", false, true, "localhost", false},
                      TlsCase{"HostNameNotInTheCertificate", true, false, "127.0.0.1", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pb::test
