#include "BatchListModel.h"

#include "Thread.h"

#include <QHash>
#include <algorithm>
#include <numeric>

namespace {
// Slots of the few-valued columns whose texts are shared among rows.
constexpr bool IsPooled(int slot) { return slot == 2 || slot == 4 || slot == 6 || slot == 9; }
constexpr int kPoolLimit = 1024;
}  // namespace

BatchListModel::BatchListModel(QObject* parent) : QAbstractTableModel(parent) {
    alignments_.fill(Qt::AlignLeft);
}

BatchListModel::~BatchListModel() = default;

int BatchListModel::Slot(int column) {
    if (column >= 0 && column < kVisibleColumns) return column;
    if (column >= kMatchID && column <= kRowID) return kVisibleColumns + column - kMatchID;
    return -1;
}

QString BatchListModel::Interned(int slot, const QString& text) {
    if (text.isEmpty()) return QString();
    if (!IsPooled(slot)) return text;
    auto it = pool_.constFind(text);
    if (it != pool_.constEnd()) return *it;
    if (pool_.size() < kPoolLimit) pool_.insert(text);
    return text;
}

QString BatchListModel::Cell(int row, int column) const {
    int slot = Slot(column);
    if (row < 0 || row >= RowCount() || slot < 0) return QString();
    return At(row).cells[slot];
}

void BatchListModel::SetCell(int row, int column, const QString& text) {
    int slot = Slot(column);
    if (row < 0 || row >= RowCount() || slot < 0) return;
    At(row).cells[slot] = Interned(slot, text);
    ++changes_;
    if (slot < kVisibleColumns && row < published_) changed_ = true;
}

platform::FileId BatchListModel::Identity(int row) const {
    return row >= 0 && row < RowCount() ? At(row).id : platform::FileId();
}

void BatchListModel::SetIdentity(int row, platform::FileId id) {
    if (row >= 0 && row < RowCount()) At(row).id = id;
}

int BatchListModel::Append(const QString& text) {
    CloseGap();
    ++changes_;
    rows_.push_back(std::make_unique<Row>());
    rows_.back()->cells[0] = Interned(0, text);
    return RowCount() - 1;
}

void BatchListModel::Remove(int row) {
    if (row < 0 || row >= RowCount()) return;
    MoveGap(row);
    ++changes_;
    std::unique_ptr<Row>& removed = rows_[row + gapSize_];
    if (removed->selected) --selCount_;
    removed.reset();
    viewStale_ = true;
    ++gapSize_;
    if (selHint_ == row) selHint_ = -1;
    else if (selHint_ > row) --selHint_;
    // Announced one row at a time, a removal costs the view time in proportion to the list's length.
    if (row < published_) removedUnannounced_ = true;
}

void BatchListModel::MoveGap(int row) {
    if (gapSize_ == 0) {
        gapAt_ = row;
        return;
    }
    const auto base = rows_.begin();
    if (row < gapAt_) std::move_backward(base + row, base + gapAt_, base + gapAt_ + gapSize_);
    else if (row > gapAt_) std::move(base + gapAt_ + gapSize_, base + row + gapSize_, base + gapAt_);
    gapAt_ = row;
}

void BatchListModel::CloseGap() {
    MoveGap(RowCount());
    rows_.resize(rows_.size() - gapSize_);
    gapSize_ = 0;
}

void BatchListModel::Clear() {
    beginResetModel();
    ++changes_;
    rows_.clear();
    gapAt_ = gapSize_ = 0;
    published_ = 0;
    removedUnannounced_ = false;
    selCount_ = 0;
    selHint_ = -1;
    viewStale_ = true;
    changed_ = false;
    endResetModel();
}

void BatchListModel::RemoveSelected() {
    if (selCount_ == 0) return;
    beginResetModel();
    CloseGap();
    ++changes_;
    std::erase_if(rows_, [](const std::unique_ptr<Row>& r) { return r->selected; });
    published_ = RowCount();
    removedUnannounced_ = false;
    selCount_ = 0;
    selHint_ = -1;
    viewStale_ = true;
    changed_ = false;
    endResetModel();
}

