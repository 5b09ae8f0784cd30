/*
 * Checks the connection's error state after begin and commit and turns it into exceptions;
 * committed_ decides whether the destructor rolls back.
 */
#include "Transaction.h"

#include "Database.h"

#include <sqlite3.h>

namespace platform {

DatabaseError::DatabaseError(int code, const QString& message)
    : std::runtime_error(QStringLiteral("%1 (SQLite result %2)").arg(message).arg(code).toStdString()), code_(code) {}

Transaction::Transaction(SQLiteDatabase& db) : db_(db) {
    // Throwing here means the destructor never runs, so the transaction already open is not rolled
    // back.
    if (db_.InTransaction()) throw DatabaseError(SQLITE_MISUSE, QStringLiteral("a transaction is open already"));
    db_.SQLExecute("BEGIN IMMEDIATE");
    if (db_.Error()) throw DatabaseError(db_.ErrorCode(), db_.ErrorMessage());
}

Transaction::~Transaction() {
    if (!committed_) db_.Rollback();
}

void Transaction::Commit() {
    db_.Commit();
    if (db_.Error()) throw DatabaseError(db_.ErrorCode(), db_.ErrorMessage());
    // Set before the checkpoint, whose outcome therefore cannot trigger a rollback.
    committed_ = true;
    db_.Checkpoint(SQLiteDatabase::CheckpointMode::Passive);
}

}  // namespace platform
