#pragma once

#include <QTableWidget>

#include <functional>

namespace pb::shell {

// The list of applications (LISTAUPDATE2). Rows are numbered as the core
// numbers them: row 0 is the header row, rows 1.. the applications. A cell can
// hold a progress bar in place of its text.
class UpdateGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;
    static constexpr int kRowHeight = 19;
    static constexpr int kProgressRole = Qt::UserRole + 1;

    explicit UpdateGrid(QWidget* parent = nullptr);

    // Row count including the header row (at least 1).
    void setGridRowCount(int rows);
    int gridRowCount() const { return rowCount() + 1; }
    void setCell(int row, int col, const QString& text);
    QString cell(int row, int col) const;
    // A progress bar with a percentage; percent < 0 removes it.
    void setProgress(int row, int col, int percent);
    // The percentage of the cell's bar, -1 when it has none.
    int progress(int row, int col) const;
    // Where a cell is drawn, in this widget's coordinates (row 0: the header).
    QRect cellRect(int row, int col) const;

    // Called after a cell has been drawn (not for the header row), with the
    // cell's rectangle in the painter's coordinates.
    using DrawCell = std::function<void(QPainter&, int col, int row, const QRect&)>;
    void setDrawCellHandler(DrawCell handler) { drawCell_ = std::move(handler); }
    const DrawCell& drawCellHandler() const { return drawCell_; }

signals:
    void gridCellClicked(int row, int col);
    void gridDoubleClicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    QTableWidgetItem* itemAt(int row, int col);
    DrawCell drawCell_;
};

} // namespace pb::shell
