#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>

namespace pb::winshell {

// A child control that shows a small piece of HTML: text, line breaks,
// paragraphs, bold, italic, links, and pictures taken from an image list.
// A click on a link opens it through the shell (http, https and mailto only).
// Its window text (GetWindowText) is the plain text of what it shows.
// UI thread only.
//
// Text wraps at the control's width. The background is the parent's: the
// control asks its parent to paint into it (WM_ERASEBKGND, then WM_PRINTCLIENT;
// a parent's class brush answers the first) unless a colour is given. It
// never reads a file or a URL: pictures come from the image list only.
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

// Added with the drawing control:

// Links are drawn underlined in this colour; until it is set, in the text's.
void setHtmlLinkColour(HWND control, COLORREF link);
// Empty space around the text, in pixels (default none).
void setHtmlMargins(HWND control, int x, int y);
// The height the content needs at a width, margins included.
int htmlHeightForWidth(HWND control, int width);
// The target of the link at a point of the control; "" when there is none.
std::string htmlLinkAt(HWND control, POINT point);
// Where the first link is drawn (its first line's part), in the control's
// coordinates; an empty rectangle when there is none.
RECT htmlFirstLinkRect(HWND control);
// Called in place of the shell when a link that may be opened is clicked
// (a window that routes links itself, or a test); empty: the shell opens it.
// A link of any other scheme is neither opened nor passed on.
// Opens target (http, https or mailto only; anything else is ignored) through
// the shell with owner as the owner of what the shell shows.
void openLinkThroughShell(HWND owner, const std::string& target);

using HtmlLinkHandler = std::function<void(const std::string& target)>;
void setHtmlLinkHandler(HWND control, HtmlLinkHandler handler);

} // namespace pb::winshell
