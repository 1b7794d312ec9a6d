// The real window over the real core, on the offscreen platform.

#include "FixtureServer.h"
#include "WindowRig.h"
#include "shell/AlertWindow.h"
#include "shell/FlatButton.h"
#include "shell/GradientLabel.h"
#include "shell/HtmlLabel.h"
#include "shell/PageControl.h"
#include "shell/Pictures.h"
#include "shell/StatusBar.h"
#include "shell/UpdateGrid.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTimer>

namespace pb::test {
namespace {

using shell::TMainForm;

// Thresholds rather than exact colours, so a pixel from a grabbed, possibly blended image still
// counts; no colour passes both this and greenish, since one needs red above 150 and the other red
// below 100.
bool reddish(QColor c) {
    return c.red() > 150 && c.green() < 90 && c.blue() < 90;
}
bool greenish(QColor c) {
    return c.green() > 120 && c.red() < 100 && c.blue() < 100;
}

// Row 0 is the grid's header row, as cell(0, c) returns the headers, so it is clicked on the
// header view at the middle of section col; grid row n is model row n - 1.
void clickCell(TMainForm& w, int row, int col) {
    if (row == 0) {
        QHeaderView* h = w.LISTAUPDATE2->horizontalHeader();
        const QPoint at(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
        return;
    }
    // For example, grid row 2 is model row 1, and the click lands at the centre of that cell in
    // the viewport.
    const QRect r = w.LISTAUPDATE2->visualRect(w.LISTAUPDATE2->model()->index(row - 1, col));
    QTest::mouseClick(w.LISTAUPDATE2->viewport(), Qt::LeftButton, {}, r.center());
}

// Member order matters: ws is built before the rig that takes it, and w refers into rig, so rig
// must come first.
class Window : public ::testing::Test {
protected:
    Workstation ws;
    WindowRig rig{ws};
    TMainForm& w = rig.form;
};

TEST_F(Window, StartsHiddenWithItsControlsAsDesigned) {
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.size(), QSize(668, 423));
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0, 103, 206));
    EXPECT_EQ(w.GradientLabel1->text(), " Patch Bay");
    EXPECT_EQ(w.CERCA->text(), "Verifica aggiornamenti");
    EXPECT_EQ(w.SCARICA->text(), "Installa");
    EXPECT_EQ(w.CHIUDI->text(), "Chiudi");
    EXPECT_TRUE(w.CERCA->isEnabled());
    EXPECT_FALSE(w.SCARICA->isEnabled());
    EXPECT_EQ(w.CERCA->geometry(), QRect(9, 6, 161, 43));
    EXPECT_EQ(w.AdvPageControl1->tabBar()->count(), 1);
    EXPECT_EQ(w.AdvPageControl1->tabBar()->tabText(0), "Applicazioni");
    EXPECT_EQ(w.AdvPageControl1->activePage(), 0);
    EXPECT_EQ(w.Azzeradatilocali1->text(), "Azzera dati locali");
    EXPECT_EQ(w.GradientLabel2->text(), "Visualizza dettagli");
    EXPECT_FALSE(w.TimerUpdate->isActive());
    EXPECT_EQ(w.TimerUpdate->interval(), 300000);

    // The grid: headers, widths stretched to the page, two rows (one empty).
    {
        auto* g = w.LISTAUPDATE2;
        const QStringList headers{"", "Applicazione", "Versione Installata", "Stato",
                                  "Versione Remota"};
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(g->cell(0, c), headers[c]);
        // The header row plus one empty data row.
        EXPECT_EQ(g->gridRowCount(), 2);
        // The window starts hidden, and the widths are only checked once it is shown and laid out.
        // The last column stretches to fill the viewport, so only a minimum is asked of it, and
        // the sections together must span the viewport exactly.
        w.CoolTrayIcon1Click();
        ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
        const int widths[] = {22, 137, 118, 94};
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(g->horizontalHeader()->sectionSize(c), widths[c]);
        EXPECT_GE(g->horizontalHeader()->sectionSize(4), 107);
        EXPECT_EQ(g->horizontalHeader()->length(), g->viewport()->width());
        EXPECT_EQ(g->rowHeight(0), 19);
        EXPECT_EQ(g->selectionBehavior(), QAbstractItemView::SelectRows);
    }
}

