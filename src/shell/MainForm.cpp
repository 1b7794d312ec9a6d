/*
 * Builds the fixed-size main window by hand, connects its controls to handler methods, and passes
 * user actions on to core_. Work that touches core_ goes through run, which hands it to an
 * OperationRunner. The runner posts completions back to this window's thread with queued
 * invokeMethod calls. A WindowView set as the presenter's view calls back into the apply* methods
 * and showMessageBox; the presenter's previous view is kept and restored in the destructor.
 * TimerUpdate drives periodic update checks. Closing detaches the view, stops the timer, and waits
 * a bounded time before running core_.close.
 */
#include "shell/MainForm.h"

#include "shell/AlertWindow.h"
#include "shell/FlatButton.h"
#include "shell/GradientLabel.h"
#include "shell/HtmlLabel.h"
#include "shell/PageControl.h"
#include "shell/Pictures.h"
#include "shell/ReflectionLabel.h"
#include "shell/StatusBar.h"
#include "shell/UpdateGrid.h"
#include "shell/WindowView.h"

#include "operations/OperationRunner.h"
#include "platform/WindowCaption.h"
#include "presentation/HtmlText.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace pb::shell {

namespace {

// Heights of the strips stacked from the top: title, Panel1, Panel4, then the optional details
// panel and the status bar. layoutControls adds them up in that order.
constexpr int kTitleHeight = 39;
constexpr int kPanel1Height = 18;
constexpr int kPanel4Height = 347;
constexpr int kPanel2Height = 13;
constexpr int kStatusHeight = 19;
// How long closing waits for an operation that still runs.
constexpr std::chrono::milliseconds kCloseWait{5000};

// Sizes are given in pixels, not points, so text keeps the same pixel height whatever the screen's
// resolution setting.
QFont uiFont(const QString& family, int pixels, bool bold = false) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// Segoe UI and Tahoma are Windows fonts; elsewhere the nearest installed ones stand in.
void substituteFonts() {
    // Substitutions are process-wide and are registered before any of these fonts is created in
    // the constructor.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans Condensed"),
                                                          QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                               {QStringLiteral("Carlito"), QStringLiteral("DejaVu Sans")});
}

QWidget* panel(QWidget* parent, QColor colour) {
    auto* w = new QWidget(parent);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    // A plain QWidget paints its Window colour only with autoFillBackground set.
    w->setAutoFillBackground(true);
    return w;
}

} // namespace

