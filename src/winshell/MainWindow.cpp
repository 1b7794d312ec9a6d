/*
 * The main window of the tray program: it builds its child controls, lays them out in layout units
 * that Scale turns into pixels, and turns clicks into Core operations started on an
 * OperationRunner. The runner's calls come back to the UI thread through a UiQueue bound to this
 * window, which handle runs on kRunOnUi. The constructor swaps the presenter's view for a
 * Win32View, and the apply* methods are what that view calls to change the controls. Closing runs
 * once, guarded by closing_: it detaches the view, stops the timer, waits for a running operation
 * and then runs core_.close(). A timer repeats update checks and skips a tick while an operation
 * runs.
 */
#include "winshell/MainWindow.h"

#include "winshell/HtmlControl.h"
#include "winshell/Ids.h"
#include "winshell/Painting.h"
#include "winshell/Pictures.h"

#include <commctrl.h>
#include <windowsx.h>

#include <stdexcept>

namespace pb::winshell {

namespace {

// Sizes in layout units, scaled by Scale; kPanel4Top (39 + 18 = 57) is where the button column and
// the pages start, below the title strip.
constexpr int kTitleHeight = 39;
constexpr int kTitleLine = 2;
constexpr int kPanel1Height = 18;
constexpr int kPanel4Top = kTitleHeight + kPanel1Height;
constexpr int kPanel4Height = 347;
constexpr int kPanel2Height = 13;
constexpr int kStatusHeight = 19;
constexpr int kTabHeight = 20;
constexpr int kReflection = 20;
constexpr UINT_PTR kTimerId = 1;
// Widths of the four status bar parts; layout turns them into right edges 125, 425, 725 and 775
// before scaling.
constexpr int kStatusWidths[] = {125, 300, 300, 50};
// How long closing waits for an operation that still runs.
constexpr std::chrono::milliseconds kCloseWait{5000};

const std::initializer_list<const wchar_t*> kSegoe{L"Segoe UI", L"Tahoma", L"Arial"};

// The MainWindow that mainProc stored at WM_NCCREATE; null for messages that come before it.
MainWindow* fromWindow(HWND window) {
    return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Each of the four values is scaled on its own, so a control's size can round apart from its
// neighbour's edge.
void place(HWND control, const Scale& s, int x, int y, int w, int h) {
    SetWindowPos(control, nullptr, s(x), s(y), s(w), s(h), SWP_NOZORDER | SWP_NOACTIVATE);
}

// The single tab, 100 units wide from x = 2, that paintPages draws and pagesProc hit-tests.
RECT tabRect(const Scale& s) {
    return {s(2), 0, s(2 + 100), s(kTabHeight)};
}

} // namespace

// previousView_ keeps the presenter's view so the destructor can give it back; throws when the
// main window cannot be created.
MainWindow::MainWindow(HINSTANCE instance, Core& core)
    : instance_(instance), core_(core), previousView_(&core.presenter().view()),
      white_(CreateSolidBrush(RGB(255, 255, 255))) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    registerHtmlControl(instance);

    images_ = makeImages(kImageSize);
    bigIcon_ = makeTrayIcon(GetSystemMetrics(SM_CXICON));
    smallIcon_ = makeTrayIcon(GetSystemMetrics(SM_CXSMICON));

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = mainProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = bigIcon_.get();
    wc.hIconSm = smallIcon_.get();
    wc.lpszClassName = kMainWindowClass;
    RegisterClassExW(&wc);
    WNDCLASSEXW pages{};
    pages.cbSize = sizeof pages;
    pages.lpfnWndProc = pagesProc;
    pages.hInstance = instance;
    pages.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    pages.lpszClassName = kPagesClass;
    RegisterClassExW(&pages);

