/*
 * Shows queued alert messages one at a time in a layered popup window, with the text drawn by an
 * HTML control that fills its client area. addMessage queues a message, and showNext loads the
 * front one, sizes and places the window, and starts the fade timer. Each fade tick raises the
 * opacity until kAlphaEnd; then the display timer runs, and when it fires the window hides, the
 * front message is dropped and the next one is shown. The Impl pointer stored in the window's user
 * data routes timer messages back to this shared state, and clear stops both timers and empties
 * the queue.
 */
#include "winshell/AlertWindow.h"

#include "winshell/Gdi.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace pb::winshell {

namespace {

// Timer ids are per window, so the two must differ for WM_TIMER to tell a fade step from the
// display expiry.
constexpr UINT_PTR kFadeTimer = 1;
constexpr UINT_PTR kDisplayTimer = 2;
// Sizes are in pixels at 96 dpi and pass through scaled or Scale before use.
constexpr int kMarginX = 4;
constexpr int kMarginY = 1;
constexpr int kFontPixels = 11;
constexpr COLORREF kTextColour = RGB(21, 66, 139);
constexpr COLORREF kTopColour = RGB(0xE3, 0xEF, 0xFF);
constexpr COLORREF kBottomColour = RGB(0xAF, 0xD2, 0xFF);
constexpr COLORREF kBorderColour = RGB(0x65, 0x8C, 0xC4);

// The blue office look: a vertical gradient in a thin darker frame.
void paintBackground(HWND window, HDC dc) {
    // One one-pixel row is filled per y, with a ratio running from 0 on the top row to 1 on the
    // bottom row. For a client 100 high, row 99 gets exactly kBottomColour. max(1, …) keeps a
    // one-row client from dividing by zero.
    RECT client{};
    GetClientRect(window, &client);
    for (int y = 0; y < client.bottom; ++y)
        fill(dc, {0, y, client.right, y + 1},
             mix(kTopColour, kBottomColour,
                 static_cast<double>(y) / std::max<LONG>(1, client.bottom - 1)));
    // The frame is drawn after the gradient so it overwrites the outermost rows and columns.
    frame(dc, client, kBorderColour);
}

} // namespace

struct AlertWindow::Impl {
    Font font; // outlives the window that draws with it
    HWND window = nullptr;
    HWND html = nullptr;
    int dpi = 96;
    // The front entry is the message on screen; the others wait behind it.
    std::deque<std::vector<std::string>> messages;
    // Last value passed to setAlpha; alpha() reads it back.
    int alpha = kAlphaStart;
    int fadeTimeMs = kFadeTimeMs;
    int displayTimeMs = kDisplayTimeMs;

    ~Impl() {
        // DestroyWindow sends WM_NCDESTROY, which nulls window through the user-data pointer; the
        // HTML child goes with its parent.
        if (window)
            DestroyWindow(window);
    }

    // For example, at 144 dpi MulDiv(10, 144, 96) gives 15.
    int scaled(int pixels) const { return MulDiv(pixels, dpi, 96); }

    static std::string joined(const std::vector<std::string>& lines) {
        // Lines are concatenated with no separator, so any breaks must be written as HTML in the
        // lines themselves.
        std::string html;
        for (const std::string& line : lines)
            html += line;
        return html;
    }

    void setAlpha(int value) {
        alpha = value;
        // LWA_ALPHA sets the opacity of the whole layered window; the BYTE cast expects alpha to
        // stay within 0 to 255.
        SetLayeredWindowAttributes(window, 0, static_cast<BYTE>(alpha), LWA_ALPHA);
    }