TEST_F(Window, DetailsLinkTogglesTheLogAndTheHeight) {
    w.CoolTrayIcon1Click();
    ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
    // The point is taken once and reused for both clicks; the label's text stays the same, so its
    // centre does not move.
    const QPoint link = w.GradientLabel2->rect().center();
    EXPECT_EQ(w.height(), 423);
    EXPECT_FALSE(w.Memo1->isVisibleTo(&w));

    QTest::mouseClick(w.GradientLabel2, Qt::LeftButton, {}, link);
    // 508 is 423 plus 85, the height of Panel3, and the width does not change. The status bar's
    // bottom edge is the last pixel row, 507, one less than the height.
    EXPECT_EQ(w.height(), 508);
    EXPECT_EQ(w.width(), 668);
    EXPECT_TRUE(w.Memo1->isVisible());
    EXPECT_EQ(w.Panel3->height(), 85);
    EXPECT_EQ(w.statusbar->geometry().bottom(), 507);
    EXPECT_EQ(w.GradientLabel2->text(), "Visualizza dettagli");

    // A second click undoes the first: the height and the status bar's edge go back to their first
    // values.
    QTest::mouseClick(w.GradientLabel2, Qt::LeftButton, {}, link);
    EXPECT_EQ(w.height(), 423);
    EXPECT_FALSE(w.Memo1->isVisible());
    EXPECT_EQ(w.statusbar->geometry().bottom(), 422);
}

TEST_F(Window, ChiudiHidesAndTheTrayIconBringsItBackUnchanged) {
    QSignalSpy quit(&w, &TMainForm::quitRequested);
    rig.setRows({{"1", "KORDAX", "5.1.3.120", "Aggiornato", "5.1.3.120"}});
    w.CoolTrayIcon1Click();
    ASSERT_TRUE(waitFor([&] { return w.isVisible() && w.LISTAUPDATE2->cell(1, 1) == "KORDAX"; }));
    // Switching to page 1 gives the window some state, so the test can show that hiding it and
    // bringing it back keeps it.
    rig.ui.showDescription("<p>Pagina</p>");
    ASSERT_TRUE(waitFor([&] { return w.AdvPageControl1->activePage() == 1; }));

    // Chiudi only hides the window: no quitRequested is emitted, unlike close() in
    // ClosingRunsTheCleanUpAndEndsTheProgram.
    QTest::mouseClick(w.CHIUDI, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    QTest::qWait(50); // let a quit request, if any, arrive
    EXPECT_EQ(quit.count(), 0);

    w.CoolTrayIcon1Click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
    // The page and the grid contents are exactly as they were before the window was hidden.
    EXPECT_EQ(w.AdvPageControl1->activePage(), 1);
    EXPECT_EQ(w.LISTAUPDATE2->cell(1, 1), "KORDAX");
}

TEST_F(Window, MinimisingHidesTheWindowUntilTheTrayIconIsClicked) {
    w.CoolTrayIcon1Click();
    ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
    // The window hides itself only after the state change is handled, so the test waits for it
    // rather than checking at once.
    w.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(waitFor([&] { return !w.isVisible(); }));
    w.CoolTrayIcon1Click();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isMinimized());
}

TEST_F(Window, ClosingRunsTheCleanUpAndEndsTheProgram) {
    QSignalSpy quit(&w, &TMainForm::quitRequested);
    // The work folder is created empty so that its removal on close can be seen.
    fs::create_directories(ws.work());
    w.CoolTrayIcon1Click();
    // A single close emits quitRequested exactly once and stops the update timer.
    w.close();
    EXPECT_EQ(quit.count(), 1);
    EXPECT_FALSE(fs::exists(ws.work())); // empty work folder removed
    EXPECT_FALSE(w.TimerUpdate->isActive());
}

TEST_F(Window, ClosingKeepsAWorkFolderThatIsNotEmpty) {
    // The window is never shown here: close() still runs its clean-up, which removes the work
    // folder only when it is empty.
    writeFile(ws.work() / "KORDAX.UPD", "package");
    w.close();
    EXPECT_TRUE(fs::exists(ws.work() / "KORDAX.UPD"));
}

