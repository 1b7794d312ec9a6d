// The update check against the real core: fake modules in a registry folder,
// real tables, and a real patchbay-server (or a fixture server) on 127.0.0.1.

#include "FixtureServer.h"
#include "RecordingView.h"
#include "ServerProcess.h"
#include "Workstation.h"
#include "discovery/UpdateCheck.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pb::test {
namespace {

using Row = std::vector<std::string>;
using Rig = CoreRig<RecordingView>;

// Every text sent to one cell, in arrival order, so a test can check the sequence of states the
// cell went through, not only its last one.
std::vector<std::string> cellTexts(const RecordingView& view, int row, int col) {
    std::vector<std::string> texts;
    for (const auto& e : view.events())
        if (e.kind == "cell" && e.a == row && e.b == col)
            texts.push_back(e.text);
    return texts;
}

// The tray hints in the order they were set, including intermediate ones.
std::vector<std::string> trayHints(const RecordingView& view) {
    std::vector<std::string> hints;
    for (const auto& e : view.events())
        if (e.kind == "tray")
            hints.push_back(e.text);
    return hints;
}

std::string readText(const fs::path& file) {
    return readFile(file);
}

TEST(UpdateCheck, NewerVersionIsDownloadedRecordedAndAnnounced) {
    Workstation ws;
    ws.addModule("ALFA", "5.1.3.120");
    ws.offer("ALFA", {"5.1", "3", "121", "A.UPD", std::string("package A"), "Alfa A"});
    ws.offer("ALFA", {"5.1", "2", "200", "B.UPD", std::string("package B"), "Alfa B"});
    ws.setModule("ALFA", "offer", "all");
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());
    // A package left from an earlier run is fetched again.
    writeFile(ws.work() / "A.UPD", "stale");

    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);

    // Columns are light, name, installed version, state and offered version. The light reads "0"
    // here and "1" in the up-to-date rows of the other tests.
    EXPECT_EQ(rig.row(1), (Row{"0", "ALFA", "5.1.3.120", "Aggiornamento", "5.1.3.121"}));
    // The content served replaced the stale file written before the check.
    EXPECT_EQ(readText(ws.work() / "A.UPD"), "package A");
    EXPECT_EQ(readText(ws.work() / "B.UPD"), "package B");
    // A single record for the module, pairing the last file fetched, B.UPD, with the highest
    // version, 5.1.3.121.
    EXPECT_EQ(aggRecords(ws.program()),
              (std::vector<Row>{{"ALFA", "B.UPD", "5.1.3.120", "5.1.3.121"}}));
    // One alert for the module, made of five HTML lines.
    EXPECT_EQ(
        rig.view.alerts(),
        (std::vector<std::vector<std::string>>{
            {"<IMG src=\"0\"><B><A href=\"https://vendor.example/\">Quendo S.r.l.</A></B><BR>",
             "<BR>E' disponibile una nuova versione.", "<BR>", "<BR>Applicazione: ALFA",
             "<BR>Versione disponibile: 5.1.3.121"}}));
    // Each package adds one download line that appears only in its final form at 100%, so progress
    // updates it in place rather than adding lines.
    EXPECT_EQ(rig.ui.logLines(), (std::vector<std::string>{"Ricerca aggiornamenti ALFA in corso...",
                                                           "Disponibile nuovo aggiornamento ALFA",
                                                           "Download Alfa A in corso....100%",
                                                           "Download Alfa B in corso....100%"}));
    // The state cell passes through Verifica... and Download... once each, even though two
    // packages are fetched.
    EXPECT_EQ(cellTexts(rig.view, 1, 3),
              (Row{"", "Installato", "Verifica...", "Download...", "Aggiornamento"}));
    // A bar per package, from 0 to 100, then taken away.
    std::vector<std::string> bars;
    // Only the 0, 100 and -1 events are kept, so intermediate percentages, which depend on how the
    // data arrives, do not change the expected list. A value of -1 removes the bar.
    for (const auto& e : rig.view.events())
        if (e.kind == "progress" && e.a == 1 && e.b == 3 &&
            (e.text == "0" || e.text == "100" || e.text == "-1"))
            bars.push_back(e.text);
    EXPECT_EQ(bars, (Row{"0", "100", "-1", "0", "100", "-1"}));
    EXPECT_FALSE(rig.ui.snapshot().hasProgress(1, 3));

    // A general download hint first, then per-package hints. A per-package hint starts without a
    // percentage, and the last one reads 100%.
    const auto hints = trayHints(rig.view);
    ASSERT_GE(hints.size(), 4u);
    EXPECT_EQ(hints[0], "Download aggiornamento in corso...");
    EXPECT_EQ(hints[1], "Download Alfa A in corso....");
    EXPECT_EQ(hints.back(), "Download Alfa B in corso....100%");
    EXPECT_EQ(rig.row(1)[4], "5.1.3.121");
    // Check is enabled again when the run ends, while Install stays disabled.
    EXPECT_TRUE(rig.view.buttonEnabled(Button::Check));
    EXPECT_FALSE(rig.view.buttonEnabled(Button::Install));
    // The run starts by clearing the log, before any row is set.
    EXPECT_EQ(rig.view.events().front().kind, "clearlog");

    // The second check finds the record: stored versions, nothing fetched again.
    fs::remove(ws.work() / "A.UPD");
    fs::remove(ws.work() / "B.UPD");
    // The files are removed first. The stored record now drives the row: nothing is fetched, no
    // second alert appears, and the log holds only the search line.
    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    EXPECT_EQ(rig.row(1), (Row{"0", "ALFA", "5.1.3.120", "Aggiornamento", "5.1.3.121"}));
    EXPECT_FALSE(fs::exists(ws.work() / "A.UPD"));
    EXPECT_FALSE(fs::exists(ws.work() / "B.UPD"));
    EXPECT_EQ(rig.view.alerts().size(), 1u);
    EXPECT_EQ(rig.ui.logLines(),
              (std::vector<std::string>{"Ricerca aggiornamenti ALFA in corso..."}));
    EXPECT_EQ(aggRecords(ws.program()).size(), 1u);
}

