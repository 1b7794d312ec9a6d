/*
 * Small GDI helpers for the windows: they find the DPI and frame size through the per-DPI user32
 * functions where present, pick an installed family and create a scaled font, make 32-bit top-down
 * DIB sections, and paint solid, blended and framed rectangles. The painting helpers all go
 * through fill, which restores the DC's background colour after each use.
 */
#include "winshell/Gdi.h"

#include <algorithm>
#include <cmath>

namespace pb::winshell {

namespace {

int CALLBACK familyFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool installed(const wchar_t* family) {
    HDC dc = GetDC(nullptr);
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // lstrcpynW truncates to LF_FACESIZE, counting the terminator.
    lstrcpynW(lf.lfFaceName, family, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExW(dc, &lf, familyFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

} // namespace

UINT dpiOf(HWND window) {
    // Present from Windows 10 1607 on; looked up so older systems still start.
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Static, so the lookup runs once per process; it is null when user32 lacks the export.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    // This needs both a window and a nonzero result; a null window uses the screen DC below.
    if (getDpiForWindow && window)
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(window, dc);
    // A device value of 0 or less falls back to 96.
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

SIZE windowSizeFor(SIZE client, DWORD style, DWORD exStyle, UINT dpi) {
    using AdjustFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = reinterpret_cast<AdjustFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    RECT r{0, 0, client.cx, client.cy};
    // Falls back to the DPI-unaware adjustment when the function is missing or fails.
    if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return {r.right - r.left, r.bottom - r.top};
}

Font makeFont(std::initializer_list<const wchar_t*> families, int pixels, const Scale& scale,
              bool bold, bool underline) {
    // Used when no listed family is installed, including for an empty list.
    const wchar_t* family = L"MS Shell Dlg 2";
    for (const wchar_t* candidate : families)
        if (installed(candidate)) {
            family = candidate;
            break;
        }
    LOGFONTW lf{};
    // A negative height asks for the character height, not the cell height; 12 pixels at 144 dpi
    // gives -18.
    lf.lfHeight = -scale(pixels);
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfUnderline = underline ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(lf.lfFaceName, family, LF_FACESIZE);
    return Font(CreateFontIndirectW(&lf));
}

Bitmap topDownBitmap(HDC like, int width, int height, std::uint32_t** bits) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    // A negative height makes the rows top-down, so row 0 comes first in memory.
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* raw = nullptr;
    Bitmap bitmap(CreateDIBSection(like, &bi, DIB_RGB_COLORS, &raw, nullptr, 0));
    *bits = bitmap ? static_cast<std::uint32_t*>(raw) : nullptr;
    return bitmap;
}

void fill(HDC dc, const RECT& rect, COLORREF colour) {
    const COLORREF old = SetBkColor(dc, colour);
    // ETO_OPAQUE with no text fills the rectangle with the background colour.
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &rect, nullptr, 0, nullptr);
    SetBkColor(dc, old);
}

COLORREF mix(COLORREF a, COLORREF b, double t) {
    // Each channel is rounded to the nearest value; for example, 0 to 255 at t = 0.5 gives
    // lround(127.5) = 128.
    t = std::clamp(t, 0.0, 1.0);
    const auto channel = [t](int x, int y) {
        return static_cast<BYTE>(std::lround(x + (y - x) * t));
    };
    return RGB(channel(GetRValue(a), GetRValue(b)), channel(GetGValue(a), GetGValue(b)),
               channel(GetBValue(a), GetBValue(b)));
}

void fillHorizontalGradient(HDC dc, const RECT& rect, COLORREF from, COLORREF to) {
    const int width = std::max<LONG>(1, rect.right - rect.left);
    for (int x = 0; x < width; ++x) {
        const RECT column{rect.left + x, rect.top, rect.left + x + 1, rect.bottom};
        // The ratio runs from 0 on the first column to 1 on the last; max(1, …) guards a single
        // column.
        fill(dc, column, mix(from, to, static_cast<double>(x) / std::max(1, width - 1)));
    }
}

void frame(HDC dc, const RECT& rect, COLORREF colour) {
    // Four one-pixel strips just inside rect; the corners are painted twice.
    fill(dc, {rect.left, rect.top, rect.right, rect.top + 1}, colour);
    fill(dc, {rect.left, rect.bottom - 1, rect.right, rect.bottom}, colour);
    fill(dc, {rect.left, rect.top, rect.left + 1, rect.bottom}, colour);
    fill(dc, {rect.right - 1, rect.top, rect.right, rect.bottom}, colour);
}

} // namespace pb::winshell
