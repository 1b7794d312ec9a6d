// Drives the main window of a running PatchBay.exe for the end-to-end tests
// under wine. Reads one command a line from standard input and answers with
// one line on standard output:
//   wait-window MS     waits for the main window: "ok" or "timeout"
//   state              the window as JSON: visibility, tray icon, buttons, page,
//                      the list's headers and rows, status panels, log, alert
//   tray-click         a click on the tray icon
//   click ID           BM_CLICK on the control ID (winshell/Ids.h)
//   select ROW         a mouse click on row ROW of the list (1: first item)
//   dblclick ROW       a double click on row ROW of the list
//   box                the message box on screen (of any program) as JSON: its
//                      text and whether it shows an icon; "none" when there is none
//   box-close          closes that message box
//   command ID         WM_COMMAND ID to the window (the list's menu item)
//   tick               a tick of the window's five-minute timer (WM_TIMER 1)
//   minimize | close   minimises | closes the window
//   wait-gone MS       waits until the window is gone: "ok" or "timeout"
//   capture FILE       the window's client area as on screen, to FILE (24-bit BMP)
// Every answer other than these is "error ...".
#include "winshell/AlertWindow.h"
#include "winshell/Ids.h"

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace pb::winshell;

namespace {

// Finds the top-level window of the main window class whatever its caption, or null when none
// exists. The wait commands poll it, and every window command looks it up afresh, so a restarted
// window is picked up.
HWND mainWindow() {
    return FindWindowW(kMainWindowClass, nullptr);
}

// Converts in two calls: the first, with no buffer, returns the byte count n, and the second fills
// a string of exactly n bytes. No terminator is counted because the length is passed explicitly
// rather than as -1. The early return keeps a zero-length conversion call from happening.
std::string utf8(const std::wstring& text) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// Escapes byte by byte over the UTF-8 form. Bytes of 0x80 and above, which are parts of multibyte
// characters, pass through unchanged because the check compares them as unsigned.
std::string json(const std::wstring& text) {
    std::string out = "\"";
    for (char c : utf8(text)) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Memory in the window's process, for the messages that take a pointer.
class Remote {
public:
    // Opens the process that owns the window and commits size read-write bytes inside it. Either
    // step can fail, and ok() reports only whether the memory exists. List-view and status-bar
    // messages that carry pointers need addresses valid in the control's process, because the
    // system does not copy their buffers across processes as it does for WM_GETTEXT.
    Remote(HWND window, std::size_t size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_ =
            OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_)
            base_ = static_cast<char*>(
                VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    }
    ~Remote() {
        if (base_)
            VirtualFreeEx(process_, base_, 0, MEM_RELEASE);
        if (process_)
            CloseHandle(process_);
    }
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    // Returns an address in the other process. It is only good as a message argument and must
    // never be dereferenced here.
    char* at(std::size_t offset) const { return base_ + offset; }
    bool ok() const { return base_ != nullptr; }
    void write(std::size_t offset, const void* data, std::size_t n) const {
        WriteProcessMemory(process_, base_ + offset, data, n, nullptr);
    }
    void read(std::size_t offset, void* data, std::size_t n) const {
        ReadProcessMemory(process_, base_ + offset, data, n, nullptr);
    }
    // The buffer is one character longer than chars and zero-filled, so the result stops at the
    // first null or after chars characters, whichever comes first.
    std::wstring text(std::size_t offset, std::size_t chars) const {
        std::vector<wchar_t> buffer(chars + 1, L'\0');
        read(offset, buffer.data(), chars * sizeof(wchar_t));
        return buffer.data();
    }

private:
    HANDLE process_ = nullptr;
    char* base_ = nullptr;
    std::size_t size_;
};

// The remote block holds the message structure at offset 0 and the text buffer from byte 512 on,
// so the structure must fit in 512 bytes. state allocates 512 + 1025 * 2 = 2562 bytes for this
// layout.
constexpr std::size_t kTextOffset = 512;
constexpr std::size_t kTextChars = 1024;

// EnumChildWindows visits all descendants, not just direct children, so controls on nested pages
// are found too. The callback stops at the first matching id; the result is null when nothing
// matches.
HWND control(HWND window, int id) {
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (GetDlgCtrlID(child) == s->id) {
                s->found = child;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// WM_GETTEXT is copied across processes by the system, so a local buffer works here. Text longer
// than 65535 characters is cut.
std::wstring windowText(HWND window) {
    std::vector<wchar_t> buffer(65536, L'\0');
    SendMessageW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    return buffer.data();
}

// Builds the item structure locally with pszText aimed at the remote text area, then copies it to
// offset 0. It must be written before the send, because the list reads it from there and writes
// the cell text into the remote area, which is then read back.
std::wstring itemText(const Remote& remote, HWND list, int item, int col) {
    LVITEMW lv{};
    lv.mask = LVIF_TEXT;
    lv.iSubItem = col;
    lv.pszText = reinterpret_cast<LPWSTR>(remote.at(kTextOffset));
    lv.cchTextMax = kTextChars;
    remote.write(0, &lv, sizeof lv);
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item),
                 reinterpret_cast<LPARAM>(remote.at(0)));
    return remote.text(kTextOffset, kTextChars);
}

// Works the same way as itemText, but for a column header.
std::wstring headerText(const Remote& remote, HWND list, int col) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = reinterpret_cast<LPWSTR>(remote.at(kTextOffset));
    column.cchTextMax = kTextChars;
    remote.write(0, &column, sizeof column);
    SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(col),
                 reinterpret_cast<LPARAM>(remote.at(0)));
    return remote.text(kTextOffset, kTextChars);
}