// One module's outcome, with and without a waiting record in AggTable.
struct OutcomeCase {
    // The name becomes the suffix of the instantiated test's name.
    const char* name;
    std::string outcome; // fixed outcome code; empty: by the versions
    std::string answer;  // normal, empty, notxml, fault
    bool offerNewer;     // a package 5.1.3.121 is offered
    bool offerSame;      // a package 5.1.3.120 is offered
    bool record;         // AggTable holds ALFA: X.UPD 5.0.0.1 -> 5.0.0.2
    // Row 1 expected after the check.
    Row row;
    std::vector<std::string> log; // after "Ricerca aggiornamenti ALFA in corso..."
    // Whether AggTable still holds the X.UPD record after the check.
    bool recordAfter;
};

const std::string kNone = "Nessun aggiornamento ALFA trovato.";
const std::string kError = "Errore durante la verifica dell'aggiornamento del modulo :ALFA";
// kUpToDate repeats the installed version as the offered one, whereas kErrorRow leaves it empty.
const Row kUpToDate{"1", "ALFA", "5.1.3.120", "Aggiornato", "5.1.3.120"};
const Row kErrorRow{"1", "ALFA", "5.1.3.120", "Errore", ""};
const Row kStored{"0", "ALFA", "5.0.0.1", "Aggiornamento", "5.0.0.2"};

class Outcome : public ::testing::TestWithParam<OutcomeCase> {};

// Every case checks that no alert appears, no package file is written and Check comes back
// enabled, whatever the outcome code, answer shape or record.
TEST_P(Outcome, ShowsTheRowAndKeepsOrDropsTheRecord) {
    const OutcomeCase& c = GetParam();
    Workstation ws;
    ws.addModule("ALFA", "5.1.3.120");
    if (c.offerNewer)
        ws.offer("ALFA", {"5.1", "3", "121", "A.UPD", std::string("A"), ""});
    if (c.offerSame)
        ws.offer("ALFA", {"5.1", "3", "120", "S.UPD", std::string("S"), ""});
    if (!c.outcome.empty())
        ws.setModule("ALFA", "outcome", c.outcome);
    if (!c.answer.empty())
        ws.setModule("ALFA", "answer", c.answer);
    if (c.record)
        fixture::addAggRecord(ws.program(), "X.UPD", "5.0.0.1", "ALFA", "5.0.0.2");
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());

    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);

    EXPECT_EQ(rig.row(1), c.row);
    std::vector<std::string> log{"Ricerca aggiornamenti ALFA in corso..."};
    log.insert(log.end(), c.log.begin(), c.log.end());
    EXPECT_EQ(rig.ui.logLines(), log);
    EXPECT_EQ(aggRecords(ws.program()).size(), c.recordAfter ? 1u : 0u);
    EXPECT_TRUE(rig.view.alerts().empty());
    // A.UPD is never written, even in cases with offerNewer set. The empty, notxml and fault
    // answers yield no download, and in NewerKeepsRecord the existing record is shown instead.
    EXPECT_FALSE(fs::exists(ws.work() / "A.UPD"));
    EXPECT_FALSE(fs::exists(ws.work() / "S.UPD"));
    EXPECT_TRUE(rig.view.buttonEnabled(Button::Check));
}

