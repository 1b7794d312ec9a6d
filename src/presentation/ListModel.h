#pragma once

#include <array>
#include <string>
#include <vector>

namespace pb {

// The list of applications (LISTAUPDATE2): rows of five texts, row 0 the headers.
// A cell may also carry a progress bar; its text is then the last percentage.
class ListModel {
public:
    static constexpr int kColumns = 5;
    using Row = std::array<std::string, kColumns>;

    ListModel();

    int rowCount() const { return static_cast<int>(rows_.size()); }
    // Keeps the header row; new rows are empty.
    void setRowCount(int rows);
    const std::string& cell(int row, int col) const;
    void setCell(int row, int col, std::string text);
    bool hasProgress(int row, int col) const { return progress(row, col) >= 0; }
    // The percentage of a cell's progress bar; -1 when it has none.
    int progress(int row, int col) const;
    void setProgress(int row, int col, int percent);
    const Row& row(int r) const { return rows_.at(static_cast<std::size_t>(r)); }

    static const Row& headers();

private:
    std::vector<Row> rows_;
    std::vector<std::array<int, kColumns>> progress_;
};

} // namespace pb
