/*
 * Puts changes to rows, cells and the selection straight into the model, leaving a few flags and a
 * running timer for the view. When the timer fires, Sync brings the view level: row announcements
 * first, then the current row, a requested scroll position and last the selection copy. The user's
 * own selecting runs the other way, from the view through Selection into the model's flags, and
 * comes back as a copy cut to the rows near the visible ones.
 */
#include "BatchList.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>

namespace {
constexpr int kSyncIntervalMs = 50;
}

// The view's selection model. Its commands go to the list's flags; what it holds itself is only their copy
// for the rows around the visible ones, put there by MirrorSelection: the view asks it about those rows
// alone (to paint them, to weigh a click), and each question costs as many steps as it holds runs.
class BatchList::Selection : public QItemSelectionModel {
public:
    explicit Selection(BatchList* list) : QItemSelectionModel(list->model_, list), list_(list) {}

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, SelectionFlags command) override {
        list_->model_->Select(selection, command);
        list_->MirrorSelection();
    }
    // A reset of the model (the view's or the rows') empties the copy and the current row, without a
    // word; the list's flags stay.
    void reset() override {
        const QSignalBlocker quiet(this);
        Hold({});
        clearCurrentIndex();
    }
    // The qualified call goes round the override above; a plain select would send this partial
    // copy to the model as a command and come back here through MirrorSelection.
    void Hold(const QItemSelection& selection) { QItemSelectionModel::select(selection, ClearAndSelect); }

private:
    BatchList* list_;
};

BatchList::BatchList(QWidget* parent) : QTableView(parent), model_(new BatchListModel(this)) {
    directions_.fill(1);
    setModel(model_);
    // setModel has just made this standard selection model, and setSelectionModel does not delete
    // the one it replaces, so the pointer is kept until the swap is done.
    QItemSelectionModel* standard = selectionModel();
    selection_ = new Selection(this);
    setSelectionModel(selection_);
    delete standard;
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 2);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    // Single-shot, and ScheduleSync leaves a running timer alone, so a steady stream of changes
    // cannot keep pushing the sync back.
    sync_.setSingleShot(true);
    sync_.setInterval(kSyncIntervalMs);
    connect(&sync_, &QTimer::timeout, this, &BatchList::Sync);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &BatchList::MirrorSelection);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &BatchList::HeadingClicked);
}

void BatchList::SetListIndex(int row) {
    model_->SelectOnly(row);
    selectionDirty_ = true;
    followSelection_ = true;
    ScheduleSync();
}

void BatchList::SetCell(int row, int column, const QString& text) {
    model_->SetCell(row, column, text);
    ScheduleSync();
}

// The index is the row's place at the time of adding; later sorts and single removals do not
// adjust it.
void BatchList::AddRow(const QString& text) {
    lastIndex_ = model_->Append(text);
    ScheduleSync();
}

void BatchList::RemoveRow(int row) {
    // The view learns of removals at the next sync, in one go; it then takes its current and top rows again.
    const int top = ScrollPosition();
    model_->Remove(row);
    selectionDirty_ = true;
    // With top row 40 and 30 rows left this asks for row 29; with none left, SetScrollPosition
    // raises the -1 to 0. It also schedules the sync.
    SetScrollPosition(std::min(top, ListCount() - 1));
}

void BatchList::DeleteAllRows() {
    model_->Clear();
    lastIndex_ = -1;
}

void BatchList::RemoveSelectedRows() {
    const int top = ScrollPosition();
    model_->RemoveSelected();
    SetScrollPosition(std::min(top, ListCount() - 1));
}

void BatchList::SetSelected(int row, bool selected) {
    model_->SetSelected(row, selected);
    selectionDirty_ = true;
    ScheduleSync();
}

int BatchList::ScrollPosition() const {
    // A requested position counts before the scroll bar has moved, so several removals between two
    // syncs all keep the same top row.
    return pendingScroll_ >= 0 ? pendingScroll_ : verticalScrollBar()->value();
}

void BatchList::SetScrollPosition(int row) {
    // Negative rows become 0 because -1 in pendingScroll_ means that no scroll is waiting.
    pendingScroll_ = std::max(row, 0);
    ScheduleSync();
}

