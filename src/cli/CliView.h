#pragma once

#include "presentation/View.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace pb::cli {

// The view of patchbayctl: keeps the alerts and the message boxes for the
// report, and draws a progress bar while a package downloads when asked to
// (only on a terminal). The list and the log are kept by the core's Presenter.
class CliView : public View {
public:
    // bar: the stream for the progress bar, or nullptr for none.
    explicit CliView(std::FILE* bar) : bar_(bar) {}
    ~CliView() override;

    void setRowCount(int) override {}
    void setCell(int, int, const std::string&) override {}
    void setProgress(int row, int col, int percent) override;
    void appendLog(const std::string& line) override;
    void replaceLastLog(const std::string& line) override;
    void clearLog() override {}
    void setTrayHint(const std::string&) override {}
    void addAlert(const std::vector<std::string>& lines) override;
    void setButtonEnabled(Button, bool) override {}
    void showMessage(const std::string& text) override;
    void setStatusPanel(int, const std::string&) override {}
    void showDescription(const std::string&) override {}
    void selectListPage() override {}
    void setTimerEnabled(bool) override {}

    std::vector<std::vector<std::string>> alerts() const;
    std::vector<std::string> messages() const;
    // Ends a progress line that is still on the screen.
    void finishBar();

private:
    void drawBar(int percent);

    mutable std::mutex mutex_;
    std::FILE* bar_;
    bool barShown_ = false;
    std::string label_;
    std::vector<std::vector<std::string>> alerts_;
    std::vector<std::string> messages_;
};

} // namespace pb::cli