TMainForm::TMainForm(Core& core, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      core_(core), previousView_(&core.presenter().view()) {
    substituteFonts();
    ImageList1 = makeImageList1();
    ImageList2 = {makeTrayPicture()};

    // The caption stays empty; showEvent also removes the title X11 would otherwise fill in.
    setWindowTitle(QString());
    setWindowIcon(QIcon(QPixmap::fromImage(ImageList2[0])));
    // The window size is fixed; only GradientLabel2Click changes it, by adding or removing the
    // details height.
    setFixedSize(kClientWidth, kClientHeight);
    setFont(uiFont(QStringLiteral("Tahoma"), 11));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowBlue);
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    GradientLabel1 =
        new GradientLabel(QStringLiteral(" Patch Bay"), GradientLabel::Style::BottomLine, Qt::white,
                          kWindowBlue, this);
    GradientLabel1->setFont(uiFont(QStringLiteral("Segoe UI"), 29));
    Panel1 = panel(this, kWindowBlue);
    Panel4 = panel(this, kWindowBlue);

    const QFont buttonFont = uiFont(QStringLiteral("Segoe UI"), 13);
    CERCA = new FlatButton(QStringLiteral("Verifica aggiornamenti"), Panel4);
    CERCA->setGeometry(9, 6, 161, 43);
    SCARICA = new FlatButton(QStringLiteral("Installa"), Panel4);
    SCARICA->setGeometry(9, 63, 161, 43);
    // Install stays disabled until a clicked row reports a waiting update through
    // core_.updateWaits.
    SCARICA->setEnabled(false);
    AdvReflectionLabel1 = new ReflectionLabel(QStringLiteral("QUENDO"), 20, Panel4);
    AdvReflectionLabel1->setFont(uiFont(QStringLiteral("Segoe UI"), 27, true));
    AdvReflectionLabel1->setGeometry(10, 206, 160, 54);
    CHIUDI = new FlatButton(QStringLiteral("Chiudi"), Panel4);
    CHIUDI->setGeometry(10, 284, 161, 43);
    for (FlatButton* b : {CERCA, SCARICA, CHIUDI})
        b->setFont(buttonFont);

    AdvPageControl1 = new PageControl(Panel4);
    AdvPageControl1->setGeometry(176, -1, 489, 331);
    TABAPPLICAZIONI = new QWidget;
    LISTAUPDATE2 = new UpdateGrid(TABAPPLICAZIONI);
    {
        auto* fill = new QVBoxLayout(TABAPPLICAZIONI);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(LISTAUPDATE2);
    }
    QPalette gridPal = LISTAUPDATE2->palette();
    gridPal.setColor(QPalette::Base, kWindowBlue);
    gridPal.setColor(QPalette::Window, kWindowBlue);
    gridPal.setColor(QPalette::Text, Qt::white);
    gridPal.setColor(QPalette::Highlight, QColor(0x3C, 0x97, 0xF0));
    gridPal.setColor(QPalette::HighlightedText, Qt::white);
    LISTAUPDATE2->setPalette(gridPal);
    LISTAUPDATE2->setFont(uiFont(QStringLiteral("Tahoma"), 11));
    LISTAUPDATE2->setStyleSheet(QStringLiteral(
        "QTableView { gridline-color: #3F8FDD; background: #0067CE; color: white;"
        " selection-background-color: #3C97F0; selection-color: white; }"
        "QHeaderView::section { color: white; padding-left: 3px; border: none;"
        " border-right: 1px solid #3F8FDD; border-bottom: 1px solid #3F8FDD;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2E86DE, stop:1 #0056B0); }"));
    // The grid calls back for each cell it draws; only the status lights in column 0 are painted
    // here.
    LISTAUPDATE2->setDrawCellHandler([this](QPainter& p, int col, int row, const QRect& r) {
        LISTAUPDATE2DrawCell(p, col, row, r);
    });
    AdvPageControl1->addPage(TABAPPLICAZIONI, QStringLiteral("Applicazioni"), true);

    TABPROPRIETA = panel(nullptr, Qt::white);
    DESCRIZIONEMODULO = new HtmlLabel(TABPROPRIETA);
    QPalette descPal = DESCRIZIONEMODULO->palette();
    descPal.setColor(QPalette::WindowText, Qt::black);
    DESCRIZIONEMODULO->setPalette(descPal);
    {
        auto* fill = new QVBoxLayout(TABPROPRIETA);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(DESCRIZIONEMODULO);
    }
    // The back button is placed by hand over the description page. It is created after
    // DESCRIZIONEMODULO, so as the later sibling it is drawn on top.
    W7SpeedButton1 = new FlatButton(QStringLiteral("Indietro"), TABPROPRIETA);
    W7SpeedButton1->setGeometry(5, 280, 95, 21);
    W7SpeedButton1->setFont(buttonFont);
    // Filled with the window blue so that the white button text shows on the white page.
    W7SpeedButton1->setAutoFillBackground(true);
    QPalette backPal = W7SpeedButton1->palette();
    backPal.setColor(QPalette::Window, kWindowBlue);
    W7SpeedButton1->setPalette(backPal);
    AdvPageControl1->addPage(TABPROPRIETA, QStringLiteral("Proprietà"), false);
    AdvPageControl1->setActivePage(0);

    Panel2 = panel(Panel4, kPanel2Colour);
    // Panel2 lies along the bottom 13 pixels inside Panel4.
    Panel2->setGeometry(0, kPanel4Height - kPanel2Height, kClientWidth, kPanel2Height);
    GradientLabel2 =
        new GradientLabel(QStringLiteral("Visualizza dettagli"), GradientLabel::Style::Background,
                          kWindowBlue, QColor(0x2F, 0x86, 0xDB), Panel2);
    QFont linkFont = uiFont(QStringLiteral("Segoe UI"), 11);
    linkFont.setUnderline(true);
    GradientLabel2->setFont(linkFont);
    GradientLabel2->setAlignment(Qt::AlignCenter);
    GradientLabel2->setCursor(Qt::PointingHandCursor);
    // A y of -1 and a height of 14 make the link cover the whole 13-pixel panel, with one pixel
    // above it.
    GradientLabel2->setGeometry(556, -1, 105, 13 + 1);

    Panel3 = panel(this, Qt::white);
    Memo1 = new QPlainTextEdit(Panel3);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFont(uiFont(QStringLiteral("Tahoma"), 11));
    QPalette memoPal = Memo1->palette();
    memoPal.setColor(QPalette::Base, Qt::white);
    memoPal.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(memoPal);
    {
        auto* fill = new QVBoxLayout(Panel3);
        fill->setContentsMargins(0, 0, 0, 0);
        fill->addWidget(Memo1);
    }
    // The log panel stays hidden until the details link is clicked.
    Panel3->hide();

    statusbar = new StatusBar(this);
    // Every strip, the status bar included, must exist before layoutControls sets their geometry.
    layoutControls();

    CoolTrayIcon1 = new QSystemTrayIcon(QIcon(QPixmap::fromImage(ImageList2[0])), this);
    CoolTrayIcon1->setToolTip(QStringLiteral("Patch Bay"));
    connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Both single and double clicks bring the window up; other activation reasons are
                // ignored.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    CoolTrayIcon1Click();
            });
    CoolTrayIcon1->show();

    TimerUpdate = new QTimer(this);
    TimerUpdate->setInterval(kTimerInterval);
    connect(TimerUpdate, &QTimer::timeout, this, &TMainForm::TimerUpdateTimer);

    // The alert window is top-level with no parent, so the destructor deletes it explicitly.
    AdvAlertWindow1 = new AlertWindow(ImageList1);
    connect(AdvAlertWindow1, &AlertWindow::anchorClicked, this,
            &TMainForm::AdvAlertWindow1AnchorClick);

    PopupMenu1 = new QMenu(this);
    Azzeradatilocali1 = PopupMenu1->addAction(QStringLiteral("Azzera dati locali"));
    connect(Azzeradatilocali1, &QAction::triggered, this, &TMainForm::Azzeradatilocali1Click);
    connect(LISTAUPDATE2, &QWidget::customContextMenuRequested, this, &TMainForm::contextMenu);

    connect(CERCA, &QAbstractButton::clicked, this, &TMainForm::CERCAClick);
    connect(SCARICA, &QAbstractButton::clicked, this, &TMainForm::SCARICAClick);
    connect(CHIUDI, &QAbstractButton::clicked, this, &TMainForm::CHIUDIClick);
    connect(GradientLabel2, &GradientLabel::clicked, this, &TMainForm::GradientLabel2Click);
    connect(W7SpeedButton1, &QAbstractButton::clicked, this, &TMainForm::W7SpeedButton1Click);
    connect(LISTAUPDATE2, &UpdateGrid::gridCellClicked, this, &TMainForm::LISTAUPDATE2ClickCell);
    connect(LISTAUPDATE2, &UpdateGrid::gridDoubleClicked, this, &TMainForm::LISTAUPDATE2DblClick);
    connect(DESCRIZIONEMODULO, &HtmlLabel::anchorClicked, this,
            &TMainForm::DESCRIZIONEMODULOAnchorClick);

    // Held as a member so showMessageBox goes through it. The box is parented to this window only
    // while the window is visible, so a hidden window does not become its owner.
    messageBox_ = [this](const QString& text, bool error) {
        QMessageBox box(error ? QMessageBox::Critical : QMessageBox::NoIcon,
                        QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok,
                        isVisible() ? this : nullptr);
        box.exec();
    };
    urlOpener_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // Every callback from the runner is queued into this window's event loop, so completion
    // handlers run on the UI thread.
    runner_ = new OperationRunner([this](std::function<void()> call) {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    });
    view_ = std::make_unique<WindowView>(*this);
    runner_->setErrorHandler([this](const std::string& text) { view_->showError(text); });
    // Installed last, once the runner and the error handler are ready.
    core_.presenter().setView(*view_);
}

