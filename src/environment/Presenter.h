#pragma once

#include "discovery/ListModel.h"
#include "environment/DetailsLog.h"
#include "environment/View.h"

#include <mutex>
#include <string>
#include <vector>

namespace pb {

// The core's side of the screen: keeps the list and the log, and forwards
// every change to the view. Thread-safe; the view is called outside the lock.
class Presenter {
public:
    explicit Presenter(View& view) : view_(&view) {}

    void setView(View& view) { view_ = &view; }
    View& view() { return *view_; }

    // List of applications
    void setRowCount(int rows);
    void setCell(int row, int col, const std::string& text);
    std::string cell(int row, int col) const;
    int rowCount() const;
    // Puts a progress bar (at 0) into a cell; the cell keeps its text until
    // the first percentage arrives.
    void beginProgress(int row, int col);
    // A progress bar in a cell; its text becomes the percentage.
    void showProgress(int row, int col, int percent);
    void removeProgress(int row, int col);
    ListModel snapshot() const;

    // Details log
    void log(const std::string& line);
    void replaceLastLog(const std::string& line);
    void clearLog();
    std::vector<std::string> logLines() const;

    // Everything else goes straight to the view.
    void setTrayHint(const std::string& text);
    void addAlert(const std::vector<std::string>& lines);
    void setButtonEnabled(Button button, bool enabled);
    void showMessage(const std::string& text);
    void setStatusPanel(int panel, const std::string& text);
    void showDescription(const std::string& html);
    void selectListPage();
    void setTimerEnabled(bool enabled);

private:
    mutable std::mutex mutex_;
    View* view_;
    ListModel list_;
    DetailsLog log_;
};

} // namespace pb
