// patchbayctl end to end: a copy of the program in a temporary program folder,
// fake modules in a registry folder, patchbay-server on 127.0.0.1, and the
// program run as a separate process.

#include "../discovery/Workstation.h"
#include "../install/TestZip.h"
#include "CtlRun.h"
#include "FixtureServer.h"
#include "ServerProcess.h"
#include "platform/NamedLock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pb::test {
namespace {

using json = nlohmann::json;
using Row = std::vector<std::string>;

// The workstation, the server and the program.
class Patchbayctl : public ::testing::Test {
protected:
    // ws is declared before ctl_, so it is already built when ctl_ is made from ws.program();
    // reordering the two members would hand Ctl a folder of a workstation that does not exist yet.
    Patchbayctl() : ctl_(ws.program()) {}

    // Tests call this only after their addModule, offer and setModule calls. When serviceUrl is
    // left empty, env() dereferences server_, so every such run needs startServer first.
    void startServer() { server_ = std::make_unique<ServerProcess>(ws.catalog()); }

    // Each run of the program gets this environment and no other: registry, lock folder, URLs and
    // a receive timeout of 10000 ms.
    std::map<std::string, std::string> env() const {
        // When serviceUrl is set (the tests put a refused port there), no server has to exist. The
        // service and the downloads then share that one base URL.
        const std::string url = serviceUrl.empty() ? server_->url() : serviceUrl;
        return {{"PATCHBAY_REGISTRY", ws.registryRoot().string()},
                {"PATCHBAY_LOCK_DIR", ws.lockDir().string()},
                {"PATCHBAY_SERVICE_URL", url},
                {"PATCHBAY_DOWNLOAD_URL", url},
                {"PATCHBAY_VENDOR_URL", "https://vendor.example/"},
                {"PATCHBAY_RECEIVE_TIMEOUT_MS", "10000"}};
    }

    // Uses Ctl's default limit of 120 seconds.
    CtlResult run(const std::vector<std::string>& args) const { return ctl_.run(args, env()); }

    // Runs with --json; expects a JSON object and the exit status.
    json runJson(std::vector<std::string> args, int exit) const {
        // The flag goes last, so {"check"} is run as check --json.
        args.push_back("--json");
        const CtlResult r = run(args);
        // A wrong exit status is reported with both streams, but the output is still parsed and
        // checked.
        EXPECT_EQ(r.exit, exit) << r.out << r.err;
        json j;
        try {
            j = json::parse(r.out);
        } catch (const std::exception& e) {
            // Returning an empty object makes any later j.at() in the test throw, so a run without
            // JSON fails there as well.
            ADD_FAILURE() << "not JSON: " << e.what() << "\n" << r.out;
            return json::object();
        }
        EXPECT_TRUE(j.is_object());
        // The JSON answer always has exactly these five keys: each one must be present, and the
        // size check rejects any extra key.
        for (const char* key : {"rows", "log", "alerts", "messages", "completed"})
            EXPECT_TRUE(j.contains(key)) << key;
        EXPECT_EQ(j.size(), 5u);
        return j;
    }

    // Every row must be an array of strings; get throws when a cell has another type.
    static std::vector<Row> rows(const json& j) { return j.at("rows").get<std::vector<Row>>(); }
    static std::vector<std::string> log(const json& j) {
        return j.at("log").get<std::vector<std::string>>();
    }
    // Looks for a whole log line; a line that only contains the text does not count.
    static bool logHas(const json& j, const std::string& line) {
        const auto l = log(j);
        return std::find(l.begin(), l.end(), line) != l.end();
    }

