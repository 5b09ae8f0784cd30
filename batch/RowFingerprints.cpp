#include "RowFingerprints.h"

#include "BatchSteps.h"
#include "CodeFingerprint.h"
#include "FolderItem.h"

#include <fcntl.h>

namespace {

std::vector<int> RowsWithout(const BatchList& list, const std::function<bool(int)>& needs) {
    std::vector<int> rows;
    for (int row = 0; row < list.ListCount(); ++row)
        if (list.Cell(row, BatchCell::Fingerprint).isEmpty() && (!needs || needs(row))) rows.push_back(row);
    return rows;
}

}  // namespace

RowFingerprints::RowFingerprints(const BatchList& list, const std::function<bool(int)>& needs)
    : list_(list), rows_(RowsWithout(list, needs)), files_(AT_FDCWD, rows_.size(), [this](size_t k) {
          // A path that is not absolute names no file, as for Code::CalcCRC: the empty name opens nothing.
          const platform::FolderItemPtr f = platform::GetFolderItem(RowPath(list_, rows_[k]));
          return f ? f->NativePath() : QByteArray();
      }) {}

QString RowFingerprints::Of(int row) {
    for (; next_ < rows_.size() && rows_[next_] < row; ++next_) files_.Next();  // rows the job passed by
    if (next_ == rows_.size() || rows_[next_] != row) return Code::CalcCRC(RowPath(list_, row));
    ++next_;
    platform::LongBinaryStream file = files_.Next();
    return Code::CalcCRC(file);
}