TMainForm::~TMainForm() {
    // The view is detached before the runner is deleted, and the previous view is restored only
    // once no operation can still run.
    view_->detach();
    delete runner_; // waits for a running operation, which no longer reaches the window
    runner_ = nullptr;
    core_.presenter().setView(*previousView_);
    delete AdvAlertWindow1;
}

bool TMainForm::operationRunning() const {
    return runner_->busy();
}

// Detaches the view and stops the timer, then returns whether the runner became idle within the
// timeout.
bool TMainForm::shutdown(std::chrono::milliseconds timeout) {
    view_->detach();
    TimerUpdate->stop();
    return runner_->waitIdle(timeout);
}

bool TMainForm::run(std::function<void()> work, std::function<void()> then) {
    // Returns what start returns; TimerUpdateTimer treats false as a check that never started.
    // After the optional then, operationFinished is emitted.
    return runner_->start(std::move(work), [this, then = std::move(then)] {
        if (then)
            then();
        emit operationFinished();
    });
}

void TMainForm::layoutControls() {
    const int details = detailsShown_ ? kDetailsHeight : 0;
    GradientLabel1->setGeometry(0, 0, kClientWidth, kTitleHeight);
    Panel1->setGeometry(0, kTitleHeight, kClientWidth, kPanel1Height);
    Panel4->setGeometry(0, kTitleHeight + kPanel1Height, kClientWidth, kPanel4Height);
    const int bottom = kTitleHeight + kPanel1Height + kPanel4Height;
    Panel3->setGeometry(0, bottom, kClientWidth, details);
    statusbar->setGeometry(0, bottom + details, kClientWidth, kStatusHeight);
}

