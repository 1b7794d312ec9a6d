/*
 * Wraps a QTableWidget so that rows use the core's numbering: row 0 is the horizontal header and
 * rows 1 and on are table rows 0 and on. Each public call shifts the row by one before reaching
 * the table. A delegate draws cells that carry kProgressRole data as bars and then calls the
 * drawCell_ handler with the shifted row. Clicks on cells and on the header both leave as
 * gridCellClicked in that numbering. A right click does not move the selection.
 */
#include "shell/UpdateGrid.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace pb::shell {

namespace {

// Draws a cell as the grid does (text, or a progress bar), then hands it to
// the grid's cell-drawing handler.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(UpdateGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The role is set only by setProgress; without it the cell is drawn as plain text.
        const QVariant progress = index.data(UpdateGrid::kProgressRole);
        if (progress.isValid()) {
            paintProgress(*painter, option.rect, progress.toInt());
        } else {
            QStyledItemDelegate::paint(painter, option, index);
        }
        // The handler runs after the cell is painted, so it draws on top. save and restore keep
        // its pen and brush changes out of the cells painted next.
        if (grid_->drawCellHandler()) {
            painter->save();
            // The delegate paints body cells only, so the handler never sees row 0.
            grid_->drawCellHandler()(*painter, index.column(), index.row() + 1, option.rect);
            painter->restore();
        }
    }

private:
    static void paintProgress(QPainter& p, const QRect& cell, int percent) {
        // The right and bottom insets of 2 make room for drawRect's outline, which extends one
        // pixel right and down.
        const QRect frame = cell.adjusted(1, 1, -2, -2);
        p.save();
        p.fillRect(frame, Qt::white);
        QRect bar = frame;
        // Example: a frame 92 pixels wide at 50 percent gives a bar 46 pixels wide.
        bar.setWidth(frame.width() * std::clamp(percent, 0, 100) / 100);
        p.fillRect(bar, QColor(0, 190, 0));
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawRect(frame);
        p.setPen(Qt::black);
        p.drawText(frame, Qt::AlignCenter, QStringLiteral("%1%").arg(percent));
        p.restore();
    }

    UpdateGrid* grid_;
};

} // namespace

UpdateGrid::UpdateGrid(QWidget* parent) : QTableWidget(parent) {
    setColumnCount(kColumns);
    setHorizontalHeaderLabels({QString(), QStringLiteral("Applicazione"),
                               QStringLiteral("Versione Installata"), QStringLiteral("Stato"),
                               QStringLiteral("Versione Remota")});
    setItemDelegate(new CellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setFrameShape(QFrame::NoFrame);

    verticalHeader()->hide();
    // A minimum of 1 lets rows be as short as kRowHeight, whatever minimum the style sets.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);

    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(1);
    header->setFixedHeight(kRowHeight);
    header->setHighlightSections(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    // The last column stretches to fill the rest of the width, since the horizontal scroll bar is
    // off.
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    static constexpr int kWidths[kColumns] = {22, 137, 118, 94, 107};
    for (int c = 0; c < kColumns; ++c)
        header->resizeSection(c, kWidths[c]);
    // A click on the header is a click on row 0 (whole-row selection keeps it
    // from selecting a column).
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int col) { emit gridCellClicked(0, col); });
    connect(this, &QTableWidget::cellClicked, this,
            [this](int row, int col) { emit gridCellClicked(row + 1, col); });
    setContextMenuPolicy(Qt::CustomContextMenu);

    // Two rows counted with the header: the list starts with one empty application row.
    setGridRowCount(2);
}

