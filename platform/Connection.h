#pragma once
// One SQLite connection with its prepared-statement cache and its busy handler. Shared by an
// SQLiteDatabase and the record sets it has handed out, so the handle closes only when the last of them
// is gone. Thread: the GUI thread only (workers are cooperative threads on it).
//
// A connection to another program's file may be bounded (BoundSteps): a statement there can be made to
// run for ever (an endless recursive view) or for long, so its steps give way to the event loop on a
// cooperative thread, and end with SQLITE_INTERRUPT after 40 ms on the main context, which cannot give way.
// Its values are bounded too (64 KiB, and 256 bytes for a LIKE or GLOB pattern): a function call in the
// file's schema (a generated column) runs as one step, and a value beyond the bounds fails its statement
// with SQLITE_TOOBIG rather than hold the event loop for seconds and take gigabytes.
#include <QHashFunctions>  // std::hash<QString>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

class Connection;

// Gives a statement back to the idle statements of its SQL text (reset), or finalizes it when enough
// of them are idle already.
struct StatementReturn {
    Connection* connection = nullptr;
    std::vector<sqlite3_stmt*>* idle = nullptr;
    void operator()(sqlite3_stmt* statement) const;
};

// A prepared statement and its one owner: destroying it hands the statement back to the cache.
using Statement = std::unique_ptr<sqlite3_stmt, StatementReturn>;

class Connection {
public:
    explicit Connection(sqlite3* handle);
    ~Connection();  // finalizes the idle statements and closes the handle
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // A statement for `sql`: an idle one of that text, or a newly prepared one. Null (with the
    // connection's error set) when the text does not compile or holds no statement.
    Statement Prepare(const QString& sql);

    // These rethrow what the busy handler caught while the current thread slept (a kill), once SQLite's
    // frames are left.
    int Step(sqlite3_stmt* statement);
    int Exec(const char* sql);

    // Commits the open transaction. On a cooperative thread the commit runs on a helper thread while the
    // caller sleeps, so writing the transaction's pages never holds up the event loop. The writer holds the
    // write lock since its BEGIN IMMEDIATE, so the commit never waits for another connection; the busy
    // handler, which sleeps the current cooperative thread, is off meanwhile. A kill of the sleeper unwinds
    // only once the commit has ended: the connection is never used by two threads at once.
    int CommitAside();

    // Switches the file to WAL and tells whether it is in WAL mode now.
    bool InWal();

    // From now on every statement of the connection gives way or ends, as said above.
    void BoundSteps();

    sqlite3* const db;

private:
    static int OnBusy(void* context, int tries);
    static int OnProgress(void* context);
    void MarkStepStart();
    void RethrowPending();

    std::unordered_map<QString, std::vector<sqlite3_stmt*>> idle_;
    std::exception_ptr pending_;
    std::chrono::steady_clock::time_point busySince_;
    std::chrono::steady_clock::time_point stepSince_;  // when the main context's running step began
    bool bounded_ = false;
    bool wal_ = false;  // the file is in WAL mode (known once InWal() has asked)
};

}  // namespace platform
