#pragma once
// The embedded SQL database: one SQLiteDatabase object per window or worker, each with its own SQLite
// connection to the file. Connections run in WAL mode, so a reader with an open RecordSet never makes a
// writer's commit fail. No busy timeout (it would freeze the one GUI thread); a busy handler sleeps the
// current cooperative thread instead.
//
// Like the old framework, a connection holds writes until Commit(): the first write statement outside a
// transaction opens one ("BEGIN"), and Commit() / Rollback() end it. An explicit "BEGIN" inside an open
// transaction is ignored. Errors of single statements are kept in Error()/ErrorMessage(), never thrown.
// Prepared statements are cached per connection by their SQL text.
#include "FolderItem.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// A statement with the values bound to its "?" placeholders, in order. Values are QString (text),
// integer types, double, bool, or a null QVariant for NULL.
struct SqlStatement {
    QString sql;
    std::vector<QVariant> binds;
    SqlStatement(QString text, std::vector<QVariant> values = {}) : sql(std::move(text)), binds(std::move(values)) {}
    SqlStatement(const char* text) : sql(QString::fromUtf8(text)) {}
};

class DatabaseField {
public:
    DatabaseField() = default;
    explicit DatabaseField(QVariant value) : value_(std::move(value)) {}
    QString StringValue() const;     // NULL gives ""
    int64_t IntegerValue() const;    // NULL or non-numeric text gives 0
    double DoubleValue() const;
    bool BooleanValue() const;       // integers: non-zero; texts: "true"/"1" in any case
    bool IsNull() const { return value_.isNull(); }
    const QVariant& Value() const { return value_; }

private:
    QVariant value_;
};

class Connection;      // shared between a database and its open record sets
class StatementLease;  // a statement taken from a connection's cache for the length of one call

class RecordSet {
public:
    ~RecordSet();
    RecordSet(const RecordSet&) = delete;
    RecordSet& operator=(const RecordSet&) = delete;

    bool Eof() const { return eof_; }          // no current row
    void MoveNext();
    int FieldCount() const;
    DatabaseField Field(const QString& name) const;  // by column name, ignoring case; a null field when absent
    DatabaseField IdxField(int index) const;         // 1-based
    void Close();

private:
    friend class SQLiteDatabase;
    // Takes over `statement`, already stepped once; `hasRow` tells whether that step gave a row.
    RecordSet(std::shared_ptr<Connection> connection, std::vector<sqlite3_stmt*>* pool, sqlite3_stmt* statement,
              bool hasRow);
    std::shared_ptr<Connection> connection_;
    std::vector<sqlite3_stmt*>* pool_ = nullptr;  // the connection's idle statements of the same SQL text
    sqlite3_stmt* statement_ = nullptr;           // given back as soon as the rows are used up
    int fieldCount_ = 0;
    bool eof_ = true;
};
using RecordSetPtr = std::shared_ptr<RecordSet>;

class DatabaseRecord {
public:
    void Column(const QString& name, const QString& value);
    void IntegerColumn(const QString& name, int64_t value);
    void BooleanColumn(const QString& name, bool value);
    const std::vector<std::pair<QString, QVariant>>& Columns() const { return columns_; }

private:
    void Set(const QString& name, QVariant value);
    std::vector<std::pair<QString, QVariant>> columns_;
};

class SQLiteDatabase {
public:
    SQLiteDatabase();
    ~SQLiteDatabase();  // rolls back an open transaction and closes the connection
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    void SetDatabaseFile(FolderItemPtr file);
    FolderItemPtr DatabaseFile() const { return file_; }

    // Opens the existing file; false when it is missing or is not a database.
    bool Connect();
    // Opens the existing file for reading only, leaving it exactly as it is (another program's file).
    bool ConnectReadOnly();
    // Creates the file (when missing) and connects to it; false when that is not possible.
    bool CreateDatabaseFile();
    void Close();
    bool IsConnected() const;

    void SQLExecute(const SqlStatement& statement);
    // The rows of a query, or nullptr when the statement failed.
    RecordSetPtr SQLSelect(const SqlStatement& statement);
    void InsertRecord(const QString& table, const DatabaseRecord& record);
    void Commit();
    void Rollback();
    bool InTransaction() const;

    bool Error() const { return error_; }
    QString ErrorMessage() const { return errorMessage_; }

private:
    bool Open(int flags);
    // Prepares, binds and takes the first step (after "BEGIN" for a write outside a transaction); the
    // step's result code, or an error code with Error() set.
    int Start(StatementLease& lease, const std::vector<QVariant>& binds);
    bool Bind(sqlite3_stmt* statement, const std::vector<QVariant>& binds);
    bool BeginIfNeeded(sqlite3_stmt* statement);
    void SetError(int resultCode);  // from the result of the last call on the connection
    void Fail(const QString& message);

    FolderItemPtr file_;
    std::shared_ptr<Connection> connection_;
    bool error_ = false;
    QString errorMessage_;
};

}  // namespace platform
