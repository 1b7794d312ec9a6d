#include "winshell/HtmlControl.h"

#include "platform/WideText.h"

namespace pb::winshell {

// Placeholder until the drawing control lands: shows the HTML as plain text.
void registerHtmlControl(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = kHtmlControlClass;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    RegisterClassW(&wc);
}

void setHtml(HWND control, const std::string& html) {
    SetWindowTextW(control, platform::widen(html).c_str());
}

void setHtmlImages(HWND, HIMAGELIST) {}
void setHtmlStyle(HWND, HFONT, COLORREF) {}
void setHtmlBackground(HWND, COLORREF) {}

} // namespace pb::winshell
