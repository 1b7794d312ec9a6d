/*
 * Wraps a report-mode list view of five columns with a grid of 1-based rows: row 0 is the header
 * and row r is list item r - 1. progress_ holds the cells shown as progress bars, keyed by (row,
 * col), and customDraw paints those bars, the status light of column 0 and the selection in the
 * window's own colours. applyScale must run before the list paints its lights, since it sets
 * scale_ and lights_, and setRowCount and setProgress keep progress_ within the rows that exist. A
 * subclass turns right clicks into WM_CONTEXTMENU for the parent without moving the selection.
 */
#include "winshell/UpdateList.h"

#include "winshell/Pictures.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace pb::winshell {

namespace {

// Widths in 96-dpi units, scaled in applyScale; the last column's width is replaced by an
// automatic fit there.
constexpr int kWidths[UpdateList::kColumns] = {22, 137, 118, 94, 107};
const wchar_t* const kHeaders[UpdateList::kColumns] = {L"", L"Applicazione", L"Versione Installata",
                                                       L"Stato", L"Versione Remota"};

// The context menu works on the highlighted row: a right click opens it and
// leaves the selection where it is.
LRESULT CALLBACK listProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR) {
    // Swallowing the press stops the list view's own right-click handling, so the highlighted row
    // stays selected.
    if (message == WM_RBUTTONDOWN)
        return 0;
    if (message == WM_RBUTTONUP) {
        // The coordinates are read as signed shorts so positions left of or above the origin stay
        // negative before the screen conversion.
        POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(window, &at);
        SendMessageW(GetParent(window), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                     MAKELPARAM(at.x, at.y));
        return 0;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace

UpdateList::UpdateList(HWND parent, int id, HINSTANCE instance) {
    // LVS_SINGLESEL keeps at most one row selected, which currentRow relies on when it takes the
    // first selected item.
    list_ = CreateWindowExW(0, WC_LISTVIEWW, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                            0, 0, 10, 10, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            instance, nullptr);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES |
                                                 LVS_EX_DOUBLEBUFFER);
    ListView_SetBkColor(list_, kWindowBlue);
    ListView_SetTextBkColor(list_, kWindowBlue);
    ListView_SetTextColor(list_, RGB(255, 255, 255));
    for (int c = 0; c < kColumns; ++c) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
        column.fmt = LVCFMT_LEFT;
        column.cx = kWidths[c];
        column.pszText = const_cast<wchar_t*>(kHeaders[c]);
        column.iSubItem = c;
        ListView_InsertColumn(list_, c, &column);
    }
    SetWindowSubclass(list_, listProc, 1, 0);
    // Two rows counting the header, i.e. one empty item.
    setRowCount(2);
}

void UpdateList::applyScale(const Scale& scale, HFONT font) {
    scale_ = scale;
    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The row height follows the small images: an empty list of 1 x height.
    rowHeight_.reset(ImageList_Create(1, scale(kRowHeight), ILC_COLOR32, 1, 0));
    ListView_SetImageList(list_, rowHeight_.get(), LVSIL_SMALL);
    // The lights are rebuilt at the new pixel size each time the scale changes.
    lights_ = makeImages(scale(kImageSize));
    for (int c = 0; c < kColumns - 1; ++c)
        ListView_SetColumnWidth(list_, c, scale(kWidths[c]));
    fitLastColumn();
}

void UpdateList::fitLastColumn() {
    // For the last column LVSCW_AUTOSIZE_USEHEADER stretches it over the rest of the list's width.
    ListView_SetColumnWidth(list_, kColumns - 1, LVSCW_AUTOSIZE_USEHEADER);
}

void UpdateList::setRowCount(int rows) {
    // rows counts the header too: 4 rows means 3 items, and 0 or 1 leaves the list empty. Items
    // are removed and added only at the end, with empty text.
    const int wanted = std::max(0, rows - 1);
    int count = ListView_GetItemCount(list_);
    while (count > wanted)
        ListView_DeleteItem(list_, --count);
    while (count < wanted) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = count;
        item.pszText = const_cast<wchar_t*>(L"");
        ListView_InsertItem(list_, &item);
        ++count;
    }
    for (auto it = progress_.begin(); it != progress_.end();)
        it = it->first.first > wanted ? progress_.erase(it) : std::next(it);
    const int current = currentRow();
    // When items exist but none is selected or the selected one is gone, row 1 becomes selected
    // and focused.
    if (wanted > 0 && (current < 1 || current > wanted)) {
        ListView_SetItemState(list_, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
}

void UpdateList::setCell(int row, int col, const std::wstring& text) {
    if (col < 0 || col >= kColumns)
        return;
    // Row 0 sets a header caption; rows past the item count and columns out of range are ignored.
    if (row == 0) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT;
        column.pszText = const_cast<wchar_t*>(text.c_str());
        ListView_SetColumn(list_, col, &column);
        return;
    }
    if (row < 1 || row > ListView_GetItemCount(list_))
        return;
    ListView_SetItemText(list_, row - 1, col, const_cast<wchar_t*>(text.c_str()));
}