// ---- Start-up and closing

void TMainForm::FormCreate(const std::vector<std::string>& args) {
    // Shared by the worker, which writes the outcome, and the completion, which reads it on the UI
    // thread.
    auto outcome = std::make_shared<StartOutcome>(StartOutcome::Running);
    run([this, args, outcome] { *outcome = core_.startUp(args); },
        [this, outcome] {
            // Only a Terminate outcome ends the application; any other outcome leaves the window
            // running.
            if (*outcome == StartOutcome::Terminate)
                emit quitRequested();
        });
}

void TMainForm::FormClose() {
    // closing_ is set first, so that neither timer completions nor applyTimerEnabled restart
    // TimerUpdate during the close.
    closing_ = true;
    AdvAlertWindow1->hide();
    CoolTrayIcon1->hide();
    // The clean-up shares the work folder with the operations: it waits for
    // one that runs, and is left out when that does not end in time.
    if (!shutdown(kCloseWait))
        return;
    // The clean-up also runs as an operation, bounded by the same wait; it is skipped when the
    // runner does not start it.
    if (runner_->start([this] { core_.close(); }))
        runner_->waitIdle(kCloseWait);
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // FormClose runs once even when it was called before the close event.
    if (!closing_)
        FormClose();
    e->accept();
    // Accepting a close always asks the application to quit; hiding the window is done by
    // CHIUDIClick or by minimising instead.
    emit quitRequested();
}

// ---- Buttons, panel, pages

void TMainForm::CERCAClick() {
    run([this] { core_.checkForUpdates(); });
}

void TMainForm::SCARICAClick() {
    // The row's name is read on the UI thread when the click happens, so a selection change during
    // the operation does not affect it.
    run([this, name = core_.nameAt(currentListRow())] { core_.install(name); });
}

void TMainForm::CHIUDIClick() {
    // Only hides the window; the tray icon brings it back.
    hide();
}

void TMainForm::GradientLabel2Click() {
    detailsShown_ = !detailsShown_;
    Panel3->setVisible(detailsShown_);
    setFixedSize(kClientWidth, kClientHeight + (detailsShown_ ? kDetailsHeight : 0));
    layoutControls();
}

void TMainForm::W7SpeedButton1Click() {
    AdvPageControl1->setActivePage(0);
}

// ---- The list

void TMainForm::LISTAUPDATE2DrawCell(QPainter& canvas, int col, int row, const QRect& rect) {
    // Only column 0 of data rows gets a light; row 0 is the header.
    if (col != 0 || row == 0)
        return;
    const QImage& light =
        ImageList1[LISTAUPDATE2->cell(row, 0) == QLatin1String("1") ? kGreenBall : kRedBall];
    // The light is centred vertically, one pixel in from the cell's left edge.
    canvas.drawImage(QPoint(rect.left() + 1, rect.top() + rect.height() / 2 - light.height() / 2),
                     light);
}

void TMainForm::LISTAUPDATE2ClickCell(int row, int) {
    // The header is no row: a click on it changes nothing.
    if (row < 1)
        return;
    // Row numbers here count the header as row 0, so the first data row is 1.
    SCARICA->setEnabled(core_.updateWaits(row));
}

void TMainForm::LISTAUPDATE2DblClick() {
    run([this, name = core_.nameAt(currentListRow())] { core_.showDescription(name); });
}

int TMainForm::currentListRow() const {
    // Adds 1 to the grid's current row so it matches the header-counting numbering used by core_;
    // a current row of 0 becomes 1.
    return LISTAUPDATE2->currentRow() + 1;
}

