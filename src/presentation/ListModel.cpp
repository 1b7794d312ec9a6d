/*
 * Holds the list's texts and per-cell progress in two parallel vectors of five-column rows, with
 * row 0 always the headers. Every indexed access goes through checkIndex, which throws
 * std::out_of_range outside the grid.
 */
#include "presentation/ListModel.h"

#include <stdexcept>

namespace pb {

const ListModel::Row& ListModel::headers() {
    static const Row h{"", "Applicazione", "Versione Installata", "Stato", "Versione Remota"};
    return h;
}

ListModel::ListModel() {
    setRowCount(2);
}

void ListModel::setRowCount(int rows) {
    // Fewer than one row becomes one, so the header row always exists. Growing adds empty texts
    // with progress -1, shrinking drops trailing rows, and row 0 is rewritten each time.
    if (rows < 1)
        rows = 1;
    rows_.resize(static_cast<std::size_t>(rows));
    progress_.resize(static_cast<std::size_t>(rows), {-1, -1, -1, -1, -1});
    rows_[0] = headers();
}

static void checkIndex(int row, int col, int rowCount) {
    if (row < 0 || row >= rowCount || col < 0 || col >= ListModel::kColumns)
        throw std::out_of_range("Grid index out of range");
}

const std::string& ListModel::cell(int row, int col) const {
    checkIndex(row, col, rowCount());
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void ListModel::setCell(int row, int col, std::string text) {
    checkIndex(row, col, rowCount());
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
}

int ListModel::progress(int row, int col) const {
    checkIndex(row, col, rowCount());
    return progress_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void ListModel::setProgress(int row, int col, int percent) {
    checkIndex(row, col, rowCount());
    // Any negative percentage is stored as -1, which means no bar. Values above 100 are kept as
    // given.
    progress_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] =
        percent < 0 ? -1 : percent;
}

} // namespace pb
