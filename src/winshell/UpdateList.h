#pragma once

#include "winshell/Gdi.h"

#include <map>
#include <string>
#include <utility>

namespace pb::winshell {

// The list of applications: a report list view whose row 0 is its header
// (the core's row 1 is the first item). Five columns; the first shows the
// status light over the flag; a cell may hold a progress bar. Whole-row
// selection; a right click does not move the selection. UI thread only.
class UpdateList {
public:
    static constexpr int kColumns = 5;
    static constexpr int kRowHeight = 19;

    UpdateList(HWND parent, int id, HINSTANCE instance);
    UpdateList(const UpdateList&) = delete;
    UpdateList& operator=(const UpdateList&) = delete;

    HWND window() const { return list_; }

    // Rows counted with the header, as the core counts them.
    void setRowCount(int rows);
    void setCell(int row, int col, const std::wstring& text);
    std::wstring cell(int row, int col) const;
    // A progress bar with a percentage, or none (percent < 0).
    void setProgress(int row, int col, int percent);
    // The highlighted row (1 for the first item), 0 for none.
    int currentRow() const;

    // Fonts, row height, column widths for the window's dpi; then the last
    // column takes what is left of the width.
    void applyScale(const Scale& scale, HFONT font);
    void fitLastColumn();

    // NM_CUSTOMDRAW of the list, sent to its parent.
    LRESULT customDraw(NMLVCUSTOMDRAW& draw);

private:
    void drawProgress(HDC dc, const RECT& cell, int percent) const;

    HWND list_;
    Scale scale_;
    ImageList rowHeight_;
    ImageList lights_;
    std::map<std::pair<int, int>, int> progress_;
    bool selectedItem_ = false;
};

} // namespace pb::winshell