    // Fixed dialog frame, system menu and minimise; an empty caption.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // Created at the unscaled client size; layout() later resizes it to the scaled client size
    // plus frame. this reaches mainProc as lpCreateParams.
    window_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kMainWindowClass, L"",
                              style, CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight,
                              nullptr, nullptr, instance, this);
    if (!window_)
        throw std::runtime_error("cannot create the main window");
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_.get()));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.get()));
    // The scale comes from the created window's DPI, so fonts and every placement must come after
    // creation.
    scale_ = Scale(dpiOf(window_));
    makeFonts();

    constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW;
    title_ =
        child(window_, L"STATIC", L" Patch Bay", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, kTitleId);
    check_ = child(window_, L"BUTTON", L"Verifica aggiornamenti", kButton, kCheckId);
    install_ = child(window_, L"BUTTON", L"Installa", kButton | WS_DISABLED, kInstallId);
    logo_ = child(window_, L"STATIC", L"QUENDO", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, kLogoId);
    close_ = child(window_, L"BUTTON", L"Chiudi", kButton, kCloseId);
    pages_ = child(window_, kPagesClass, L"Applicazioni",
                   WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, kPagesId);
    // The list, description and back button are children of pages_, whose procedure passes their
    // WM_COMMAND, WM_NOTIFY, WM_DRAWITEM and WM_CONTEXTMENU on to the main window.
    list_ = std::make_unique<UpdateList>(pages_, kListId, instance);
    description_ = child(pages_, kHtmlControlClass, L"", WS_CHILD, kDescriptionId);
    setHtmlImages(description_, images_.get());
    setHtmlBackground(description_, RGB(255, 255, 255));
    back_ = child(pages_, L"BUTTON", L"Indietro", WS_CHILD | WS_TABSTOP | BS_OWNERDRAW, kBackId);
    // The back button goes to the top of the z-order because the description control covers the
    // same page area; place keeps this order with SWP_NOZORDER.
    SetWindowPos(back_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    link_ = child(window_, L"BUTTON", L"Visualizza dettagli", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                  kDetailsLinkId);
    log_ = child(window_, L"EDIT", L"",
                 WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, kLogId);
    // A zero limit lifts the edit's default text limit, so a long log keeps growing.
    SendMessageW(log_, EM_SETLIMITTEXT, 0, 0);
    status_ =
        child(window_, STATUSCLASSNAMEW, L"",
              WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, kStatusId);
    for (HWND button : {check_, install_, close_, back_, link_})
        makeHoverTracked(button);

    menu_ = CreatePopupMenu();
    AppendMenuW(menu_, MF_STRING, kResetMenuId, L"Azzera dati locali");

    // layout places the list first, so selectPage(0) fits the last column to its real size.
    layout();
    selectPage(0);

    tray_ = std::make_unique<TrayIcon>(window_, smallIcon_.get(), L"Patch Bay");
    // Explorer broadcasts TaskbarCreated when the taskbar is rebuilt; handle re-adds the tray icon
    // on it.
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
    alert_ = std::make_unique<AlertWindow>(instance, images_.get());
    // A link in an alert opens with the main window as the shell's owner.
    alert_->setLinkHandler(
        [this](const std::string& target) { openLinkThroughShell(window_, target); });

    // The runner posts its calls through this queue to window_. The view gets the same queue and
    // the UI thread's id, and operation errors go to the view.
    const UiQueue queue(window_);
    runner_ = std::make_unique<OperationRunner>(
        [queue](std::function<void()> call) { queue.post(std::move(call)); });
    view_ = std::make_unique<Win32View>(*this, queue, GetCurrentThreadId());
    runner_->setErrorHandler([this](const std::string& text) { view_->showError(text); });
    core_.presenter().setView(*view_);
}

// The order matters: detaching the view first keeps a running operation's updates from the window,
// resetting the runner waits for it, and only then does the presenter get its earlier view back.
MainWindow::~MainWindow() {
    view_->detach();
    runner_.reset(); // waits for a running operation, which no longer reaches the window
    core_.presenter().setView(*previousView_);
    alert_.reset();
    tray_.reset();
    if (window_ && IsWindow(window_))
        DestroyWindow(window_);
    if (menu_)
        DestroyMenu(menu_);
}

