#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace pb::winshell {

// The program's icon in the notification area, with its hint. Clicks come to
// the owner window as kTrayMessage. Removed when destroyed. UI thread only.
class TrayIcon {
public:
    TrayIcon(HWND owner, HICON icon, const std::wstring& hint);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // The hint; the system keeps 127 characters of it.
    void setHint(const std::wstring& hint);
    // Adds the icon again (the taskbar was restarted); true when it is shown.
    bool show();
    void hide();
    bool shown() const { return shown_; }

private:
    NOTIFYICONDATAW data_{};
    bool shown_ = false;
};

} // namespace pb::winshell
