#pragma once

#include "operations/Core.h"
#include "operations/OperationRunner.h"
#include "winshell/AlertWindow.h"
#include "winshell/Gdi.h"
#include "winshell/TrayIcon.h"
#include "winshell/UpdateList.h"
#include "winshell/Win32View.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pb::winshell {

// The program's only window. Its handlers are thin calls into the core; the
// core's operations run on a worker thread (one at a time) and report back
// through the window's view, whose changes are applied on the UI thread.
// Made hidden; the tray icon shows it. UI thread only.
class MainWindow {
public:
    static constexpr int kClientWidth = 668;
    static constexpr int kClientHeight = 423;
    static constexpr int kDetailsHeight = 85;
    static constexpr UINT kTimerInterval = 300000;

    MainWindow(HINSTANCE instance, Core& core);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND window() const { return window_; }
    // The start-up sequence on the worker; when it says so the program ends
    // (a quit message) without the window ever being shown.
    void startUp(const std::vector<std::string>& args);
    // Stops reporting to the window and waits for a running operation; false
    // when it has not ended in time.
    bool shutdown(std::chrono::milliseconds timeout);

    // Shows the window in its normal state and brings it forward.
    void showFromTray();

    // What the view applies.
    UpdateList& list() { return *list_; }
    void applyLogLine(const std::wstring& line, bool replaceLast);
    void applyClearLog();
    void applyTrayHint(const std::wstring& text);
    void applyAlert(const std::vector<std::string>& lines);
    void applyButtonEnabled(Button button, bool enabled);
    void applyStatusPanel(int panel, const std::wstring& text);
    void applyDescription(const std::string& html);
    void applyTimerEnabled(bool enabled);
    void showMessageBox(const std::wstring& text, bool error);
    void selectPage(int page);

private:
    static LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK pagesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void onCommand(int id);
    LRESULT onNotify(const NMHDR& header);
    void onDrawItem(const DRAWITEMSTRUCT& item);
    void paintPages(HWND pages);
    void formClose();

    void makeFonts();
    void layout();
    HWND child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id);

    // Runs a core call on the worker thread; then is called on the UI thread.
    bool run(std::function<void()> work, std::function<void()> then = {});
    void timerTick();
    void startTimer();
    void stopTimer();
    void toggleDetails();
    void openContextMenu(POINT screen);

    HINSTANCE instance_;
    Core& core_;
    View* previousView_;
    HWND window_ = nullptr;
    Scale scale_;
    Font defaultFont_, titleFont_, buttonFont_, logoFont_, linkFont_;
    Brush white_;
    ImageList images_; // the alert's and the description's pictures
    Icon bigIcon_, smallIcon_;

    HWND title_ = nullptr, check_ = nullptr, install_ = nullptr, logo_ = nullptr, close_ = nullptr;
    HWND pages_ = nullptr, description_ = nullptr, back_ = nullptr, link_ = nullptr;
    HWND log_ = nullptr, status_ = nullptr;
    HMENU menu_ = nullptr;
    std::unique_ptr<UpdateList> list_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<AlertWindow> alert_;
    std::unique_ptr<OperationRunner> runner_;
    std::unique_ptr<Win32View> view_;
    UINT taskbarCreated_ = 0;

    int page_ = 0;
    bool detailsShown_ = false;
    bool closing_ = false;
    bool placed_ = false;
    bool timerActive_ = false;
    // The running operation is a check the timer started.
    bool timerCheck_ = false;
    int logLines_ = 0;
    // Where the log's last line begins (characters).
    int lastLineStart_ = 0;
};

} // namespace pb::winshell