bool BatchListModel::Selected(int row) const {
    return row >= 0 && row < RowCount() && At(row).selected;
}

void BatchListModel::SetSelected(int row, bool selected) {
    Mark(row, selected);
    viewStale_ = true;
}

void BatchListModel::Mark(int row, bool selected) {
    if (row < 0 || row >= RowCount() || At(row).selected == selected) return;
    At(row).selected = selected;
    selCount_ += selected ? 1 : -1;
    if (selected) selHint_ = row;
}

void BatchListModel::SelectOnly(int row) {
    UnmarkAll();
    Mark(row, true);
    viewStale_ = true;
}

void BatchListModel::UnmarkAll() {
    if (selCount_ == 1 && Selected(selHint_)) {
        Mark(selHint_, false);
    } else if (selCount_ > 0) {
        for (auto& r : rows_)
            if (r) r->selected = false;
        selCount_ = 0;
    }
}

int BatchListModel::FirstSelected() const {
    if (selCount_ == 0) return -1;
    if (selCount_ == 1 && Selected(selHint_)) return selHint_;
    for (int i = 0; i < RowCount(); ++i) {
        if (At(i).selected) return selHint_ = i;
    }
    return -1;
}

std::vector<std::pair<int, int>> BatchListModel::SelectedRuns(int first, int last) const {
    std::vector<std::pair<int, int>> runs;
    first = std::max(first, 0);
    last = std::min({last, published_ - 1, RowCount() - 1});
    if (selCount_ == 1 && Selected(selHint_)) {
        if (selHint_ >= first && selHint_ <= last) runs.emplace_back(selHint_, selHint_);
        return runs;
    }
    for (int i = first; i <= last && selCount_ > 0; ++i) {
        if (!At(i).selected) continue;
        const int start = i;
        while (i < last && At(i + 1).selected) ++i;
        runs.emplace_back(start, i);
    }
    return runs;
}

void BatchListModel::Select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) {
    using Flag = QItemSelectionModel;
    if (command & Flag::Clear) UnmarkAll();
    if (command & Flag::Clear || !(command & Flag::Current)) {
        viewRuns_.clear();
        viewBefore_.clear();
        viewStale_ = false;
    }
    if (!(command & (Flag::Select | Flag::Deselect | Flag::Toggle))) return;
    if (viewStale_) {
        viewRuns_ = SelectedRuns(0, RowCount() - 1);
        for (auto [first, last] : viewRuns_) viewBefore_.resize(viewBefore_.size() + last - first + 1, false);
        viewStale_ = false;
    }
    auto before = viewBefore_.cbegin();
    for (auto [first, last] : viewRuns_)
        for (int row = first; row <= last; ++row) Mark(row, *before++);

    std::vector<std::pair<int, int>> ranges;
    for (const QItemSelectionRange& range : selection) {
        const int first = std::max(range.top(), 0), last = std::min(range.bottom(), RowCount() - 1);
        if (first <= last) ranges.emplace_back(first, last);
    }
    std::sort(ranges.begin(), ranges.end());
    viewRuns_.clear();
    viewBefore_.clear();
    for (auto [first, last] : ranges) {
        if (!viewRuns_.empty() && first <= viewRuns_.back().second + 1)
            viewRuns_.back().second = std::max(viewRuns_.back().second, last);
        else
            viewRuns_.emplace_back(first, last);
    }
    for (auto [first, last] : viewRuns_) {
        for (int row = first; row <= last; ++row) {
            const bool was = At(row).selected;
            viewBefore_.push_back(was);
            Mark(row, command & Flag::Deselect ? false : command & Flag::Toggle ? !was : true);
        }
    }
}

