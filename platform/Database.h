#pragma once
// The embedded SQL database: one SQLiteDatabase object per window or worker, each with its own SQLite
// connection to the file. Connections run in WAL mode, so a reader with an open RecordSet never makes a
// writer's commit fail. No busy timeout (it would freeze the one GUI thread); a busy handler sleeps the
// current cooperative thread instead, and fails at once on the main context.
//
// Writes wait for Commit(): a write statement outside a transaction opens one ("BEGIN"), so a caller's
// writes are never half applied; Commit() / Rollback() end it. A plain "BEGIN" inside an open transaction
// is ignored. Writers that hold the write token use a Transaction (Transaction.h), which begins with
// "BEGIN IMMEDIATE". Errors of single statements are kept in Error(), ErrorCode() and ErrorMessage(), never
// thrown. Prepared statements are cached per connection by their SQL text.
//
// No open of a file that SQLite makes waits: a named pipe or a device put where a database, its journal
// or its log belongs fails to read instead of freezing the event loop.
// Thread: the GUI thread only; one object is never shared between windows or workers.
#include "DatabaseRecord.h"
#include "FolderItem.h"
#include "RecordSet.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

// A statement with the values bound to its "?" placeholders, in order. Values are QString (text),
// integer types, double, bool, or a null QVariant for NULL.
struct SqlStatement {
    QString sql;
    std::vector<QVariant> binds;
    SqlStatement(QString text, std::vector<QVariant> values = {}) : sql(std::move(text)), binds(std::move(values)) {}
    SqlStatement(const char* text) : sql(QString::fromUtf8(text)) {}
};

class SQLiteDatabase {
public:
    // How far a checkpoint goes: Passive copies what it can without waiting for anyone; Truncate waits
    // (through the busy handler) until every committed page is in the database file and empties the log.
    enum class CheckpointMode { Passive, Truncate };
    // What a connection does to the file's journal: Wal switches the file to WAL mode (see above); AsIs
    // leaves the file exactly as it is, for a look at what it holds before the program takes it as its own.
    enum class Journal { Wal, AsIs };

    SQLiteDatabase();
    ~SQLiteDatabase();  // rolls back an open transaction and closes the connection
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    void SetDatabaseFile(FolderItemPtr file);
    FolderItemPtr DatabaseFile() const { return file_; }

    // Opens the existing file; false when it is missing or is not a database.
    bool Connect(Journal journal = Journal::Wal);
    // Opens another program's file for reading only, leaving it exactly as it is. The file must be a
    // regular file named by the path itself (platform::OpenRegularFile's rule: a link at its end is not
    // followed, and nothing waits), and the connection reads the very file so checked. Its statements are
    // bounded (Connection::BoundSteps): on a cooperative thread they give way, on the main context one
    // that runs too long fails with SQLITE_INTERRUPT; one that meets a text or blob larger than the
    // connection's bound fails with SQLITE_TOOBIG. False, with SQLITE_CANTOPEN, for any other file.
    bool ConnectReadOnly();
    // Creates the file (when missing) and connects to it; false when that is not possible.
    bool CreateDatabaseFile();
    // Closes the connection (rolling back what is not committed) once its open record sets are gone too.
    // Closing the file's last connection leaves no log file beside it.
    void Close();
    bool IsConnected() const;

    void SQLExecute(const SqlStatement& statement);
    // The rows of a query, or nullptr when the statement failed.
    RecordSetPtr SQLSelect(const SqlStatement& statement);
    // Inserts one row; an insert that stores none (a trigger dropped it) fails with SQLITE_CONSTRAINT.
    void InsertRecord(const QString& table, const DatabaseRecord& record);
    void Commit();
    void Rollback() noexcept;  // never waits for a lock, never throws
    bool InTransaction() const;

    // Copies committed pages from the write-ahead log into the database file, so that the file alone
    // holds them. Outside a transaction only; sets the error state like a statement. Commits never do
    // this by themselves. A passive checkpoint runs on a helper thread with a connection of its own, so
    // the event loop never waits for the disk; a cooperative thread sleeps until it is done, the main
    // context waits. A truncating one first waits for those, then runs on this connection.
    void Checkpoint(CheckpointMode mode);

    bool Error() const { return errorCode_ != 0; }
    int ErrorCode() const { return errorCode_; }  // SQLite's primary result code; 0 (SQLITE_OK) after success
    QString ErrorMessage() const { return errorMessage_; }

private:
    bool Open(int flags, Journal journal);
    // Binds and takes the first step (after "BEGIN" for a write outside a transaction); the step's
    // result code, or an error code with the error state set.
    int Start(sqlite3_stmt* statement, const QString& sql, const std::vector<QVariant>& binds);
    bool Bind(sqlite3_stmt* statement, const std::vector<QVariant>& binds);
    bool BeginIfNeeded(sqlite3_stmt* statement, const QString& sql);
    void SetError(int resultCode);  // from the result of the last call on the connection
    void Fail(int resultCode, const QString& message);

    FolderItemPtr file_;
    std::shared_ptr<Connection> connection_;
    int errorCode_ = 0;
    QString errorMessage_;
};

}  // namespace platform
