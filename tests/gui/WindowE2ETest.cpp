// The window through a whole update: patchbay-server on 127.0.0.1, fake
// modules in a registry folder, the real core behind the window's buttons.

#include "../install/TestZip.h"
#include "FixtureServer.h"
#include "ServerProcess.h"
#include "TestPaths.h"
#include "WindowRig.h"
#include "identity/ModuleRegistry.h"
#include "platform/NamedLock.h"
#include "shell/AlertWindow.h"
#include "shell/FlatButton.h"
#include "shell/GradientLabel.h"
#include "shell/StatusBar.h"
#include "shell/UpdateGrid.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>

namespace pb::test {
namespace {

using shell::TMainForm;

// Every change of a button's enabled state, in order.
class EnabledLog : public QObject {
public:
    // The filter sees each EnabledChange and logs the button's state after it.
    explicit EnabledLog(QWidget* button) : button_(button) { button->installEventFilter(this); }
    std::vector<bool> states;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == button_ && e->type() == QEvent::EnabledChange)
            states.push_back(button_->isEnabled());
        // Returning false lets the event still reach the button.
        return false;
    }

private:
    QWidget* button_;
};

// row is a grid row as cell() counts it (1 is the first module), hence row - 1 for the model. The
// click goes to the viewport at the cell's centre, through the view's own mouse handling.
void clickRow(TMainForm& w, int row) {
    const QRect r = w.LISTAUPDATE2->visualRect(w.LISTAUPDATE2->model()->index(row - 1, 1));
    QTest::mouseClick(w.LISTAUPDATE2->viewport(), Qt::LeftButton, {}, r.center());
}

std::string package(const Workstation& ws, const std::string& dir,
                    const std::vector<ZipEntry>& files) {
    // SFX.INI comes first, then the given files.
    std::vector<ZipEntry> entries{{"SFX.INI", sfxIni("1", dir)}};
    entries.insert(entries.end(), files.begin(), files.end());
    return zipBytes(ws, entries);
}

// Reads the five cells of grid row r as texts.
std::vector<std::string> row(TMainForm& w, int r) {
    std::vector<std::string> out;
    for (int c = 0; c < 5; ++c)
        out.push_back(w.LISTAUPDATE2->cell(r, c).toStdString());
    return out;
}

// After a check that rebuilt the list, "Azzera dati locali" acts on the row the
// window highlights; a click on the header changes nothing.
TEST(WindowEndToEnd, ResetAfterACheckActsOnTheHighlightedRow) {
    Workstation ws;
    // Each module has an AggTable record and a downloaded .UPD in the work folder, so a reset's
    // effect shows in both.
    for (const std::string name : {"ALFA", "BETA", "GAMMA"}) {
        ws.addModule(name, "1.0.0.0");
        ws.setModule(name, "outcome", "10");
        fixture::addAggRecord(ws.program(), name + ".UPD", "1.0.0.0", name, "1.0.0.1");
        writeFile(ws.work() / (name + ".UPD"), "package");
    }
    ServerProcess server(ws.catalog());
    WindowRig rig(ws, server.url());
    rig.openAggTable();
    TMainForm& w = rig.form;
    w.CoolTrayIcon1Click();
    QSignalSpy finished(&w, &TMainForm::operationFinished);

    w.CERCAClick();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    // GAMMA is the third module row and has an update pending.
    ASSERT_EQ(row(w, 3),
              (std::vector<std::string>{"0", "GAMMA", "1.0.0.0", "Aggiornamento", "1.0.0.1"}));
    // Highlights GAMMA, so the next check starts with a highlighted row that will no longer be
    // listed.
    clickRow(w, 3);

    // GAMMA is gone: the next check lists two rows and the window highlights the first.
    fs::remove_all(ws.registryRoot() / "Software" / "TIRVA" / "GAMMA");
    w.CERCAClick();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    // Three rows: ALFA, BETA and the top row.
    ASSERT_EQ(w.LISTAUPDATE2->gridRowCount(), 3);
    ASSERT_EQ(w.LISTAUPDATE2->currentRow(), 0);
    clickRow(w, 2);
    const QHeaderView* header = w.LISTAUPDATE2->horizontalHeader();
    // A click on the column-1 header must not move the highlight from BETA (currentRow 1).
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    EXPECT_EQ(w.LISTAUPDATE2->currentRow(), 1);
    EXPECT_TRUE(w.SCARICA->isEnabled());

    // Only BETA's .UPD and AggTable record go. GAMMA keeps both, although it is no longer listed.
    w.Azzeradatilocali1->trigger();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 3; }));
    EXPECT_TRUE(rig.messages.empty());
    EXPECT_TRUE(fs::exists(ws.work() / "ALFA.UPD"));
    EXPECT_FALSE(fs::exists(ws.work() / "BETA.UPD"));
    EXPECT_TRUE(fs::exists(ws.work() / "GAMMA.UPD"));
    EXPECT_EQ(aggRecords(ws.program()), (std::vector<std::vector<std::string>>{
                                            {"ALFA", "ALFA.UPD", "1.0.0.0", "1.0.0.1"},
                                            {"GAMMA", "GAMMA.UPD", "1.0.0.0", "1.0.0.1"}}));
}

