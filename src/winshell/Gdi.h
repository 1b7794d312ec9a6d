#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>

namespace pb::winshell {

// Owners of GDI objects, image lists and icons.
struct GdiDeleter {
    void operator()(void* object) const { DeleteObject(static_cast<HGDIOBJ>(object)); }
};
struct ImageListDeleter {
    void operator()(HIMAGELIST list) const { ImageList_Destroy(list); }
};
struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiDeleter>;
using Brush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiDeleter>;
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiDeleter>;
using ImageList = std::unique_ptr<std::remove_pointer_t<HIMAGELIST>, ImageListDeleter>;
using Icon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

// The window blue and the other colours of the window.
inline constexpr COLORREF kWindowBlue = RGB(0x00, 0x67, 0xCE);
inline constexpr COLORREF kStripColour = RGB(0xD9, 0xE8, 0xF9);
inline constexpr COLORREF kHighlight = RGB(0x3C, 0x97, 0xF0);
inline constexpr COLORREF kGridLine = RGB(0x3F, 0x8F, 0xDD);
inline constexpr COLORREF kTabBorder = RGB(0x5A, 0x9B, 0xE0);
inline constexpr COLORREF kTabSelected = RGB(0x1C, 0x7A, 0xD8);

// Pixels at 96 dpi scaled to the window's dots per inch.
class Scale {
public:
    explicit Scale(UINT dpi = 96) : dpi_(dpi ? dpi : 96) {}
    int operator()(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }
    UINT dpi() const { return dpi_; }

private:
    UINT dpi_;
};

// The window's dots per inch: the system's per-window value where there is
// one, else the screen's.
UINT dpiOf(HWND window);
// The window size for a client area at dpi.
SIZE windowSizeFor(SIZE client, DWORD style, DWORD exStyle, UINT dpi);

// A font of the first installed family of the list, height in pixels at 96
// dpi, scaled.
Font makeFont(std::initializer_list<const wchar_t*> families, int pixels, const Scale& scale,
              bool bold = false, bool underline = false);

// The families of the window's default font (Tahoma), in the order tried.
inline constexpr std::initializer_list<const wchar_t*> kTahomaFamilies{L"Tahoma", L"Segoe UI",
                                                                       L"Arial"};

// A 32-bit top-down DIB section of width x height, compatible with like (may
// be null); bits receives its pixels (0x00RRGGBB or premultiplied ARGB).
Bitmap topDownBitmap(HDC like, int width, int height, std::uint32_t** bits);

// Solid colour helpers.
void fill(HDC dc, const RECT& rect, COLORREF colour);
COLORREF mix(COLORREF a, COLORREF b, double t); // t = 0: a, 1: b
// A left-to-right gradient.
void fillHorizontalGradient(HDC dc, const RECT& rect, COLORREF from, COLORREF to);
void frame(HDC dc, const RECT& rect, COLORREF colour);

} // namespace pb::winshell
