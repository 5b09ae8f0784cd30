#include "BatchFindDupesInDB.h"

#include "Batch.h"
#include "BatchSteps.h"
#include "Implicit.h"
#include "RowFingerprints.h"
#include "Log.h"
#include "Text.h"
#include "Transaction.h"
#include "WriteToken.h"

#include <QElapsedTimer>
#include <QLabel>

namespace {

// The lookups share one read transaction for a short while: a snapshot of its own per lookup costs as
// much again as the lookup itself, while a snapshot renewed after kRows rows or kMs milliseconds still
// shows what other writers commit meanwhile and never holds a checkpoint back for long.
class ShortSnapshots {
public:
    explicit ShortSnapshots(platform::SQLiteDatabase& db) : db_(db) {}
    ~ShortSnapshots() { db_.Rollback(); }  // a read transaction: nothing to keep, nothing to wait for
    ShortSnapshots(const ShortSnapshots&) = delete;
    ShortSnapshots& operator=(const ShortSnapshots&) = delete;

    // Before each lookup.
    void Renew() {
        if (db_.InTransaction() && rows_ < kRows && age_.elapsed() < kMs) {
            ++rows_;
            return;
        }
        db_.Rollback();
        db_.SQLExecute("BEGIN");
        rows_ = 1;
        age_.start();
    }

private:
    static constexpr int kRows = 256;
    static constexpr qint64 kMs = 50;
    platform::SQLiteDatabase& db_;
    int rows_ = 0;
    QElapsedTimer age_;
};

}  // namespace

bool BatchFindDupesInDB::InDatabase(platform::SQLiteDatabase& db, const QString& fingerprint) {
    const platform::RecordSetPtr rs =
        db.SQLSelect(platform::SqlStatement("Select CRC from FingerPrint where CRC=?", {fingerprint}));
    if (!rs) throw platform::DatabaseError(db.ErrorCode(), db.ErrorMessage());
    return !rs->Eof();
}

void BatchFindDupesInDB::Event_Run() {
    Code::ConnectWithRetry(db, *this);  // the window stays usable meanwhile
    Batch* w = platform::Implicit<Batch>::Get();
    BatchList* list = w->List;
    w->DisableScreen();
    w->StopFlag = false;
    w->Bar1->setMaximum(list->ListCount());
    w->stStatus->setText("Looking for dupes in FingerPrint database...");

    RefreshTicker refresh;
    int found = 0;
    int i = 0;
    try {
        ShortSnapshots snapshots(db);
        RowFingerprints fingerprints(*list);
        for (; i <= list->ListCount() - 1; ++i) {
            list->SetListIndex(i);
            if (list->Cell(i, BatchCell::Fingerprint).isEmpty()) {
                list->SetCell(i, BatchCell::Fingerprint, fingerprints.Of(i));
            }
            const QString fingerprint = list->Cell(i, BatchCell::Fingerprint);
            // A file without a fingerprint (gone, empty or unreadable) is no file of the collection.
            if (!fingerprint.isEmpty()) snapshots.Renew();
            const bool inDatabase = !fingerprint.isEmpty() && InDatabase(db, fingerprint);
            if (inDatabase) ++found;
            list->SetCell(i, BatchCell::MatchSource, inDatabase ? "f" : "");
            list->SetCell(i, BatchCell::Dupe, platform::CStr(inDatabase));
            list->SetCell(i, BatchCell::Status, "FingerPrint check done.");
            list->SetCell(i, BatchCell::MatchID, QString());
            if (refresh.Due()) {
                w->Bar1->setValue(i + 1);
                w->stCount->setText(platform::Format(i, "###,###"));
                w->stStatus->setText("Dupes found: " + platform::Format(found, "###,###,##0"));
            }
            if (w->StopFlag) break;  // i stays at the row just handled
            Sleep(10, true);
            platform::Yield();
        }
    } catch (...) {
        // A lookup that fails ends the job where it is: the rows handled so far keep their marks, the rows
        // from the one in hand on are left unchecked and unsorted, and the progress shows how far it got.
        platform::RethrowIfKilled();
        platform::LogCaught("search of the batch in the fingerprint database");
        w->Bar1->setValue(i);
        w->stCount->setText(platform::Format(i, "###,###"));
        w->stStatus->setText(platform::StoppedByError());
        w->EnableScreen();
        return;
    }

    w->Bar1->setValue(w->Bar1->maximum());
    w->stCount->setText(platform::Format(i, "###,###"));
    SortAndSelectFirst(*list, BatchCell::Dupe, -1);
    w->stStatus->setText("All done. Dupes Found=" + platform::CStr(found));
    w->EnableScreen();
}