// The program's alert window: on screen, or (onScreen false) there at all.
bool alertShown(HWND window, bool onScreen = true) {
    struct Search {
        DWORD pid;
        bool onScreen;
        bool found;
    } search{0, onScreen, false};
    GetWindowThreadProcessId(window, &search.pid);
    EnumWindows(
        [](HWND top, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            wchar_t cls[64] = {};
            GetClassNameW(top, cls, 64);
            DWORD pid = 0;
            GetWindowThreadProcessId(top, &pid);
            if (pid == s->pid && std::wstring(cls) == kAlertWindowClass &&
                (!s->onScreen || IsWindowVisible(top)))
                s->found = true;
            return s->found ? FALSE : TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The remote block is sized for one structure plus kTextChars characters and a terminator. If the
// list, the status bar or that block is missing, the answer is an error line instead of JSON.
std::string state(HWND window) {
    HWND list = control(window, kListId);
    HWND status = control(window, kStatusId);
    Remote remote(window, kTextOffset + (kTextChars + 1) * sizeof(wchar_t));
    if (!list || !status || !remote.ok())
        return "error: controls not found";
    std::ostringstream out;
    RECT client{};
    GetClientRect(window, &client);
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    // tray is true only when the window answers its tray query with exactly 1.
    out << "{\"visible\":" << flag(IsWindowVisible(window))
        << ",\"tray\":" << flag(SendMessageW(window, kTrayQuery, 0, 0) == 1)
        << ",\"caption\":" << json(windowText(window)) << ",\"client\":[" << client.right << ','
        << client.bottom << "]";
    for (const auto& [name, id] : {std::pair{"check", kCheckId}, std::pair{"install", kInstallId}})
        out << ",\"" << name << "\":" << flag(IsWindowEnabled(control(window, id)));
    // Shown on its page or panel, also while the window itself is hidden.
    const auto shown = [](HWND child) {
        // Reads the control's own WS_VISIBLE bit rather than calling IsWindowVisible, which is
        // false whenever any parent is hidden.
        return (GetWindowLongW(child, GWL_STYLE) & WS_VISIBLE) != 0;
    };
    out << ",\"listShown\":" << flag(shown(list))
        << ",\"logShown\":" << flag(shown(control(window, kLogId)))
        << ",\"log\":" << json(windowText(control(window, kLogId)))
        << ",\"description\":" << json(windowText(control(window, kDescriptionId)))
        << ",\"alert\":" << flag(alertShown(window))
        << ",\"alertWindow\":" << flag(alertShown(window, false)) << ",\"headers\":[";
    // Always reports five headers, and five cells per row.
    for (int c = 0; c < 5; ++c)
        out << (c ? "," : "") << json(headerText(remote, list, c));
    out << "],\"rows\":[";
    const int items = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < items; ++i) {
        out << (i ? ",[" : "[");
        for (int c = 0; c < 5; ++c)
            out << (c ? "," : "") << json(itemText(remote, list, i, c));
        out << "]";
    }
    // Searching from -1 scans from the first item and returns -1 when nothing is selected. Adding
    // 1 gives 0 for no selection and a 1-based row otherwise, the same numbering that select
    // takes.
    out << "],\"selected\":"
        << SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) + 1
        << ",\"status\":[";
    // Writes an empty string into the buffer before each panel is asked. A panel that leaves the
    // buffer untouched then reads as empty instead of showing the previous panel's text.
    for (int p = 0; p < 4; ++p) {
        const wchar_t none = L'\0';
        remote.write(kTextOffset, &none, sizeof none);
        SendMessageW(status, SB_GETTEXTW, static_cast<WPARAM>(p),
                     reinterpret_cast<LPARAM>(remote.at(kTextOffset)));
        out << (p ? "," : "") << json(remote.text(kTextOffset, kTextChars));
    }
    out << "]}";
    return out.str();
}

// row is 1-based, so row 0 becomes index -1; the list then reports no rectangle and the answer is
// an error. LVM_GETITEMRECT reads its mode from the rectangle's left field, which is why r starts
// with LVIR_BOUNDS.
std::string selectRow(HWND window, int row, bool twice) {
    HWND list = control(window, kListId);
    Remote remote(window, sizeof(RECT));
    if (!list || !remote.ok())
        return "error: no list";
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    remote.write(0, &r, sizeof r);
    if (!SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row - 1),
                      reinterpret_cast<LPARAM>(remote.at(0))))
        return "error: no row " + std::to_string(row);
    remote.read(0, &r, sizeof r);
    // Aims 60 pixels in from the row's left edge and at its vertical middle; with top 20 and
    // bottom 38, y is 29.
    const LPARAM at = MAKELPARAM(r.left + 60, (r.top + r.bottom) / 2);
    // The messages are posted rather than sent, so the answer returns before the list acts on
    // them. The double click follows the order of real input: down, up, double-click, up.
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(list, WM_LBUTTONUP, 0, at);
    if (twice) {
        PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        PostMessageW(list, WM_LBUTTONUP, 0, at);
    }
    return "ok";
}

