// The native window's HTML control and alert window, driven as real windows
// under wine: messages are pumped until a condition holds, within a deadline.
#include "platform/WideText.h"
#include "winshell/AlertWindow.h"
#include "winshell/HtmlControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pb;
using namespace pb::winshell;

namespace {

// This is the parent's background brush colour, which the control must show where it draws
// nothing.
constexpr COLORREF kParentColour = RGB(10, 200, 30);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr wchar_t kParentClass[] = L"PatchBayHtmlTestParent";

// Dispatches every queued message and then tests done, so a state reached by a dispatched message
// is seen at once. Between rounds it waits up to 10 ms for new input. It returns false only after
// the deadline has passed with done still false.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

std::string windowText(HWND w) {
    // The buffer has room for the terminating null that GetWindowTextW writes. Only the n
    // characters copied are converted.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
    const int n = GetWindowTextW(w, text.data(), static_cast<int>(text.size()));
    return platform::narrow(text.data(), static_cast<std::size_t>(n));
}

HBITMAP solidBitmap(COLORREF colour) {
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    // The bitmap is compatible with the screen, so its colours match what GetPixel reads back from
    // a screen-compatible DC.
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, 14, 14);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    const HBRUSH brush = CreateSolidBrush(colour);
    const RECT all{0, 0, 14, 14};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    // The old object is selected back before the DC is deleted, which releases the bitmap for
    // ImageList_Add. The caller owns the returned bitmap.
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// The 14 x 14 image list: 0 red, 1 blue.
HIMAGELIST makeImages() {
    // The list uses 24-bit colour with no mask, so ImageList_Add gets a null mask. It has room for
    // two images and does not grow. The caller destroys it.
    const HIMAGELIST images = ImageList_Create(14, 14, ILC_COLOR24, 2, 0);
    for (COLORREF c : {kRed, kBlue}) {
        const HBITMAP b = solidBitmap(c);
        // The image list keeps its own copy, so the bitmap is deleted right after it is added.
        ImageList_Add(images, b, nullptr);
        DeleteObject(b);
    }
    return images;
}

// The colours of a few points of what the control draws.
std::vector<COLORREF> pixels(HWND control, const std::vector<POINT>& points) {
    RECT client{};
    GetClientRect(control, &client);
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    // The control is printed into an off-screen bitmap the size of its client area. That way
    // colours can be read while the parent window is hidden, as it is in most tests.
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    // PRF_CLIENT asks the control to paint only its client area into dc.
    SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    std::vector<COLORREF> out;
    for (const POINT& p : points)
        out.push_back(GetPixel(dc, p.x, p.y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return out;
}

// The messages are sent synchronously, so the control has handled both when this returns. A
// different release point tests that a click only counts when pressed and released on the same
// link.
void click(HWND control, POINT down, POINT up) {
    SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
    SendMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
}

POINT centre(const RECT& r) {
    // Integer division rounds down, so RECT{0, 0, 15, 9} gives {7, 4}.
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

class HtmlControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        instance_ = GetModuleHandleW(nullptr);
        // The control class must be registered before the child window below can be created.
        registerHtmlControl(instance_);
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance_;
        wc.lpszClassName = kParentClass;
        // The parent paints with kParentColour, which the image tests expect to see through the
        // control.
        wc.hbrBackground = brush_;
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, kParentClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 700, 500,
                                  nullptr, nullptr, instance_, nullptr);
        control_ = CreateWindowExW(0, kHtmlControlClass, L"", WS_CHILD | WS_VISIBLE, 10, 10, 400,
                                   200, parent_, nullptr, instance_, nullptr);
        ASSERT_NE(control_, nullptr);
        // A height of -13 asks for a character height of 13 pixels, which keeps text measurements
        // the same from run to run.
        font_ = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                            DEFAULT_PITCH | FF_SWISS, L"Tahoma");
        setHtmlStyle(control_, font_, RGB(0, 0, 0));
        // Every link target that the control opens is recorded in opened_, for the link tests.
        setHtmlLinkHandler(control_, [this](const std::string& t) { opened_.push_back(t); });
    }
    void TearDown() override {
        // Destroying the parent also destroys the control. The class can only be unregistered once
        // no window of it is left, and the font is deleted only after the control that uses it is
        // gone.
        DestroyWindow(parent_);
        UnregisterClassW(kParentClass, instance_);
        DeleteObject(font_);
        DeleteObject(brush_);
    }