// The status light per flag: the green ball for "1" only, nothing in the header.
TEST_F(Window, StatusLightPerFlag) {
    // The three flags appear twice, so a light that depends on the row's position rather than its
    // flag would fail.
    const std::vector<std::pair<std::string, bool>> flags{{"1", true}, {"0", false}, {"", false},
                                                          {"1", true}, {"0", false}, {"", false}};
    std::vector<std::vector<std::string>> rows;
    for (const auto& [flag, green] : flags)
        rows.push_back({flag, "MOD", "1.0.0.0", "Installato", ""});
    rig.setRows(rows);
    w.CoolTrayIcon1Click();
    // Seven rows: the header plus the six data rows.
    ASSERT_TRUE(waitFor([&] { return w.LISTAUPDATE2->gridRowCount() == 7; }));

    // The grid is grabbed once and every light is sampled from that single image.
    const QImage image = w.LISTAUPDATE2->grab().toImage();
    auto lightAt = [&](int row) {
        const QRect cell = w.LISTAUPDATE2->cellRect(row, 0);
        // One pixel in from the cell's left edge plus half the icon size reaches the middle of the
        // icon, where the ball is drawn.
        const int x = cell.left() + 1 + shell::kImageList1Size / 2;
        const int y = cell.top() + cell.height() / 2;
        return image.pixelColor(x, y);
    };
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const QColor c = lightAt(static_cast<int>(i) + 1);
        if (flags[i].second)
            EXPECT_TRUE(greenish(c))
                << "flag '" << flags[i].first << "' " << c.name().toStdString();
        else
            EXPECT_TRUE(reddish(c)) << "flag '" << flags[i].first << "' " << c.name().toStdString();
    }
    // The header row holds column titles, so its first cell shows neither light.
    const QColor header = lightAt(0);
    EXPECT_FALSE(reddish(header) || greenish(header)) << header.name().toStdString();
}

TEST_F(Window, ProgressCellShowsAGreenBarOnWhiteWithThePercentage) {
    rig.setRows({{"1", "KORDAX", "5.1.3.120", "Download...", ""}});
    // A bar of 40 fills 40% of the cell; progress() reads -1 when a row has no bar.
    rig.ui.updateModule(0, [](Module& m) { m.bar = m.percent = 40; });
    w.CoolTrayIcon1Click();
    ASSERT_TRUE(waitFor([&] { return w.LISTAUPDATE2->progress(1, 3) == 40; }));
    EXPECT_EQ(w.LISTAUPDATE2->cell(1, 3), "40");

    const QImage image = w.LISTAUPDATE2->grab().toImage();
    const QRect cell = w.LISTAUPDATE2->cellRect(1, 3);
    // A few pixels below the cell's top, inside the bar. At one tenth of the width the pixel lies
    // in the 40% that is filled, and at nine tenths it lies in the white remainder.
    const int y = cell.top() + 4;
    EXPECT_TRUE(greenish(image.pixelColor(cell.left() + cell.width() / 10, y)));
    EXPECT_EQ(image.pixelColor(cell.left() + cell.width() * 9 / 10, y), QColor(Qt::white));

    // Removing the bar gives back a plain cell, so progress reads -1 again.
    rig.ui.updateModule(0, [](Module& m) { m.bar.reset(); });
    EXPECT_TRUE(waitFor([&] { return w.LISTAUPDATE2->progress(1, 3) == -1; }));
}

TEST_F(Window, InstallaFollowsTheClickedRow) {
    // Only the first row, flagged "0" and waiting for an update, enables Installa; the up-to-date
    // row and the row in error do not.
    rig.setRows({{"0", "KORDAX", "5.1.3.120", "Aggiornamento", "5.1.3.121"},
                 {"1", "KORDUV", "2.0.0.1", "Aggiornato", "2.0.0.1"},
                 {"1", "ALFA", "1.0.0.0", "Errore", ""}});
    w.CoolTrayIcon1Click();
    ASSERT_TRUE(waitFor([&] { return w.LISTAUPDATE2->gridRowCount() == 4; }));

    // row, expected state of "Installa" after a click on it; the header is no
    // row: a click on it changes nothing.
    const std::vector<std::pair<int, bool>> clicks{{1, true},  {2, false}, {1, true}, {3, false},
                                                   {0, false}, {1, true},  {0, true}};
    for (const auto& [row, enabled] : clicks) {
        // Column 2 is clicked in every case; with rows selected whole, the column does not matter.
        clickCell(w, row, 2);
        EXPECT_TRUE(waitFor([&] { return w.SCARICA->isEnabled() == enabled; })) << "row " << row;
        EXPECT_EQ(w.LISTAUPDATE2->currentRow() + 1, row == 0 ? (enabled ? 1 : 3) : row);
    }
}

