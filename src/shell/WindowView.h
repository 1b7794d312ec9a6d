#pragma once

#include "presentation/View.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace pb::shell {

class TMainForm;

// The core's view on the window. Any thread may call it: every change is
// queued to the window's thread; showMessage waits there until the operator
// has closed the box. After detach() everything is dropped and showMessage
// returns at once, so a worker never waits on a window that is going away.
class WindowView : public View {
public:
    explicit WindowView(TMainForm& form) : form_(&form) {}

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
    // Queues f to run on the window's thread with the window.
    void post(std::function<void(TMainForm&)> f);

    TMainForm* form_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool detached_ = false;
};

} // namespace pb::shell
