// The window as the operator sees it, with three applications in the list.
// PATCHBAY_SCREENSHOTS=<folder> also saves the pictures there (window.png is
// docs/screenshot.png).

#include "WindowRig.h"
#include "shell/AlertWindow.h"
#include "shell/FlatButton.h"
#include "shell/UpdateGrid.h"

#include <QImage>
#include <QPixmap>

namespace pb::test {
namespace {

// Writes only when PATCHBAY_SCREENSHOTS is set and non-empty; the name is joined to that folder
// with '/'.
void save(const QImage& image, const char* name) {
    if (const QByteArray dir = qgetenv("PATCHBAY_SCREENSHOTS"); !dir.isEmpty()) {
        EXPECT_TRUE(image.save(QString::fromLocal8Bit(dir) + "/" + name, "PNG"));
    }
}

TEST(WindowPictures, WindowWithThreeApplications) {
    Workstation ws;
    WindowRig rig(ws);
    shell::TMainForm& w = rig.form;
    // Each row is flag, name, installed, state and remote, as WindowRig::setRows reads them.
    rig.setRows({{"0", "KORDAX", "5.1.3.120", "Aggiornamento", "5.1.3.121"},
                 {"1", "KORDUV", "2.4.0.31", "Aggiornato", "2.4.0.31"},
                 {"1", "PATCHBAY", "1.0.2.15", "Aggiornato", "1.0.2.15"}});
    rig.ui.setStatusPanel(0, "Versione: 1.0.2.15");
    rig.ui.log("Ricerca aggiornamenti KORDAX in corso...");
    rig.ui.log("Disponibile nuovo aggiornamento KORDAX");
    rig.ui.log("Download aggiornamento in corso...");
    rig.ui.log("Download Aggiornamento KORDAX in corso....100%");
    w.CoolTrayIcon1Click();
    // The grid fills while the window's events run. 4 is the three module rows plus the top row
    // that cell() and ClickCell count as row 0.
    ASSERT_TRUE(waitFor([&] { return w.LISTAUPDATE2->gridRowCount() == 4; }));
    // Clicks the KORDAX row, whose "Aggiornamento" state is what enables SCARICA. selectRow counts
    // from 0 over the module rows only, so 0 is the same row.
    w.LISTAUPDATE2ClickCell(1, 1);
    w.LISTAUPDATE2->selectRow(0);
    ASSERT_TRUE(waitFor([&] { return w.SCARICA->isEnabled(); }));

    const QImage image = w.grab().toImage();
    // The exact size pins the layout, so a picture saved from another layout fails here first.
    EXPECT_EQ(image.size(), QSize(668, 423));
    // Window blue around the buttons, white text in the title strip.
    EXPECT_EQ(image.pixelColor(5, 150), QColor(0, 103, 206));
    // Scans x 0–199, y 5–34 and stops at the first white pixel.
    bool white = false;
    for (int x = 0; x < 200 && !white; ++x)
        for (int y = 5; y < 35 && !white; ++y)
            white = image.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);

    save(image, "window.png");
}

TEST(WindowPictures, AlertAndTrayPicture) {
    Workstation ws;
    WindowRig rig(ws);
    shell::AlertWindow* alert = rig.form.AdvAlertWindow1;
    rig.ui.addAlert(
        {"<IMG src=\"0\"><B><A href=\"https://vendor.example/\">Quendo S.r.l.</A></B><BR>",
         "<BR>E' disponibile una nuova versione.", "<BR>", "<BR>Applicazione: KORDAX",
         "<BR>Versione disponibile: 5.1.3.121"});
    ASSERT_TRUE(waitFor([&] { return alert->isVisible(); }));
    const QImage image = alert->grab().toImage();
    EXPECT_EQ(image.width(), 300);
    save(image, "alert.png");
    // The tray picture is the first image of ImageList2, enlarged to 192 by 192.
    save(rig.form.ImageList2[0].scaled(192, 192), "tray.png");
}

} // namespace
} // namespace pb::test