// Copies from the screen at the client area's position, so anything covering the window on screen
// appears in the picture.
std::string capture(HWND window, const std::string& file) {
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const int w = client.right, h = client.bottom;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, origin.x, origin.y, SRCCOPY);
    // GetDIBits needs the bitmap to be out of any device context, so the old object goes back
    // first.
    SelectObject(memory, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = h; // bottom-up
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Each row is padded to a multiple of 4 bytes. For a width of 101, 303 bytes become 304.
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    std::vector<char> pixels(static_cast<std::size_t>(stride) * h);
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER header{};
    // The value 0x4D42 is "BM" as stored little-endian. The pixels start after the 14-byte file
    // header and the 40-byte info header, at byte 54.
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof info;
    header.bfSize = header.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        return "error: cannot write " + file;
    std::fwrite(&header, sizeof header, 1, out);
    std::fwrite(&info, sizeof info, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
    return "ok";
}

// Returns the first visible top-level window of the standard dialog class, from any process. This
// matches any such dialog, not only message boxes.
HWND messageBox() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND top, LPARAM p) -> BOOL {
            wchar_t cls[16] = {};
            GetClassNameW(top, cls, 16);
            if (std::wstring(cls) == L"#32770" && IsWindowVisible(top)) {
                *reinterpret_cast<HWND*>(p) = top;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::string describeBox() {
    HWND box = messageBox();
    if (!box)
        return "none";
    // Its text is the static control with text; its icon a static one showing an icon.
    struct Found {
        std::wstring text;
        bool icon = false;
    } found;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Found*>(p);
            wchar_t cls[16] = {};
            GetClassNameW(child, cls, 16);
            if (lstrcmpiW(cls, L"Static") != 0)
                return TRUE;
            const LONG style = GetWindowLongW(child, GWL_STYLE);
            if ((style & SS_TYPEMASK) == SS_ICON) {
                if ((style & WS_VISIBLE) && SendMessageW(child, STM_GETICON, 0, 0))
                    f->icon = true;
            } else if (const std::wstring t = windowText(child); !t.empty()) {
                f->text = t;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return "{\"text\":" + json(found.text) + ",\"icon\":" + (found.icon ? "true" : "false") + "}";
}

// Polls every 50 ms and checks the condition before the deadline, so a condition that is already
// true passes even with 0 ms. The wait can run up to about one poll past the deadline. Only
// capture-free lambdas convert to this function pointer.
bool waitUntil(int ms, bool (*condition)()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Parses a command and an optional number; value stays 0 when the number is absent or not numeric.
// box and the waits are handled before the main window is looked up, so they work without it.
std::string answer(const std::string& line) {
    std::istringstream in(line);
    std::string command;
    long value = 0;
    in >> command >> value;
    if (command == "wait-window")
        return waitUntil(value, [] { return mainWindow() != nullptr; }) ? "ok" : "timeout";
    if (command == "wait-gone")
        return waitUntil(value, [] { return mainWindow() == nullptr; }) ? "ok" : "timeout";
    if (command == "box")
        return describeBox();
    if (command == "box-close") {
        HWND box = messageBox();
        if (!box)
            return "none";
        // Posts IDOK, which closes the dialog as if its OK button had been pressed.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        return "ok";
    }
    HWND window = mainWindow();
    if (!window)
        return "error: no window";
    if (command == "state")
        return state(window);
    if (command == "tray-click") {
        // The lParam carries the mouse message, as the shell's tray notifications do.
        PostMessageW(window, kTrayMessage, 1, WM_LBUTTONUP);
        return "ok";
    }
    if (command == "click") {
        HWND button = control(window, static_cast<int>(value));
        if (!button)
            return "error: no control " + std::to_string(value);
        PostMessageW(button, BM_CLICK, 0, 0);
        return "ok";
    }
    if (command == "capture") {
        std::string file;
        // Takes everything after the first space as the file name, so a path containing spaces
        // survives intact.
        std::getline(std::istringstream(line.substr(line.find(' ') + 1)), file);
        return capture(window, file);
    }
    if (command == "select" || command == "dblclick")
        return selectRow(window, static_cast<int>(value), command == "dblclick");
    if (command == "command") {
        // The low word carries the id and the high word is 0, which marks the command as coming
        // from a menu.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(value, 0), 0);
        return "ok";
    }
    if (command == "tick") {
        PostMessageW(window, WM_TIMER, 1, 0);
        return "ok";
    }
    if (command == "minimize") {
        // Goes through WM_SYSCOMMAND, so the window handles it like its own minimise button.
        PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        return "ok";
    }
    if (command == "close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return "ok";
    }
    return "error: unknown command " + command;
}

} // namespace

// Strips a trailing carriage return so that CRLF input still matches the commands. endl flushes
// each answer, so the reader on the pipe sees it at once. The loop ends at end of input.
int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::cout << answer(line) << std::endl;
    }
    return 0;
}
