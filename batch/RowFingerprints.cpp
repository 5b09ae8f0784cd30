#include "RowFingerprints.h"

#include "BatchSteps.h"
#include "CodeFingerprint.h"
#include "FolderItem.h"

#include <fcntl.h>

namespace {

// The row's path as the file system takes it; the empty name, which opens nothing, for a path that is not
// absolute, since such a path names no file for Code::CalcCRC either.
QByteArray NativeRowPath(const BatchList& list, int row) {
    const platform::FolderItemPtr f = platform::GetFolderItem(RowPath(list, row));
    return f ? f->NativePath() : QByteArray();
}

std::vector<int> RowsWithout(const BatchList& list, const std::function<bool(int)>& needs) {
    std::vector<int> rows;
    for (int row = 0; row < list.ListCount(); ++row)
        if (list.Cell(row, BatchCell::Fingerprint).isEmpty() && (!needs || needs(row))) rows.push_back(row);
    return rows;
}

}  // namespace

RowFingerprints::RowFingerprints(const BatchList& list, const std::function<bool(int)>& needs)
    : list_(list),
      rows_(RowsWithout(list, needs)),
      files_(AT_FDCWD, rows_.size(), [this](size_t k) { return NativeRowPath(list_, rows_[k]); }) {}

QString RowFingerprints::Of(int row) {
    for (; next_ < rows_.size() && rows_[next_] < row; ++next_) files_.Next();  // rows the job passed by
    if (next_ == rows_.size() || rows_[next_] != row) return Code::CalcCRC(RowPath(list_, row));
    ++next_;
    last_.emplace(files_.Next());
    lastRow_ = row;
    return Code::CalcCRC(*last_);
}

platform::LongBinaryStream RowFingerprints::Reopen(int row) {
    if (row == lastRow_ && last_->Rewind()) {
        lastRow_ = -1;
        return std::move(*last_);
    }
    return platform::LongBinaryStream(AT_FDCWD, NativeRowPath(list_, row),
                                      platform::LongBinaryStream::Accept::RegularFileOnly);
}