    Workstation ws;
    std::string serviceUrl; // set: used in place of the server's
    Ctl ctl_;
    std::unique_ptr<ServerProcess> server_;
};

// A module one build behind gets its package downloaded, recorded and announced. A second check
// then shows the same rows from the stored record, without announcing or fetching again.
TEST_F(Patchbayctl, CheckDownloadsRecordsAndAnnouncesThenShowsTheStoredVersions) {
    ws.addModule("KORDAX", "5.1.3.120");
    // The first three fields join into the offered version 5.1.3.121. The 200000-byte body is what
    // the size check on the work folder expects.
    ws.offer("KORDAX", {"5.1", "3", "121", "KORDAX_5_1_3_121.UPD", std::string(200000, 'x'),
                        "Aggiornamento KORDAX"});
    startServer();

    const json first = runJson({"check"}, 0);

    EXPECT_EQ(first.at("completed"), true);
    EXPECT_EQ(rows(first),
              (std::vector<Row>{{"0", "KORDAX", "5.1.3.120", "Aggiornamento", "5.1.3.121"}}));
    EXPECT_EQ(
        first.at("alerts"),
        json::parse(
            R"([["<IMG src=\"0\"><B><A href=\"https://vendor.example/\">Quendo S.r.l.</A></B><BR>",
                               "<BR>E' disponibile una nuova versione.", "<BR>",
                               "<BR>Applicazione: KORDAX", "<BR>Versione disponibile: 5.1.3.121"]])"));
    // The progress line is the last log line and ends at 100%.
    EXPECT_EQ(log(first).back(), "Download Aggiornamento KORDAX in corso....100%");
    EXPECT_TRUE(logHas(first, "Disponibile nuovo aggiornamento KORDAX"));
    EXPECT_EQ(first.at("messages"), json::array());
    EXPECT_EQ(readFile(ws.work() / "KORDAX_5_1_3_121.UPD").size(), 200000u);
    EXPECT_EQ(aggRecords(ws.program()),
              (std::vector<Row>{{"KORDAX", "KORDAX_5_1_3_121.UPD", "5.1.3.120", "5.1.3.121"}}));

    fs::remove(ws.work() / "KORDAX_5_1_3_121.UPD");
    const json second = runJson({"check"}, 0);
    EXPECT_EQ(second.at("completed"), true);
    EXPECT_EQ(rows(second), rows(first));
    EXPECT_EQ(second.at("alerts"), json::array());
    EXPECT_FALSE(fs::exists(ws.work() / "KORDAX_5_1_3_121.UPD"));
    EXPECT_EQ(aggRecords(ws.program()).size(), 1u);
}

// An empty outcome leaves both modules without a forced answer. unreachable points the service at
// a refused port instead of starting a server.
struct CheckCase {
    const char* name;
    std::string outcome;
    bool unreachable;
    std::vector<Row> rows;
};

class CheckOutcome : public Patchbayctl, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckOutcome, ShowsTheRowsAndDropsTheRecords) {
    const CheckCase& c = GetParam();
    ws.addModule("ALFA", "5.1.3.120");
    ws.addModule("BETA", "2.0.0.7");
    // ALFA is offered exactly the version it has, 5.1.3.120.
    ws.offer("ALFA", {"5.1", "3", "120", "SAME.UPD", std::string("same"), ""});
    // BETA, with a download waiting, is answered "01" or the error code.
    if (!c.outcome.empty())
        ws.setModule("ALFA", "outcome", c.outcome);
    if (c.outcome != "00" && !c.outcome.empty())
        ws.setModule("BETA", "outcome", c.outcome);
    fixture::addAggRecord(ws.program(), "OLD.UPD", "2.0.0.7", "BETA", "2.0.0.8");
    // No server is started here; env() takes serviceUrl, so the null server_ is never read.
    if (c.unreachable)
        serviceUrl = "http://127.0.0.1:" + std::to_string(FixtureServer::refusedPort());
    else
        startServer();

    const json j = runJson({"check"}, 0);

    EXPECT_EQ(j.at("completed"), true);
    EXPECT_EQ(rows(j), c.rows);
    // Whatever the service answered, the old record is gone and no file for the same-version offer
    // is kept.
    EXPECT_TRUE(aggRecords(ws.program()).empty());
    EXPECT_FALSE(fs::exists(ws.work() / "SAME.UPD"));
}