    HINSTANCE instance_ = nullptr;
    // The brush is made when the fixture is constructed, before SetUp registers the class that
    // uses it.
    HBRUSH brush_ = CreateSolidBrush(kParentColour);
    HWND parent_ = nullptr;
    HWND control_ = nullptr;
    HFONT font_ = nullptr;
    std::vector<std::string> opened_;
};

} // namespace

TEST_F(HtmlControlTest, ItsWindowTextIsThePlainTextShown) {
    const struct {
        std::string html;
        std::string plain;
    } cases[] = {
        {"Descrizione non trovata.", "Descrizione non trovata."},
        {"<P>Modulo <B>KORDAX</B>: revisioni.</P>", "Modulo KORDAX: revisioni."},
        {"<img src=\"0\">riga uno<BR>riga due<p>altro", "riga uno\nriga due\n\naltro"},
        {"perch\xC3\xA9 &#8364; 5 &amp; &lt;x&gt;", "perch\xC3\xA9 \xE2\x82\xAC 5 & <x>"},
        {"<a href=\"http://v.example\">Quendo S.r.l.</a>", "Quendo S.r.l."},
        {"<script>alert(1)</script><title>t</title>", ""},
        {"", ""},
    };
    // Each case checks that tags are dropped, a <BR> gives one newline and <p> a blank line,
    // entities are decoded, and script and title content is hidden. Empty HTML gives empty text.
    for (const auto& c : cases) {
        setHtml(control_, c.html);
        EXPECT_EQ(windowText(control_), c.plain) << c.html;
    }
}

TEST_F(HtmlControlTest, WrapsAtItsWidth) {
    std::string html;
    for (int i = 0; i < 30; ++i)
        html += "parola" + std::to_string(i) + " ";
    html += "<a href=\"https://vendor.example/fine\">fine</a>";
    setHtml(control_, html);
    setHtmlMargins(control_, 4, 1);

    // At 5000 pixels everything fits on one line, and each narrower width must need more height.
    const int oneLine = htmlHeightForWidth(control_, 5000);
    const int wide = htmlHeightForWidth(control_, 400);
    const int narrow = htmlHeightForWidth(control_, 120);
    EXPECT_GT(oneLine, 2);
    EXPECT_GT(wide, oneLine);
    EXPECT_GT(narrow, wide);
    // Measuring again at 5000 must give the same height, so measuring does not change the layout
    // the control keeps.
    EXPECT_EQ(htmlHeightForWidth(control_, 5000), oneLine); // measuring does not disturb

    // The link at the end sits lower and within the width as the control narrows.
    SetWindowPos(control_, nullptr, 0, 0, 400, wide, SWP_NOMOVE | SWP_NOZORDER);
    const RECT atWide = htmlFirstLinkRect(control_);
    SetWindowPos(control_, nullptr, 0, 0, 120, narrow, SWP_NOMOVE | SWP_NOZORDER);
    const RECT atNarrow = htmlFirstLinkRect(control_);
    EXPECT_LT(atWide.left, atWide.right);
    // The link's right edge must stay inside the width minus the 4-pixel side margin set above.
    EXPECT_LE(atWide.right, 400 - 4);
    EXPECT_LE(atNarrow.right, 120 - 4);
    EXPECT_GT(atNarrow.top, atWide.top);
    EXPECT_LE(atNarrow.bottom, narrow);
    // The link must still be found at the centre of its rectangle after rewrapping.
    EXPECT_EQ(htmlLinkAt(control_, centre(atNarrow)), "https://vendor.example/fine");
}

TEST_F(HtmlControlTest, ALinkIsFoundAndClicked) {
    // The href has blanks around it, which must be trimmed from the target that is reported and
    // opened.
    setHtml(control_, "Vedi <a href=\" https://vendor.example/x \">il sito</a> ora.");
    const RECT link = htmlFirstLinkRect(control_);
    ASSERT_LT(link.left, link.right);
    ASSERT_LT(link.top, link.bottom);
    EXPECT_GT(link.left, 0); // after "Vedi "
    EXPECT_EQ(htmlLinkAt(control_, centre(link)), "https://vendor.example/x");
    // The first column, before the link, and a point 40 pixels past its end both hit no link.
    EXPECT_EQ(htmlLinkAt(control_, {1, centre(link).y}), "");
    EXPECT_EQ(htmlLinkAt(control_, {link.right + 40, centre(link).y}), "");

    // Pressing on the link and releasing away from it opens nothing. Pressing and releasing on it
    // opens the target exactly once.
    click(control_, centre(link), {1, centre(link).y}); // released away from the link
    EXPECT_TRUE(opened_.empty());
    click(control_, centre(link), centre(link));
    EXPECT_EQ(opened_, std::vector<std::string>{"https://vendor.example/x"});

    setHtml(control_, "nessun collegamento");
    const RECT none = htmlFirstLinkRect(control_);
    // Without a link, the first-link rectangle is empty.
    EXPECT_TRUE(IsRectEmpty(&none));
}