TEST_F(Window, ViewChangesFromAWorkerReachTheWidgets) {
    // View calls made from a thread other than the UI thread must still reach the widgets; join
    // makes sure all of them have been issued before the checks.
    std::thread worker([&] {
        rig.ui.log("Ricerca aggiornamenti KORDAX in corso...");
        rig.ui.log("Download aggiornamento in corso...");
        // The replacement takes the place of the second line, so two lines remain and not three.
        rig.ui.replaceLastLog("Download Pacchetto in corso....50%");
        rig.ui.setStatusPanel(0, "Versione: 1.0.2.15");
        rig.ui.setTrayHint("Download Pacchetto in corso....50%");
        rig.ui.setButtonEnabled(Button::Check, false);
    });
    worker.join();
    // The wait is for the last call only; the checks after it rely on the calls reaching the
    // widgets in the order they were made.
    EXPECT_TRUE(waitFor([&] { return !w.CERCA->isEnabled(); }));
    EXPECT_EQ(w.Memo1->toPlainText(),
              "Ricerca aggiornamenti KORDAX in corso...\nDownload Pacchetto in corso....50%");
    EXPECT_EQ(w.statusbar->panelText(0), "Versione: 1.0.2.15");
    EXPECT_EQ(w.CoolTrayIcon1->toolTip(), "Download Pacchetto in corso....50%");

    // With the log cleared, replacing the last line of an empty log leaves that one line as the
    // whole text.
    rig.ui.clearLog();
    rig.ui.replaceLastLog("prima riga");
    EXPECT_TRUE(waitFor([&] { return w.Memo1->toPlainText() == "prima riga"; }));
}

TEST_F(Window, TrayIconIsTheDrawnPictureWithTheProgramName) {
    EXPECT_EQ(w.CoolTrayIcon1->toolTip(), "Patch Bay");
    EXPECT_TRUE(w.CoolTrayIcon1->isVisible());
    // ImageList2 holds the single picture drawn for the tray; the pixels below test its shape and
    // colours, not an exact image.
    ASSERT_EQ(w.ImageList2.size(), 1);
    const QImage& tray = w.ImageList2[0];
    EXPECT_EQ(tray.size(), QSize(48, 48));
    EXPECT_TRUE(tray.hasAlphaChannel());
    EXPECT_EQ(tray.pixelColor(0, 47).alpha(), 0);    // transparent corner
    EXPECT_TRUE(greenish(tray.pixelColor(42, 30)));  // the badge
    const QColor cylinder = tray.pixelColor(15, 25); // grey body
    // Red and blue within 30 of each other mark a grey rather than a coloured pixel.
    EXPECT_LT(std::abs(cylinder.red() - cylinder.blue()), 30);
    EXPECT_EQ(cylinder.alpha(), 255);

    // Five icons of 14 by 14 pixels for the grid's lights.
    ASSERT_EQ(w.ImageList1.size(), 5);
    for (const QImage& i : w.ImageList1)
        EXPECT_EQ(i.size(), QSize(14, 14));
}

