#pragma once

#include "presentation/AlertLook.h"

#include "winshell/HtmlControl.h"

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
//
// It never takes the focus: shown without activation, a tool window (no
// taskbar button), and a click in it does not activate it. Its size (300 x 100,
// taller when the text needs it) and font follow the screen's DPI.
inline constexpr wchar_t kAlertWindowClass[] = L"PatchBayAlert";

class AlertWindow : public AlertLook {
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

    // Added with the fading window:

    // The HTML of the message on screen (its lines joined); "" when none.
    std::string currentHtml() const;
    // The opacity now, 0 to 255.
    int alpha() const;
    // The HTML control that shows the message.
    HWND htmlControl() const;
    // What a click on a link that may be opened does; empty: the shell opens it.
    void setLinkHandler(HtmlLinkHandler handler);
    // For tests: shorter fading steps and display time.
    void setTimings(int fadeTimeMs, int displayTimeMs);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace pb::winshell