// Children start 10 by 10 at the origin until layout places them; the control id travels in the
// HMENU parameter.
HWND MainWindow::child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
    return CreateWindowExW(0, cls, text, style, 0, 0, 10, 10, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
}

// Called again on WM_DPICHANGED with the new scale; layout then hands defaultFont_ to the
// controls.
void MainWindow::makeFonts() {
    defaultFont_ = makeFont(kTahomaFamilies, 11, scale_);
    titleFont_ = makeFont(kSegoe, 29, scale_);
    buttonFont_ = makeFont(kSegoe, 13, scale_);
    logoFont_ = makeFont(kSegoe, 27, scale_, true);
    linkFont_ = makeFont(kSegoe, 11, scale_, false, true);
}

// details is the log's height, zero while hidden. It pushes the status bar down and grows the
// window by the same amount: hidden, the status bar sits at 404 to 423 units.
void MainWindow::layout() {
    const Scale& s = scale_;
    const int details = detailsShown_ ? kDetailsHeight : 0;
    place(title_, s, 0, 0, kClientWidth, kTitleHeight);
    place(check_, s, 9, kPanel4Top + 6, 161, 43);
    place(install_, s, 9, kPanel4Top + 63, 161, 43);
    place(logo_, s, 10, kPanel4Top + 206, 160, 54);
    place(close_, s, 10, kPanel4Top + 284, 161, 43);
    place(pages_, s, 176, kPanel4Top - 1, 489, 331);
    // The page area sits one unit under the tab, 485 wide and 331 - 20 - 3 = 308 tall.
    const int pageWidth = 489 - 4, pageHeight = 331 - kTabHeight - 3;
    place(list_->window(), s, 2, kTabHeight + 1, pageWidth, pageHeight);
    place(description_, s, 2, kTabHeight + 1, pageWidth, pageHeight);
    place(back_, s, 2 + 5, kTabHeight + 1 + 280, 95, 21);
    // strip = 57 + 347 - 13 = 391, the top of the 13-unit strip that WM_ERASEBKGND paints and the
    // details link sits on.
    const int strip = kPanel4Top + kPanel4Height - kPanel2Height;
    place(link_, s, 556, strip - 1, 105, kPanel2Height + 1);
    const int bottom = kPanel4Top + kPanel4Height;
    place(log_, s, 0, bottom, kClientWidth, details);
    place(status_, s, 0, bottom + details, kClientWidth, kStatusHeight);

    for (HWND control : {list_->window(), log_, status_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(defaultFont_.get()), FALSE);
    list_->applyScale(s, defaultFont_.get());
    setHtmlStyle(description_, defaultFont_.get(), RGB(0, 0, 0));
    // The running total is scaled, not each width, so the edges are s(125), s(425), s(725), s(775)
    // and rounding does not add up.
    int edges[4], x = 0;
    for (int i = 0; i < 4; ++i)
        edges[i] = s(x += kStatusWidths[i]);
    SendMessageW(status_, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
    SendMessageW(status_, SB_SETMINHEIGHT, static_cast<WPARAM>(s(kStatusHeight)), 0);

    // The outer size comes from the scaled client size and the current styles and DPI, so the
    // client area matches the layout; the position is kept.
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE));
    const SIZE size =
        windowSizeFor({s(kClientWidth), s(kClientHeight + details)}, style, exStyle, s.dpi());
    SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(window_, nullptr, TRUE);
}

// ---- Start-up and closing

void MainWindow::startUp(const std::vector<std::string>& args) {
    // The worker and the completion share outcome; only a Terminate result ends the message loop,
    // from the completion after the work.
    auto outcome = std::make_shared<StartOutcome>(StartOutcome::Running);
    run([this, args, outcome] { *outcome = core_.startUp(args); },
        [outcome] {
            if (*outcome == StartOutcome::Terminate)
                PostQuitMessage(0);
        });
}

