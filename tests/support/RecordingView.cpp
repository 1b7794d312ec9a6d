#include "RecordingView.h"

namespace pb::test {

// Every setter ends up here, so the order of events_ is the order in which the calls took this
// lock.
void RecordingView::record(Event e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
}

void RecordingView::setRowCount(int rows) {
    // The row count goes in a, with b unused.
    record({"rows", rows, 0, {}});
}
void RecordingView::setCell(int row, int col, const std::string& text) {
    record({"cell", row, col, text});
}
void RecordingView::setProgress(int row, int col, int percent) {
    // The percentage is stored as decimal text, so 42 is recorded with text "42".
    record({"progress", row, col, std::to_string(percent)});
}
void RecordingView::appendLog(const std::string& line) {
    // Log calls carry only text, so a and b stay 0.
    record({"log", 0, 0, line});
}
void RecordingView::replaceLastLog(const std::string& line) {
    record({"replace", 0, 0, line});
}
void RecordingView::clearLog() {
    record({"clearlog", 0, 0, {}});
}
void RecordingView::setTrayHint(const std::string& text) {
    record({"tray", 0, 0, text});
    // The event and the stored hint are written under two separate lock periods, because record
    // has already released mutex_ when this lock is taken.
    std::lock_guard lock(mutex_);
    tray_ = text;
}
void RecordingView::addAlert(const std::vector<std::string>& lines) {
    std::string joined;
    // Every line gets a trailing newline, so {"a", "b"} is recorded as "a\nb\n" and an empty list
    // as "". alerts_ keeps the lines unjoined.
    for (const auto& l : lines)
        joined += l + "\n";
    record({"alert", 0, 0, joined});
    std::lock_guard lock(mutex_);
    alerts_.push_back(lines);
}
void RecordingView::setButtonEnabled(Button button, bool enabled) {
    // a holds the Button's integer value and b holds 1 for enabled, 0 for disabled.
    record({"button", static_cast<int>(button), enabled ? 1 : 0, {}});
    std::lock_guard lock(mutex_);
    (button == Button::Check ? cerca_ : scarica_) = enabled;
}
void RecordingView::showMessage(const std::string& text) {
    record({"message", 0, 0, text});
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
}
void RecordingView::setStatusPanel(int panel, const std::string& text) {
    record({"status", panel, 0, text});
    std::lock_guard lock(mutex_);
    // A panel outside 0..3 is still recorded as an event but is not stored, which matches the four
    // entries of status_.
    if (panel >= 0 && panel < 4)
        status_[panel] = text;
}
void RecordingView::showDescription(const std::string& html) {
    record({"description", 0, 0, html});
    std::lock_guard lock(mutex_);
    description_ = html;
    // Showing a description switches page_ to 1. selectListPage switches it back to 0.
    page_ = 1;
}
void RecordingView::selectListPage() {
    record({"page", 0, 0, {}});
    std::lock_guard lock(mutex_);
    page_ = 0;
}
void RecordingView::setTimerEnabled(bool enabled) {
    // The timer state is recorded in a, as 1 or 0.
    record({"timer", enabled ? 1 : 0, 0, {}});
    std::lock_guard lock(mutex_);
    timer_ = enabled;
}
bool RecordingView::timerEnabled() const {
    std::lock_guard lock(mutex_);
    return timer_;
}
int RecordingView::page() const {
    std::lock_guard lock(mutex_);
    return page_;
}

std::vector<RecordingView::Event> RecordingView::events() const {
    std::lock_guard lock(mutex_);
    // The whole log is returned as a copy, so later calls do not change what the test already
    // holds.
    return events_;
}
std::vector<std::string> RecordingView::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}
std::vector<std::vector<std::string>> RecordingView::alerts() const {
    std::lock_guard lock(mutex_);
    return alerts_;
}
std::string RecordingView::trayHint() const {
    std::lock_guard lock(mutex_);
    return tray_;
}
bool RecordingView::buttonEnabled(Button b) const {
    std::lock_guard lock(mutex_);
    // This mirrors the mapping in setButtonEnabled, where Check reads cerca_ and every other
    // button reads scarica_.
    return b == Button::Check ? cerca_ : scarica_;
}
std::string RecordingView::statusPanel(int panel) const {
    std::lock_guard lock(mutex_);
    // A panel outside 0..3 reads as an empty string.
    return (panel >= 0 && panel < 4) ? status_[panel] : std::string();
}
std::string RecordingView::description() const {
    std::lock_guard lock(mutex_);
    return description_;
}

} // namespace pb::test