TEST_F(HtmlControlTest, TheCursorIsAHandOverLinks) {
    // The parent is shown without activation, so the control has a screen position for the cursor
    // tests.
    ShowWindow(parent_, SW_SHOWNOACTIVATE);
    setHtml(control_, "testo <a href=\"https://vendor.example\">collegamento</a>");
    const RECT link = htmlFirstLinkRect(control_);
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    const struct {
        POINT at;
        bool hand;
    } cases[] = {{centre(link), true}, {{2, centre(link).y}, false}, {{390, 190}, false}};
    for (const auto& c : cases) {
        POINT screen = c.at;
        ClientToScreen(control_, &screen);
        // WM_SETCURSOR carries no coordinates, so the real cursor is moved first and the control
        // decides from its position.
        ASSERT_TRUE(SetCursorPos(screen.x, screen.y));
        SendMessageW(control_, WM_SETCURSOR, reinterpret_cast<WPARAM>(control_),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor() == hand, c.hand) << c.at.x << "," << c.at.y;
    }
}

TEST_F(HtmlControlTest, OpensWebAndMailLinksOnly) {
    const struct {
        std::string target;
        bool opened;
    } cases[] = {
        {"http://vendor.example/", true},
        {"HTTPS://vendor.example/a?b=1", true},
        {"mailto:info@vendor.example", true},
        {"javascript:alert(1)", false},
        {"file:///C:/windows/system32/cmd.exe", false},
        {"C:\\windows\\system32\\cmd.exe", false},
        {"\\\\server\\share\\setup.exe", false},
    };
    // Only http, https (whatever the case of the scheme) and mailto targets reach the handler.
    // Script, file, drive and network paths must not.
    for (const auto& c : cases) {
        opened_.clear();
        setHtml(control_, "<a href=\"" + c.target + "\">collegamento</a>");
        const RECT link = htmlFirstLinkRect(control_);
        // Every case must still lay out as a visible link, so a refusal cannot be mistaken for a
        // link that was never drawn.
        ASSERT_LT(link.left, link.right) << c.target;
        click(control_, centre(link), centre(link));
        EXPECT_EQ(opened_.size(), c.opened ? 1u : 0u) << c.target;
    }
}

TEST_F(HtmlControlTest, DrawsImageListPicturesOnTheParentsBackground) {
    const HIMAGELIST images = makeImages();
    setHtmlImages(control_, images);
    // (7, 7) is the centre of the 14 x 14 picture at the top left. (390, 190) lies in the empty
    // lower right of the 400 x 200 control.
    const POINT picture{7, 7}, empty{390, 190};

    // "IDX:1" and a bare "0" both name pictures by their place in the list: 1 gives blue and 0
    // gives red. Around the picture the parent's colour shows through.
    setHtml(control_, "<img src=\"IDX:1\"> testo");
    EXPECT_EQ(pixels(control_, {picture, empty}), (std::vector<COLORREF>{kBlue, kParentColour}));
    setHtml(control_, "<img src=\"0\">");
    EXPECT_EQ(pixels(control_, {picture})[0], kRed);
    // A picture the list does not have, or one named by a file, draws nothing.
    for (const char* html : {"<img src=\"7\">", "<img src=\"C:\\\\pic.bmp\">"}) {
        setHtml(control_, html);
        EXPECT_EQ(pixels(control_, {picture})[0], kParentColour) << html;
    }

    // Once the control has its own background colour, that colour replaces the parent's in empty
    // parts.
    setHtmlBackground(control_, RGB(250, 250, 240));
    EXPECT_EQ(pixels(control_, {empty})[0], RGB(250, 250, 240));
    // The list is detached from the control before it is destroyed, so the control is never left
    // with a destroyed list.
    setHtmlImages(control_, nullptr);
    ImageList_Destroy(images);
}