std::wstring UpdateList::cell(int row, int col) const {
    // Text longer than 1023 characters comes back cut; row 0 and rows out of range give an empty
    // string.
    std::vector<wchar_t> buffer(1024, L'\0');
    if (row < 1 || row > ListView_GetItemCount(list_) || col < 0 || col >= kColumns)
        return {};
    ListView_GetItemText(list_, row - 1, col, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

void UpdateList::setProgress(int row, int col, int percent) {
    if (row < 1 || row > ListView_GetItemCount(list_) || col < 0 || col >= kColumns)
        return;
    // A negative percent removes the bar and leaves the cell's text as it is; any other value is
    // kept as given and also written as the cell's text, and the row is repainted either way.
    if (percent < 0) {
        progress_.erase({row, col});
    } else {
        progress_[{row, col}] = percent;
        setCell(row, col, std::to_wstring(percent));
    }
    ListView_RedrawItems(list_, row - 1, row - 1);
}

int UpdateList::currentRow() const {
    // With no selected item the list answers -1, so 0 means no current row.
    return ListView_GetNextItem(list_, -1, LVNI_SELECTED) + 1;
}

void UpdateList::drawProgress(HDC dc, const RECT& cell, int percent) const {
    const RECT box{cell.left + 1, cell.top + 1, cell.right - 2, cell.bottom - 2};
    fill(dc, box, RGB(255, 255, 255));
    RECT bar = box;
    // The bar is clamped while the text is not: 150 percent fills the whole box but reads 150%.
    // Example: a box 100 pixels wide at 37 percent gives a bar 37 pixels wide.
    bar.right = box.left + (box.right - box.left) * std::clamp(percent, 0, 100) / 100;
    fill(dc, bar, RGB(0, 190, 0));
    frame(dc, box, RGB(0x80, 0x80, 0x80));
    const std::wstring text = std::to_wstring(percent) + L"%";
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT r = box;
    DrawTextW(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

LRESULT UpdateList::customDraw(NMLVCUSTOMDRAW& draw) {
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        // The highlight is drawn here in the window's colours, not the system's.
        selectedItem_ = ListView_GetItemState(list_, static_cast<int>(draw.nmcd.dwItemSpec),
                                              LVIS_SELECTED) != 0;
        // Clearing the selected and focus flags stops the control's own highlight; selectedItem_
        // carries the real state to the sub-item stage that follows for the same item.
        draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS);
        return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
        const int item = static_cast<int>(draw.nmcd.dwItemSpec);
        const int row = item + 1, col = draw.iSubItem;
        const COLORREF background = selectedItem_ ? kHighlight : kWindowBlue;
        RECT area{};
        // For sub-item 0 LVIR_BOUNDS covers the whole row, so the label rectangle is taken and
        // only its left edge is moved to the row's start, taking in the image area.
        ListView_GetSubItemRect(list_, item, col, col == 0 ? LVIR_LABEL : LVIR_BOUNDS, &area);
        if (col == 0) {
            RECT whole{};
            ListView_GetSubItemRect(list_, item, 0, LVIR_BOUNDS, &whole);
            area.left = whole.left;
        }
        if (const auto it = progress_.find({row, col}); it != progress_.end()) {
            // The last column and row of pixels are left unpainted, so the grid lines stay
            // visible.
            fill(draw.nmcd.hdc, {area.left, area.top, area.right - 1, area.bottom - 1}, background);
            drawProgress(draw.nmcd.hdc, area, it->second);
            return CDRF_SKIPDEFAULT;
        }
        if (col == 0) {
            // The status light covers the flag: green for "1", red otherwise.
            fill(draw.nmcd.hdc, {area.left, area.top, area.right - 1, area.bottom - 1}, background);
            // Only a text of exactly "1" shows the green ball; empty or any other text shows the
            // red one. The ball sits 1 pixel from the left and centred vertically.
            const int image = cell(row, 0) == L"1" ? kGreenBall : kRedBall;
            const int size = scale_(kImageSize);
            ImageList_Draw(lights_.get(), image, draw.nmcd.hdc, area.left + 1,
                           area.top + (area.bottom - area.top) / 2 - size / 2, ILD_TRANSPARENT);
            return CDRF_SKIPDEFAULT;
        }
        draw.clrText = RGB(255, 255, 255);
        draw.clrTextBk = background;
        // CDRF_NEWFONT makes the control use the colours set above for this sub-item's text.
        return CDRF_NEWFONT;
    }
    default:
        return CDRF_DODEFAULT;
    }
}

} // namespace pb::winshell