TEST_F(Window, TimerSkipsATickWhileAnOperationRuns) {
    QSignalSpy skipped(&w, &TMainForm::timerTickSkipped);
    QSignalSpy finished(&w, &TMainForm::operationFinished);
    // A short interval, so several ticks fall within the test.
    w.TimerUpdate->setInterval(20);
    // The optional lets the test hold the core's exclusive access and then release it in the
    // middle of the test with reset().
    auto held = std::make_optional<Core::Exclusive>(rig.core); // an operation holds the core
    rig.ui.setTimerEnabled(true);
    ASSERT_TRUE(waitFor([&] { return skipped.count() >= 3; }));
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(w.TimerUpdate->isActive());
    // While the core is held elsewhere a tick is only skipped: no operation of the window's own
    // starts, and the timer keeps running.
    EXPECT_FALSE(w.operationRunning());

    // Free again: the next tick runs a check, and the timer is armed after it.
    held.reset();
    ASSERT_TRUE(waitFor([&] { return finished.count() >= 1; }));
    EXPECT_TRUE(w.TimerUpdate->isActive());
    // Stopped so that no tick fires after the test ends.
    w.TimerUpdate->stop();
}

// The next timed check comes one interval after an error, not one interval
// after its box is closed.
TEST_F(Window, ATimedCheckThatEndsWithAnErrorBoxArmsTheTimerAtOnce) {
    // Interval 60000 at 286 keeps a real tick out of the test, and TimerUpdateTimer at 289 runs
    // one tick by hand.
    ws.addModule("ALFA", "5.x.3.120"); // a version that ends the check with an error
    QSignalSpy finished(&w, &TMainForm::operationFinished);
    w.TimerUpdate->setInterval(60000);
    bool armedWhileShown = false;
    // onMessage runs while the box is shown, so this records whether the timer was already armed
    // before the box was closed.
    rig.onMessage = [&](const QString&) { armedWhileShown = w.TimerUpdate->isActive(); };
    w.TimerUpdateTimer();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    ASSERT_EQ(rig.messages.size(), 1u);
    // One message box, shown with the error icon.
    EXPECT_EQ(rig.errorIcons, std::vector<bool>{true});
    EXPECT_TRUE(armedWhileShown);
    EXPECT_TRUE(w.TimerUpdate->isActive());
    w.TimerUpdate->stop();
}

TEST_F(Window, AMessageBoxHoldsTheOperationUntilItIsClosed) {
    // No local table is open: the reset fails and says so in a message box.
    QSignalSpy finished(&w, &TMainForm::operationFinished);
    bool runningWhileShown = false;
    // Recorded while the box is shown: the operation still counts as running until the box is
    // closed.
    rig.onMessage = [&](const QString&) { runningWhileShown = w.operationRunning(); };
    rig.setRows({{"0", "KORDAX", "5.1.3.120", "Aggiornamento", "5.1.3.121"}});
    w.Azzeradatilocali1->trigger();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    ASSERT_EQ(rig.messages.size(), 1u);
    EXPECT_FALSE(rig.messages[0].isEmpty());
    EXPECT_EQ(rig.errorIcons, std::vector<bool>{true}); // an error: the error icon
    // The box is shown on the UI thread even though the reset runs as an operation.
    EXPECT_TRUE(rig.messagesOnUiThread);
    EXPECT_TRUE(runningWhileShown);
}

TEST_F(Window, ResetFromTheContextMenuDropsTheSelectedRowsPackage) {
    // With the table open and one record for the package, the reset succeeds and shows no message,
    // unlike AMessageBoxHoldsTheOperationUntilItIsClosed.
    rig.openAggTable();
    fixture::addAggRecord(ws.program(), "KORDAX.UPD", "5.1.3.120", "KORDAX", "5.1.3.121");
    writeFile(ws.work() / "KORDAX.UPD", "package");
    rig.setRows({{"1", "ALFA", "1.0.0.0", "Aggiornato", "1.0.0.0"},
                 {"0", "KORDAX", "5.1.3.120", "Aggiornamento", "5.1.3.121"}});
    w.CoolTrayIcon1Click();
    ASSERT_TRUE(waitFor([&] { return w.LISTAUPDATE2->gridRowCount() == 3; }));
    // Grid row 2 is the second data row, the module with the package; selecting it decides which
    // package the reset drops.
    clickCell(w, 2, 1);
    QSignalSpy finished(&w, &TMainForm::operationFinished);
    w.Azzeradatilocali1->trigger();
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_TRUE(rig.messages.empty());
    // The selected row's package file is deleted from the work folder and its record from the
    // table.
    EXPECT_FALSE(fs::exists(ws.work() / "KORDAX.UPD"));
    EXPECT_TRUE(aggRecords(ws.program()).empty());
}