bool BatchListModel::Sort(int column, int direction) {
    CloseGap();
    const int slot = Slot(column);
    if (slot < 0) return false;
    // Whatever runs while the sort gives way may change the rows: the sort then has nothing left to
    // stand on, and ends without touching them.
    struct RowsChanged {};
    const uint64_t changesBefore = changes_;
    unsigned steps = 0;
    auto pause = [&] {
        if ((++steps & 255) != 0) return;
        platform::Yield();
        if (changes_ != changesBefore) throw RowsChanged{};
    };
    std::vector<int> order;
    std::vector<std::unique_ptr<Row>> sorted;
    try {
        const int n = RowCount();
        int probe = 0;
        order = CompareRows && n > 0 && CompareRows(0, 0, column, probe) ? OrderByWindow(slot, column, direction, pause)
                                                                         : OrderByText(slot, direction, pause);
        // The rows move in one step: the view must never see a row that has been moved out. Their new
        // places are made first, giving way: touching that much new memory at once would hold up the
        // event loop.
        sorted.reserve(rows_.size());
        for (size_t k = 0; k < rows_.size(); ++k) {
            pause();
            sorted.emplace_back();
        }
    } catch (const RowsChanged&) {
        return false;
    }
    beginResetModel();
    ++changes_;
    for (size_t k = 0; k < order.size(); ++k) sorted[k] = std::move(rows_[order[k]]);
    rows_.swap(sorted);
    published_ = RowCount();
    removedUnannounced_ = false;
    selHint_ = -1;
    viewStale_ = true;
    changed_ = false;
    endResetModel();
    return true;
}

std::vector<int> BatchListModel::OrderByWindow(int slot, int column, int direction, const std::function<void()>& pause) {
    // Rows with the same text in the column compare equal, so only the distinct texts are compared:
    // a column of a few values (sizes) sorts in linear time.
    const int n = RowCount();
    // Every vector of one entry per row grows while the passes give way (as in OrderByText).
    QHash<QString, int> distinct;
    std::vector<int> textOf;
    textOf.reserve(n);
    std::vector<int> firstRow;
    for (int i = 0; i < n; ++i) {
        pause();
        auto it = distinct.constFind(rows_[i]->cells[slot]);
        if (it == distinct.constEnd()) {
            it = distinct.insert(rows_[i]->cells[slot], static_cast<int>(firstRow.size()));
            firstRow.push_back(i);
        }
        textOf.push_back(*it);
    }
    const int d = static_cast<int>(firstRow.size());
    std::vector<int> texts(d);
    std::iota(texts.begin(), texts.end(), 0);
    // A comparison that may never answer "equal" is made a strict order: a goes first only when the
    // two answers agree.
    auto less = [&](int a, int b) {
        pause();
        int ab = 0, ba = 0;
        CompareRows(firstRow[a], firstRow[b], column, ab);
        CompareRows(firstRow[b], firstRow[a], column, ba);
        return ab < 0 && ba > 0;
    };
    std::stable_sort(texts.begin(), texts.end(), [&](int a, int b) { return direction >= 0 ? less(a, b) : less(b, a); });

    // Rows in the order of their texts, equal texts in their present order. These passes give way as well:
    // over a million rows, their scattered accesses together take longer than a time slice.
    std::vector<int> start(d + 1, 0);
    std::vector<int> rank(d);
    for (int r = 0; r < d; ++r) {
        pause();
        rank[texts[r]] = r;
    }
    for (int i = 0; i < n; ++i) {
        pause();
        ++start[rank[textOf[i]] + 1];
    }
    for (int r = 0; r < d; ++r) start[r + 1] += start[r];
    std::vector<int> order;
    order.reserve(n);
    for (int i = 0; i < n; ++i) {
        pause();
        order.push_back(0);
    }
    for (int i = 0; i < n; ++i) {
        pause();
        order[start[rank[textOf[i]]]++] = i;
    }
    return order;
}

