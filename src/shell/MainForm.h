#pragma once

#include "operations/Core.h"

#include <QImage>
#include <QList>
#include <QUrl>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QAction;
class QPlainTextEdit;
class QSystemTrayIcon;
class QTimer;

namespace pb {
class OperationRunner;
}

namespace pb::shell {

class AlertWindow;
class FlatButton;
class GradientLabel;
class HtmlLabel;
class PageControl;
class ReflectionLabel;
class StatusBar;
class UpdateGrid;
class WindowView;

// The program's only window. Its handlers are thin calls into the core; the
// core's operations run on a worker thread (one at a time) and report back
// through the window's view, which applies every change on the UI thread.
// Made hidden; the tray icon shows it. UI thread only.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 668;
    static constexpr int kClientHeight = 423;
    static constexpr int kDetailsHeight = 85;
    static constexpr int kTimerInterval = 300000;

    explicit TMainForm(Core& core, QWidget* parent = nullptr);
    ~TMainForm() override;

    Core& core() { return core_; }
    // True while an operation of the core runs on the worker thread.
    bool operationRunning() const;
    // Stops reporting to the widgets and waits for a running operation; false
    // when it has not ended in time. A message box it waits for returns at once.
    bool shutdown(std::chrono::milliseconds timeout);

    // Seams: how a message box is shown (it returns when closed) and how a link
    // is opened. The defaults use a modal message box and the desktop.
    // error: the box shows the error icon.
    using MessageBox = std::function<void(const QString& text, bool error)>;
    void setMessageBox(MessageBox show) { messageBox_ = std::move(show); }
    void setUrlOpener(std::function<void(const QUrl&)> open) { urlOpener_ = std::move(open); }

    // Controls, named as the window's design names them.
    GradientLabel* GradientLabel1;
    QWidget* Panel1;
    QWidget* Panel4;
    FlatButton* CERCA;
    FlatButton* SCARICA;
    ReflectionLabel* AdvReflectionLabel1;
    FlatButton* CHIUDI;
    PageControl* AdvPageControl1;
    QWidget* TABAPPLICAZIONI;
    UpdateGrid* LISTAUPDATE2;
    QWidget* TABPROPRIETA;
    HtmlLabel* DESCRIZIONEMODULO;
    FlatButton* W7SpeedButton1;
    QWidget* Panel2;
    GradientLabel* GradientLabel2;
    QWidget* Panel3;
    QPlainTextEdit* Memo1;
    StatusBar* statusbar;
    QList<QImage> ImageList1;
    QList<QImage> ImageList2;
    QSystemTrayIcon* CoolTrayIcon1;
    QTimer* TimerUpdate;
    AlertWindow* AdvAlertWindow1;
    QMenu* PopupMenu1;
    QAction* Azzeradatilocali1;

public slots:
    // Start-up sequence; quitRequested() follows when it ends the program.
    void FormCreate(const std::vector<std::string>& args);
    void FormClose();
    void CERCAClick();
    void SCARICAClick();
    void CHIUDIClick();
    void GradientLabel2Click();
    void W7SpeedButton1Click();
    void LISTAUPDATE2ClickCell(int row, int col);
    void LISTAUPDATE2DblClick();
    void DESCRIZIONEMODULOAnchorClick(const QString& anchor);
    void Azzeradatilocali1Click();
    void CoolTrayIcon1Click();
    void AdvAlertWindow1AnchorClick(const QString& anchor);
    void TimerUpdateTimer();

public:
    // The status light over the flag of a cell in column 0.
    void LISTAUPDATE2DrawCell(QPainter& canvas, int col, int row, const QRect& rect);

signals:
    // The program should end (window closed, or the start-up said so).
    void quitRequested();
    // An operation of the core has ended (its changes to the window are applied).
    void operationFinished();
    // A timer tick found an operation running and did nothing.
    void timerTickSkipped();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    friend class WindowView;

    // Runs a core call on the worker thread; then is called on the UI thread.
    bool run(std::function<void()> work, std::function<void()> then = {});
    void layoutControls();
    void showMessageBox(const QString& text, bool error);
    void openLink(const QString& anchor);
    void contextMenu(const QPoint& pos);
    // The list's highlighted row (1 for the first module; 0 for none).
    int currentListRow() const;

    // What the view applies on the UI thread.
    void applyLogLine(const QString& line, bool replaceLast);
    void applyClearLog();
    void applyDescription(const QString& html);
    void applyTimerEnabled(bool enabled);
    void applyTrayHint(const QString& text);

    Core& core_;
    View* previousView_;
    std::unique_ptr<WindowView> view_;
    pb::OperationRunner* runner_;
    MessageBox messageBox_;
    std::function<void(const QUrl&)> urlOpener_;
    bool detailsShown_ = false;
    bool closing_ = false;
    // The running operation is a check the timer started.
    bool timerCheck_ = false;
    bool placed_ = false;
    int logLines_ = 0;
};

} // namespace pb::shell
