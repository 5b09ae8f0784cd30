#pragma once
// The folder import worker of the "Process Folder" window. Walks the chosen folder depth first in listing
// order, gives every file that the skip list lets through a fingerprint, and inserts the fingerprints that
// the database does not hold yet. Writes its progress straight into the window's controls.
//
// Thread: a cooperative thread on the GUI thread, made with std::make_shared and started with Run().
// Holds the database write token for its whole run; the run's inserts are one platform::Transaction,
// committed when the walk of the chosen folder runs through. The window kills the run when it closes: the
// unwinding rolls the transaction back and then gives the token back. A run that an error ends (the
// database refusing a statement, no descriptor left for a folder or a file) rolls back as well and says why
// in the status line (platform::StoppedByError). What ends a run or a step of it is logged in
// platform::lcWorker.
#include "Database.h"
#include "FolderItem.h"
#include "ListAhead.h"
#include "LongBinaryStream.h"
#include "Thread.h"

#include <QString>
#include <cstdint>

class ImportFolder : public platform::Thread {
public:
    platform::FolderItemPtr pFolder;  // the folder to import; set before Run()
    int32_t FilesAdded = 0;           // fingerprints inserted in this run
    int32_t FilesRead = 0;            // files fingerprinted in this run (skipped entries and folders excluded)
    bool HaveLock = false;            // true once the run holds the write token

protected:
    void Event_Run() override;

private:
    // Walks `f`, whose snapshot `listing` gives, and every folder below it; true when its loop ran through
    // every entry and the window is still open (the run commits only when the walk of pFolder gives true).
    bool DoFolder(const platform::FolderItem& f, const platform::ListAhead::Source& listing,
                  platform::ListAhead& ahead, platform::SQLiteDatabase& db);
    // The fingerprint of the file whose data `data` reads, as Code::CalcCRC gives it for its path, showing
    // the per-file progress; `length` is the file's length as its folder's listing gave it.
    QString CalcCRC(platform::LongBinaryStream& data, int64_t length);
    // Fingerprints the file `data` reads (named `name`, `length` bytes long when listed) and inserts the
    // fingerprint when it is new; true when a row was inserted. Throws platform::DatabaseError when the
    // lookup or the insert fails.
    bool DoCRC(platform::LongBinaryStream& data, const QString& name, int64_t length, platform::SQLiteDatabase& db);
};
