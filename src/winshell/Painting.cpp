/*
 * Draws the window's custom-painted controls with GDI. A subclass marks a button as hot through a
 * window property while the mouse is over it, and drawFlatButton reads that property when it
 * paints the owner-drawn button, so the two must share kHotProperty. The title strip, link and
 * reflection routines each select the given font, draw white text on a transparent background and
 * put the old font back. drawReflection renders its text into an offscreen 32-bit bitmap, builds
 * the mirrored, fading rows pixel by pixel in a second bitmap, then copies both onto the target.
 */
#include "winshell/Painting.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pb::winshell {

namespace {

// Only the property's presence marks a button as hot; drawFlatButton tests for a non-null handle
// and never reads the value.
constexpr wchar_t kHotProperty[] = L"PatchBayHot";

LRESULT CALLBACK hoverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                           DWORD_PTR) {
    // The leave request is armed once per entry: only the first move while the property is absent
    // sets it, asks for WM_MOUSELEAVE and repaints, so later moves over the button do nothing
    // here.
    if (message == WM_MOUSEMOVE && !GetPropW(window, kHotProperty)) {
        SetPropW(window, kHotProperty, reinterpret_cast<HANDLE>(1));
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
        InvalidateRect(window, nullptr, FALSE);
    } else if (message == WM_MOUSELEAVE) {
        // Clearing the property here lets the next move re-arm tracking when the pointer comes
        // back.
        RemovePropW(window, kHotProperty);
        InvalidateRect(window, nullptr, FALSE);
    } else if (message == WM_NCDESTROY) {
        // A button destroyed while still hot would otherwise keep the property attached to its
        // window.
        RemovePropW(window, kHotProperty);
    }
    // Every message still reaches the button's normal handling; the subclass only watches.
    return DefSubclassProc(window, message, wParam, lParam);
}

