#pragma once
// The steps that every batch worker shares: the names of a batch row's cells, the row's file path, the
// once-a-second progress refresh and the closing sort. Each worker writes its own progress values.
// GUI thread only (the workers are cooperative threads on it).
#include "BatchList.h"
#include "BatchListModel.h"
#include "Text.h"

#include <QString>
#include <cstdint>

// The cells of a batch row: the eight visible columns and the hidden cells that travel with the row.
namespace BatchCell {
constexpr int Name = 0;         // the file's name, the row's own text
constexpr int Size = 1;         // allocated bytes, digits only
constexpr int Type = 2;         // the extension in lower case
constexpr int Modified = 3;     // local date and time of the last change, as SQL date-time text
constexpr int Dupe = 4;         // "" until a duplicate search handled the row, then "True" or "False"
constexpr int Fingerprint = 5;  // "" until computed
constexpr int Status = 6;       // the word of the last job on the row
constexpr int Path = 7;         // the folder that holds the file, ending with "/"
constexpr int MatchID = BatchListModel::kMatchID;          // the RowID of the row this one duplicates
constexpr int MatchSource = BatchListModel::kMatchSource;  // "b" (in the batch) or "f" (in the database)
constexpr int RowID = BatchListModel::kRowID;              // the load order, never changed
}  // namespace BatchCell

// The absolute path of the row's file: its folder (cell 7) followed directly by its name (cell 0).
inline QString RowPath(const BatchList& list, int row) { return list.Cell(row, BatchCell::Path) + list.List(row); }

// Progress is refreshed at most once a second: Due() answers true when more than 60 ticks (1/60 s each)
// have passed since the last refresh, or since the ticker was made, and then counts from now.
class RefreshTicker {
public:
    RefreshTicker() : last_(platform::Ticks()) {}
    bool Due() {
        if (platform::Ticks() <= last_ + 60) return false;
        last_ = platform::Ticks();
        return true;
    }

private:
    int64_t last_;
};

// The end of a job: sorts the list on `column` (direction 1 ascending, -1 descending) and selects the
// first row (none when the list is empty).
inline void SortAndSelectFirst(BatchList& list, int column, int direction) {
    list.SetSortedColumn(column);
    list.SetColumnSortDirection(column, direction);
    list.Sort();
    list.SetListIndex(0);
}
