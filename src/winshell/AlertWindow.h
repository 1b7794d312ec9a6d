#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

namespace pb::winshell {

// The alert window: a borderless top-most window at the bottom right of the
// work area that fades in, shows one message (lines of HTML, the first one
// led by a picture of the image list) for five seconds, hides and drops it.
// Messages that arrive meanwhile wait their turn. UI thread only.
inline constexpr wchar_t kAlertWindowClass[] = L"PatchBayAlert";

class AlertWindow {
public:
    // images: the 14 x 14 image list (not owned).
    AlertWindow(HINSTANCE instance, HIMAGELIST images);
    ~AlertWindow();
    AlertWindow(const AlertWindow&) = delete;
    AlertWindow& operator=(const AlertWindow&) = delete;

    // Adds a message and shows it when no other is on screen.
    void addMessage(const std::vector<std::string>& lines);
    // Messages added and not yet dropped, the one on screen included.
    int messageCount() const;
    // Hides the window and drops every message (the program is closing).
    void clear();
    HWND window() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace pb::winshell
