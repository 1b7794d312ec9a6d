/*
 * Lets any thread drive the main window. Each change is wrapped in a closure, with its text
 * widened first, and posted to the window's UI queue. Both post and the queued closure check
 * detached_ under mutex_, so calls made or run after detach() are dropped. Message boxes are the
 * only calls that wait: from another thread, the caller blocks on answered_ until the box closes
 * or detach() runs.
 */
#include "winshell/Win32View.h"

#include "platform/WideText.h"
#include "winshell/MainWindow.h"

#include <memory>

namespace pb::winshell {

using platform::widen;

std::string pageAsUtf8(const std::string& bytes) {
    // With MB_ERR_INVALID_CHARS and no buffer, MultiByteToWideChar returns the needed length, or 0
    // for invalid UTF-8. A positive result therefore keeps the page as it is. Empty input returns
    // before the call.
    if (bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                             static_cast<int>(bytes.size()), nullptr, 0) > 0)
        return bytes;
    // Two passes in code page 1252: the first sizes the buffer and the second fills it. The result
    // then goes back through narrow.
    const int length =
        MultiByteToWideChar(1252, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(1252, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    return platform::narrow(wide.data(), wide.size());
}

void Win32View::detach() {
    {
        std::lock_guard lock(mutex_);
        detached_ = true;
    }
    answered_.notify_all();
}

void Win32View::post(std::function<void(MainWindow&)> f) {
    std::lock_guard lock(mutex_);
    if (detached_)
        return;
    MainWindow* window = window_;
    queue_.post([this, window, f = std::move(f)] {
        // A call queued before detach() and run after it reaches nothing.
        {
            std::lock_guard lock(mutex_);
            if (detached_)
                return;
        }
        f(*window);
    });
}

void Win32View::setRowCount(int rows) {
    post([rows](MainWindow& w) { w.list().setRowCount(rows); });
}

void Win32View::setCell(int row, int col, const std::string& text) {
    post([row, col, t = widen(text)](MainWindow& w) { w.list().setCell(row, col, t); });
}

void Win32View::setProgress(int row, int col, int percent) {
    post([row, col, percent](MainWindow& w) { w.list().setProgress(row, col, percent); });
}

void Win32View::appendLog(const std::string& line) {
    post([t = widen(line)](MainWindow& w) { w.applyLogLine(t, false); });
}

void Win32View::replaceLastLog(const std::string& line) {
    post([t = widen(line)](MainWindow& w) { w.applyLogLine(t, true); });
}

void Win32View::clearLog() {
    post([](MainWindow& w) { w.applyClearLog(); });
}

void Win32View::setTrayHint(const std::string& text) {
    post([t = widen(text)](MainWindow& w) { w.applyTrayHint(t); });
}

void Win32View::addAlert(const std::vector<std::string>& lines) {
    post([lines](MainWindow& w) { w.applyAlert(lines); });
}

void Win32View::setButtonEnabled(Button button, bool enabled) {
    post([button, enabled](MainWindow& w) { w.applyButtonEnabled(button, enabled); });
}

void Win32View::showBox(const std::string& text, bool error) {
    const std::wstring t = widen(text);
    // On the UI thread the box is shown directly, because posting and then waiting would block the
    // thread that has to run the closure.
    if (GetCurrentThreadId() == uiThread_) {
        {
            std::lock_guard lock(mutex_);
            if (detached_)
                return;
        }
        window_->showMessageBox(t, error);
        return;
    }
    // The flag is shared with the closure, so it outlives this call when detach() wakes the caller
    // before the box closes.
    auto closed = std::make_shared<bool>(false);
    post([this, t, error, closed](MainWindow& w) {
        w.showMessageBox(t, error);
        {
            std::lock_guard lock(mutex_);
            *closed = true;
        }
        answered_.notify_all();
    });
    std::unique_lock lock(mutex_);
    // Wakes when the box closes or on detach(). If post dropped the call because the view was
    // already detached, detached_ is already true and the wait ends at once.
    answered_.wait(lock, [&] { return *closed || detached_; });
}

void Win32View::showMessage(const std::string& text) {
    showBox(text, false);
}

void Win32View::showError(const std::string& text) {
    showBox(text, true);
}

void Win32View::setStatusPanel(int panel, const std::string& text) {
    post([panel, t = widen(text)](MainWindow& w) { w.applyStatusPanel(panel, t); });
}

void Win32View::showDescription(const std::string& html) {
    post([t = pageAsUtf8(html)](MainWindow& w) { w.applyDescription(t); });
}

void Win32View::selectListPage() {
    post([](MainWindow& w) { w.selectPage(0); });
}

void Win32View::setTimerEnabled(bool enabled) {
    post([enabled](MainWindow& w) { w.applyTimerEnabled(enabled); });
}

} // namespace pb::winshell
