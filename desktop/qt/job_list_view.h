// JobListView: one of the two job lists (ListView1, ListView2) as a report
// view with grid lines, whole-row and multiple selection.  It only shows the
// rows it is given and forwards what the user does: header clicks, keys,
// right clicks, double clicks, files dropped on it and rows dragged within
// it.  A row drag is taken only from this same list; a drag that comes from
// the other list is refused, so it can never move this list's rows.
#pragma once
#include <QStringList>
#include <QTableWidget>
#include <vector>

namespace folio_qt {

class JobListView : public QTableWidget {
    Q_OBJECT
public:
    JobListView(const QStringList& columns, const std::vector<int>& widths, QWidget* parent);

    // Replaces every row (each a list of column texts) and selects the rows
    // whose indexes are given.
    void setRows(const std::vector<QStringList>& rows, const std::vector<int>& selected = {});
    // Indexes of the selected rows in ascending order.
    std::vector<int> selectedRowIndexes() const;
    void selectOnly(int row);
    void clearRowSelection();
    // Shows the sort arrow in one column (descending or ascending), or in
    // none when column is -1.
    void setSortArrow(int column, bool descending);
    // Widens a column (never narrows it) so that text fits in its cells.
    void fitColumn(int column, const QString& text);
    // Brings the row into view the way a run's current-job report does.
    void showRow(int row);

signals:
    void columnClicked(int column);
    void deleteKeyPressed();
    void contextMenuAt(const QPoint& globalPos);
    void rowDoubleClicked();
    // Local paths dropped on the list (files and folders).
    void pathsDropped(const QStringList& paths);
    // The selected rows were dragged onto row target (within this list).
    void rowsDragged(int target);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    bool acceptsDrag(const QDropEvent* e) const;
};

// Local file paths of a drop's URLs, in order (non-local URLs are skipped).
QStringList localPaths(const QMimeData* mime);

}  // namespace folio_qt
