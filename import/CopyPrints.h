#pragma once
// The copy worker of the "Copy Fingerprints" window: reads every row of the other file's FingerPrint table
// and inserts the fingerprints that the program's database does not hold yet, looking each one up on its
// own connection inside the run's one transaction (so a fingerprint that the file holds twice is added
// once). Only a text of 1 to 64 characters can be a fingerprint, and it is copied as it is; any other value
// (NULL, the empty text, a number, a blob, a longer text) is passed over.
// Writes its progress into the window: the bar every 100 rows, the summary at the end.
//
// Thread: a cooperative thread on the GUI thread, made with std::make_shared and started with Run(). Holds
// the database write token for its whole run; its inserts are one platform::Transaction. However the run
// ends short of its commit (an error, or a kill by the window), the transaction is rolled back first and
// the token given back after. A run that an error ends writes platform::StoppedByError() where the summary
// would be, and logs the error in platform::lcWorker.
#include "Database.h"
#include "Thread.h"

#include <QPointer>
#include <cstdint>
#include <memory>

class CopyInFingerprints;

class CopyPrints : public platform::Thread {
public:
    int64_t TotalPrints = 0;                             // the other file's row count when it was chosen
    std::shared_ptr<platform::SQLiteDatabase> ImportDB;  // the other file, shared with the window
    QPointer<CopyInFingerprints> window;                 // where the progress is shown
    int64_t Added = 0;                                   // fingerprints inserted in this run
    bool HaveLock = false;                               // true once the run holds the write token

    // The share of `part` in `whole` in per cent, rounded; 0 when `whole` is 0 (nothing to share).
    static int Percent(int64_t part, int64_t whole);

protected:
    void Event_Run() override;

private:
    // Inserts `crc` when the program's database does not hold it yet; true when it was inserted. Throws
    // platform::DatabaseError when the lookup or the insert fails, which ends the run.
    static bool AddIfNew(platform::SQLiteDatabase& db, const QString& crc);
};