// Returns false when an operation still runs after timeout.
bool MainWindow::shutdown(std::chrono::milliseconds timeout) {
    view_->detach();
    stopTimer();
    return runner_->waitIdle(timeout);
}

// closing_ is set first so applyAlert, applyTimerEnabled, showMessageBox and the timer's
// completion stop restarting or showing things.
void MainWindow::formClose() {
    closing_ = true;
    alert_->clear();
    tray_->hide();
    // The clean-up shares the work folder with the operations: it waits for
    // one that runs, and is left out when that does not end in time.
    if (!shutdown(kCloseWait))
        return;
    // The close step runs on the runner like any operation and is waited for up to 5 seconds; when
    // the runner refuses it, it is left out.
    if (runner_->start([this] { core_.close(); }))
        runner_->waitIdle(kCloseWait);
}

// Returns whether the runner took the work; timerTick uses a refusal to restart the timer itself.
bool MainWindow::run(std::function<void()> work, std::function<void()> then) {
    return runner_->start(std::move(work), std::move(then));
}

// ---- The window procedure

LRESULT CALLBACK MainWindow::mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE carries the creation data, so storing the pointer here lets each later message
    // reach handle; earlier messages go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    MainWindow* self = fromWindow(window);
    if (!self)
        return DefWindowProcW(window, message, wParam, lParam);
    return self->handle(message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::pagesProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Its MainWindow is found through the parent's user data; before that is set, painting falls
    // to the default.
    MainWindow* self = fromWindow(GetParent(window));
    switch (message) {
    case WM_PAINT:
        if (self) {
            self->paintPages(window);
            return 0;
        }
        break;
    case WM_ERASEBKGND:
        // paintPages fills the whole client area, so erasing is reported done without drawing.
        return 1;
    // A click inside the tab reaches onCommand as kPagesId, which shows the list page; clicks
    // elsewhere are swallowed.
    case WM_LBUTTONDOWN: {
        // The only tab shown is the list's.
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const RECT tab = self ? tabRect(self->scale_) : RECT{};
        if (self && PtInRect(&tab, at))
            SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(kPagesId, BN_CLICKED),
                         reinterpret_cast<LPARAM>(window));
        return 0;
    }
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CONTEXTMENU:
        // The page's controls speak to the window.
        return SendMessageW(GetParent(window), message, wParam, lParam);
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kRunOnUi:
        // Runs the call whose ownership lParam carries.
        UiQueue::run(lParam);
        return 0;
    case kTrayMessage:
        if (lParam == WM_LBUTTONUP || lParam == WM_LBUTTONDBLCLK)
            showFromTray();
        return 0;
    case kActivate:
        showFromTray();
        return 0;
    case kTrayQuery:
        // Lets another program, such as the tests' driver, ask whether the tray icon is shown.
        return tray_ && tray_->shown() ? 1 : 0;
    case WM_COMMAND:
        // Button clicks and the context menu's item reach onCommand by their control or item id.
        if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == 0)
            onCommand(LOWORD(wParam));
        return 0;
    case WM_NOTIFY:
        return onNotify(*reinterpret_cast<const NMHDR*>(lParam));
    case WM_DRAWITEM:
        onDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_CONTEXTMENU:
        // Only the list has a menu. At (-1, -1) the keyboard opened it: it appears 20 units in
        // under the highlighted row. currentRow is 1-based (row 3 is item 2), and with no row, or
        // no rectangle, the list's client bottom-left is used.
        if (list_ && reinterpret_cast<HWND>(wParam) == list_->window()) {
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // From the keyboard: under the highlighted row.
            if (at.x == -1 && at.y == -1) {
                RECT row{LVIR_BOUNDS, 0, 0, 0};
                const int item = list_->currentRow() - 1;
                if (item < 0 || !ListView_GetItemRect(list_->window(), item, &row, LVIR_BOUNDS))
                    GetClientRect(list_->window(), &row);
                at = {row.left + scale_(20), row.bottom};
                ClientToScreen(list_->window(), &at);
            }
            openContextMenu(at);
        }
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
        // A read-only edit asks with WM_CTLCOLORSTATIC, hence both cases; the white brush is a
        // member, so it outlives the call.
        if (reinterpret_cast<HWND>(lParam) == log_) {
            SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
            SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0));
            return reinterpret_cast<LRESULT>(white_.get());
        }
        break;
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(window_, &client);
        const HDC dc = reinterpret_cast<HDC>(wParam);
        // The whole client turns kWindowBlue, then the strip from 391 to 404 units turns
        // kStripColour.
        fill(dc, client, kWindowBlue);
        const int strip = kPanel4Top + kPanel4Height - kPanel2Height;
        fill(dc, {0, scale_(strip), client.right, scale_(strip + kPanel2Height)}, kStripColour);
        return 1;
    }
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(wParam) == link_) {
            SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
            return TRUE;
        }
        break;
    case WM_TIMER:
        if (wParam == kTimerId)
            timerTick();
        return 0;
    case WM_SIZE:
        // Minimising sends the window to the tray: no taskbar entry is left.
        if (wParam == SIZE_MINIMIZED)
            ShowWindow(window_, SW_HIDE);
        return 0;
    case WM_DPICHANGED: {
        // The new DPI is in the high word. Only the suggested position is taken, since layout
        // recomputes the size from the new scale.
        scale_ = Scale(HIWORD(wParam));
        makeFonts();
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        layout();
        return 0;
    }
    case WM_ENDSESSION:
        // The session ends: the same clean-up as closing the window.
        if (wParam && !closing_)
            formClose();
        return 0;
    case WM_CLOSE:
        if (!closing_)
            formClose();
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        // Calls still queued for this window are dropped before the message loop ends.
        UiQueue::drop(window_);
        PostQuitMessage(0);
        return 0;
    default:
        // The non-zero check keeps WM_NULL (0) from matching while taskbarCreated_ is unset.
        // Hiding and showing the icon puts it back on a rebuilt taskbar.
        if (taskbarCreated_ && message == taskbarCreated_ && tray_ && !closing_) {
            tray_->hide();
            tray_->show();
            return 0;
        }
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// Row names are read here, on the UI thread, and captured by value, so the work never touches the
// list. "Chiudi" only hides the window and leaves the tray icon.
void MainWindow::onCommand(int id) {
    switch (id) {
    case kCheckId:
        run([this] { core_.checkForUpdates(); });
        break;
    case kInstallId:
        run([this, name = core_.nameAt(list_->currentRow())] { core_.install(name); });
        break;
    case kCloseId:
        ShowWindow(window_, SW_HIDE);
        break;
    case kBackId:
    case kPagesId:
        selectPage(0);
        break;
    case kDetailsLinkId:
        toggleDetails();
        break;
    case kResetMenuId:
        // The row highlighted now, read before the operation starts.
        run([this, name = core_.nameAt(list_->currentRow())] { core_.resetLocalData(name); });
        break;
    default:
        break;
    }
}