void UpdateGrid::setGridRowCount(int rows) {
    // Taken before the resize, which may remove the current row.
    const int current = currentRow();
    // rows counts the header, so 3 gives two table rows, and 0 or 1 gives none.
    setRowCount(std::max(0, rows - 1));
    // Only new rows lack items. Filling them lets cell() and the delegate find an item in every
    // cell.
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < kColumns; ++c)
            if (!item(r, c))
                setItem(r, c, new QTableWidgetItem);
    // When the old current row is gone or there was none, row 1 (table row 0) becomes highlighted.
    if (rowCount() > 0 && (current < 0 || current >= rowCount()))
        selectRow(0);
}

// Returns null for the header row and out-of-range cells, so setProgress ignores them. It creates
// a missing item on demand.
QTableWidgetItem* UpdateGrid::itemAt(int row, int col) {
    if (row < 1 || row > rowCount() || col < 0 || col >= kColumns)
        return nullptr;
    QTableWidgetItem* it = item(row - 1, col);
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row - 1, col, it);
    }
    return it;
}

void UpdateGrid::setCell(int row, int col, const QString& text) {
    // Row 0 writes the header label of that column.
    if (row == 0 && col >= 0 && col < kColumns) {
        QTableWidgetItem* h = horizontalHeaderItem(col);
        if (!h)
            setHorizontalHeaderItem(col, h = new QTableWidgetItem);
        h->setText(text);
        return;
    }
    if (QTableWidgetItem* it = itemAt(row, col))
        it->setText(text);
}

QString UpdateGrid::cell(int row, int col) const {
    if (row == 0) {
        const QTableWidgetItem* h =
            col >= 0 && col < kColumns ? horizontalHeaderItem(col) : nullptr;
        return h ? h->text() : QString();
    }
    const QTableWidgetItem* it =
        row >= 1 && row <= rowCount() && col >= 0 && col < kColumns ? item(row - 1, col) : nullptr;
    return it ? it->text() : QString();
}

void UpdateGrid::setProgress(int row, int col, int percent) {
    QTableWidgetItem* it = itemAt(row, col);
    if (!it)
        return;
    if (percent < 0) {
        // Removing the bar leaves the number text set earlier, so the cell then shows that text.
        it->setData(kProgressRole, QVariant());
    } else {
        it->setData(kProgressRole, percent);
        // The text is set as well, so cell() reads the percentage.
        it->setText(QString::number(percent));
    }
}

int UpdateGrid::progress(int row, int col) const {
    const QTableWidgetItem* it =
        row >= 1 && row <= rowCount() && col >= 0 && col < kColumns ? item(row - 1, col) : nullptr;
    const QVariant v = it ? it->data(kProgressRole) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

QRect UpdateGrid::cellRect(int row, int col) const {
    if (row == 0) {
        const QHeaderView* h = horizontalHeader();
        // Section positions are relative to the header's viewport; moving by the header's geometry
        // gives this widget's coordinates.
        return QRect(h->sectionViewportPosition(col), 0, h->sectionSize(col), h->height())
            .translated(h->geometry().topLeft());
    }
    // visualRect is in viewport coordinates; moving by the viewport's offset accounts for the
    // header above it.
    const QRect r = visualRect(model()->index(row - 1, col));
    return r.translated(viewport()->geometry().topLeft());
}

void UpdateGrid::mousePressEvent(QMouseEvent* e) {
    // The context menu works on the current row; a right click does not move it.
    if (e->button() == Qt::RightButton) {
        // Skipping the base handler leaves the selection alone. customContextMenuRequested comes
        // from the separate context-menu event, so the menu still opens.
        e->accept();
        return;
    }
    QTableWidget::mousePressEvent(e);
}

void UpdateGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    // The base handler runs first, so the table handles the double click before these signals go
    // out.
    QTableWidget::mouseDoubleClickEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    // The double-click works on the row under the mouse, also when no single
    // click reported it first.
    const QModelIndex at = indexAt(e->position().toPoint());
    if (at.isValid())
        emit gridCellClicked(at.row() + 1, at.column());
    // Also emitted on empty space, with no click signal before it.
    emit gridDoubleClicked();
}

} // namespace pb::shell
