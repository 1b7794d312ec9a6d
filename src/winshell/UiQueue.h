#pragma once

#include <windows.h>

#include <functional>

namespace pb::winshell {

// Calls queued from any thread to the thread of one window, as posted
// messages (kRunOnUi). A call posted after the window is gone is dropped.
class UiQueue {
public:
    explicit UiQueue(HWND window = nullptr) : window_(window) {}

    HWND window() const { return window_; }
    // False when it could not be queued (no window); the call is then dropped.
    bool post(std::function<void()> call) const;

    // The window's handler of kRunOnUi: runs the call lParam holds.
    static void run(LPARAM lParam);
    // Drops the calls still queued for window (it is being destroyed).
    static void drop(HWND window);

private:
    HWND window_;
};

} // namespace pb::winshell