int BatchList::ColumnSortDirection(int column) const {
    // The hidden cells have no stored direction and sort ascending.
    return column >= 0 && column < BatchListModel::kVisibleColumns ? directions_[column] : 1;
}

void BatchList::SetColumnSortDirection(int column, int direction) {
    if (column >= 0 && column < BatchListModel::kVisibleColumns) directions_[column] = direction < 0 ? -1 : 1;
}

void BatchList::Sort() {
    if (sortedColumn_ < 0) return;
    const int direction = ColumnSortDirection(sortedColumn_);
    if (!model_->Sort(sortedColumn_, direction)) return;  // the rows changed meanwhile: left as they are
    // A sort on a hidden cell has no heading to mark, so the indicator stays as it was.
    if (sortedColumn_ < BatchListModel::kVisibleColumns) {
        horizontalHeader()->setSortIndicator(sortedColumn_, direction < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    // The selected flags moved with their rows, so the view's current row must be looked up again.
    selectionDirty_ = true;
    followSelection_ = true;
    ScheduleSync();
}

QString BatchList::ColumnWidths() const {
    QStringList widths;
    for (int i = 0; i < BatchListModel::kVisibleColumns; ++i) widths << QString::number(columnWidth(i));
    return widths.join(',');
}

void BatchList::SetColumnWidths(const QString& widths) {
    const QStringList parts = widths.split(',');
    for (int i = 0; i < std::min<int>(parts.size(), BatchListModel::kVisibleColumns); ++i) {
        bool ok = false;
        // An empty part fails to convert: "100,,37" sets columns 0 and 2 and leaves column 1
        // alone.
        const int width = parts[i].trimmed().toInt(&ok);
        if (ok && width >= 0) setColumnWidth(i, width);
    }
}

void BatchList::SetHeadings(const QString& headings) {
    const QStringList parts = headings.split('\t');
    for (int i = 0; i < std::min<int>(parts.size(), BatchListModel::kVisibleColumns); ++i) model_->SetHeading(i, parts[i]);
}

void BatchList::keyPressEvent(QKeyEvent* event) {
    QString key = event->text();
    if (key.isEmpty() && event->key() == Qt::Key_Delete) key = QString(QChar(127));
    if (KeyDown && KeyDown(key)) return;
    QTableView::keyPressEvent(event);
}

void BatchList::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Follows the base class, which updates the page step that MirrorSelection reads.
    MirrorSelection();
}

void BatchList::ScheduleSync() {
    if (!sync_.isActive()) sync_.start();
}

void BatchList::Sync() {
    // Must come first: until new rows are announced, the model's index() gives an invalid index
    // for them.
    model_->AnnounceChanges();
    if (selectionDirty_) {
        const int current = model_->FirstSelected();
        if (current >= 0) {
            const QModelIndex index = model_->index(current, 0);
            // NoUpdate moves the current row without sending a selection command back to the
            // model.
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
            if (followSelection_) scrollTo(index);
        }
        selectionDirty_ = false;
        followSelection_ = false;
    }
    // Comes after scrollTo, so an explicitly requested position wins over following the selection.
    if (pendingScroll_ >= 0) {
        verticalScrollBar()->setValue(pendingScroll_);
        pendingScroll_ = -1;
    }
    MirrorSelection();
}

void BatchList::MirrorSelection() {
    // The rows on view (a page from the top one, scrolled by rows) and a page either side.
    const int top = verticalScrollBar()->value();
    const int page = verticalScrollBar()->pageStep() + 1;
    QItemSelection selection;
    // With top row 100 and a page step of 20, page is 21 and rows 79 to 142 are asked for;
    // SelectedRuns cuts the range to announced rows.
    for (auto [first, last] : model_->SelectedRuns(top - page, top + 2 * page)) {
        selection.select(model_->index(first, 0), model_->index(last, BatchListModel::kVisibleColumns - 1));
    }
    selection_->Hold(selection);
}

void BatchList::HeadingClicked(int column) {
    if (HeadingClick && HeadingClick(column)) return;
    // Each column remembers its direction: a first click uses the stored one, a second reverses
    // it, and returning from another column sorts as it was last left.
    if (column == sortedColumn_) SetColumnSortDirection(column, -ColumnSortDirection(column));
    sortedColumn_ = column;
    Sort();
}