void TMainForm::DESCRIZIONEMODULOAnchorClick(const QString& anchor) {
    openLink(anchor);
}

void TMainForm::Azzeradatilocali1Click() {
    // The row highlighted now, read before the operation starts.
    run([this, name = core_.nameAt(currentListRow())] { core_.resetLocalData(name); });
}

void TMainForm::contextMenu(const QPoint& pos) {
    // The request gives a point in the grid viewport's coordinates, which is mapped to the screen
    // for the popup.
    PopupMenu1->popup(LISTAUPDATE2->viewport()->mapToGlobal(pos));
}

// ---- Tray icon, alert window, timer

void TMainForm::CoolTrayIcon1Click() {
    // Centred on the screen when first shown.
    if (!placed_) {
        // Centres the window's own size, without decorations, on the available area of the primary
        // screen.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        placed_ = true;
    }
    // showNormal also restores a window that was minimised before it was hidden.
    showNormal();
    raise();
    activateWindow();
}

void TMainForm::changeEvent(QEvent* e) {
    // Minimising sends the window to the tray: no taskbar entry is left.
    if (e->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                hide();
        });
    QWidget::changeEvent(e);
}

void TMainForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The caption is empty. On X11 Qt would show the application's name in an
    // empty title, so the window made for this showing is given none here.
    if (const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        platform::clearCaption(x11->connection(), static_cast<std::uint32_t>(winId()));
}

void TMainForm::AdvAlertWindow1AnchorClick(const QString& anchor) {
    openLink(anchor);
}

void TMainForm::TimerUpdateTimer() {
    // A second check must not start inside a running operation.
    if (runner_->busy() || core_.busy()) {
        emit timerTickSkipped();
        return;
    }
    // The timer is stopped during a check so that no ticks pile up. The completion restarts it
    // unless the window is closing or the timer was already started again, for example by
    // showMessageBox after an error.
    TimerUpdate->stop();
    timerCheck_ = true;
    const bool started = run([this] { core_.checkForUpdates(); },
                             [this] {
                                 timerCheck_ = false;
                                 if (!closing_ && !TimerUpdate->isActive())
                                     TimerUpdate->start();
                             });
    // When the runner does not start the check, the flag is cleared and the timer restarted, so
    // timed checks continue.
    if (!started) {
        timerCheck_ = false;
        TimerUpdate->start();
    }
}

// ---- What the view applies

void TMainForm::showMessageBox(const QString& text, bool error) {
    // The next timed check comes one interval after the error, not after the
    // box is closed.
    if (error && timerCheck_ && !closing_)
        TimerUpdate->start();
    messageBox_(text, error);
}

void TMainForm::openLink(const QString& anchor) {
    const QUrl url(anchor.trimmed());
    // The link opens only when the trimmed text parses as a valid URL and openableLink accepts it.
    if (url.isValid() && openableLink(anchor.toStdString()))
        urlOpener_(url);
}

void TMainForm::applyLogLine(const QString& line, bool replaceLast) {
    // An empty log takes a replaced line as its first line.
    if (logLines_ == 0) {
        Memo1->setPlainText(line);
        logLines_ = 1;
    } else if (replaceLast) {
        // The cursor starts at the last block; KeepAnchor selects to its end, and insertText
        // replaces that text. logLines_ is left unchanged.
        QTextCursor c(Memo1->document()->lastBlock());
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        c.insertText(line);
    } else {
        Memo1->appendPlainText(line);
        ++logLines_;
    }
    // After each line the log is scrolled to its end.
    Memo1->moveCursor(QTextCursor::End);
    Memo1->ensureCursorVisible();
}

void TMainForm::applyClearLog() {
    Memo1->clear();
    // With the count reset, the next line becomes the first line, whether it is replacing or
    // appending.
    logLines_ = 0;
}

void TMainForm::applyDescription(const QString& html) {
    DESCRIZIONEMODULO->setHtml(html);
    // Page 1 is the description page; its back button returns to page 0.
    AdvPageControl1->setActivePage(1);
}

void TMainForm::applyTimerEnabled(bool enabled) {
    // Once closing, the timer is never restarted.
    if (closing_)
        return;
    if (enabled)
        TimerUpdate->start();
    else
        TimerUpdate->stop();
}

void TMainForm::applyTrayHint(const QString& text) {
    CoolTrayIcon1->setToolTip(text);
}

} // namespace pb::shell
