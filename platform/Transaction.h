#pragma once
// A writer's transaction on its own connection: begins with "BEGIN IMMEDIATE" when made, so the write
// lock is the writer's from the start (the busy handler sleeps the current worker while another program
// holds it) and no commit of another connection can come between the run's first read and its first
// write; rolls back when destroyed unless Commit() has run. A writer declares its write token first and
// its transaction second, so leaving the scope rolls back first and then gives the token back.
// Thread: the GUI thread only, like its connection.
#include <QString>
#include <stdexcept>

namespace platform {

class SQLiteDatabase;

// A transaction that could not begin or commit; code() is SQLite's primary result code.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(int code, const QString& message);
    int code() const noexcept { return code_; }

private:
    int code_;
};

class Transaction {
public:
    // Throws DatabaseError when the connection already has a transaction open or the write lock cannot
    // be had.
    explicit Transaction(SQLiteDatabase& db);
    ~Transaction();  // rolls back unless committed; never throws
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Commits, then copies the committed pages into the database file as far as no reader stands in
    // the way (a passive checkpoint, which never waits), so the file alone holds them once the writers
    // are idle. Throws DatabaseError when the commit fails; the destructor then rolls back.
    void Commit();

private:
    SQLiteDatabase& db_;
    bool committed_ = false;
};

}  // namespace platform
