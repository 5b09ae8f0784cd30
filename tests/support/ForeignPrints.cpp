/*
 * Builds and reads SQLite files through the plain C API. MakeForeignPrints sets the journal mode,
 * creates the table, inserts the rows in one transaction and then checks the header bytes with
 * FormatVersions. MakeForeignFile runs the caller's SQL on a file, and ForeignPrintCount reads
 * through a read-only connection. The functions share no state: each one opens the path anew.
 */
#include "ForeignPrints.h"

#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Runs `sql` on `db` and fails the test when it does not succeed.
void Run(sqlite3* db, const char* sql) {
    // The assertion returns from Run alone; the caller goes on with its next statement.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
}

}  // namespace

void MakeForeignPrints(const QString& path, const std::vector<QVariant>& prints, Journal journal, bool primaryKey) {
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    const auto close = qScopeGuard([db] { sqlite3_close(db); });
    // Outside a transaction, where SQLite accepts a change of journal mode.
    Run(db, journal == Journal::Wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
    Run(db, primaryKey ? "CREATE TABLE FingerPrint (CRC varchar, PRIMARY KEY(CRC))" : "CREATE TABLE FingerPrint (CRC varchar)");
    Run(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO FingerPrint (CRC) VALUES (?)", -1, &insert, nullptr), SQLITE_OK);
    // Declared after `close`, so it runs before it: sqlite3_close refuses a connection that still
    // has an unfinalized statement.
    const auto finalize = qScopeGuard([insert] { sqlite3_finalize(insert); });
    for (const QVariant& print : prints) {
        const QByteArray text = print.toString().toUtf8();
        // A null QVariant converts to an empty string too, so isNull() has to tell NULL from empty
        // text.
        if (print.isNull())
            sqlite3_bind_null(insert, 1);
        else
            sqlite3_bind_text(insert, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
        // A stepped statement takes new bindings only once it is reset.
        sqlite3_reset(insert);
    }
    Run(db, "COMMIT");
    const int version = journal == Journal::Wal ? 2 : 1;
    ASSERT_EQ(FormatVersions(path), std::make_pair(version, version)) << path.toStdString();
}

void MakeForeignFile(const QString& path, const QByteArray& sql) {
    sqlite3* db = nullptr;
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    const auto close = qScopeGuard([db] { sqlite3_close(db); });
    Run(db, sql.constData());
}

int64_t ForeignPrintCount(const QString& path) {
    sqlite3* db = nullptr;
    sqlite3_stmt* count = nullptr;
    // Stays -1 unless open, prepare and step all succeed; an empty table gives 0.
    int64_t rows = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM FingerPrint", -1, &count, nullptr) == SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW)
        rows = sqlite3_column_int64(count, 0);
    // Both calls do nothing on null, so they also fit a failed open or prepare.
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
}

std::pair<int, int> FormatVersions(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {0, 0};
    const QByteArray header = file.read(20);
    if (header.size() < 20) return {0, 0};
    return {uchar(header[18]), uchar(header[19])};
}
