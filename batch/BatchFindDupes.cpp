#include "BatchFindDupes.h"

#include "Batch.h"
#include "BatchSteps.h"
#include "Implicit.h"
#include "Log.h"
#include "RowFingerprints.h"
#include "SameContent.h"
#include "Text.h"

#include <QHash>
#include <QLabel>
#include <vector>

namespace {

// The rows handled so far that are not duplicates, by fingerprint: the first row of each distinct content.
// Equal fingerprints of different contents are rare, so each fingerprint starts a short chain of rows.
class FirstRows {
public:
    // Room for every row at once: growing a table of a million entries would hold up the event loop.
    FirstRows(const BatchList& list, RowFingerprints& files) : list_(list), files_(files) {
        first_.reserve(list.ListCount());
    }

    // The first row above `row` with the fingerprint and the bytes of `row`, or -1 (then `row` becomes
    // the first of its content).
    int Match(int row, const QString& fingerprint) {
        const QString key = fingerprint.toUpper();
        auto head = first_.constFind(key);
        int last = -1;
        if (head != first_.constEnd()) {
            for (int candidate = *head; candidate >= 0; candidate = next_[candidate]) {
                platform::LongBinaryStream data = files_.Reopen(row);
                if (SameContent(RowPath(list_, candidate), data)) return candidate;
                last = candidate;
            }
        }
        if (next_.size() <= static_cast<size_t>(row)) next_.resize(row + 1, -1);
        if (last < 0) first_.insert(key, row);
        else next_[last] = row;
        return -1;
    }

private:
    const BatchList& list_;
    RowFingerprints& files_;
    QHash<QString, int> first_;
    std::vector<int> next_;
};

}  // namespace

void BatchFindDupes::Event_Run() {
    Batch* w = platform::Implicit<Batch>::Get();
    BatchList* list = w->List;
    w->DisableScreen();
    w->StopFlag = false;
    w->Bar1->setMaximum(list->ListCount());
    w->stStatus->setText("Looking for dupes in this batch...");

    // The texts every row gets, made once: not one conversion per row.
    const QString checked = QStringLiteral("Internal batch check done.");
    const QString inBatch = QStringLiteral("b");
    RefreshTicker refresh;
    int duplicates = 0;
    try {
        RowFingerprints fingerprints(*list);
        FirstRows firstRows(*list, fingerprints);
        for (int i = 0; i <= list->ListCount() - 1; ++i) {
            list->SetListIndex(i);
            if (list->Cell(i, BatchCell::Fingerprint).isEmpty()) {
                list->SetCell(i, BatchCell::Fingerprint, fingerprints.Of(i));
            }
            const QString fingerprint = list->Cell(i, BatchCell::Fingerprint);
            const int match = fingerprint.isEmpty() ? -1 : firstRows.Match(i, fingerprint);
            if (match >= 0) ++duplicates;
            list->SetCell(i, BatchCell::Dupe, platform::CStr(match >= 0));
            list->SetCell(i, BatchCell::Status, checked);
            list->SetCell(i, BatchCell::MatchID, match >= 0 ? list->Cell(match, BatchCell::RowID) : QString());
            list->SetCell(i, BatchCell::MatchSource, inBatch);
            if (refresh.Due()) {
                w->Bar1->setValue(i + 1);
                w->stCount->setText(platform::Format(i, "###,###"));
                w->stStatus->setText("Dupes found: " + platform::Format(duplicates, "###,###,##0"));
            }
            if (w->StopFlag) break;
            Sleep(10, true);
            platform::Yield();
        }
    } catch (...) {
        // An error (no memory, no file descriptor left) ends the job at the row in hand, unsorted.
        platform::RethrowIfKilled();
        platform::LogCaught("search for duplicates in the batch");
        w->stStatus->setText(platform::StoppedByError());
        w->EnableScreen();
        return;
    }

    SortAndSelectFirst(*list, BatchCell::Dupe, -1);
    w->stStatus->setText("All done. Dupes Found=" + platform::CStr(duplicates));
    w->EnableScreen();
}
