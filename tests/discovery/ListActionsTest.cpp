// The list's own actions: selecting a row, the description page, the reset.

#include "discovery/ListActions.h"
#include "FixtureServer.h"
#include "RecordingView.h"
#include "ServerProcess.h"
#include "Workstation.h"

#include <gtest/gtest.h>

namespace pb::test {
namespace {

using Row = std::vector<std::string>;
using Rig = CoreRig<RecordingView>;

// ALFA has an update waiting, BETA is up to date.
struct ListWorld {
    ListWorld() {
        ws.addModule("ALFA", "1.0.0.0");
        ws.addModule("BETA", "2.0.0.0");
        fixture::addAggRecord(ws.program(), "A.UPD", "1.0.0.0", "ALFA", "1.0.0.1");
        ws.setModule("ALFA", "outcome", "10");
    }
    Workstation ws;
};

// List rows are numbered from 1. Row 0, and row 3 (one past the two modules), are out of range:
// updateWaits gives false and nameAt gives an empty name rather than failing.
TEST(ListActions, InstallAppliesOnlyToAnUpdateWaiting) {
    ListWorld w;
    ServerProcess server(w.ws.catalog());
    Rig rig(w.ws, server.url());
    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    ASSERT_EQ(rig.row(1)[3], "Aggiornamento");
    ASSERT_EQ(rig.row(2)[3], "Aggiornato");

    // This local Row hides the file's Row alias inside this test body only.
    struct Row {
        int row;
        bool waits;
        std::string name;
    };
    for (const Row& r :
         {Row{1, true, "ALFA"}, Row{2, false, "BETA"}, Row{0, false, ""}, Row{3, false, ""}}) {
        EXPECT_EQ(rig.core.updateWaits(r.row), r.waits) << "row " << r.row;
        EXPECT_EQ(rig.core.nameAt(r.row), r.name) << "row " << r.row;
    }
}

// The page is served from DOWNLOAD/AGGIORNAMENTO/<module>/DESCRIZIONEMODULO.HTM in the catalogue.
// A successful fetch does three things: it leaves a copy of the same name in the work folder,
// passes the text to the view, and switches the view to page 1.
TEST(ListActions, DescriptionPageIsFetchedOrNotFound) {
    ListWorld w;
    writeFile(w.ws.catalog() / "DOWNLOAD/AGGIORNAMENTO/ALFA/DESCRIZIONEMODULO.HTM",
              "<P>Modulo <B>ALFA</B></P>");
    ServerProcess server(w.ws.catalog());
    Rig rig(w.ws, server.url());
    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    const fs::path local = w.ws.work() / "DESCRIZIONEMODULO.HTM";

    EXPECT_EQ(rig.core.showDescription(rig.core.nameAt(1)), OpResult::Completed);
    EXPECT_EQ(rig.view.description(), "<P>Modulo <B>ALFA</B></P>");
    EXPECT_EQ(rig.view.page(), 1);
    EXPECT_EQ(readFile(local), "<P>Modulo <B>ALFA</B></P>");

    // BETA has no page: no stale copy of ALFA's is left behind.
    EXPECT_EQ(rig.core.showDescription(rig.core.nameAt(2)), OpResult::Completed);
    // A missing page still returns Completed. The view shows the fixed text "Descrizione non
    // trovata." and the local copy from the previous fetch is removed.
    EXPECT_EQ(rig.view.description(), "Descrizione non trovata.");
    EXPECT_FALSE(fs::exists(local));
}

// The description folder is named after modName ("NUOVO MODULO à"), not after name, and row(1)[1]
// shows that same text. The page is only found if the space and the non-ASCII letter survive the
// trip to the server.
TEST(ListActions, DescriptionOfANameThatNeedsEncoding) {
    Workstation ws;
    fixture::Module m;
    m.name = "NUOVO";
    m.modName = "NUOVO MODULO à";
    ws.addModule(m);
    writeFile(ws.catalog() / "DOWNLOAD/AGGIORNAMENTO/NUOVO MODULO à/DESCRIZIONEMODULO.HTM",
              "pagina");
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());
    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    ASSERT_EQ(rig.row(1)[1], "NUOVO MODULO à");

