#pragma once

#include <string>
#include <vector>

namespace pb {

enum class Button { Check, Install };

// What the core reports to whoever shows it: the window, patchbayctl, a test.
// Called from the thread that runs the operation (not necessarily the UI
// thread); an implementation that owns widgets must marshal to its UI thread.
// The core keeps its own copy of the list and the log (Presenter); these calls
// only tell the view what changed.
class View {
public:
    virtual ~View() = default;

    virtual void setRowCount(int rows) = 0;
    virtual void setCell(int row, int col, const std::string& text) = 0;
    // A progress bar in a cell: shown with a percentage, or removed (percent < 0).
    virtual void setProgress(int row, int col, int percent) = 0;
    virtual void appendLog(const std::string& line) = 0;
    virtual void replaceLastLog(const std::string& line) = 0;
    // Empties the details log (the update check does at its start).
    virtual void clearLog() = 0;
    virtual void setTrayHint(const std::string& text) = 0;
    virtual void addAlert(const std::vector<std::string>& lines) = 0;
    virtual void setButtonEnabled(Button button, bool enabled) = 0;
    // A modal message box. Returns when the operator has closed it.
    virtual void showMessage(const std::string& text) = 0;
    // The same for an error (a box with the error icon).
    virtual void showError(const std::string& text) { showMessage(text); }
    virtual void setStatusPanel(int panel, const std::string& text) = 0;
    // The description page (HTML text) shown on the hidden page, which is selected.
    virtual void showDescription(const std::string& html) = 0;
    // Page 0 (the list) of the page control.
    virtual void selectListPage() = 0;
    // The periodic check (TimerUpdate) on or off.
    virtual void setTimerEnabled(bool enabled) = 0;
};

// A view that shows nothing.
class NullView : public View {
public:
    void setRowCount(int) override {}
    void setCell(int, int, const std::string&) override {}
    void setProgress(int, int, int) override {}
    void appendLog(const std::string&) override {}
    void replaceLastLog(const std::string&) override {}
    void clearLog() override {}
    void setTrayHint(const std::string&) override {}
    void addAlert(const std::vector<std::string>&) override {}
    void setButtonEnabled(Button, bool) override {}
    void showMessage(const std::string&) override {}
    void setStatusPanel(int, const std::string&) override {}
    void showDescription(const std::string&) override {}
    void selectListPage() override {}
    void setTimerEnabled(bool) override {}
};

} // namespace pb