// Fields in order: name, outcome, answer, offerNewer, offerSame, record, row, log, recordAfter.
// Code "10" and a newer offer keep a record and add no log line. The no-update and error outcomes
// drop it. A fault answer reads as up to date, while a non-XML answer reads as an error.
INSTANTIATE_TEST_SUITE_P(
    UpdateCheck, Outcome,
    ::testing::Values(
        OutcomeCase{"NotNewer", "00", "", false, true, false, kUpToDate, {kNone}, false},
        OutcomeCase{"NoUpdate", "", "", false, false, false, kUpToDate, {kNone}, false},
        OutcomeCase{"ErrorCode", "02", "", false, false, false, kErrorRow, {kError}, false},
        OutcomeCase{"Code10", "10", "", false, false, false, kUpToDate, {kNone}, false},
        OutcomeCase{"Code00NoRows", "00", "", false, false, false, kUpToDate, {kNone}, false},
        OutcomeCase{"EmptyResult", "", "empty", true, false, false, kUpToDate, {kNone}, false},
        OutcomeCase{"NotXml", "", "notxml", true, false, false, kErrorRow, {kError}, false},
        OutcomeCase{"Fault", "", "fault", true, false, false, kUpToDate, {kNone}, false},
        OutcomeCase{"NoUpdateDropsRecord", "", "", false, false, true, kUpToDate, {kNone}, false},
        OutcomeCase{"ErrorDropsRecord", "02", "", false, false, true, kErrorRow, {kError}, false},
        OutcomeCase{"Code10KeepsRecord", "10", "", false, false, true, kStored, {}, true},
        OutcomeCase{"NewerKeepsRecord", "", "", true, false, true, kStored, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// No server listens: each module is searched in turn and reported as having nothing new. The check
// still completes and drops both records, ALFA's and GAMMA's.
TEST(UpdateCheck, UnreachableServiceShowsEveryModuleUpToDate) {
    Workstation ws;
    ws.addModule("ALFA", "1.0.0.1");
    ws.addModule("BETA", "2.0.0.2");
    ws.addModule("GAMMA", "3.0.0.3");
    fixture::addAggRecord(ws.program(), "A.UPD", "1.0.0.1", "ALFA", "1.0.0.9");
    fixture::addAggRecord(ws.program(), "G.UPD", "3.0.0.3", "GAMMA", "3.0.0.9");
    // No server is started on this port.
    Rig rig(ws, "http://127.0.0.1:" + std::to_string(FixtureServer::refusedPort()));

    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);

    EXPECT_EQ(rig.row(1), (Row{"1", "ALFA", "1.0.0.1", "Aggiornato", "1.0.0.1"}));
    EXPECT_EQ(rig.row(2), (Row{"1", "BETA", "2.0.0.2", "Aggiornato", "2.0.0.2"}));
    EXPECT_EQ(rig.row(3), (Row{"1", "GAMMA", "3.0.0.3", "Aggiornato", "3.0.0.3"}));
    EXPECT_EQ(
        rig.ui.logLines(),
        (std::vector<std::string>{
            "Ricerca aggiornamenti ALFA in corso...", "Nessun aggiornamento ALFA trovato.",
            "Ricerca aggiornamenti BETA in corso...", "Nessun aggiornamento BETA trovato.",
            "Ricerca aggiornamenti GAMMA in corso...", "Nessun aggiornamento GAMMA trovato."}));
    EXPECT_TRUE(aggRecords(ws.program()).empty());
}

// rowCount counts the header, so 2 means the header plus one placeholder row. No request is sent.
TEST(UpdateCheck, NoModuleInstalled) {
    Workstation ws;
    FixtureServer server;
    Rig rig(ws, server.url());

    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);

    EXPECT_EQ(rig.ui.snapshot().rowCount(), 2);
    EXPECT_EQ(rig.row(1), (Row{"0", "Nessuna applicazione installata", "", "", ""}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(rig.view.buttonEnabled(Button::Check));
}

// The list gets a single row of five empty cells, unlike the named placeholder shown when no
// module is installed.
TEST(UpdateCheck, ModulesKeyThatCannotBeOpenedLeavesOneEmptyRow) {
    Workstation ws;
    FixtureServer server;
    Rig rig(ws, server.url());
    // The registry root is a file: no key opens, none can be made.
    fs::remove_all(ws.registryRoot());
    writeFile(ws.registryRoot(), "not a folder");
    // The registry service is made again over the path, which is now a file.
    rig.services.registry = platform::makeRegistry(ws.registryRoot());

    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);

    EXPECT_EQ(rig.ui.snapshot().rowCount(), 2);
    EXPECT_EQ(rig.row(1), (Row{"", "", "", "", ""}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(rig.view.buttonEnabled(Button::Check));
}

TEST(UpdateCheck, FailedDownloadEndsTheCheckButTheButtonComesBack) {
    Workstation ws;
    ws.addModule("ALFA", "5.1.3.120");
    ws.addModule("BETA", "1.0.0.0");
    ws.offer("ALFA", {"5.1", "3", "121", "A.UPD", std::string("A"), ""});
    ws.offer("ALFA", {"5.1", "3", "121", "MISSING.UPD", std::nullopt, ""});
    ws.offer("ALFA", {"5.1", "3", "121", "C.UPD", std::string("C"), ""});
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());
    writeFile(ws.work() / "MISSING.UPD", "from an earlier run");

    EXPECT_EQ(rig.core.checkForUpdates(), OpResult::EndedEarly);

    const ListModel list = rig.ui.snapshot();
    EXPECT_EQ(rig.row(1)[3], "100"); // the progress bar stays, with the first package's end
    EXPECT_TRUE(list.hasProgress(1, 3));
    EXPECT_EQ(rig.row(1)[0], "1");
    // BETA keeps its initial state with no offered version.
    EXPECT_EQ(rig.row(2), (Row{"1", "BETA", "1.0.0.0", "Installato", ""}));
    const auto log = rig.ui.logLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Errore durante il download dell'aggiornamento.");
    EXPECT_TRUE(std::find(log.begin(), log.end(), "Ricerca aggiornamenti BETA in corso...") ==
                log.end());
    EXPECT_TRUE(rig.view.alerts().empty());
    EXPECT_TRUE(rig.view.messages().empty());
    // No record is written for a run that ended early.
    EXPECT_TRUE(aggRecords(ws.program()).empty());
    // The file left by an earlier run is gone after its failed fetch.
    EXPECT_FALSE(fs::exists(ws.work() / "MISSING.UPD"));
    EXPECT_FALSE(fs::exists(ws.work() / "C.UPD"));
    EXPECT_TRUE(rig.view.buttonEnabled(Button::Check));
}

// When the only package fails, the state stays "Download..." with its bar. A later check, answered
// with outcome "01", clears the bar and shows up to date.
TEST(UpdateCheck, FailedFirstDownloadLeavesDownloadInTheCell) {
    Workstation ws;
    ws.addModule("ALFA", "5.1.3.120");
    ws.offer("ALFA", {"5.1", "3", "121", "MISSING.UPD", std::nullopt, ""});
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());

    EXPECT_EQ(rig.core.checkForUpdates(), OpResult::EndedEarly);
    EXPECT_EQ(rig.row(1), (Row{"1", "ALFA", "5.1.3.120", "Download...", "5.1.3.121"}));
    EXPECT_TRUE(rig.ui.snapshot().hasProgress(1, 3));

    // The next check starts from a list without the bar.
    ws.setModule("ALFA", "outcome", "01");
    EXPECT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    EXPECT_EQ(rig.row(1), (Row{"1", "ALFA", "5.1.3.120", "Aggiornato", "5.1.3.120"}));
    EXPECT_FALSE(rig.ui.snapshot().hasProgress(1, 3));
}

// The installed version "5.x.3.120" has a part that is not a number. The check ends early with
// exactly one message, the conversion error's text, and nothing is downloaded.
TEST(UpdateCheck, ErrorThatEndsTheCheckIsShownAndTheButtonComesBack) {
    Workstation ws;
    ws.addModule("ALFA", "5.x.3.120");
    ws.offer("ALFA", {"5.1", "0", "0", "A.UPD", std::string("A"), ""});
    ws.setModule("ALFA", "outcome", "00");
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());

    EXPECT_EQ(rig.core.checkForUpdates(), OpResult::EndedEarly);
    EXPECT_EQ(rig.view.messages(), (std::vector<std::string>{"'x' is not a valid integer value"}));
    EXPECT_TRUE(rig.view.buttonEnabled(Button::Check));
    EXPECT_FALSE(fs::exists(ws.work() / "A.UPD"));
}

// AggTable is pointed at a folder that does not exist. The first module reaches the table, gets
// its up-to-date row, and then fails. BETA is never searched.
TEST(UpdateCheck, LocalTableThatDidNotOpenEndsTheCheckAtItsFirstUse) {
    Workstation ws;
    ws.addModule("ALFA", "1.0.0.0");
    ws.addModule("BETA", "1.0.0.0");
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());
    // As after a start-up whose table step failed.
    rig.services.aggTable = std::make_shared<AggTable>(ws.program() / "missing");

    EXPECT_EQ(rig.core.checkForUpdates(), OpResult::EndedEarly);

    ASSERT_EQ(rig.view.messages().size(), 1u);
    // Only part of the message is matched: the text naming the table that did not open.
    EXPECT_NE(rig.view.messages()[0].find("non aperta"), std::string::npos);
    // Shown up to date; forgetting its record is what fails.
    EXPECT_EQ(rig.row(1), (Row{"1", "ALFA", "1.0.0.0", "Aggiornato", "1.0.0.0"}));
    EXPECT_EQ(rig.row(2), (Row{"1", "BETA", "1.0.0.0", "Installato", ""}));
    EXPECT_TRUE(rig.view.buttonEnabled(Button::Check));
}

