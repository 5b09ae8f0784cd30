#pragma once
// The batch window's list box: a table view on a BatchListModel, with the list-box members that the
// window and its workers use. GUI thread only (workers are cooperative threads on it).
//
// Built for a million rows: rows, cells and the selection change in the model at once, while the view
// catches up on a 50 ms timer (new rows announced in one go, one repaint for any number of cell
// changes, the view's current row and scroll position following the model's). The model holds the
// selection; the view's selection model passes the user's commands to it and holds a copy for the rows
// around the visible ones only, which is all the view asks it about. Row indexes are display indexes;
// cells 97 to 99 are hidden and travel with their row.
#include "BatchListModel.h"

#include <QString>
#include <QTableView>
#include <QTimer>
#include <array>
#include <functional>

class QKeyEvent;
class QResizeEvent;

class BatchList : public QTableView {
    Q_OBJECT
public:
    explicit BatchList(QWidget* parent = nullptr);

    int ListCount() const { return model_->RowCount(); }
    // The first selected row, or -1.
    int ListIndex() const { return model_->FirstSelected(); }
    // Makes `row` the one selected row and brings it into view (-1 clears the selection).
    void SetListIndex(int row);

    QString Cell(int row, int column) const { return model_->Cell(row, column); }
    void SetCell(int row, int column, const QString& text);
    QString List(int row) const { return model_->Cell(row, 0); }  // the row text

    void AddRow(const QString& text);
    int LastIndex() const { return lastIndex_; }  // the row added last
    void RemoveRow(int row);
    void DeleteAllRows();
    void RemoveSelectedRows();

    bool Selected(int row) const { return model_->Selected(row); }
    void SetSelected(int row, bool selected);
    int SelCount() const { return model_->SelCount(); }

    // The row shown at the top.
    int ScrollPosition() const;
    void SetScrollPosition(int row);

    // The sort column (-1: none) and each column's direction (1 ascending, -1 descending). Sort() sorts
    // on the sort column; a click on a heading sorts on that column, reversing it when it is already the
    // sort column. A worker's Sort() yields; when the rows change meanwhile it leaves them as they are.
    int SortedColumn() const { return sortedColumn_; }
    void SetSortedColumn(int column) { sortedColumn_ = column; }
    int ColumnSortDirection(int column) const;
    void SetColumnSortDirection(int column, int direction);
    void Sort();

    // Widths of the visible columns as comma-separated pixels, e.g. "100,50,37,100,50,60,50,160". Parts
    // that are not numbers leave their column as it is.
    QString ColumnWidths() const;
    void SetColumnWidths(const QString& widths);
    // All headings at once, tab-separated.
    void SetHeadings(const QString& headings);
    QString Heading(int column) const { return model_->Heading(column); }
    void SetColumnAlignment(int column, Qt::Alignment alignment) { model_->SetAlignment(column, alignment); }

    BatchListModel& Model() { return *model_; }

    // The window's key handler: gets the key's text (the Delete key as character 127); true when it
    // handled the key, which then does not reach the list.
    std::function<bool(const QString& key)> KeyDown;
    // The window's handler of a click on a heading: true when it handled the click, which then does not
    // sort the list.
    std::function<bool(int column)> HeadingClick;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Selection;
    void ScheduleSync();
    void Sync();
    void MirrorSelection();
    void HeadingClicked(int column);

    BatchListModel* model_;
    Selection* selection_;
    QTimer sync_;
    bool selectionDirty_ = false;
    bool followSelection_ = false;
    int pendingScroll_ = -1;
    int lastIndex_ = -1;
    int sortedColumn_ = -1;
    std::array<int, BatchListModel::kVisibleColumns> directions_;
};