// In all three cases both rows end with "1". An unreachable service gives the same rows as an
// explicit "00", while "07" gives "Errore" with an empty version.
INSTANTIATE_TEST_SUITE_P(
    E2e, CheckOutcome,
    ::testing::Values(CheckCase{"NoNewerVersion",
                                "00",
                                false,
                                {{"1", "ALFA", "5.1.3.120", "Aggiornato", "5.1.3.120"},
                                 {"1", "BETA", "2.0.0.7", "Aggiornato", "2.0.0.7"}}},
                      CheckCase{"ErrorCode",
                                "07",
                                false,
                                {{"1", "ALFA", "5.1.3.120", "Errore", ""},
                                 {"1", "BETA", "2.0.0.7", "Errore", ""}}},
                      CheckCase{"ServiceUnreachable",
                                "",
                                true,
                                {{"1", "ALFA", "5.1.3.120", "Aggiornato", "5.1.3.120"},
                                 {"1", "BETA", "2.0.0.7", "Aggiornato", "2.0.0.7"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed download ends the check early: exit 1, completed false, and the row stays at
// "Download..." with the target version.
TEST_F(Patchbayctl, FailedDownloadEndsEarly) {
    ws.addModule("ALFA", "1.0.0.0");
    // std::nullopt in place of bytes makes the offered GONE.UPD fail to download, as the log line
    // below expects.
    ws.offer("ALFA", {"1.0", "0", "1", "GONE.UPD", std::nullopt, ""});
    startServer();

    const json j = runJson({"check"}, 1);

    EXPECT_EQ(j.at("completed"), false);
    EXPECT_EQ(rows(j), (std::vector<Row>{{"1", "ALFA", "1.0.0.0", "Download...", "1.0.0.1"}}));
    EXPECT_EQ(log(j).back(), "Errore durante il download dell'aggiornamento.");
    EXPECT_TRUE(aggRecords(ws.program()).empty());
}

// The first package is unpacked into the module's BIN folder and replaces the existing kordax.exe.
// Only KX_DATABASX.UPD is expected under the data path.
TEST_F(Patchbayctl, InstallsAnOrdinaryAndADatabasePackage) {
    ws.addModule("KORDAX", "5.1.3.120");
    writeFile(ws.modPath("KORDAX") / "BIN" / "kordax.exe", "old program");
    // The package helper takes two SFX.INI values and the files; here "1" and "\\BIN" aim the
    // files at BIN.
    ws.offer("KORDAX", {"5.1", "3", "121", "KX_PROG.UPD",
                        package(ws, "1", "\\BIN", {{"kordax.exe", "new program"}}), ""});
    ws.offer("KORDAX", {"5.1", "3", "121", "KX_DATABASX.UPD",
                        package(ws, "0", "", {{"ARCHIVIO\\DATI.DAT", "data"}}), ""});
    startServer();

    const json j = runJson({"install", "KORDAX"}, 0);

    EXPECT_EQ(j.at("completed"), true);
    EXPECT_EQ(rows(j), (std::vector<Row>{{"1", "KORDAX", "5.1.3.120", "Aggiornato", "5.1.3.121"}}));
    EXPECT_EQ(readFile(ws.modPath("KORDAX") / "BIN" / "kordax.exe"), "new program");
    EXPECT_EQ(readFile(ws.dataPath("KORDAX") / "ARCHIVIO" / "DATI.DAT"), "data");
    // The log names the packages with .ZIP, although they were offered as .UPD.
    EXPECT_TRUE(logHas(j, "Installazione :KX_PROG.ZIP"));
    EXPECT_TRUE(logHas(j, "Installazione :KX_DATABASX.ZIP"));
    // The unpacked .ZIP is not left in the work folder after installation.
    EXPECT_FALSE(fs::exists(ws.work() / "KX_PROG.ZIP"));
}

// An archive without SFX.INI is skipped without an error. completed stays true, the row still
// offers the update and nothing is extracted.
TEST_F(Patchbayctl, PackageWithoutSfxIniIsNotInstalled) {
    ws.addModule("ALFA", "1.0.0.0");
    ws.offer("ALFA", {"1.0", "0", "1", "NOSFX.UPD",
                      zipBytes(ws, {{"alfa.bin", "content", std::nullopt}}), ""});
    startServer();

    const json j = runJson({"install", "ALFA"}, 0);

    EXPECT_EQ(j.at("completed"), true);
    EXPECT_EQ(rows(j), (std::vector<Row>{{"0", "ALFA", "1.0.0.0", "Aggiornamento", "1.0.0.1"}}));
    EXPECT_FALSE(fs::exists(ws.modPath("ALFA") / "alfa.bin"));
    EXPECT_EQ(log(j).back(), "Installazione pacchetto eseguito");
}

// While the test holds the lock named MainKordAX, install refuses. It exits with 4, leaves the
// downloaded package in the work folder and puts one message in messages.
TEST_F(Patchbayctl, RunningModuleIsNotInstalled) {
    ws.addModule("KORDAX", "5.1.3.120");
    ws.offer("KORDAX", {"5.1", "3", "121", "KX.UPD",
                        package(ws, "0", "", {{"kordax.exe", "new program"}}), ""});
    startServer();
    // held keeps the lock until it goes out of scope at the end of the test, so it covers the
    // whole run.
    auto held = platform::NamedLock::tryAcquire(ws.lockDir(), "MainKordAX");
    ASSERT_EQ(held.status, platform::LockStatus::Acquired) << held.reason;

    const json j = runJson({"install", "KORDAX"}, 4);

    EXPECT_EQ(j.at("completed"), false);
    EXPECT_EQ(
        j.at("messages"),
        json::array({"Programma KORDAX in esecuzione impossibile eseguire l'installazione."}));
    EXPECT_EQ(rows(j),
              (std::vector<Row>{{"0", "KORDAX", "5.1.3.120", "Aggiornamento", "5.1.3.121"}}));
    EXPECT_FALSE(fs::exists(ws.modPath("KORDAX") / "kordax.exe"));
    EXPECT_TRUE(fs::exists(ws.work() / "KX.UPD"));
}

// Three packages for one version. After the check downloaded all three, P2.UPD is deleted; install
// unpacks the other two and leaves the row at "Aggiornamento".
TEST_F(Patchbayctl, ThreeRowsWithOnePackageMissing) {
    ws.addModule("ALFA", "1.0.0.0");
    for (const char* name : {"P1.UPD", "P2.UPD", "P3.UPD"})
        ws.offer("ALFA", {"1.0", "0", "1", name,
                          package(ws, "0", "", {{std::string(name) + ".txt", name}}), ""});
    // Setting offer to "all" makes all three packages offered for the one version.
    ws.setModule("ALFA", "offer", "all");
    startServer();
    // This check only downloads the three packages into the work folder; its answer is not
    // inspected.
    runJson({"check"}, 0);
    fs::remove(ws.work() / "P2.UPD");

    const json j = runJson({"install", "ALFA"}, 0);

    EXPECT_EQ(j.at("completed"), true);
    EXPECT_EQ(rows(j), (std::vector<Row>{{"0", "ALFA", "1.0.0.0", "Aggiornamento", "1.0.0.1"}}));
    EXPECT_TRUE(fs::exists(ws.modPath("ALFA") / "P1.UPD.txt"));
    EXPECT_FALSE(fs::exists(ws.modPath("ALFA") / "P2.UPD.txt"));
    EXPECT_TRUE(fs::exists(ws.modPath("ALFA") / "P3.UPD.txt"));
}

// Each parameter is the name of a second archive entry that points outside the target folder.
class UnsafePackage : public Patchbayctl, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnsafePackage, WritesNothingOutsideAndKeepsTheEarlierFiles) {
    ws.addModule("ALFA", "1.0.0.0");
    writeFile(ws.modPath("ALFA") / "BIN" / "a.txt", "old a");
    std::string bad = GetParam();
    // The absolute case is built at run time, because the workstation root is a temporary folder.
    if (bad == "<absolute>")
        bad = (ws.root() / "evil").string();
    // a.txt comes before the bad entry. The test expects it back at "old a", so the whole package
    // is undone, not only the bad entry.
    ws.offer("ALFA", {"1.0", "0", "1", "BAD.UPD",
                      package(ws, "1", "\\BIN", {{"a.txt", "new a"}, {bad, "evil"}}), ""});
    startServer();

    const json j = runJson({"install", "ALFA"}, 0);

    EXPECT_EQ(j.at("completed"), true);
    EXPECT_EQ(rows(j)[0][3], "Aggiornamento");
    EXPECT_EQ(readFile(ws.modPath("ALFA") / "BIN" / "a.txt"), "old a");
    EXPECT_FALSE(fs::exists(ws.modPath("ALFA") / "evil"));
    EXPECT_FALSE(fs::exists(ws.root() / "evil"));
    EXPECT_TRUE(logHas(j, "Errore durante la scompattazione dell'aggiornamento"));
}

// Names are chosen by index: 0 is "../evil" and 1 is the absolute path.
INSTANTIATE_TEST_SUITE_P(E2e, UnsafePackage, ::testing::Values("../evil", "<absolute>"),
                         [](const auto& info) { return info.index == 0 ? "Parent" : "Absolute"; });

// When extraction fails on a later entry, the files already written by earlier entries are
// restored to their earlier content.
TEST_F(Patchbayctl, PackageWhoseThirdEntryFailsPutsTheFirstTwoBack) {
    ws.addModule("ALFA", "1.0.0.0");
    const fs::path bin = ws.modPath("ALFA") / "BIN";
    writeFile(bin / "one.txt", "old one");
    writeFile(bin / "two.txt", "old two");
    // zipBytes gets the content of three.txt as its last argument. Per the test's name, it is that
    // third file entry that fails while unpacking.
    ws.offer("ALFA", {"1.0", "0", "1", "BROKEN.UPD",
                      zipBytes(ws,
                               {{"SFX.INI", sfxIni("1", "\\BIN"), std::nullopt},
                                {"one.txt", "new one", std::nullopt},
                                {"two.txt", "new two", std::nullopt},
                                {"three.txt", "the third entry, damaged", std::nullopt}},
                               "the third entry, damaged"),
                      ""});
    startServer();

    const json j = runJson({"install", "ALFA"}, 0);

    // The earlier content is back and the failing entry left no file.
    EXPECT_EQ(readFile(bin / "one.txt"), "old one");
    EXPECT_EQ(readFile(bin / "two.txt"), "old two");
    EXPECT_FALSE(fs::exists(bin / "three.txt"));
    EXPECT_EQ(rows(j)[0][3], "Aggiornamento");
    EXPECT_TRUE(logHas(j, "Errore durante la scompattazione dell'aggiornamento"));
}

// With nothing offered, install reports the module as up to date and never logs that an
// installation started.
TEST_F(Patchbayctl, InstallOfARowThatIsUpToDateInstallsNothing) {
    ws.addModule("ALFA", "1.0.0.0");
    startServer();
    const json j = runJson({"install", "ALFA"}, 0);
    EXPECT_EQ(j.at("completed"), true);
    EXPECT_EQ(rows(j), (std::vector<Row>{{"1", "ALFA", "1.0.0.0", "Aggiornato", "1.0.0.0"}}));
    EXPECT_FALSE(logHas(j, "Installazione aggiornamento ALFA in corso..."));
}

// reset touches only local data, so the service is a refused port. Only ALFA's record and its
// downloaded file are removed; BETA's stay.
TEST_F(Patchbayctl, ResetDropsTheLocalDataOfAModule) {
    ws.addModule("ALFA", "1.0.0.0");
    fixture::addAggRecord(ws.program(), "A.UPD", "1.0.0.0", "ALFA", "1.0.0.1");
    fixture::addAggRecord(ws.program(), "B.UPD", "1.0.0.0", "BETA", "1.0.0.1");
    writeFile(ws.work() / "A.UPD", "a");
    writeFile(ws.work() / "B.UPD", "b");
    // Any service call would fail here, so an exact empty result shows that reset made none that
    // affected its answer.
    serviceUrl = "http://127.0.0.1:" + std::to_string(FixtureServer::refusedPort());

    const json j = runJson({"reset", "ALFA"}, 0);
    // The whole answer is compared, so reset yields no rows, log lines, alerts or messages.
    EXPECT_EQ(j, json::parse(R"({"rows": [], "log": [], "alerts": [], "messages": [],
                                 "completed": true})"));
    EXPECT_FALSE(fs::exists(ws.work() / "A.UPD"));
    EXPECT_EQ(aggRecords(ws.program()),
              (std::vector<Row>{{"BETA", "B.UPD", "1.0.0.0", "1.0.0.1"}}));

    // A name without record: nothing happens, and that is no failure.
    const json none = runJson({"reset", "GAMMA"}, 0);
    // GAMMA has no record, so B.UPD and BETA's single record must still be there.
    EXPECT_EQ(none.at("completed"), true);
    EXPECT_TRUE(fs::exists(ws.work() / "B.UPD"));
    EXPECT_EQ(aggRecords(ws.program()).size(), 1u);
}

// Each call below is a usage error. It gets exit 2, a reason on standard error and no JSON on
// standard output, even when --json was given.
TEST_F(Patchbayctl, WrongUsageExitsWithTwoAndNoJson) {
    ws.addModule("ALFA", "1.0.0.0");
    startServer();
    // The cases cover no command, an unknown command, a missing module name, reset without a name,
    // an extra argument, an unknown flag, and an unknown module for install.
    const std::vector<std::vector<std::string>> cases{
        {},
        {"bogus"},
        {"install"},
        {"reset", "--json"},
        {"check", "extra"},
        {"check", "--bogus"},
        {"install", "NOPE", "--json"},
    };
    // The arguments are joined with spaces for the trace, so a failure shows which case it came
    // from.
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const CtlResult r = run(args);
        EXPECT_EQ(r.exit, 2);
        // No '{' at all on standard output means no JSON object was printed.
        EXPECT_EQ(r.out.find('{'), std::string::npos) << r.out;
        EXPECT_FALSE(r.err.empty());
    }
}

// While the lock named MUTEXPATCHBAY is held, every command exits with 3 and one message. With
// --json, rows stay empty.
TEST_F(Patchbayctl, AnotherCopyRunning) {
    ws.addModule("ALFA", "1.0.0.0");
    startServer();
    // Held for the whole test, over all four runs below.
    auto held = platform::NamedLock::tryAcquire(ws.lockDir(), "MUTEXPATCHBAY");
    ASSERT_EQ(held.status, platform::LockStatus::Acquired) << held.reason;

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check"}, {"install", "ALFA"}, {"reset", "ALFA"}}) {
        const json j = runJson(args, 3);
        EXPECT_EQ(j.at("messages"), json::array({"Programma già in esecuzione."}));
        EXPECT_EQ(j.at("completed"), false);
        EXPECT_EQ(j.at("rows"), json::array());
    }
    const CtlResult human = run({"check"});
    EXPECT_EQ(human.exit, 3);
    EXPECT_NE(human.err.find("Programma già in esecuzione."), std::string::npos);
    // No AggTable.dat in the program folder shows that none of the runs got as far as recording
    // anything.
    EXPECT_FALSE(fs::exists(ws.program() / "AggTable.dat"));
}

// A lock folder that everyone can write is treated like a lock held by another copy: exit 3 and
// the same message.
TEST_F(Patchbayctl, LockFolderThatCannotBeUsedRefusesTheStart) {
    ws.addModule("ALFA", "1.0.0.0");
    startServer();
    // Open to everyone: locks there could be taken by anyone.
    fs::create_directories(ws.lockDir());
    // fs::permissions replaces the mode by default, so the folder ends up with exactly all
    // permission bits set.
    fs::permissions(ws.lockDir(), fs::perms::all);

    const CtlResult r = run({"check", "--json"});

    // Unlike the usage errors, this refusal still prints JSON, and its reason goes to standard
    // error with the program's prefix.
    EXPECT_EQ(r.exit, 3);
    const json j = json::parse(r.out);
    EXPECT_EQ(j.at("messages"), json::array({"Programma già in esecuzione."}));
    EXPECT_EQ(j.at("completed"), false);
    EXPECT_NE(r.err.find("patchbayctl: "), std::string::npos);
}

// A module name with bytes that are not valid UTF-8 must still come out as valid JSON.
TEST_F(Patchbayctl, TextThatIsNotUtf8GivesValidJson) {
    fixture::Module m;
    m.name = "ALFA";
    // The literal is split so that "FA" is not read as further hex digits of \xfe.
    m.modName = std::string("AL\xff\xfe"
                            "FA");
    ws.addModule(m);
    startServer();

    const json j = runJson({"check"}, 0);

    ASSERT_EQ(rows(j).size(), 1u);
    // Each of the two invalid bytes comes back as one UTF-8 replacement character, three bytes
    // each; the letters around them are kept.
    EXPECT_EQ(rows(j)[0][1], "AL\xEF\xBF\xBD\xEF\xBF\xBD"
                             "FA");
}

// Without --json, the program prints a text table with its header, the module and the log line,
// and no JSON.
TEST_F(Patchbayctl, HumanOutputShowsTheTableAndTheLog) {
    ws.addModule("ALFA", "1.0.0.0");
    startServer();

    const CtlResult r = run({"check"});

    EXPECT_EQ(r.exit, 0);
    // The header text, including its double spaces, is matched exactly.
    EXPECT_NE(r.out.find("Applicazione  Versione Installata  Stato"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ALFA"), std::string::npos);
    EXPECT_NE(r.out.find("Nessun aggiornamento ALFA trovato."), std::string::npos);
    EXPECT_EQ(r.out.find('{'), std::string::npos);
}

// A progress bar appears only when standard output is a terminal; piped output has no bar on
// either stream.
TEST_F(Patchbayctl, ProgressBarOnATerminalOnly) {
    ws.addModule("ALFA", "1.0.0.0");
    ws.offer("ALFA", {"1.0", "0", "1", "BIG.UPD", std::string(300000, 'b'), "Pacchetto grande"});
    startServer();

    // runOnTerminal gives the program a pseudo-terminal; the bar is followed by the download text
    // of the offer.
    const CtlResult shown = ctl_.runOnTerminal({"check"}, env());
    EXPECT_EQ(shown.exit, 0) << shown.out << shown.err;
    EXPECT_NE(shown.out.find("] 100%  Download Pacchetto grande in corso...."), std::string::npos)
        << shown.out;

    // reset drops the record and the downloaded file, so the piped check below downloads again.
    // Without it, as the first test shows, it would not download at all.
    runJson({"reset", "ALFA"}, 0);
    const CtlResult piped = run({"check"});
    EXPECT_EQ(piped.exit, 0);
    // Both streams are searched, so the bar did not simply move to standard error.
    EXPECT_EQ(piped.out.find("] 100%"), std::string::npos);
    EXPECT_EQ(piped.err.find("] 100%"), std::string::npos);
}

} // namespace
} // namespace pb::test