TEST(UpdateCheck, RequestCarriesVersionAndTheCompanyDataLastRead) {
    Workstation ws;
    ws.addModule("ALFA", "5.1.3.120");
    ws.addModule("KORDAX", "2.5.0.17", "IT01234567890", "A-12/3 x");
    ws.addModule("ZETA", "7.0.1.0");
    FixtureServer server;
    // Every request gets the same answer with code 01, which the list shows as Aggiornato.
    server.answer("/AGGIORNAMENTO/ServiceUpdate.exe/soap/IServiceUpdate", 200,
                  soapAnswer("<rispostaserviceupdate><esitorichiesta><codiceesito>01</codiceesito>"
                             "<descrizioneesito/></esitorichiesta></rispostaserviceupdate>"));
    Rig rig(ws, server.url());

    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    struct Expected {
        std::string tipo, partiva, codice, versione, release, build;
    };
    const Expected expected[] = {{"ALFA", "", "", "5.1", "3", "120"},
                                 {"KORDAX", "IT01234567890", "A123x", "2.5", "0", "17"},
                                 {"ZETA", "IT01234567890", "A123x", "7.0", "1", "0"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].tipo);
        const std::string& body = requests[i].body;
        EXPECT_EQ(requestField(body, "TIPOPROG"), expected[i].tipo);
        EXPECT_EQ(requestField(body, "PARTIVA"), expected[i].partiva);
        EXPECT_EQ(requestField(body, "CODICEIMPRESA"), expected[i].codice);
        EXPECT_EQ(requestField(body, "VERSIONE"), expected[i].versione);
        EXPECT_EQ(requestField(body, "RELEASE"), expected[i].release);
        EXPECT_EQ(requestField(body, "BUILD"), expected[i].build);
    }
    EXPECT_EQ(rig.row(2), (Row{"1", "KORDAX", "2.5.0.17", "Aggiornato", "2.5.0.17"}));
}