std::vector<int> BatchListModel::OrderByText(int slot, int direction, const std::function<void()>& pause) {
    // Each row's text is case-folded once; a text shared by many rows (a pooled one, a folder's path) is
    // folded once for all of them, so equal keys are one string and compare at once.
    // The vectors of one entry per row grow while the pass gives way: over a million rows, touching their
    // new memory at once would hold up the event loop.
    const int n = RowCount();
    std::vector<QString> folded;
    folded.reserve(n);
    std::array<std::pair<const QChar*, QString>, 64> recent{};
    struct Key {
        std::array<uint64_t, 2> prefix;  // the first eight UTF-16 units, in order: most comparisons end here
        int row;
    };
    std::vector<Key> keys;
    keys.reserve(n);
    for (int i = 0; i < n; ++i) {
        pause();
        const QString& text = rows_[i]->cells[slot];
        auto& memo = recent[(reinterpret_cast<quintptr>(text.constData()) >> 4) % recent.size()];
        if (memo.first != text.constData()) memo = {text.constData(), text.toCaseFolded()};
        folded.push_back(memo.second);
        std::array<uint64_t, 2> prefix{};
        for (int k = 0; k < 8; ++k)
            prefix[k / 4] = prefix[k / 4] << 16 | (k < folded[i].size() ? folded[i].at(k).unicode() : 0u);
        keys.push_back({prefix, i});
    }
    // Equal texts keep their present order, in either direction.
    auto before = [&](const Key& a, const Key& b) {
        pause();
        if (a.prefix != b.prefix) return (a.prefix < b.prefix) == (direction >= 0);
        const int c = QtPrivate::compareStrings(folded[a.row], folded[b.row]);
        if (c != 0) return (c < 0) == (direction >= 0);
        return a.row < b.row;
    };
    std::sort(keys.begin(), keys.end(), before);
    std::vector<int> order;
    order.reserve(n);
    for (const Key& key : keys) {
        pause();
        order.push_back(key.row);
    }
    return order;
}

void BatchListModel::SetHeading(int column, const QString& text) {
    if (column < 0 || column >= kVisibleColumns) return;
    headings_[column] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

QString BatchListModel::Heading(int column) const {
    return column >= 0 && column < kVisibleColumns ? headings_[column] : QString();
}

void BatchListModel::SetAlignment(int column, Qt::Alignment alignment) {
    if (column < 0 || column >= kVisibleColumns) return;
    alignments_[column] = alignment;
    changed_ = published_ > 0;
}

void BatchListModel::Publish() {
    if (removedUnannounced_) {
        beginResetModel();
        published_ = RowCount();
        removedUnannounced_ = false;
        changed_ = false;
        endResetModel();
        return;
    }
    if (published_ >= RowCount()) return;
    beginInsertRows(QModelIndex(), published_, RowCount() - 1);
    published_ = RowCount();
    endInsertRows();
}

void BatchListModel::AnnounceChanges() {
    Publish();
    if (!changed_) return;
    changed_ = false;
    if (published_ > 0) emit dataChanged(index(0, 0), index(published_ - 1, kVisibleColumns - 1));
}

int BatchListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : published_; }

int BatchListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kVisibleColumns; }

QVariant BatchListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= std::min(published_, RowCount())) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return At(index.row()).cells[index.column()];
    case Qt::TextAlignmentRole:
        return static_cast<int>(alignments_[index.column()] | Qt::AlignVCenter);
    case Qt::ForegroundRole: {
        if (!CellTextPaint) return QVariant();
        QColor color;
        CellTextPaint(color, index.row(), index.column());
        return color.isValid() ? QVariant(color) : QVariant();
    }
    default:
        return QVariant();
    }
}

QVariant BatchListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kVisibleColumns) return QVariant();
    if (role == Qt::DisplayRole) return headings_[section];
    if (role == Qt::TextAlignmentRole) return static_cast<int>(alignments_[section] | Qt::AlignVCenter);
    return QVariant();
}