TEST(WindowEndToEnd, CheckThenInstallDriveTheButtons) {
    Workstation ws;
    ws.addModule("KORDAX", "5.1.3.120");
    writeFile(ws.modPath("KORDAX") / "BIN" / "kordax.exe", "old program");
    ws.offer("KORDAX",
             {"5.1", "3", "121", "KX_PROG.UPD",
              package(ws, "\\BIN", {{"kordax.exe", "new program"}}), "Aggiornamento KORDAX"});
    ServerProcess server(ws.catalog());
    WindowRig rig(ws, server.url());
    rig.openAggTable();
    fs::create_directories(ws.work());
    TMainForm& w = rig.form;
    w.CoolTrayIcon1Click();
    QSignalSpy finished(&w, &TMainForm::operationFinished);
    // From here on, every enabled-state change of CERCA is recorded.
    EnabledLog cerca(w.CERCA);

    // The check: "Verifica aggiornamenti" is off while it runs.
    ASSERT_TRUE(w.CERCA->isEnabled());
    ASSERT_FALSE(w.SCARICA->isEnabled());
    QTest::mouseClick(w.CERCA, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    // CERCA is turned off once when the check starts and on once when it ends, with no change in
    // between.
    EXPECT_EQ(cerca.states, (std::vector<bool>{false, true}));
    EXPECT_FALSE(w.SCARICA->isEnabled());
    EXPECT_EQ(row(w, 1),
              (std::vector<std::string>{"0", "KORDAX", "5.1.3.120", "Aggiornamento", "5.1.3.121"}));
    EXPECT_EQ(w.LISTAUPDATE2->progress(1, 3), -1);
    EXPECT_EQ(w.Memo1->toPlainText().split('\n').last(),
              "Download Aggiornamento KORDAX in corso....100%");
    EXPECT_TRUE(w.CoolTrayIcon1->toolTip().startsWith("Download Aggiornamento KORDAX in corso"))
        << w.CoolTrayIcon1->toolTip().toStdString();
    EXPECT_GE(w.AdvAlertWindow1->messageCount(), 1);
    EXPECT_TRUE(rig.messages.empty());

    // The row with the update enables "Installa"; the installation puts it in place.
    clickRow(w, 1);
    // Waited for, since SCARICA is enabled only after the click's events have run.
    ASSERT_TRUE(waitFor([&] { return w.SCARICA->isEnabled(); }));
    QTest::mouseClick(w.SCARICA, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    EXPECT_TRUE(rig.messages.empty());
    EXPECT_EQ(row(w, 1),
              (std::vector<std::string>{"1", "KORDAX", "5.1.3.120", "Aggiornato", "5.1.3.121"}));
    EXPECT_EQ(readFile(ws.modPath("KORDAX") / "BIN" / "kordax.exe"), "new program");
    EXPECT_TRUE(w.CERCA->isEnabled());
    EXPECT_TRUE(w.Memo1->toPlainText().contains("Installazione pacchetto eseguito"));

    // The row now reads "Aggiornato": a click on it turns "Installa" off.
    clickRow(w, 1);
    // The same click now turns SCARICA off, because the row's state changed to "Aggiornato".
    EXPECT_TRUE(waitFor([&] { return !w.SCARICA->isEnabled(); }));
}

TEST(WindowEndToEnd, TimerTicksDuringAStalledCheckAreSkippedAndTheWindowAnswers) {
    Workstation ws;
    ws.addModule("ALFA", "1.0.0.0");
    FixtureServer service;
    // The service holds back its answer on this path. The 1500 ms receive timeout ends the stalled
    // call, so the test finishes.
    service.stallBeforeAnswer("/AGGIORNAMENTO/ServiceUpdate.exe/soap/IServiceUpdate");
    Settings settings = ws.settings(service.url());
    settings.receiveTimeoutMs = 1500;
    WindowRig rig(ws, settings);
    rig.openAggTable();
    TMainForm& w = rig.form;
    w.CoolTrayIcon1Click();
    QSignalSpy finished(&w, &TMainForm::operationFinished);
    QSignalSpy skipped(&w, &TMainForm::timerTickSkipped);

    QTest::mouseClick(w.CERCA, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w.LISTAUPDATE2->cell(1, 3) == "Verifica..."; }));
    // A 20 ms interval puts several ticks inside the stalled check; each skipped tick emits
    // timerTickSkipped.
    w.TimerUpdate->setInterval(20);
    w.TimerUpdate->start();
    // A finished check also ends the wait, so a check that does not stall fails at once, with the
    // message below, instead of after the full timeout.
    ASSERT_TRUE(waitFor([&] { return skipped.count() >= 3 || finished.count() > 0; }));
    EXPECT_EQ(finished.count(), 0) << "the check ended before the ticks came";
    EXPECT_GE(skipped.count(), 3);

    // The window works meanwhile.
    QTest::mouseClick(w.GradientLabel2, Qt::LeftButton, {}, w.GradientLabel2->rect().center());
    EXPECT_EQ(w.height(), 508);

    // The stalled call runs out of time; the module counts as up to date.
    ASSERT_TRUE(waitFor([&] { return finished.count() >= 1; }));
    w.TimerUpdate->stop();
    EXPECT_EQ(w.LISTAUPDATE2->cell(1, 3), "Aggiornato");
    EXPECT_TRUE(w.CERCA->isEnabled());
}