// Only the list's notifications are handled; list_ is null while UpdateList is being built.
LRESULT MainWindow::onNotify(const NMHDR& header) {
    // The list reports while it is being made.
    if (!list_ || header.hwndFrom != list_->window())
        return 0;
    switch (header.code) {
    case NM_CUSTOMDRAW:
        return list_->customDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header)));
    case NM_CLICK: {
        // "Installa" follows the clicked row: only a row with an update waiting.
        const int item = reinterpret_cast<const NMITEMACTIVATE&>(header).iItem;
        if (item >= 0)
            EnableWindow(install_, core_.updateWaits(item + 1));
        return 0;
    }
    case NM_DBLCLK:
        // The description is fetched as an operation; applyDescription later shows it on page 1.
        run([this, name = core_.nameAt(list_->currentRow())] { core_.showDescription(name); });
        return 0;
    default:
        return 0;
    }
}

void MainWindow::onDrawItem(const DRAWITEMSTRUCT& item) {
    switch (item.CtlID) {
    case kTitleId:
        drawTitleStrip(item.hDC, item.rcItem, textOf(item.hwndItem), titleFont_.get(),
                       scale_(kTitleLine));
        break;
    case kLogoId:
        drawReflection(item.hDC, item.rcItem, textOf(item.hwndItem), logoFont_.get(),
                       scale_(kReflection));
        break;
    case kDetailsLinkId:
        drawLink(item.hDC, item.rcItem, textOf(item.hwndItem), linkFont_.get());
        break;
    default:
        // The remaining owner-drawn controls, the four push buttons, are drawn flat on the
        // window's blue.
        drawFlatButton(item, buttonFont_.get(), kWindowBlue);
        break;
    }
}

