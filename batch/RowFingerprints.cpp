#include "RowFingerprints.h"

#include "BatchSteps.h"
#include "CodeFingerprint.h"
#include "FileList.h"
#include "FolderItem.h"
#include "Thread.h"

#include <fcntl.h>

namespace {

// The row's path as the file system takes it; the empty name, which opens nothing, for a path that is not
// absolute, since such a path names no file for Code::CalcCRC either.
QByteArray NativeRowPath(const BatchList& list, int row) {
    const platform::FolderItemPtr f = platform::GetFolderItem(RowPath(list, row));
    return f ? f->NativePath() : QByteArray();
}

}  // namespace

// The rows are found as the files are handed out, a window ahead of the job: the rows above it keep their
// cells until the job reaches them.
RowFingerprints::RowFingerprints(const BatchList& list, const std::function<bool(int)>& needs)
    : list_(list), needs_(needs), files_(AT_FDCWD, Count(), [this](size_t) {
          for (; scanned_ < list_.ListCount() && !Needs(scanned_); ++scanned_) platform::Yield();
          ahead_.push_back(scanned_);
          return NativeRowPath(list_, scanned_++);
      }) {}

bool RowFingerprints::Needs(int row) const {
    return list_.Cell(row, BatchCell::Fingerprint).isEmpty() && (!needs_ || needs_(row));
}

size_t RowFingerprints::Count() const {
    // Gives way as it goes: over a million rows, the look at each takes longer than a time slice.
    size_t count = 0;
    for (int row = 0; row < list_.ListCount(); ++row) {
        count += Needs(row);
        platform::Yield();
    }
    return count;
}

QString RowFingerprints::Of(int row) {
    last_.reset();
    for (; !ahead_.empty() && ahead_.front() < row; ahead_.pop_front()) files_.Next();  // rows the job passed by
    if (ahead_.empty() || ahead_.front() != row) return Code::CalcCRC(RowPath(list_, row));
    ahead_.pop_front();
    last_.emplace(files_.Next());
    // A file that could not be opened for lack of descriptors is no file without a fingerprint: the job
    // cannot go on, and says why.
    platform::ThrowIfOutOfDescriptors(last_->OpenError());
    lastRow_ = row;
    return Code::CalcCRC(*last_);
}

platform::LongBinaryStream RowFingerprints::Reopen(int row) {
    if (row == lastRow_ && last_->Rewind()) {
        lastRow_ = -1;
        return std::move(*last_);
    }
    return platform::LongBinaryStream(AT_FDCWD, NativeRowPath(list_, row));
}
