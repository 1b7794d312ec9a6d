#pragma once

#include "presentation/View.h"
#include "winshell/UiQueue.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace pb::winshell {

class MainWindow;

// The core's view on the main window. Any thread may call it: every change
// is posted to the window's thread; showMessage waits there until the
// operator has closed the box. After detach() everything is dropped and
// showMessage returns at once, so a worker never waits on a window that is
// going away.
class Win32View : public View {
public:
    Win32View(MainWindow& window, UiQueue queue, DWORD uiThread)
        : window_(&window), queue_(queue), uiThread_(uiThread) {}

    void detach();

    void setRowCount(int rows) override;
    void setCell(int row, int col, const std::string& text) override;
    void setProgress(int row, int col, int percent) override;
    void appendLog(const std::string& line) override;
    void replaceLastLog(const std::string& line) override;
    void clearLog() override;
    void setTrayHint(const std::string& text) override;
    void addAlert(const std::vector<std::string>& lines) override;
    void setButtonEnabled(Button button, bool enabled) override;
    void showMessage(const std::string& text) override;
    void showError(const std::string& text) override;
    void setStatusPanel(int panel, const std::string& text) override;
    void showDescription(const std::string& html) override;
    void selectListPage() override;
    void setTimerEnabled(bool enabled) override;

private:
    // A modal box on the window's thread; returns when it is closed.
    void showBox(const std::string& text, bool error);
    void post(std::function<void(MainWindow&)> f);

    MainWindow* window_;
    UiQueue queue_;
    DWORD uiThread_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool detached_ = false;
};

// A page from the server as UTF-8: kept when it is UTF-8 already, else read
// in the Windows Latin code page, as pages written on Windows often are.
std::string pageAsUtf8(const std::string& bytes);

} // namespace pb::winshell
