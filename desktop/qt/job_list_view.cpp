/*
 * JobListView shows only the rows it is handed and turns what the user does into signals; it never
 * reorders or edits its own rows. setRows fills the table from column texts, reusing existing
 * cells, and reselects the given indexes, while selectedRowIndexes reads the selection back in
 * ascending order. Dropped URLs become pathsDropped through localPaths. A drag started in this
 * same view becomes rowsDragged with the row under the drop point, and the rows change only when
 * setRows is called again. Keys, right clicks, double clicks and header clicks are only forwarded.
 */
#include "desktop/qt/job_list_view.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QUrl>
#include <algorithm>

namespace folio_qt {

namespace {
// Paths (the source and the destination columns) are cut at their start, so
// that the file name stays visible; other texts are cut at their end.
class ElideDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = (index.column() == 0 || index.column() == 3) ? Qt::ElideLeft : Qt::ElideRight;
    }
};
}  // namespace

// A null mime or one without URLs gives an empty list; URLs that are not local files are skipped,
// and the others keep their order.
QStringList localPaths(const QMimeData* mime) {
    QStringList out;
    if (!mime || !mime->hasUrls()) return out;
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile()) out << u.toLocalFile();
    return out;
}

JobListView::JobListView(const QStringList& columns, const std::vector<int>& widths, QWidget* parent)
    : QTableWidget(0, int(columns.size()), parent) {
    setHorizontalHeaderLabels(columns);
    // The given widths, widened where the caption and its sort arrow would
    // be clipped.
    const QFontMetrics hm(horizontalHeader()->font());
    // Both header margins, the sort mark and 12 pixels of slack keep a caption readable once
    // setSortArrow shows its arrow. With margins of 4 and a mark of 16, the pad is 36, so a 0
    // width given for an 80-pixel caption becomes max(50, 116) = 116.
    const int headerPad = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) +
                          style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, this) + 12;
    // Widths beyond the column count are ignored, and columns without a given width keep the
    // table's default.
    for (int c = 0; c < int(widths.size()) && c < columns.size(); ++c) {
        const int given = widths[size_t(c)] > 0 ? widths[size_t(c)] : 50;   // 50: a list's default width
        setColumnWidth(c, std::max(given, hm.horizontalAdvance(columns[c]) + headerPad));
    }
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The arrow stays hidden until setSortArrow; clicking a header only emits columnClicked, and
    // the view sorts nothing itself.
    horizontalHeader()->setSortIndicatorShown(false);
    setShowGrid(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setItemDelegate(new ElideDelegate(this));
    setAlternatingRowColors(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &JobListView::columnClicked);
}

// Painting is held off while the cells change and resumes at the end. Rows past the new count are
// dropped by setRowCount, and cells a row does not supply are blank; for example, two texts in
// four columns leave columns 2 and 3 empty.
void JobListView::setRows(const std::vector<QStringList>& rows, const std::vector<int>& selected) {
    setUpdatesEnabled(false);
    clearSelection();
    setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const QStringList& cells = rows[size_t(r)];
        for (int c = 0; c < columnCount(); ++c) {
            const QString text = c < cells.size() ? cells[c] : QString();
            QTableWidgetItem* it = item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                it->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
                setItem(r, c, it);
            }
            // Setting only changed texts avoids repainting cells that stayed the same.
            if (it->text() != text) it->setText(text);
            if (c == 0) it->setToolTip(text);
        }
    }
    // Indexes outside the new row range are ignored.
    for (int r : selected)
        if (r >= 0 && r < rowCount())
            selectionModel()->select(model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    setUpdatesEnabled(true);
}

std::vector<int> JobListView::selectedRowIndexes() const {
    std::vector<int> out;
    // The selection model lists rows in the order they were selected, so sorting is needed for the
    // promised ascending order.
    for (const QModelIndex& i : selectionModel()->selectedRows()) out.push_back(i.row());
    std::sort(out.begin(), out.end());
    return out;
}

void JobListView::selectOnly(int row) {
    clearSelection();
    if (row >= 0 && row < rowCount())
        selectionModel()->select(model()->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void JobListView::clearRowSelection() { clearSelection(); }

void JobListView::setSortArrow(int column, bool descending) {
    if (column < 0) {
        horizontalHeader()->setSortIndicatorShown(false);
        return;
    }
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void JobListView::fitColumn(int column, const QString& text) {
    // The needed width is the text's advance plus twice the focus-frame margin plus 12.
    const int need = fontMetrics().horizontalAdvance(text) + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
    if (columnWidth(column) < need) setColumnWidth(column, need);
}

void JobListView::showRow(int row) {
    if (row < 0 || row >= rowCount()) return;
    // Outside the visible area the row is brought to the second visible line.
    const int top = rowViewportPosition(row);
    const int h = rowHeight(row);
    if (top < 0 || top + h > viewport()->height()) {
        scrollTo(model()->index(row, 0), QAbstractItemView::PositionAtTop);
        // Scrolling the row above to the top leaves the target on the second visible line; row 0
        // simply stays at the top.
        if (row > 0) scrollTo(model()->index(row - 1, 0), QAbstractItemView::PositionAtTop);
    }
}

void JobListView::keyPressEvent(QKeyEvent* e) {
    // The keypad's decimal key counts as Delete whether it sends a period, a comma or Delete.
    const bool keypadDecimal = (e->modifiers() & Qt::KeypadModifier) &&
                               (e->key() == Qt::Key_Period || e->key() == Qt::Key_Comma || e->key() == Qt::Key_Delete);
    if (e->key() == Qt::Key_Delete || keypadDecimal) {
        emit deleteKeyPressed();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    QTableWidget::keyPressEvent(e);
}

void JobListView::contextMenuEvent(QContextMenuEvent* e) { emit contextMenuAt(e->globalPos()); }

void JobListView::mouseDoubleClickEvent(QMouseEvent* e) {
    // The base handler runs first, so the clicked row is already selected when the signal is
    // emitted.
    QTableWidget::mouseDoubleClickEvent(e);
    emit rowDoubleClicked();
}

bool JobListView::acceptsDrag(const QDropEvent* e) const {
    // A file drag from anywhere is taken, but an item drag only from this same view.
    if (e->mimeData() && e->mimeData()->hasUrls()) return true;
    return e->source() == this;
}

void JobListView::dragEnterEvent(QDragEnterEvent* e) {
    if (acceptsDrag(e)) e->acceptProposedAction();
    else e->ignore();
}

void JobListView::dragMoveEvent(QDragMoveEvent* e) {
    if (acceptsDrag(e)) e->acceptProposedAction();
    else e->ignore();
}

void JobListView::dropEvent(QDropEvent* e) {
    if (e->mimeData() && e->mimeData()->hasUrls()) {
        const QStringList paths = localPaths(e->mimeData());
        e->acceptProposedAction();
        // The drop is accepted even when no local path remains, but no signal is sent then.
        if (!paths.isEmpty()) emit pathsDropped(paths);
        return;
    }
    if (e->source() != this) {
        e->ignore();
        return;
    }
    // The view does not move the items itself: the list decides and the
    // rows are shown again from it.
    e->setDropAction(Qt::IgnoreAction);
    // With the action set to ignore, the code that started the drag sees no move, so it does not
    // remove the dragged rows from the view.
    e->accept();
    // Below the last row rowAt gives -1, so the drop is accepted but no signal is sent.
    const int target = rowAt(e->position().toPoint().y());
    if (target >= 0) emit rowsDragged(target);
}

}  // namespace folio_qt