TEST_F(HtmlControlTest, LinksAreDrawnInTheirColour) {
    // A white background differs from the link colour, so only pixels drawn for the link can match
    // it.
    setHtmlBackground(control_, RGB(255, 255, 255));
    setHtmlLinkColour(control_, RGB(0, 0, 200));
    setHtml(control_, "<a href=\"http://v.example\">MMMMMMMM</a>");
    const RECT link = htmlFirstLinkRect(control_);
    // The underline runs along the link's last rows.
    std::vector<POINT> points;
    // Every row of the link is sampled down its centre column. At least one pixel must have
    // exactly the link colour.
    for (int y = link.top; y < link.bottom; ++y)
        points.push_back({centre(link).x, y});
    const auto drawn = pixels(control_, points);
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), RGB(0, 0, 200)), drawn.end());
}

namespace {

class AlertWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        images_ = makeImages();
        alert_ = std::make_unique<AlertWindow>(GetModuleHandleW(nullptr), images_);
        // Small timings are set, so the fade and the hiding the tests wait for end within
        // pumpUntil's deadline.
        alert_->setTimings(1, 150);
        alert_->setLinkHandler([this](const std::string& t) { opened_.push_back(t); });
    }
    void TearDown() override {
        // The alert window is destroyed before the image list it draws from.
        alert_.reset();
        ImageList_Destroy(images_);
    }

    static std::vector<std::string> update(const std::string& key) {
        // The five lines are joined directly. A line ending in <BR> followed by one starting with
        // <BR> gives a blank line, and the image adds no text. The result is the window text
        // checked in the first test.
        return {"<IMG src=\"0\"><B><A href=\"https://vendor.example\">Quendo S.r.l.</A></B><BR>",
                "<BR>E' disponibile una nuova versione.", "<BR>", "<BR>Applicazione: " + key,
                "<BR>Versione disponibile: 5.1.3.121"};
    }
    // IsWindowVisible returns a BOOL, which this compares to FALSE to turn it into a bool.
    bool visible() const { return IsWindowVisible(alert_->window()) != FALSE; }

    HIMAGELIST images_ = nullptr;
    std::unique_ptr<AlertWindow> alert_;
    std::vector<std::string> opened_;
};

} // namespace

