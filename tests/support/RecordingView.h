/*
 * Declares the recording View used by tests. The View overrides record calls, and the accessors
 * let a test read both the call log and the latest state after code under test has driven the
 * view. All members are guarded by one mutex, which is mutable so that const accessors can lock
 * it. Until the matching setter is called, the fields hold the initial view state.
 */
#pragma once

#include "presentation/View.h"

#include <mutex>
#include <string>
#include <vector>

namespace pb::test {

// A view that records every call, for tests. Thread-safe.
class RecordingView : public View {
public:
    // One recorded call. kind names the call, a and b hold its integer arguments (0 when unused),
    // and text holds its string argument.
    struct Event {
        std::string kind; // "rows", "cell", "progress", "log", "replace", "clearlog", "tray",
                          // "alert", "button", "message", "status", "description", "page", "timer"
        int a = 0, b = 0;
        // For alerts this is the lines joined, each ending in a newline. For progress it is the
        // percentage as text.
        std::string text;
    };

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
    void setStatusPanel(int panel, const std::string& text) override;
    void showDescription(const std::string& html) override;
    void selectListPage() override;
    void setTimerEnabled(bool enabled) override;

    std::vector<Event> events() const;
    std::vector<std::string> messages() const;
    std::vector<std::vector<std::string>> alerts() const;
    std::string trayHint() const;
    bool buttonEnabled(Button b) const;
    std::string statusPanel(int panel) const;
    std::string description() const;
    bool timerEnabled() const;
    int page() const;

private:
    // Appends one event under mutex_. Callers must not hold the lock when they call it.
    void record(Event e);
    // It is mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<std::string> messages_;
    std::vector<std::vector<std::string>> alerts_;
    // This is the hint reported before any setTrayHint call.
    std::string tray_ = "Patch Bay";
    // Check starts enabled and the other button starts disabled.
    bool cerca_ = true, scarica_ = false;
    // There are four status panels, indexed 0..3. Other indices are ignored.
    std::string status_[4];
    std::string description_;
    bool timer_ = false;
    // 0 stands for the list page and 1 for the description page, as set by selectListPage and
    // showDescription.
    int page_ = 0;
};

} // namespace pb::test