// Draws the page frame below the tab, then the tab, filled as selected only on page 0; its frame
// reaches one pixel lower so it meets the page frame at tabBottom. The old font is put back before
// EndPaint.
void MainWindow::paintPages(HWND pages) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(pages, &ps);
    RECT client;
    GetClientRect(pages, &client);
    fill(dc, client, kWindowBlue);
    const int tabBottom = scale_(kTabHeight);
    frame(dc, {0, tabBottom, client.right, client.bottom}, kTabBorder);
    const RECT tab = tabRect(scale_);
    fill(dc, tab, page_ == 0 ? kTabSelected : kWindowBlue);
    frame(dc, {tab.left, tab.top, tab.right, tab.bottom + 1}, kTabBorder);
    const HGDIOBJ old = SelectObject(dc, defaultFont_.get());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT text = tab;
    DrawTextW(dc, L"Applicazioni", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SelectObject(dc, old);
    EndPaint(pages, &ps);
}

// ---- Pages, details, menu, tray

void MainWindow::selectPage(int page) {
    // Any page but 1 means 0: page 1 shows the description and back button, page 0 the list.
    page_ = page == 1 ? 1 : 0;
    ShowWindow(list_->window(), page_ == 0 ? SW_SHOW : SW_HIDE);
    ShowWindow(description_, page_ == 1 ? SW_SHOW : SW_HIDE);
    ShowWindow(back_, page_ == 1 ? SW_SHOW : SW_HIDE);
    if (page_ == 0)
        list_->fitLastColumn();
    InvalidateRect(pages_, nullptr, TRUE);
}

void MainWindow::toggleDetails() {
    // layout must follow because the log's height changes the window's height.
    detailsShown_ = !detailsShown_;
    ShowWindow(log_, detailsShown_ ? SW_SHOW : SW_HIDE);
    layout();
}

void MainWindow::openContextMenu(POINT screen) {
    // Bringing the window forward before the menu, and posting WM_NULL after it, lets a click
    // outside close the menu.
    SetForegroundWindow(window_);
    TrackPopupMenu(menu_, TPM_RIGHTBUTTON | TPM_LEFTALIGN, screen.x, screen.y, 0, window_, nullptr);
    PostMessageW(window_, WM_NULL, 0, 0);
}

