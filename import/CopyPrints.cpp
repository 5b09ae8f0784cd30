#include "CopyPrints.h"

#include "CopyInFingerprints.h"
#include "Log.h"
#include "Text.h"
#include "Transaction.h"
#include "WriteToken.h"

#include <QLabel>

#include <cmath>

namespace {
constexpr int kRowsPerBarStep = 100;
// No fingerprint of this program is longer; a longer text in another file is none.
constexpr qsizetype kMaxFingerprintLength = 64;

bool IsFingerprint(const platform::DatabaseField& value) {
    if (value.Value().typeId() != QMetaType::QString) return false;
    const qsizetype length = value.Value().toString().size();
    return length > 0 && length <= kMaxFingerprintLength;
}
}  // namespace

int CopyPrints::Percent(int64_t part, int64_t whole) {
    if (whole == 0) return 0;
    return static_cast<int>(std::lround(static_cast<double>(part) / static_cast<double>(whole) * 100.0));
}

void CopyPrints::Event_Run() {
    try {
        platform::SQLiteDatabase db;
        Code::ConnectWithRetry(db, *this);
        // Declared before the transaction: however the run ends (a kill included), what is not committed
        // is rolled back first and the token given back after.
        Code::WriteToken token;
        token.Take(*this);
        HaveLock = true;
        platform::Transaction transaction(db);

        // The one column: another program's table may compute its other columns when they are read.
        const platform::RecordSetPtr rows = ImportDB->SQLSelect("Select CRC from FingerPrint");
        if (!rows) throw platform::DatabaseError(ImportDB->ErrorCode(), ImportDB->ErrorMessage());
        int64_t done = 0;
        int barCounter = 0;
        for (; !rows->Eof(); rows->MoveNext()) {
            const platform::DatabaseField crc = rows->Field("CRC");
            if (IsFingerprint(crc) && AddIfNew(db, crc.StringValue())) ++Added;
            ++done;
            if (++barCounter == kRowsPerBarStep) {
                barCounter = 0;
                if (window) window->Bar->setValue(Percent(done, TotalPrints));
            }
            Sleep(10, true);
        }
        // A read that failed before the last row (a damaged file) is no end of the rows: nothing is committed.
        if (rows->Failed()) throw platform::DatabaseError(rows->ErrorCode(), rows->ErrorMessage());
        transaction.Commit();

        if (!window) return;
        window->Bar->setValue(100);
        window->stProgress->setText("All done. " + platform::Format(static_cast<double>(Added), "###,###,###,##0") +
                                    " fingerprints added - " + platform::Format(Percent(Added, TotalPrints), "#0") +
                                    "%.");
    } catch (...) {
        // No write token (the settings row was never read), a statement that failed, a read of the other
        // file that failed before its last row, or any other failure: the run ends with nothing committed,
        // and says so with the cause where the summary would be.
        platform::RethrowIfKilled();
        platform::LogCaught("fingerprint copy");
        if (window) window->stProgress->setText(platform::StoppedByError());
    }
}

bool CopyPrints::AddIfNew(platform::SQLiteDatabase& db, const QString& crc) {
    const platform::RecordSetPtr found = db.SQLSelect(platform::SqlStatement("Select CRC from FingerPrint where CRC=?", {crc}));
    if (!found) throw platform::DatabaseError(db.ErrorCode(), db.ErrorMessage());
    if (!found->Eof()) return false;
    platform::DatabaseRecord record;
    record.Column("CRC", crc);
    db.InsertRecord("FingerPrint", record);
    // A failed insert may have ended the transaction: nothing of the run may be committed after it.
    if (db.Error()) throw platform::DatabaseError(db.ErrorCode(), db.ErrorMessage());
    return true;
}