// The start-up through the window, for the patchbay program in the program folder.
class WindowStartUp : public ::testing::Test {
protected:
    WindowStartUp() {
        // The core's program file in the program folder then resolves to the built program, so
        // readFileVersion(kPatchbay) gives the version the status bar should show.
        fs::create_symlink(kPatchbay, ws.program() / "patchbay"); // the rig's program file
    }
    Workstation ws;
    FixtureServer server; // knows no path: no update of the program
    // Declared after ws and server, which it uses while being built; w refers into rig.
    WindowRig rig{ws, server.url()};
    TMainForm& w = rig.form;
};

TEST_F(WindowStartUp, ShowsTheVersionArmsTheTimerAndStaysHidden) {
    QSignalSpy finished(&w, &TMainForm::operationFinished);
    QSignalSpy quit(&w, &TMainForm::quitRequested);
    // Runs the whole start-up; finished is emitted once at its end.
    w.FormCreate({});
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    const ModuleVersion v = readFileVersion(kPatchbay);
    EXPECT_EQ(w.statusbar->panelText(0).toStdString(),
              "Versione: " + v.Versione + "." + v.Release + "." + v.Build);
    EXPECT_TRUE(w.TimerUpdate->isActive());
    EXPECT_EQ(w.TimerUpdate->interval(), 300000);
    // More than 290000 of the 300000 ms remain, so the timer was started at the end of the
    // start-up, not earlier.
    EXPECT_GT(w.TimerUpdate->remainingTime(), 290000); // a full interval from now
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(fs::is_directory(ws.work()));
    EXPECT_TRUE(rig.messages.empty()) << rig.messages.front().toStdString();
    EXPECT_EQ(quit.count(), 0);
}

TEST_F(WindowStartUp, AnotherCopyRunningEndsTheProgramAfterTheMessage) {
    // Holding the lock named "MUTEXPATCHBAY" for the whole test stands for another running copy.
    auto held = platform::NamedLock::tryAcquire(ws.lockDir(), "MUTEXPATCHBAY");
    ASSERT_EQ(held.status, platform::LockStatus::Acquired) << held.reason;
    QSignalSpy quit(&w, &TMainForm::quitRequested);
    w.FormCreate({});
    ASSERT_TRUE(waitFor([&] { return quit.count() == 1; }));
    EXPECT_EQ(rig.messages, std::vector<QString>{"Programma già in esecuzione."});
    // The box is shown without the error icon.
    EXPECT_EQ(rig.errorIcons, std::vector<bool>{false}); // a plain box
    EXPECT_FALSE(w.TimerUpdate->isActive());
    EXPECT_FALSE(w.isVisible());
}

TEST_F(WindowStartUp, AWorkFolderThatCannotBeMadeStopsTheStartUpBeforeTheTimer) {
    // A file at the work path makes creating the work folder fail. The start-up then shows one
    // message and ends without arming the timer or asking to quit.
    writeFile(ws.work(), "a file where the folder should be");
    QSignalSpy finished(&w, &TMainForm::operationFinished);
    QSignalSpy quit(&w, &TMainForm::quitRequested);
    w.FormCreate({});
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(rig.messages.size(), 1u);
    EXPECT_FALSE(w.TimerUpdate->isActive());
    EXPECT_EQ(quit.count(), 0);
}

} // namespace
} // namespace pb::test
