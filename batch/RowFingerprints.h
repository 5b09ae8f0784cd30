#pragma once
// The fingerprints a batch job makes for the rows that have none yet, row by row in display order. The
// rows' files are opened ahead on helper threads (platform::ReadAhead) while the job works through the rows,
// so each fingerprint costs the job little more than reading the data. Made when the job starts; the list
// must not change meanwhile (the window is disabled while a job runs). GUI thread only.
#include "BatchList.h"
#include "ReadAhead.h"

#include <QString>
#include <deque>
#include <functional>
#include <optional>

class RowFingerprints {
public:
    // The rows whose fingerprint cell is empty and for which `needs(row)` holds (every such row when
    // `needs` is empty) are opened ahead.
    explicit RowFingerprints(const BatchList& list, const std::function<bool(int row)>& needs = {});

    // Code::CalcCRC of the row's file. Rows are asked for in increasing order, each at most once. Throws
    // std::system_error when the process has no descriptor left to open the file.
    QString Of(int row);
    // A stream from the start of the row's data: the one its fingerprint was just read from when all of it
    // is still in memory (a small file), else the row's file opened anew. Any row, any order.
    platform::LongBinaryStream Reopen(int row);

private:
    bool Needs(int row) const;
    size_t Count() const;  // of the rows that need a fingerprint

    const BatchList& list_;
    std::function<bool(int)> needs_;
    std::deque<int> ahead_;  // the rows handed to files_ and not taken yet, in order
    int scanned_ = 0;        // the rows above this one have been looked at for files_
    platform::ReadAhead files_;
    int lastRow_ = -1;  // the row whose stream `last_` is
    std::optional<platform::LongBinaryStream> last_;
};