TEST_F(AlertWindowTest, FadesInAtTheBottomRightAndHidesAfterItsTime) {
    const HWND w = alert_->window();
    ASSERT_NE(w, nullptr);
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    EXPECT_EQ(std::wstring(name), kAlertWindowClass);
    const LONG_PTR ex = GetWindowLongPtrW(w, GWL_EXSTYLE);
    // The window must have no taskbar button, must never take activation, and must be layered so
    // its opacity can change.
    for (LONG_PTR bit :
         {LONG_PTR{WS_EX_TOOLWINDOW}, LONG_PTR{WS_EX_NOACTIVATE}, LONG_PTR{WS_EX_LAYERED}})
        EXPECT_EQ(ex & bit, bit) << std::hex << bit;
    EXPECT_EQ(ex & WS_EX_TOPMOST, 0) << "not kept above other windows";
    // It has no caption and no resizing frame.
    EXPECT_EQ(GetWindowLongPtrW(w, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_FALSE(visible());

    const HWND before = GetForegroundWindow();
    alert_->addMessage(update("KORDAX"));
    EXPECT_EQ(alert_->messageCount(), 1);
    EXPECT_TRUE(visible());
    EXPECT_LT(alert_->alpha(), AlertWindow::kAlphaEnd);
    // Showing a message must not change the foreground or active window.
    EXPECT_EQ(GetForegroundWindow(), before);
    EXPECT_NE(GetActiveWindow(), w);

    RECT area{}, box{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(w, &box);
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(box.right, area.right);
    EXPECT_EQ(box.bottom, area.bottom);
    // Width is 300 pixels at 96 dpi, scaled to the screen. At 120 dpi that is MulDiv(300, 120, 96)
    // = 375. The height is at least 100 scaled the same way.
    EXPECT_EQ(box.right - box.left, MulDiv(300, dpi, 96));
    EXPECT_GE(box.bottom - box.top, MulDiv(100, dpi, 96));
    EXPECT_EQ(windowText(alert_->htmlControl()),
              "Quendo S.r.l.\n\nE' disponibile una nuova versione.\n\nApplicazione: KORDAX\n"
              "Versione disponibile: 5.1.3.121");

    // Opacity rises in steps to 180 and stays there while the message shows.
    int lastAlpha = alert_->alpha();
    bool monotonic = true;
    ASSERT_TRUE(pumpUntil([&] {
        // Each round checks that the opacity never went down since the previous round, until it
        // reaches kAlphaEnd.
        monotonic = monotonic && alert_->alpha() >= lastAlpha;
        lastAlpha = alert_->alpha();
        return alert_->alpha() == AlertWindow::kAlphaEnd;
    }));
    EXPECT_TRUE(monotonic);
    BYTE alpha = 0;
    DWORD flags = 0;
    // The final opacity must be set on the layered window itself, with LWA_ALPHA among the flags.
    ASSERT_TRUE(GetLayeredWindowAttributes(w, nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 180);
    EXPECT_TRUE(flags & LWA_ALPHA);
    EXPECT_TRUE(visible());

    // After its display time the window hides by itself, and the queue and current HTML are empty.
    ASSERT_TRUE(pumpUntil([&] { return !visible(); }));
    EXPECT_EQ(alert_->messageCount(), 0);
    EXPECT_EQ(alert_->currentHtml(), "");
}

TEST_F(AlertWindowTest, ShowsQueuedMessagesOneAfterTheOther) {
    alert_->addMessage(update("KORDAX"));
    alert_->addMessage(update("KORDUV"));
    EXPECT_EQ(alert_->messageCount(), 2);
    // The first message queued is the one shown first.
    EXPECT_NE(alert_->currentHtml().find("KORDAX"), std::string::npos);

    // Record which message is on screen, and its opacity when it first shows.
    std::vector<std::string> shown;
    std::vector<int> firstAlpha;
    ASSERT_TRUE(pumpUntil([&] {
        if (visible()) {
            const std::string text = windowText(alert_->htmlControl());
            const std::size_t at = text.find("Applicazione: ");
            // The key starts 14 characters after "Applicazione: " and runs to the next newline. In
            // "Applicazione: KORDAX\nVersione…" the substring starts at at + 14 and is 6
            // characters long, which gives "KORDAX".
            const std::string key =
                at == std::string::npos ? "?" : text.substr(at + 14, text.find('\n', at) - at - 14);
            // The key and the opacity are recorded only when the message on screen changes, so
            // each entry is the moment that message first appeared.
            if (shown.empty() || shown.back() != key) {
                shown.push_back(key);
                firstAlpha.push_back(alert_->alpha());
            }
        }
        // The wait ends once both messages have shown and the window has hidden with nothing left.
        return alert_->messageCount() == 0 && !visible();
    }));
    EXPECT_EQ(shown, (std::vector<std::string>{"KORDAX", "KORDUV"}));
    // The second fades in from the start again.
    ASSERT_EQ(firstAlpha.size(), 2u);
    EXPECT_LT(firstAlpha[1], AlertWindow::kAlphaEnd);
}

TEST_F(AlertWindowTest, ClearDropsEveryMessage) {
    for (const char* key : {"A", "B", "C"})
        alert_->addMessage(update(key));
    // Waiting until the opacity is above 10 makes sure the fade is under way when clear is called.
    ASSERT_TRUE(pumpUntil([&] { return alert_->alpha() > 10; }));
    alert_->clear();
    EXPECT_EQ(alert_->messageCount(), 0);
    EXPECT_FALSE(visible());

    // A message after that fades in from the start.
    alert_->addMessage(update("D"));
    EXPECT_EQ(alert_->messageCount(), 1);
    EXPECT_TRUE(visible());
    // A message added after clear starts fading from kAlphaStart, not from the opacity reached
    // before.
    EXPECT_EQ(alert_->alpha(), AlertWindow::kAlphaStart);
    EXPECT_NE(alert_->currentHtml().find("Applicazione: D"), std::string::npos);
}

TEST_F(AlertWindowTest, ItsVendorLinkIsClickable) {
    alert_->addMessage(update("KORDAX"));
    const HWND html = alert_->htmlControl();
    const RECT link = htmlFirstLinkRect(html);
    ASSERT_LT(link.left, link.right);
    // The 14-pixel-wide picture comes before the link, so the link starts at 14 or further right.
    EXPECT_GE(link.left, 14); // after the picture
    EXPECT_EQ(htmlLinkAt(html, centre(link)), "https://vendor.example");
    click(html, centre(link), centre(link));
    EXPECT_EQ(opened_, std::vector<std::string>{"https://vendor.example"});
}