    EXPECT_EQ(rig.core.showDescription(rig.core.nameAt(1)), OpResult::Completed);
    EXPECT_EQ(rig.view.description(), "pagina");

    // descriptionUrl percent-encodes every reserved character of the name, including '/', '?', '#'
    // and '%'. It writes à as its two UTF-8 bytes, %C3%A0, and appends the path to the base URL
    // without doubling its trailing slash.
    EXPECT_EQ(descriptionUrl("http://h:8080/", "A B/?#%à"),
              "http://h:8080/DOWNLOAD/AGGIORNAMENTO/A%20B%2F%3F%23%25%C3%A0/DESCRIZIONEMODULO.HTM");
}

// With no modules, the check sends no request: the single recorded request is the description
// fetch. The placeholder row's name "Nessuna applicazione installata" is used as a module name in
// that path.
TEST(ListActions, DescriptionOfTheNoModuleRowIsNotFound) {
    Workstation ws;
    FixtureServer server;
    Rig rig(ws, server.url());
    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    EXPECT_EQ(rig.core.showDescription(rig.core.nameAt(1)), OpResult::Completed);
    EXPECT_EQ(rig.view.description(), "Descrizione non trovata.");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path,
              "/DOWNLOAD/AGGIORNAMENTO/Nessuna applicazione installata/DESCRIZIONEMODULO.HTM");
}

// Both modules now have a package in the work folder and an AggTable record. BETA's outcome is
// changed after the server starts; that works because catalog.ini is rewritten on every setModule.
TEST(ListActions, ResetDropsThePackageAndTheRecordOfTheSelectedRow) {
    ListWorld w;
    fixture::addAggRecord(w.ws.program(), "B.UPD", "2.0.0.0", "BETA", "2.0.0.1");
    ServerProcess server(w.ws.catalog());
    Rig rig(w.ws, server.url());
    writeFile(w.ws.work() / "A.UPD", "package");
    writeFile(w.ws.work() / "B.UPD", "package");
    w.ws.setModule("BETA", "outcome", "10");
    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    // The list is captured before the reset so the row can be compared after it.
    const ListModel before = rig.ui.snapshot();

    // Resetting row 1 targets ALFA only. Its package and its record go, while BETA's file and
    // record stay.
    EXPECT_EQ(rig.core.resetLocalData(rig.core.nameAt(1)), OpResult::Completed);

    EXPECT_FALSE(fs::exists(w.ws.work() / "A.UPD"));
    EXPECT_TRUE(fs::exists(w.ws.work() / "B.UPD"));
    EXPECT_EQ(aggRecords(w.ws.program()),
              (std::vector<Row>{{"BETA", "B.UPD", "2.0.0.0", "2.0.0.1"}}));
    // The list keeps its state until the next check.
    EXPECT_EQ(rig.row(1), (Row{before.row(1).begin(), before.row(1).end()}));
}

// The URL points at port 1, where nothing listens: a reset needs no network. Names must match
// exactly, so a wrong case ("alfa"), a prefix ("ALF"), an unknown name or an empty one each leave
// ALFA's file and record alone. None of them produces a message or a log line.
TEST(ListActions, ResetOfANameWithoutRecordDoesNothing) {
    ListWorld w;
    Rig rig(w.ws, "http://127.0.0.1:1");
    writeFile(w.ws.work() / "A.UPD", "package");

    // Each literal is copied into a std::string, so name is a string for the stream output.
    for (const std::string name : {"NONE", "alfa", "ALF", ""})
        EXPECT_EQ(rig.core.resetLocalData(name), OpResult::Completed) << name;

    EXPECT_TRUE(fs::exists(w.ws.work() / "A.UPD"));
    EXPECT_EQ(aggRecords(w.ws.program()).size(), 1u);
    EXPECT_TRUE(rig.view.messages().empty());
    EXPECT_TRUE(rig.ui.logLines().empty());
}

} // namespace
} // namespace pb::test