void MainWindow::showFromTray() {
    // Centred on the work area when first shown.
    if (!placed_) {
        RECT work{}, frame{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        GetWindowRect(window_, &frame);
        const int w = frame.right - frame.left, h = frame.bottom - frame.top;
        SetWindowPos(window_, nullptr, work.left + (work.right - work.left - w) / 2,
                     work.top + (work.bottom - work.top - h) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        placed_ = true;
    }
    if (IsIconic(window_))
        ShowWindow(window_, SW_RESTORE);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
}

// ---- The timer

void MainWindow::startTimer() {
    // timerActive_ mirrors whether the timer runs, so the check's completion knows whether
    // showMessageBox already restarted it.
    SetTimer(window_, kTimerId, kTimerInterval, nullptr);
    timerActive_ = true;
}

void MainWindow::stopTimer() {
    KillTimer(window_, kTimerId);
    timerActive_ = false;
}

void MainWindow::timerTick() {
    // A second check must not start inside a running operation: the tick is skipped.
    if (runner_->busy())
        return;
    // The timer stops while the check runs, so ticks cannot pile up. The completion restarts it
    // unless closing_ is set or it already runs, and a refused start restarts it at once.
    stopTimer();
    timerCheck_ = true;
    const bool started = run([this] { core_.checkForUpdates(); },
                             [this] {
                                 timerCheck_ = false;
                                 if (!closing_ && !timerActive_)
                                     startTimer();
                             });
    if (!started) {
        timerCheck_ = false;
        startTimer();
    }
}

// ---- What the view applies

void MainWindow::showMessageBox(const std::wstring& text, bool error) {
    // The next timed check comes one interval after the error, not after the
    // box is closed.
    if (error && timerCheck_ && !closing_)
        startTimer();
    MessageBoxW(IsWindowVisible(window_) ? window_ : nullptr, text.c_str(), L"Patch Bay",
                MB_OK | (error ? MB_ICONERROR : 0));
}

// lastLineStart_ is where the last line begins. Replacing selects from there to the end; appending
// adds "\r\n", so "abc" plus "def" gives a new start of 3 + 2 = 5. The caret then goes to the end
// and is scrolled into view.
void MainWindow::applyLogLine(const std::wstring& line, bool replaceLast) {
    const int length = GetWindowTextLengthW(log_);
    if (logLines_ == 0) {
        // An empty log takes a replaced line as its first line.
        SetWindowTextW(log_, line.c_str());
        lastLineStart_ = 0;
        logLines_ = 1;
    } else if (replaceLast) {
        SendMessageW(log_, EM_SETSEL, static_cast<WPARAM>(lastLineStart_), length);
        SendMessageW(log_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    } else {
        const std::wstring added = L"\r\n" + line;
        SendMessageW(log_, EM_SETSEL, static_cast<WPARAM>(length), length);
        SendMessageW(log_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
        lastLineStart_ = length + 2;
        ++logLines_;
    }
    const int end = GetWindowTextLengthW(log_);
    SendMessageW(log_, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(log_, EM_SCROLLCARET, 0, 0);
}

void MainWindow::applyClearLog() {
    // Resetting the counters makes the next line, even a replacing one, the log's first.
    SetWindowTextW(log_, L"");
    logLines_ = 0;
    lastLineStart_ = 0;
}

void MainWindow::applyTrayHint(const std::wstring& text) {
    tray_->setHint(text);
}

void MainWindow::applyAlert(const std::vector<std::string>& lines) {
    // Alerts are dropped once closing_ is set, since formClose already cleared the alert window.
    if (!closing_)
        alert_->addMessage(lines);
}

void MainWindow::applyButtonEnabled(Button button, bool enabled) {
    // Any button other than Check maps to "Installa".
    EnableWindow(button == Button::Check ? check_ : install_, enabled);
}

void MainWindow::applyStatusPanel(int panel, const std::wstring& text) {
    // Only panels 0 to 3 exist, matching the four parts set in layout.
    if (panel >= 0 && panel < 4)
        SendMessageW(status_, SB_SETTEXTW, static_cast<WPARAM>(panel),
                     reinterpret_cast<LPARAM>(text.c_str()));
}

void MainWindow::applyDescription(const std::string& html) {
    setHtml(description_, html);
    // The new HTML replaces the old one and the description page is shown.
    selectPage(1);
}

void MainWindow::applyTimerEnabled(bool enabled) {
    // Once closing, the timer stays stopped whatever the view asks.
    if (closing_)
        return;
    if (enabled)
        startTimer();
    else
        stopTimer();
}

} // namespace pb::winshell
