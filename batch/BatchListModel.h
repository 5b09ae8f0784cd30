#pragma once
// The rows of the batch list and their Qt model. Owner: BatchList; GUI thread only.
//
// Every cell is text: the eight visible columns 0..7 and the hidden cells 97 (MatchID), 98 (MatchSource)
// and 99 (RowID), which are stored in the row and so travel with it through sorts and removals, as does
// the identity of the row's file when it was listed. The selection is kept here too, one flag per row:
// code selects rows without touching the view, and the view's selection commands come here (see Select)
// rather than into a selection of its own.
//
// Appended rows are not announced to the view one by one: rowCount() lags behind RowCount() until
// Publish(), which announces all new rows at once. Removed rows neither: Publish() then resets the view. Cell changes are not announced either; the owner
// calls AnnounceChanges() to repaint once for any number of them.
#include "FileId.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QItemSelectionModel>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class BatchListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kVisibleColumns = 8;
    static constexpr int kMatchID = 97;
    static constexpr int kMatchSource = 98;
    static constexpr int kRowID = 99;

    // The window's row comparison: true when it handles the column, with result 1 (row1 after row2) or
    // -1 (row1 first). Asked once per sort whether it handles the sort column; its answer must depend on
    // the two rows' texts in that column only. Columns it does not handle compare as text, ignoring case.
    std::function<bool(int row1, int row2, int column, int& result)> CompareRows;
    // The window's text colour for a cell: may change textColor; its answer is not used.
    std::function<bool(QColor& textColor, int row, int column)> CellTextPaint;

    explicit BatchListModel(QObject* parent = nullptr);
    ~BatchListModel() override;

    int RowCount() const { return static_cast<int>(rows_.size()) - gapSize_; }
    // The cell's text; "" for a row or column out of range.
    QString Cell(int row, int column) const;
    // Ignored for a row or column out of range.
    void SetCell(int row, int column, const QString& text);
    // The identity of the row's file as it was listed; all zero for a row out of range or never given one.
    platform::FileId Identity(int row) const;
    void SetIdentity(int row, platform::FileId id);  // ignored for a row out of range
    // Appends a row whose cell 0 is `text` and returns its index.
    int Append(const QString& text);
    void Remove(int row);
    void Clear();
    void RemoveSelected();

    bool Selected(int row) const;
    void SetSelected(int row, bool selected);
    void SelectOnly(int row);  // -1 clears the selection
    int SelCount() const { return selCount_; }
    int FirstSelected() const;
    // The selected rows among the published rows first..last, as runs of consecutive rows (first, last).
    std::vector<std::pair<int, int>> SelectedRuns(int first, int last) const;
    // A command of the view's selection model (a click, a key, select-all), with the meaning
    // QItemSelectionModel gives it: Clear deselects every row; Select, Deselect or Toggle act on the rows
    // of `selection`; the next command with Current first takes that action back, one without Current
    // leaves it. A change of the selection or of the rows by code ends as if the view had then been told
    // to select every selected row (Clear and Select).
    void Select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command);

    // Sorts the rows on `column`, ascending for direction >= 0, descending otherwise; rows with equal
    // texts in the column keep their order. On a worker, yields while it compares; the rows only move
    // at the end. When the rows change while it gives way (added, removed, moved or a cell written), it
    // stops there and leaves them as they are now: false. True when the rows have been sorted.
    bool Sort(int column, int direction);

    void SetHeading(int column, const QString& text);
    QString Heading(int column) const;
    void SetAlignment(int column, Qt::Alignment alignment);

    void Publish();
    void AnnounceChanges();
    bool HasUnannouncedChanges() const { return changed_ || removedUnannounced_ || published_ < RowCount(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    static constexpr int kCells = kVisibleColumns + 3;
    struct Row {
        std::array<QString, kCells> cells;
        platform::FileId id;
        bool selected = false;
    };
    static int Slot(int column);  // storage slot of a column, -1 when there is none
    void Mark(int row, bool selected);
    void UnmarkAll();
    QString Interned(int slot, const QString& text);
    // The row indexes in sorted order: by the window's comparison, or by the case-folded texts.
    std::vector<int> OrderByWindow(int slot, int column, int direction, const std::function<void()>& pause);
    std::vector<int> OrderByText(int slot, int direction, const std::function<void()>& pause);

    // The row at a display index, wherever the gap lies.
    Row& At(int row) const { return *rows_[row < gapAt_ ? row : row + gapSize_]; }
    void MoveGap(int row);  // brings the gap before the row at display index `row` (or to the end)
    void CloseGap();

    // Rows removed one at a time leave a gap of empty entries at the place of the last removal, so that a
    // pass that removes rows further down the list (the delete worker's) moves each row once in all, not
    // once per removal. Appending, sorting and removing the selection close the gap first.
    std::vector<std::unique_ptr<Row>> rows_;
    int gapAt_ = 0;    // display index of the first row after the gap
    int gapSize_ = 0;  // empty entries of rows_ at gapAt_
    int published_ = 0;               // the rows the view knows of
    bool removedUnannounced_ = false;  // rows the view knows of were removed since
    bool changed_ = false;
    int selCount_ = 0;
    uint64_t changes_ = 0;  // counts every change of the rows or their cells, for a sort that gives way
    mutable int selHint_ = -1;  // a selected row, to avoid scans while one row is selected
    // The rows of the view's last Select, Deselect or Toggle and their flags before it, for a command with
    // Current to take it back; when stale, they are every selected row, each unselected before.
    std::vector<std::pair<int, int>> viewRuns_;
    std::vector<bool> viewBefore_;
    bool viewStale_ = false;
    std::array<QString, kVisibleColumns> headings_;
    std::array<Qt::Alignment, kVisibleColumns> alignments_{};
    QSet<QString> pool_;  // shared texts of the few-valued columns (Type, Dupe, Status, MatchSource)
};
