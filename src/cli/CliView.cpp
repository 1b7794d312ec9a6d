/*
 * Draws a one-line progress bar on the bar_ stream and keeps alerts and messages for later
 * reading, every method holding mutex_. appendLog and replaceLastLog only set the label drawn
 * after the bar, a negative percent erases the bar, and finishBar, also run by the destructor,
 * ends its line.
 */
#include "cli/CliView.h"

namespace pb::cli {

namespace {
constexpr int kBarWidth = 30;
}

CliView::~CliView() {
    finishBar();
}

void CliView::setProgress(int, int, int percent) {
    std::lock_guard lock(mutex_);
    if (!bar_)
        return;
    // A negative percent erases a shown bar with a carriage return and the erase-line escape,
    // leaving the cursor at column 0.
    if (percent < 0) {
        if (barShown_) {
            std::fputs("\r\033[K", bar_);
            std::fflush(bar_);
            barShown_ = false;
        }
        return;
    }
    drawBar(percent);
}

void CliView::drawBar(int percent) {
    if (percent > 100)
        percent = 100;
    // With 45%, 45*30/100 gives 13 '#' followed by 17 '.'.
    const int filled = percent * kBarWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    std::fprintf(bar_, "\r\033[K[%s] %3d%%  %s", bar.c_str(), percent, label_.c_str());
    std::fflush(bar_);
    barShown_ = true;
}

void CliView::appendLog(const std::string& line) {
    std::lock_guard lock(mutex_);
    label_ = line;
}

void CliView::replaceLastLog(const std::string& line) {
    std::lock_guard lock(mutex_);
    // The progress lines read DOWNLOADSTRING + percentage; the bar shows the text before it.
    const auto end = line.find_last_not_of("0123456789%");
    label_ = end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

void CliView::addAlert(const std::vector<std::string>& lines) {
    std::lock_guard lock(mutex_);
    alerts_.push_back(lines);
}

void CliView::showMessage(const std::string& text) {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
}

std::vector<std::vector<std::string>> CliView::alerts() const {
    std::lock_guard lock(mutex_);
    return alerts_;
}

std::vector<std::string> CliView::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void CliView::finishBar() {
    std::lock_guard lock(mutex_);
    if (bar_ && barShown_) {
        std::fputs("\n", bar_);
        std::fflush(bar_);
        barShown_ = false;
    }
}

} // namespace pb::cli