// 300 modules; module i has version 1.0.0.i. Because row 0 is the header, M256 lands on row 257.
// Only M299 is offered a newer package, so only its row shows an update and only LAST.UPD is
// fetched.
TEST(UpdateCheck, MoreThan256Modules) {
    Workstation ws;
    constexpr int kModules = 300;
    for (int i = 0; i < kModules; ++i) {
        char name[8];
        // Zero-padded names M000 to M299 fit the eight-byte buffer with its terminator.
        std::snprintf(name, sizeof name, "M%03d", i);
        // The store's own file format, written at once: 300 entries by the
        // registry layer's durable writes would take long.
        writeFile(ws.registryRoot() / "Software" / "TIRVA" / name / "values.reg",
                  std::string("\"ModName\"=\"") + name +
                      "\"\n\"ModVer\"=\"1.0\"\n\"ModRelease\"=\"0\"\n\"ModBuild\"=\"" +
                      std::to_string(i) + "\"\n");
    }
    ws.offer("M299", {"1.0", "0", "300", "LAST.UPD", std::string("last"), ""});
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());

    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);

    EXPECT_EQ(rig.ui.snapshot().rowCount(), kModules + 1);
    EXPECT_EQ(rig.row(1), (Row{"1", "M000", "1.0.0.0", "Aggiornato", "1.0.0.0"}));
    EXPECT_EQ(rig.row(257), (Row{"1", "M256", "1.0.0.256", "Aggiornato", "1.0.0.256"}));
    EXPECT_EQ(rig.row(300), (Row{"0", "M299", "1.0.0.299", "Aggiornamento", "1.0.0.300"}));
    EXPECT_EQ(readFile(ws.work() / "LAST.UPD"), "last");
}

