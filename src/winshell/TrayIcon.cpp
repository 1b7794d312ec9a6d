/*
 * Fills one NOTIFYICONDATAW in the constructor and reuses it for adding, changing and removing the
 * icon; shown_ records whether the last add succeeded, so hide and setHint reach the shell only
 * while the icon is shown.
 */
#include "winshell/TrayIcon.h"

#include "winshell/Ids.h"

#include <shellapi.h>

namespace pb::winshell {

TrayIcon::TrayIcon(HWND owner, HICON icon, const std::wstring& hint) {
    data_.cbSize = sizeof data_;
    data_.hWnd = owner;
    data_.uID = 1;
    data_.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    data_.uCallbackMessage = kTrayMessage;
    data_.hIcon = icon;
    // lstrcpynW cuts the hint to the buffer size, keeping room for the terminator.
    lstrcpynW(data_.szTip, hint.c_str(), ARRAYSIZE(data_.szTip));
    show();
}

TrayIcon::~TrayIcon() {
    hide();
}

bool TrayIcon::show() {
    if (!shown_)
        shown_ = Shell_NotifyIconW(NIM_ADD, &data_) != FALSE;
    return shown_;
}

void TrayIcon::hide() {
    if (shown_)
        Shell_NotifyIconW(NIM_DELETE, &data_);
    shown_ = false;
}

void TrayIcon::setHint(const std::wstring& hint) {
    lstrcpynW(data_.szTip, hint.c_str(), ARRAYSIZE(data_.szTip));
    if (shown_)
        Shell_NotifyIconW(NIM_MODIFY, &data_);
}

} // namespace pb::winshell