// A 32-bit top-down picture to draw into and read back.
struct Canvas {
    // bits is declared before bitmap, so its nullptr default is set first and topDownBitmap's
    // write through &bits is kept; swapping the two fields would reset the pointer afterwards. A
    // null bits is how callers detect failure.
    Canvas(HDC like, int w, int h) : width(w), height(h), bitmap(topDownBitmap(like, w, h, &bits)) {
        dc = CreateCompatibleDC(like);
        old = SelectObject(dc, bitmap.get());
    }
    ~Canvas() {
        // The old object is selected back before the DC is deleted; the Bitmap member itself is
        // destroyed only after this body has run.
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width, height;
    std::uint32_t* bits = nullptr;
    Bitmap bitmap;
    HDC dc;
    HGDIOBJ old;
};

// Turns COLORREF's 0x00BBGGRR layout into the DIB's 0x00RRGGBB word with a zero top byte, e.g.
// RGB(255, 128, 0) gives 0x00FF8000; colourOf does the reverse.
std::uint32_t pixelOf(COLORREF c) {
    return static_cast<std::uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
}

COLORREF colourOf(std::uint32_t p) {
    return RGB(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
}

} // namespace

void makeHoverTracked(HWND button) {
    SetWindowSubclass(button, hoverProc, 1, 0);
}

void drawFlatButton(const DRAWITEMSTRUCT& item, HFONT font, COLORREF background) {
    HDC dc = item.hDC;
    const RECT r = item.rcItem;
    fill(dc, r, background);
    const bool enabled = !(item.itemState & ODS_DISABLED);
    const bool pressed = item.itemState & ODS_SELECTED;
    const bool hot = GetPropW(item.hwndItem, kHotProperty) != nullptr;
    // Hot and pressed draw two bands, the upper mixed with white at the larger weight (0.42 when
    // hot, 0.20 when pressed) and the lower at 0.25 or 0.10, inside a frame at 0.6; a disabled
    // button never gets them.
    if (enabled && (hot || pressed)) {
        const RECT inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        fill(dc, {inner.left, inner.top, inner.right, (inner.top + inner.bottom) / 2},
             mix(background, RGB(255, 255, 255), pressed ? 0.20 : 0.42));
        fill(dc, {inner.left, (inner.top + inner.bottom) / 2, inner.right, inner.bottom},
             mix(background, RGB(255, 255, 255), pressed ? 0.10 : 0.25));
        frame(dc, r, mix(background, RGB(255, 255, 255), 0.6));
    } else if (item.itemState & ODS_FOCUS && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkColor(dc, background);
        DrawFocusRect(dc, &focus);
    }
    const std::wstring text = textOf(item.hwndItem);
    const HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    // Disabled text uses a mix of the background and white at 0.45 instead of plain white.
    SetTextColor(dc, enabled ? RGB(255, 255, 255) : mix(background, RGB(255, 255, 255), 0.45));
    RECT t = r;
    DrawTextW(dc, text.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

void drawTitleStrip(HDC dc, const RECT& rect, const std::wstring& text, HFONT font,
                    int lineHeight) {
    fill(dc, rect, kWindowBlue);
    // The bottom lineHeight pixels hold the gradient line, and the text is centred vertically in
    // the part above it.
    fillHorizontalGradient(dc, {rect.left, rect.bottom - lineHeight, rect.right, rect.bottom},
                           RGB(255, 255, 255), kWindowBlue);
    const HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT t{rect.left, rect.top, rect.right, rect.bottom - lineHeight};
    DrawTextW(dc, text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

void drawReflection(HDC dc, const RECT& rect, const std::wstring& text, HFONT font,
                    int reflection) {
    const int width = std::max<LONG>(1, rect.right - rect.left);
    const int height = std::max<LONG>(1, rect.bottom - rect.top);
    // Example: a 40-pixel-high rect with reflection 12 gives textHeight 28, so rows 0 to 27 show
    // the text and rows 28 to 39 the mirror; a reflection of 0 or 50 is first clamped to 1 or 40.
    reflection = std::clamp(reflection, 1, height);
    const int textHeight = std::max(1, height - reflection);
    Canvas upright(dc, width, textHeight);
    Canvas mirror(dc, width, reflection);
    // If either bitmap could not be made, nothing is drawn at all.
    if (!upright.bits || !mirror.bits)
        return;
    fill(upright.dc, {0, 0, width, textHeight}, kWindowBlue);
    const HGDIOBJ old = SelectObject(upright.dc, font);
    SetBkMode(upright.dc, TRANSPARENT);
    SetTextColor(upright.dc, RGB(255, 255, 255));
    RECT t{0, 0, width, textHeight};
    DrawTextW(upright.dc, text.c_str(), -1, &t,
              DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(upright.dc, old);
    // GDI may batch drawing calls, so the flush makes the text's pixels present in bits before the
    // loop reads them directly.
    GdiFlush();
    // Row y of the mirror is row textHeight-1-y of the text, faded from 110/255 to nothing.
    for (int y = 0; y < reflection; ++y) {
        // When reflection is larger than textHeight, source goes negative and those rows take
        // plain window blue. Example with reflection 10: row 0 uses strength 110/255, about 0.43,
        // row 5 half of that, about 0.22, and row 9 about 0.04.
        const int source = textHeight - 1 - y;
        const double strength = 110.0 / 255.0 * (1.0 - static_cast<double>(y) / reflection);
        for (int x = 0; x < width; ++x) {
            const COLORREF c =
                source >= 0 ? colourOf(upright.bits[static_cast<std::size_t>(source) * width + x])
                            : kWindowBlue;
            mirror.bits[static_cast<std::size_t>(y) * width + x] =
                pixelOf(mix(kWindowBlue, c, strength));
        }
    }
    // The text part fills the top textHeight rows of rect and the mirror is copied directly below
    // it.
    BitBlt(dc, rect.left, rect.top, width, textHeight, upright.dc, 0, 0, SRCCOPY);
    BitBlt(dc, rect.left, rect.top + textHeight, width, reflection, mirror.dc, 0, 0, SRCCOPY);
}

void drawLink(HDC dc, const RECT& rect, const std::wstring& text, HFONT font) {
    fillHorizontalGradient(dc, rect, kWindowBlue, RGB(0x2F, 0x86, 0xDB));
    const HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT t = rect;
    DrawTextW(dc, text.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
}

std::wstring textOf(HWND window) {
    // One extra element holds the terminator; if the text grows between the length query and the
    // copy, it is cut to this buffer.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    GetWindowTextW(window, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

} // namespace pb::winshell