TEST(UpdateCheck, AnswerOfMoreThan255Rows) {
    Workstation ws;
    constexpr int kPackages = 300;
    ws.addModule("ALFA", "1.0.0.0");
    for (int i = 0; i < kPackages; ++i)
        ws.offer("ALFA", {"1.0", "0", std::to_string(i + 1), "P" + std::to_string(i) + ".UPD",
                          "content " + std::to_string(i), ""});
    ws.setModule("ALFA", "offer", "all");
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());

    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);

    EXPECT_EQ(rig.row(1), (Row{"0", "ALFA", "1.0.0.0", "Aggiornamento", "1.0.0.300"}));
    for (int i = 0; i < kPackages; ++i)
        ASSERT_EQ(readFile(ws.work() / ("P" + std::to_string(i) + ".UPD")),
                  "content " + std::to_string(i));
    EXPECT_EQ(aggRecords(ws.program()),
              (std::vector<Row>{{"ALFA", "P299.UPD", "1.0.0.0", "1.0.0.300"}}));
}

// Asks for every other operation while the check runs.
class ReenteringView : public RecordingView {
public:
    // Runs on the first "Verifica..." cell, inside the check's own call. The empty results vector
    // limits it to one round, since the nested calls could set cells too.
    void setCell(int row, int col, const std::string& text) override {
        RecordingView::setCell(row, col, text);
        if (core && text == "Verifica..." && results.empty()) {
            results.push_back(core->checkForUpdates());
            results.push_back(core->install("ALFA"));
            results.push_back(core->resetLocalData("ALFA"));
            results.push_back(core->resetLocalData(core->nameAt(1)));
            results.push_back(core->showDescription(core->nameAt(1)));
        }
    }
    // Set by the test once the rig exists; while null, the view only records.
    Core* core = nullptr;
    std::vector<OpResult> results;
};

// Outcome "10" with a record leaves the record in place, so an extra reset would be visible as a
// missing record.
TEST(UpdateCheck, NoOtherOperationStartsWhileItRuns) {
    Workstation ws;
    ws.addModule("ALFA", "1.0.0.0");
    fixture::addAggRecord(ws.program(), "A.UPD", "1.0.0.0", "ALFA", "1.0.0.1");
    ws.setModule("ALFA", "outcome", "10");
    ServerProcess server(ws.catalog());
    CoreRig<ReenteringView> rig(ws, server.url());
    rig.view.core = &rig.core;

    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);

    // All five nested calls are refused as Busy, including a second check and the description.
    EXPECT_EQ(rig.view.results, std::vector<OpResult>(5, OpResult::Busy));
    EXPECT_EQ(aggRecords(ws.program()).size(), 1u); // the reset did not run
    // Once it has ended, the next one runs.
    EXPECT_EQ(rig.core.resetLocalData("ALFA"), OpResult::Completed);
    EXPECT_TRUE(aggRecords(ws.program()).empty());
}

} // namespace
} // namespace pb::test
