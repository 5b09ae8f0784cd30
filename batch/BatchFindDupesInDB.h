#pragma once
// The "Find Dupes in Fingerprints DB" worker: for each row in display order, fingerprints its file when
// cell 5 is empty and looks the fingerprint up in the Fingerprint table, marking the row found or not.
// A row without a fingerprint (its file gone, empty or unreadable) is never found. Ends by sorting the
// found rows to the top. A reader: takes no write token, and sees what other writers have committed
// (its lookups share a read snapshot renewed at least every 256 rows or 50 ms).
//
// Thread: a cooperative thread on the GUI thread, made with std::make_shared and started with Run().
// Connects its own connection first, retrying every 100 ms, and locks the window only once connected.
// An error ends the job at the row in hand, unsorted, with its cause in the status line (logged in
// platform::lcWorker); the window kills the run when it closes.
#include "Database.h"
#include "Thread.h"

#include <QString>

class BatchFindDupesInDB : public platform::Thread {
public:
    platform::SQLiteDatabase db;  // the run's own connection, released with the worker

    // Whether `fingerprint` is in the Fingerprint table that `db` holds; the empty text never is. Throws
    // platform::DatabaseError when the lookup fails.
    static bool InDatabase(platform::SQLiteDatabase& db, const QString& fingerprint);

protected:
    void Event_Run() override;
};