// The five HTML lines of one alert; only the module line differs between two alerts.
std::vector<std::string> alertLines(const std::string& module) {
    return {"<IMG src=\"0\"><B><A href=\"https://vendor.example/\">Quendo S.r.l.</A></B><BR>",
            "<BR>E' disponibile una nuova versione.", "<BR>", "<BR>Applicazione: " + module,
            "<BR>Versione disponibile: 5.1.3.121"};
}

TEST_F(Window, AlertShowsAtTheBottomRightThenHidesAndDeletesItsMessage) {
    shell::AlertWindow* alert = w.AdvAlertWindow1;
    // Short timings, so both alerts run through within the test.
    alert->setTimings(1, 300);
    QSignalSpy shown(alert, &shell::AlertWindow::messageShown);
    QSignalSpy deleted(alert, &shell::AlertWindow::messageDeleted);
    // Two alerts are queued; the window shows them one at a time, and messageCount counts both
    // while the first is on screen.
    rig.ui.addAlert(alertLines("KORDAX"));
    rig.ui.addAlert(alertLines("KORDUV"));

    ASSERT_TRUE(waitFor([&] { return alert->isVisible(); }));
    EXPECT_EQ(alert->messageCount(), 2);
    const QString text = alert->label()->plainText();
    EXPECT_TRUE(text.contains("Quendo S.r.l.")) << text.toStdString();
    EXPECT_TRUE(text.contains("E' disponibile una nuova versione.")) << text.toStdString();
    EXPECT_TRUE(text.contains("Applicazione: KORDAX")) << text.toStdString();
    // The label shows the lines as rich text, so the tags never appear in its plain text.
    EXPECT_FALSE(text.contains("<BR>"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(alert->width(), 300);
    EXPECT_GE(alert->height(), 100);
    // The alert sits flush with the bottom-right corner of the primary screen's available area.
    EXPECT_EQ(alert->geometry().right(), area.right());
    EXPECT_EQ(alert->geometry().bottom(), area.bottom());

    // Image 0 of the grid's image list (the red ball) leads the first line.
    const QImage image = alert->grab().toImage();
    bool red = false;
    // The ball leads the first line, so it is searched for only in a small area at the top left of
    // the grab.
    for (int y = 0; y < 20 && !red; ++y)
        for (int x = 0; x < 24 && !red; ++x)
            red = reddish(image.pixelColor(x, y));
    EXPECT_TRUE(red);

    // The vendor link opens through the desktop.
    const QRect link = alert->label()->firstAnchorRect();
    ASSERT_FALSE(link.isNull());
    QTest::mouseClick(alert->label(), Qt::LeftButton, {}, link.center());
    // rig.opened records each URL handed to the desktop, so exactly one link was opened.
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(rig.opened[0], QUrl("https://vendor.example/"));

    // It fades in to 180 of 255, hides, drops the message and shows the next.
    ASSERT_TRUE(waitFor([&] { return deleted.count() == 1; }));
    // The first message was dropped and the second is now on screen.
    EXPECT_EQ(shown.count(), 2);
    EXPECT_TRUE(alert->label()->plainText().contains("Applicazione: KORDUV"));
    ASSERT_TRUE(waitFor([&] { return deleted.count() == 2; }));
    // After the second message is dropped the queue is empty and the window hides, keeping the
    // alpha it faded in to.
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(alert->messageCount(), 0);
    EXPECT_EQ(alert->alpha(), 180);
}

TEST_F(Window, DescriptionPageWithLinksAndBack) {
    FixtureServer server;
    // The only page the server answers; any other path gets no page, which the last part of the
    // test relies on.
    server.answer("/DOWNLOAD/AGGIORNAMENTO/KORDAX/DESCRIZIONEMODULO.HTM", 200,
                  "<P>Modulo <B>KORDAX</B>: revisioni.</P>"
                  "<P><A href=\"https://vendor.example/kordax\">Novità</A></P>",
                  "text/html");
    rig.settings.downloadUrl = server.url();
    rig.setRows({{"0", "KORDAX", "5.1.3.120", "Aggiornamento", "5.1.3.121"},
                 {"1", "ASSENTE", "1.0.0.0", "Aggiornato", "1.0.0.0"}});
    // The work folder must exist, since the fetched page is also written there, as checked at 403.
    fs::create_directories(ws.work());
    w.CoolTrayIcon1Click();
    ASSERT_TRUE(waitFor([&] { return w.LISTAUPDATE2->gridRowCount() == 3; }));
    QSignalSpy finished(&w, &TMainForm::operationFinished);

    const QRect kordax = w.LISTAUPDATE2->visualRect(w.LISTAUPDATE2->model()->index(0, 1));
    // Model row 0 is the first data row; a double-click on it fetches that module's page as an
    // operation.
    QTest::mouseDClick(w.LISTAUPDATE2->viewport(), Qt::LeftButton, {}, kordax.center());
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_TRUE(waitFor([&] { return w.AdvPageControl1->activePage() == 1; }));
    EXPECT_TRUE(w.DESCRIZIONEMODULO->isVisible());
    EXPECT_EQ(w.AdvPageControl1->tabBar()->count(), 1); // the page's tab stays hidden
    EXPECT_TRUE(w.DESCRIZIONEMODULO->plainText().contains("Modulo KORDAX: revisioni."));
    // The first nine characters of the saved page are its opening bytes.
    EXPECT_EQ(readFile(ws.work() / "DESCRIZIONEMODULO.HTM").substr(0, 9), "<P>Modulo");

    // Its link opens through the desktop; a local file or program never does.
    const QRect link = w.DESCRIZIONEMODULO->firstAnchorRect();
    ASSERT_FALSE(link.isNull());
    QTest::mouseClick(w.DESCRIZIONEMODULO, Qt::LeftButton, {}, link.center());
    // Anchors that are not web links are given straight to the handler; none of them reaches the
    // desktop, so only the clicked link is in rig.opened.
    for (const char* anchor : {"file:///bin/sh", "/usr/bin/xterm", "javascript:alert(1)"})
        w.DESCRIZIONEMODULOAnchorClick(anchor);
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(rig.opened[0], QUrl("https://vendor.example/kordax"));

    // The button goes back to the grid page.
    QTest::mouseClick(w.W7SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(w.AdvPageControl1->activePage(), 0);

    // A name the server has no page for.
    const QRect missing = w.LISTAUPDATE2->visualRect(w.LISTAUPDATE2->model()->index(1, 1));
    QTest::mouseDClick(w.LISTAUPDATE2->viewport(), Qt::LeftButton, {}, missing.center());
    ASSERT_TRUE(waitFor([&] { return finished.count() == 2; }));
    EXPECT_TRUE(waitFor([&] { return w.AdvPageControl1->activePage() == 1; }));
    // A missing page shows a fixed text on the description page and raises no message box.
    EXPECT_EQ(w.DESCRIZIONEMODULO->plainText(), "Descrizione non trovata.");
    EXPECT_TRUE(rig.messages.empty());
}

// A page is read in the charset it declares; one written on Windows without a
// declaration still shows its accented letters.
TEST_F(Window, DescriptionPageCharsets) {
    // Each page's raw bytes are paired with the text it must show: one page declares its charset
    // and the others declare none.
    const std::vector<std::pair<std::string, QString>> pages{
        {"<P>Novit\xc3\xa0</P>", "Novità"},
        {"<HTML><HEAD><META http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=windows-1252\"></HEAD><BODY>Novit\xe0 \x80</BODY></HTML>",
         "Novità €"},
        {"<P>Novit\xe0</P>", "Novità"},
    };
    for (const auto& [bytes, text] : pages) {
        rig.ui.showDescription(bytes);
        // text is captured through an init-capture because C++17 does not let a lambda capture a
        // structured binding directly. The text is trimmed because the rich-text view may add
        // white space around the body.
        EXPECT_TRUE(waitFor([&, &text = text] {
            return w.DESCRIZIONEMODULO->plainText().trimmed() == text;
        })) << w.DESCRIZIONEMODULO->plainText().toStdString();
    }
}

} // namespace
} // namespace pb::test
