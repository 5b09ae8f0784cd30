#pragma once
// The "Add to Fingerprints DB" worker: for each row in display order, fingerprints its file when cell 5 is
// empty and inserts the fingerprint into the Fingerprint table when it is not there yet, labelling the row
// "Added to FingerPrints database." or "Already in FingerPrints database."; a row that carries either
// label already is relabelled "Already in ..." without a lookup. A row without a fingerprint (its file
// gone, empty or unreadable) gets no label and is never inserted, so a later run tries it again.
//
// Thread: a cooperative thread on the GUI thread, made with std::make_shared and started with Run(). Locks
// the window first, then connects its own connection and takes the write token (both retried every
// 100 ms), and writes in one platform::Transaction committed after the last row. A stop or an error rolls
// the whole run back, gives the rows labelled on the strength of its inserts their earlier status again,
// shows "Stopped." (after an error, "Stopped: " and its cause) and unlocks the window; the token is given
// back after the rollback however the run ends (a kill by the closing window included). Errors are logged
// in platform::lcWorker.
#include "Database.h"
#include "Thread.h"

class BatchAddFingerprints : public platform::Thread {
public:
    platform::SQLiteDatabase db;  // the run's own connection, released with the worker

protected:
    void Event_Run() override;
};
