/*
 * A window class that shows a small HTML subset. setHtml parses the text into runs, collects
 * distinct link targets and invalidates the control. Painting lays the runs out with word wrap at
 * the client width, caches that layout until the width, text, fonts, images or margins change, and
 * draws it off screen before copying it to the window. Per-control State sits in the window's
 * extra bytes, created at WM_NCCREATE and deleted at WM_NCDESTROY. The public setters reach it
 * through stateOf, which checks the class name first, so other windows are ignored. A click opens
 * a link only when press and release hit the same one, going through the handler or else the
 * shell.
 */
#include "winshell/HtmlControl.h"

#include "platform/WideText.h"
#include "presentation/HtmlText.h"
#include "winshell/Gdi.h"

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace pb::winshell {

namespace {

// A device context for measuring text while the control has none of its own.
class MeasureDc {
public:
    // A memory DC compatible with the screen, deleted with this object.
    MeasureDc() : dc_(CreateCompatibleDC(nullptr)) {}
    ~MeasureDc() { DeleteDC(dc_); }
    MeasureDc(const MeasureDc&) = delete;
    MeasureDc& operator=(const MeasureDc&) = delete;
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

// One piece laid out: a stretch of text in one font on one line, or a picture.
struct Piece {
    RECT box{};
    std::wstring text;
    // Variant bits as made by variantOf, used as an index into State's font arrays.
    int font = 0;
    // Image list index for a picture piece; -1 for text.
    int picture = -1;
    int link = -1; // index into the control's links; -1 outside links
};

struct Layout {
    std::vector<Piece> pieces;
    // Total height, the top and bottom margins included.
    int height = 0;
};

// The bits of a font variant: bold 1, italic 2, underlined (a link) 4.
int variantOf(const HtmlRun& run) {
    // For example, a bold link gives 1 | 4 = 5, one of the eight array slots.
    return (run.bold ? 1 : 0) | (run.italic ? 2 : 0) | (run.link.empty() ? 0 : 4);
}

struct State {
    std::vector<HtmlRun> runs;
    std::vector<std::string> links; // distinct targets in the order of the text
    HIMAGELIST images = nullptr;
    // Not owned; comes from setHtmlStyle or WM_SETFONT.
    HFONT font = nullptr;
    // Created on demand from the base font; slot 0 stays empty because variant 0 uses the base
    // font itself.
    std::array<Font, 8> variants;
    std::array<TEXTMETRICW, 8> metrics{};
    std::array<bool, 8> measured{};
    COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    std::optional<COLORREF> linkColour;
    // When unset, the parent's background is painted behind the text.
    std::optional<COLORREF> background;
    int marginX = 0;
    int marginY = 0;
    HtmlLinkHandler linkHandler;
    std::optional<Layout> layout; // for the current width
    // Client width the cached layout was built for; -1 before the first one.
    int layoutWidth = -1;
    // Link index under the last button press, -1 when none.
    int pressedLink = -1;

    HFONT baseFont() const {
        // Falls back to the stock GUI font when no font has been set.
        return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }

    HFONT fontFor(int variant) {
        if (variant == 0)
            return baseFont();
        // Copies the base font's LOGFONT and sets the variant's bits. A failed creation leaves the
        // slot empty, so the base font is used and creation is tried again on the next call.
        if (!variants[variant]) {
            LOGFONTW lf{};
            GetObjectW(baseFont(), sizeof lf, &lf);
            if (variant & 1)
                lf.lfWeight = FW_BOLD;
            if (variant & 2)
                lf.lfItalic = TRUE;
            if (variant & 4)
                lf.lfUnderline = TRUE;
            variants[variant].reset(CreateFontIndirectW(&lf));
        }
        return variants[variant] ? variants[variant].get() : baseFont();
    }

    const TEXTMETRICW& metricsFor(HDC dc, int variant) {
        if (!measured[variant]) {
            // Leaves the variant selected in dc; callers reselect the font they need before
            // measuring or drawing.
            SelectObject(dc, fontFor(variant));
            GetTextMetricsW(dc, &metrics[variant]);
            measured[variant] = true;
        }
        return metrics[variant];
    }

    void fontsChanged() {
        // Every variant, metric and layout derives from the base font, so all are dropped
        // together.
        for (auto& v : variants)
            v.reset();
        measured = {};
        layout.reset();
    }
};

State* stateOf(HWND control) {
    wchar_t name[32] = {};
    // A handle of another class is rejected before its extra bytes are read as a State pointer.
    if (!control || !GetClassNameW(control, name, 32) ||
        std::wstring_view(name) != kHtmlControlClass)
        return nullptr;
    return reinterpret_cast<State*>(GetWindowLongPtrW(control, 0));
}

// Word wrap: words go on the line while they fit; a space at a wrap is
// dropped; a word wider than the whole line stands alone on its own.
class LayoutBuilder {
public:
    LayoutBuilder(State& state, HDC dc, int width)
        : state_(state), dc_(dc), left_(state.marginX),
          right_(std::max(state.marginX + 1, width - state.marginX)), x_(left_),
          top_(state.marginY) {
        resetLine();
    }

    Layout build() {
        for (const HtmlRun& run : state_.runs) {
            switch (run.kind) {
            case HtmlRun::Kind::Text:
                text(run);
                break;
            case HtmlRun::Kind::Picture:
                picture(run);
                break;
            case HtmlRun::Kind::LineBreak:
                endLine();
                break;
            case HtmlRun::Kind::ParagraphBreak:
                endLine();
                // A second endLine on the now empty line adds one blank line of base-font height.
                endLine();
                break;
            }
        }
        // With no runs no line is closed, so empty text has a height of twice marginY.
        if (!state_.runs.empty())
            endLine();
        layout_.height = top_ + state_.marginY;
        return std::move(layout_);
    }

private:
    void resetLine() {
        // Every line starts from the base font's ascent and descent, so a blank line or a line of
        // small text is never shorter than base height.
        const TEXTMETRICW& tm = state_.metricsFor(dc_, 0);
        ascent_ = tm.tmAscent;
        descent_ = tm.tmDescent;
        lineStart_ = layout_.pieces.size();
        x_ = left_;
    }

    void endLine() {
        // Puts every piece on a shared baseline at top_ + ascent_. With a line ascent of 12 and
        // top_ 4, a piece with ascent 9 and descent 3 gets top 4 + 12 - 9 = 7 and bottom 4 + 12 +
        // 3 = 19.
        for (std::size_t i = lineStart_; i < layout_.pieces.size(); ++i) {
            Piece& p = layout_.pieces[i];
            const int height = p.box.bottom; // the piece's own ascent, set when placed
            const int pieceDescent = p.box.top;
            p.box.top = top_ + ascent_ - height;
            p.box.bottom = top_ + ascent_ + pieceDescent;
        }
        top_ += ascent_ + descent_;
        resetLine();
    }

    bool lineEmpty() const { return layout_.pieces.size() == lineStart_; }

    int linkIndex(const std::string& target) {
        // Returns the position in state.links as collected by setHtml, or -1 for no link.
        if (target.empty())
            return -1;
        auto& links = state_.links;
        const auto it = std::find(links.begin(), links.end(), target);
        return it != links.end() ? static_cast<int>(it - links.begin()) : -1;
    }

    // Until endLine, a piece's box holds its ascent in bottom and its descent in top.
    void place(Piece piece, int width, int ascent, int descent) {
        piece.box = {x_, descent, x_ + width, ascent};
        ascent_ = std::max(ascent_, ascent);
        descent_ = std::max(descent_, descent);
        x_ += width;
        // Adjacent text pieces with the same font and link that touch are merged; pictures never
        // merge.
        if (!lineEmpty()) {
            Piece& last = layout_.pieces.back();
            if (piece.picture < 0 && last.picture < 0 && last.font == piece.font &&
                last.link == piece.link && last.box.right == piece.box.left) {
                last.text += piece.text;
                last.box.right = piece.box.right;
                return;
            }
        }
        layout_.pieces.push_back(std::move(piece));
    }

    void text(const HtmlRun& run) {
        const std::wstring wide = platform::widen(run.text);
        const int variant = variantOf(run);
        const TEXTMETRICW& tm = state_.metricsFor(dc_, variant);
        const int link = linkIndex(run.link);
        std::size_t i = 0;
        while (i < wide.size()) {
            // Splits the text into alternating runs of spaces and non-spaces, each measured as one
            // token.
            const bool space = wide[i] == L' ';
            std::size_t j = i;
            while (j < wide.size() && (wide[j] == L' ') == space)
                ++j;
            const std::wstring token = wide.substr(i, j - i);
            i = j;
            // Spaces at the start of a line, such as those just after a wrap, are dropped.
            if (space && lineEmpty())
                continue;
            SIZE size{};
            SelectObject(dc_, state_.fontFor(variant));
            GetTextExtentPoint32W(dc_, token.c_str(), static_cast<int>(token.size()), &size);
            // Only words wrap, and a word on an empty line is placed even when it is wider than
            // the line.
            if (!space && !lineEmpty() && x_ + size.cx > right_) {
                // Trailing spaces are trimmed before the line closes, so they take no width at the
                // wrap.
                trimTrailingSpace();
                endLine();
            }
            Piece piece;
            piece.text = token;
            piece.font = variant;
            piece.link = link;
            place(std::move(piece), size.cx, tm.tmAscent, tm.tmDescent);
        }
    }

    void trimTrailingSpace() {
        // Only the last piece is trimmed. Its width is measured again, and it is removed if it
        // held nothing but spaces.
        if (lineEmpty())
            return;
        Piece& last = layout_.pieces.back();
        if (last.picture >= 0)
            return;
        const std::size_t keep = last.text.find_last_not_of(L' ') + 1; // npos + 1 == 0
        if (keep == last.text.size())
            return;
        last.text.resize(keep);
        SelectObject(dc_, state_.fontFor(last.font));
        SIZE size{};
        GetTextExtentPoint32W(dc_, last.text.c_str(), static_cast<int>(last.text.size()), &size);
        last.box.right = last.box.left + size.cx;
        if (last.text.empty())
            layout_.pieces.pop_back();
    }

    void picture(const HtmlRun& run) {
        // An index at or past the image list's count is skipped.
        if (!state_.images || run.picture >= ImageList_GetImageCount(state_.images))
            return; // no such picture: nothing is drawn
        int cx = 0, cy = 0;
        ImageList_GetIconSize(state_.images, &cx, &cy);
        // A picture wraps like a word; its whole height sits above the baseline, with a descent of
        // 0.
        if (!lineEmpty() && x_ + cx > right_)
            endLine();
        Piece piece;
        piece.picture = run.picture;
        piece.link = linkIndex(run.link);
        place(std::move(piece), cx, cy, 0);
    }

    State& state_;
    HDC dc_;
    Layout layout_;
    int left_, right_, x_, top_;
    int ascent_ = 0, descent_ = 0;
    std::size_t lineStart_ = 0;
};

Layout layoutAt(State& state, int width) {
    MeasureDc dc;
    // The DC's original font is put back afterwards, because build leaves other fonts selected.
    const HGDIOBJ old = SelectObject(dc.get(), state.baseFont());
    Layout layout = LayoutBuilder(state, dc.get(), width).build();
    SelectObject(dc.get(), old);
    return layout;
}

const Layout& currentLayout(HWND control, State& state) {
    RECT client{};
    GetClientRect(control, &client);
    // The layout is rebuilt only when it is missing or the width has changed; changed() resets it.
    if (!state.layout || state.layoutWidth != client.right) {
        state.layout = layoutAt(state, client.right);
        state.layoutWidth = client.right;
    }
    return *state.layout;
}

int linkAt(HWND control, State& state, POINT point) {
    // Returns the first piece in layout order that holds the point.
    for (const Piece& p : currentLayout(control, state).pieces)
        if (p.link >= 0 && PtInRect(&p.box, point))
            return p.link;
    return -1;
}

// What the parent shows behind the control: it paints into our DC, moved so
// that its own coordinates land where the control sits.
void paintParentBackground(HWND control, HDC dc, const RECT& client) {
    // Filled with the window colour first, so any area the parent leaves unpainted is not garbage.
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    const HWND parent = GetParent(control);
    if (!parent)
        return;
    POINT origin{0, 0};
    // Offsetting the origin by the control's position in the parent makes the parent's drawing
    // land here; for a control at (10, 20), the parent's pixel (10, 20) is drawn at (0, 0).
    MapWindowPoints(control, parent, &origin, 1);
    POINT old{};
    OffsetWindowOrgEx(dc, origin.x, origin.y, &old);
    SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    SendMessageW(parent, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    SetWindowOrgEx(dc, old.x, old.y, nullptr);
}

void paintContent(HWND control, State& state, HDC dc) {
    RECT client{};
    GetClientRect(control, &client);
    if (state.background) {
        fill(dc, client, *state.background);
    } else {
        paintParentBackground(control, dc, client);
    }
    const Layout& layout = currentLayout(control, state);
    const HGDIOBJ oldFont = SelectObject(dc, state.baseFont());
    // Transparent mode lets the text show over the background painted above.
    SetBkMode(dc, TRANSPARENT);
    for (const Piece& p : layout.pieces) {
        if (p.picture >= 0) {
            ImageList_Draw(state.images, p.picture, dc, p.box.left, p.box.top, ILD_TRANSPARENT);
            continue;
        }
        SelectObject(dc, state.fontFor(p.font));
        // Link pieces use linkColour when one is set, and the text colour otherwise.
        SetTextColor(dc, p.link >= 0 ? state.linkColour.value_or(state.text) : state.text);
        TextOutW(dc, p.box.left, p.box.top, p.text.c_str(), static_cast<int>(p.text.size()));
    }
    SelectObject(dc, oldFont);
}

// Drawn off screen first, so the parent's background never flickers through.
void paint(HWND control, State& state, HDC target) {
    RECT client{};
    GetClientRect(control, &client);
    // A client with no area has nothing to draw, so no bitmap is made.
    if (client.right <= 0 || client.bottom <= 0)
        return;
    const HDC dc = CreateCompatibleDC(target);
    // The bitmap outlives the SelectObject that restores old, because it is released at the end of
    // the scope.
    const Bitmap bitmap(CreateCompatibleBitmap(target, client.right, client.bottom));
    const HGDIOBJ old = SelectObject(dc, bitmap.get());
    paintContent(control, state, dc);
    BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    SelectObject(dc, old);
    DeleteDC(dc);
}

void openLink(HWND control, State& state, const std::string& target) {
    // Both ways of opening a link are gated by openableLink.
    if (!openableLink(target))
        return;
    if (state.linkHandler) {
        // The handler may replace the HTML; it gets its own copy of the target.
        const HtmlLinkHandler handler = state.linkHandler;
        handler(target);
        return;
    }
    // The top-level window owns whatever the shell opens.
    openLinkThroughShell(GetAncestor(control, GA_ROOT), target);
}

void changed(HWND control, State& state) {
    state.layout.reset();
    // FALSE skips erasing, because paint covers the whole client area.
    InvalidateRect(control, nullptr, FALSE);
}

POINT pointOf(LPARAM lParam) {
    // The casts through short keep negative coordinates negative.
    return {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

LRESULT CALLBACK htmlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    // This is null until WM_NCCREATE stores the State.
    State* state = reinterpret_cast<State*>(GetWindowLongPtrW(control, 0));
    switch (message) {
    case WM_NCCREATE:
        // Owned by the window and deleted at WM_NCDESTROY.
        SetWindowLongPtrW(control, 0, reinterpret_cast<LONG_PTR>(new State));
        break;
    case WM_NCDESTROY:
        delete state;
        SetWindowLongPtrW(control, 0, 0);
        break;
    default:
        if (!state)
            break;
        switch (message) {
        case WM_ERASEBKGND:
            return 1; // painted whole in WM_PAINT
        case WM_PAINT: {
            PAINTSTRUCT ps;
            const HDC dc = BeginPaint(control, &ps);
            paint(control, *state, dc);
            EndPaint(control, &ps);
            return 0;
        }
        case WM_PRINTCLIENT:
            paint(control, *state, reinterpret_cast<HDC>(wParam));
            return 0;
        case WM_SIZE:
            changed(control, *state);
            return 0;
        case WM_SETFONT:
            state->font = reinterpret_cast<HFONT>(wParam);
            state->fontsChanged();
            // LOWORD(lParam) is WM_SETFONT's redraw flag.
            if (LOWORD(lParam))
                InvalidateRect(control, nullptr, FALSE);
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state->font);
        case WM_SETCURSOR:
            // Only the client area gets the hand or the arrow; other hit tests go to the default
            // handling.
            if (LOWORD(lParam) == HTCLIENT) {
                POINT p{};
                GetCursorPos(&p);
                ScreenToClient(control, &p);
                const bool overLink = linkAt(control, *state, p) >= 0;
                SetCursor(LoadCursorW(nullptr, overLink ? IDC_HAND : IDC_ARROW));
                return TRUE;
            }
            break;
        case WM_LBUTTONDOWN:
            state->pressedLink = linkAt(control, *state, pointOf(lParam));
            return 0;
        case WM_LBUTTONUP: {
            const int link = linkAt(control, *state, pointOf(lParam));
            // Pressing on a link and releasing elsewhere opens nothing.
            const bool clicked = link >= 0 && link == state->pressedLink;
            state->pressedLink = -1;
            if (clicked)
                openLink(control, *state, state->links[static_cast<std::size_t>(link)]);
            return 0;
        }
        }
    }
    return DefWindowProcW(control, message, wParam, lParam);
}

} // namespace

void registerHtmlControl(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = htmlProc;
    // Room for the one State pointer read at offset 0.
    wc.cbWndExtra = sizeof(State*);
    wc.hInstance = instance;
    wc.lpszClassName = kHtmlControlClass;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    RegisterClassW(&wc); // a second registration fails harmlessly
}

void setHtml(HWND control, const std::string& html) {
    State* state = stateOf(control);
    if (!state)
        return;
    state->runs = parseHtml(html);
    state->links.clear();
    // Targets are kept without duplicates in text order, matching the indices that linkIndex
    // returns.
    for (const HtmlRun& run : state->runs)
        if (!run.link.empty() &&
            std::find(state->links.begin(), state->links.end(), run.link) == state->links.end())
            state->links.push_back(run.link);
    // An old press index could point into the replaced link list, so it is cleared.
    state->pressedLink = -1;
    // The window text receives plainText of the runs.
    SetWindowTextW(control, platform::widen(plainText(state->runs)).c_str());
    changed(control, *state);
}

void setHtmlImages(HWND control, HIMAGELIST images) {
    if (State* state = stateOf(control)) {
        state->images = images;
        changed(control, *state);
    }
}

void setHtmlStyle(HWND control, HFONT font, COLORREF text) {
    if (State* state = stateOf(control)) {
        // The font is not owned and must outlive the control's use of it.
        state->font = font;
        state->text = text;
        state->fontsChanged();
        changed(control, *state);
    }
}

void setHtmlBackground(HWND control, COLORREF background) {
    if (State* state = stateOf(control)) {
        state->background = background;
        changed(control, *state);
    }
}

void setHtmlLinkColour(HWND control, COLORREF link) {
    if (State* state = stateOf(control)) {
        state->linkColour = link;
        changed(control, *state);
    }
}

void setHtmlMargins(HWND control, int x, int y) {
    if (State* state = stateOf(control)) {
        // Negative margins become 0.
        state->marginX = std::max(0, x);
        state->marginY = std::max(0, y);
        changed(control, *state);
    }
}

int htmlHeightForWidth(HWND control, int width) {
    State* state = stateOf(control);
    if (!state)
        return 0;
    // Lays out at the given width without touching the cached layout, so a height can be found
    // before the control is resized.
    return layoutAt(*state, width).height;
}

std::string htmlLinkAt(HWND control, POINT point) {
    State* state = stateOf(control);
    if (!state)
        return {};
    const int link = linkAt(control, *state, point);
    return link >= 0 ? state->links[static_cast<std::size_t>(link)] : std::string();
}

RECT htmlFirstLinkRect(HWND control) {
    State* state = stateOf(control);
    if (!state)
        return {};
    // Returns the first text piece of a link in layout order; an empty RECT when there is none.
    for (const Piece& p : currentLayout(control, *state).pieces)
        if (p.link >= 0 && p.picture < 0)
            return p.box;
    return {};
}

void openLinkThroughShell(HWND owner, const std::string& target) {
    if (openableLink(target))
        ShellExecuteW(owner, L"open", platform::widen(target).c_str(), nullptr, nullptr,
                      SW_SHOWNORMAL);
}

void setHtmlLinkHandler(HWND control, HtmlLinkHandler handler) {
    if (State* state = stateOf(control))
        state->linkHandler = std::move(handler);
}

} // namespace pb::winshell