    void showNext() {
        // With an empty queue nothing is loaded and the window stays as it is.
        if (messages.empty())
            return;
        setHtml(html, joined(messages.front()));
        const int width = scaled(kWidth);
        // The text is laid out at the window's width, so a long message makes the window taller
        // than the scaled kHeight, never shorter.
        const int height = std::max(scaled(kHeight), htmlHeightForWidth(html, width));
        RECT area{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        // Reset before showing so that every message fades in from the start.
        setAlpha(kAlphaStart);
        // Above the other windows when it comes, but not kept on top of them.
        SetWindowPos(window, HWND_TOP, area.right - width, area.bottom - height, width, height,
                     SWP_NOACTIVATE);
        // Resizing the control sends it WM_SIZE, which drops its cached layout.
        MoveWindow(html, 0, 0, width, height, TRUE);
        ShowWindow(window, SW_SHOWNOACTIVATE);
        // fadeTimeMs is the interval between fade steps, not the length of the whole fade.
        SetTimer(window, kFadeTimer, static_cast<UINT>(fadeTimeMs), nullptr);
    }

    void fadeStep() {
        // The opacity is clamped at kAlphaEnd so the last step lands on it exactly; the display
        // timer then replaces the fade timer.
        setAlpha(std::min(kAlphaEnd, alpha + kFadeStep));
        if (alpha >= kAlphaEnd) {
            KillTimer(window, kFadeTimer);
            SetTimer(window, kDisplayTimer, static_cast<UINT>(displayTimeMs), nullptr);
        }
    }

    void expire() {
        // The timer is killed first so it cannot fire again while the next message fades in.
        KillTimer(window, kDisplayTimer);
        ShowWindow(window, SW_HIDE);
        if (!messages.empty())
            messages.pop_front();
        // Shows the next message if one is waiting; otherwise the window stays hidden.
        showNext();
    }

    void stop() {
        KillTimer(window, kFadeTimer);
        KillTimer(window, kDisplayTimer);
        ShowWindow(window, SW_HIDE);
        // Unlike expire, nothing is shown afterwards, and neither timer runs until addMessage
        // starts the cycle again.
        messages.clear();
    }

    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            // The Impl passed as lpCreateParams is stored here, before later messages read it;
            // messages that arrive before WM_NCCREATE see a null self.
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        switch (message) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_ERASEBKGND:
            // Returning 1 skips erasing; WM_PAINT repaints the whole client area.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(window, &ps);
            paintBackground(window, dc);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: // the HTML control's background
            // The HTML control offsets its DC's origin before sending this, so the gradient lines
            // up behind its transparent text.
            paintBackground(window, reinterpret_cast<HDC>(wParam));
            return 0;
        case WM_TIMER:
            if (self && wParam == kFadeTimer)
                self->fadeStep();
            else if (self && wParam == kDisplayTimer)
                self->expire();
            return 0;
        case WM_NCDESTROY:
            if (self)
                self->window = nullptr;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
};

AlertWindow::AlertWindow(HINSTANCE instance, HIMAGELIST images) : impl_(std::make_unique<Impl>()) {
    // Both window classes must be registered before either window below is created.
    registerHtmlControl(instance);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Impl::proc;
    wc.hInstance = instance;
    wc.lpszClassName = kAlertWindowClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassW(&wc); // a second alert window finds the class there

    Impl& d = *impl_;
    d.dpi = static_cast<int>(dpiOf(nullptr)); // the screen's
    // &d becomes lpCreateParams, which proc stores at WM_NCCREATE.
    d.window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED,
                               kAlertWindowClass, L"", WS_POPUP, 0, 0, d.scaled(kWidth),
                               d.scaled(kHeight), nullptr, nullptr, instance, &d);
    // Applied right away so the layered window has an opacity even before the first showNext.
    d.setAlpha(kAlphaStart);
    d.html =
        CreateWindowExW(0, kHtmlControlClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, d.scaled(kWidth),
                        d.scaled(kHeight), d.window, nullptr, instance, nullptr);
    // Impl owns the font; the control only receives its handle.
    d.font = makeFont(kTahomaFamilies, kFontPixels, Scale(static_cast<UINT>(d.dpi)));
    setHtmlStyle(d.html, d.font.get(), kTextColour);
    setHtmlImages(d.html, images);
    setHtmlMargins(d.html, d.scaled(kMarginX), d.scaled(kMarginY));
}

AlertWindow::~AlertWindow() = default;

void AlertWindow::addMessage(const std::vector<std::string>& lines) {
    impl_->messages.push_back(lines);
    // Only a message added to an empty queue starts the showing; later ones wait until expire pops
    // the front.
    if (impl_->messages.size() == 1)
        impl_->showNext();
}

int AlertWindow::messageCount() const {
    return static_cast<int>(impl_->messages.size());
}

void AlertWindow::clear() {
    impl_->stop();
}

HWND AlertWindow::window() const {
    return impl_->window;
}

std::string AlertWindow::currentHtml() const {
    return impl_->messages.empty() ? std::string() : Impl::joined(impl_->messages.front());
}

int AlertWindow::alpha() const {
    return impl_->alpha;
}

HWND AlertWindow::htmlControl() const {
    return impl_->html;
}

void AlertWindow::setLinkHandler(HtmlLinkHandler handler) {
    setHtmlLinkHandler(impl_->html, std::move(handler));
}

void AlertWindow::setTimings(int fadeTimeMs, int displayTimeMs) {
    // Zero or negative times become 1 ms. New values take effect at the next SetTimer call.
    impl_->fadeTimeMs = std::max(1, fadeTimeMs);
    impl_->displayTimeMs = std::max(1, displayTimeMs);
}

} // namespace pb::winshell
