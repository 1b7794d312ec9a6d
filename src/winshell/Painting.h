#pragma once

#include "winshell/Gdi.h"

#include <string>

namespace pb::winshell {

// How the window's own controls look. UI thread only.

// Owner-drawn buttons drawn flat on their background, with a light frame
// while the mouse is over them or they are pressed.
void makeHoverTracked(HWND button);
void drawFlatButton(const DRAWITEMSTRUCT& item, HFONT font, COLORREF background);

// The title strip: white text on window blue over a line that runs from
// white to window blue.
void drawTitleStrip(HDC dc, const RECT& rect, const std::wstring& text, HFONT font, int lineHeight);
// White centred text with its mirror image below it, faded out over reflection pixels.
void drawReflection(HDC dc, const RECT& rect, const std::wstring& text, HFONT font, int reflection);
// A link: underlined white text, centred, on a gradient.
void drawLink(HDC dc, const RECT& rect, const std::wstring& text, HFONT font);

// The window text of a control.
std::wstring textOf(HWND window);

} // namespace pb::winshell
