#include "BatchAddFingerprints.h"

#include "Batch.h"
#include "BatchFindDupesInDB.h"
#include "BatchSteps.h"
#include "Implicit.h"
#include "RowFingerprints.h"
#include "Log.h"
#include "Text.h"
#include "Transaction.h"
#include "WriteToken.h"

#include <QLabel>
#include <QSet>
#include <utility>
#include <vector>

namespace {

const QString kAdded = QStringLiteral("Added to FingerPrints database.");
const QString kAlready = QStringLiteral("Already in FingerPrints database.");

bool Labelled(const QString& status) { return platform::Same(status, kAdded) || platform::Same(status, kAlready); }

// The rows whose label rests on an insert of this run that is not committed yet: the rows it inserted, and
// the rows found only because an earlier row of the run inserted the same fingerprint. When the run is
// rolled back they get their earlier status again, so that a label always tells that the fingerprint is
// in the table and a later run inserts it.
class UncommittedLabels {
public:
    // Room for every row at once: growing a table of a million entries would hold up the event loop.
    explicit UncommittedLabels(int rows) { inserted_.reserve(rows); }
    void Inserted(int row, const QString& fingerprint, const QString& earlierStatus) {
        inserted_.insert(fingerprint);
        rows_.emplace_back(row, earlierStatus);
    }
    void Found(int row, const QString& fingerprint, const QString& earlierStatus) {
        if (inserted_.contains(fingerprint)) rows_.emplace_back(row, earlierStatus);
    }
    void Undo(BatchList& list) const {
        for (const auto& [row, status] : rows_) list.SetCell(row, BatchCell::Status, status);
    }

private:
    QSet<QString> inserted_;  // as the lookup compares them: exactly
    std::vector<std::pair<int, QString>> rows_;
};

}  // namespace

void BatchAddFingerprints::Event_Run() {
    Batch* w = platform::Implicit<Batch>::Get();
    BatchList* list = w->List;
    w->DisableScreen();  // before the waits: meanwhile only "Stop" (which does nothing yet) and "Help" work
    UncommittedLabels uncommitted(list->ListCount());
    QString ended = QStringLiteral("Stopped.");  // the user's stop, unless an error ends the run
    try {
        Code::ConnectWithRetry(db, *this);
        Code::WriteToken token;  // declared before the transaction: rolled back first, given back after
        token.Take(*this);
        w->StopFlag = false;
        RefreshTicker refresh;
        platform::Transaction transaction(db);
        w->stStatus->setText("Adding to FingerPrints database...");
        w->Bar1->setMaximum(list->ListCount());

        int inserted = 0;
        bool stopped = false;
        // Rows labelled by an earlier run are not fingerprinted.
        RowFingerprints fingerprints(*list, [list](int row) { return !Labelled(list->Cell(row, BatchCell::Status)); });
        for (int i = 0; i <= list->ListCount() - 1 && !stopped; ++i) {
            list->SetListIndex(i);
            const QString status = list->Cell(i, BatchCell::Status);
            if (Labelled(status)) {
                list->SetCell(i, BatchCell::Status, kAlready);
            } else {
                if (list->Cell(i, BatchCell::Fingerprint).isEmpty()) {
                    list->SetCell(i, BatchCell::Fingerprint, fingerprints.Of(i));
                }
                const QString fingerprint = list->Cell(i, BatchCell::Fingerprint);
                if (fingerprint.isEmpty()) {
                    // No fingerprint, no label: the row is tried again by a later run.
                } else if (BatchFindDupesInDB::InDatabase(db, fingerprint)) {
                    uncommitted.Found(i, fingerprint, status);
                    list->SetCell(i, BatchCell::Status, kAlready);
                } else {
                    platform::DatabaseRecord record;
                    record.Column("CRC", fingerprint);
                    db.InsertRecord("FingerPrint", record);
                    if (db.Error()) throw platform::DatabaseError(db.ErrorCode(), db.ErrorMessage());
                    ++inserted;
                    if (refresh.Due()) {
                        w->Bar1->setValue(i + 1);
                        w->stCount->setText(platform::Format(i + 1, "###,###"));
                    }
                    uncommitted.Inserted(i, fingerprint, status);
                    list->SetCell(i, BatchCell::Status, kAdded);
                }
            }
            Sleep(10, true);
            stopped = w->StopFlag;  // after the row in hand and its sleep
            if (!stopped) platform::Yield();
        }
        if (!stopped) {
            transaction.Commit();
            w->stStatus->setText("All done. FingerPrints added=" + platform::CStr(inserted));
            w->EnableScreen();
            return;
        }
    } catch (...) {
        // No write token, a failed lookup, insert or commit: the run ends as a stop does.
        platform::RethrowIfKilled();
        platform::LogCaught("adding the batch to the fingerprint database");
        ended = platform::StoppedByError();
    }
    // Stopped or failed: the transaction has been rolled back and the token given back as the scope was left.
    uncommitted.Undo(*list);
    w->stStatus->setText(ended);
    w->EnableScreen();
}
