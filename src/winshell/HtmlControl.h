#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace pb::winshell {

// A child control that shows a small piece of HTML: text, line breaks,
// paragraphs, bold, italic, links, and pictures taken from an image list.
// A click on a link opens it through the shell (http, https and mailto only).
// Its window text (GetWindowText) is the plain text of what it shows.
// UI thread only.
inline constexpr wchar_t kHtmlControlClass[] = L"PatchBayHtml";

// Registers the control's window class; call once before creating one.
void registerHtmlControl(HINSTANCE instance);

// The HTML shown (UTF-8); redraws.
void setHtml(HWND control, const std::string& html);
// Pictures named by a number ("0") or by "IDX:" and a number; not owned.
void setHtmlImages(HWND control, HIMAGELIST images);
// Text colour and font (not owned); the background is the parent's unless
// a background colour is given.
void setHtmlStyle(HWND control, HFONT font, COLORREF text);
void setHtmlBackground(HWND control, COLORREF background);

} // namespace pb::winshell
