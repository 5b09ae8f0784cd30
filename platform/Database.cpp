#include "Database.h"

#include "NativePath.h"
#include "Thread.h"

#include <QStringView>
#include <chrono>
#include <exception>
#include <sqlite3.h>
#include <unordered_map>
#include <utility>

namespace platform {

namespace {

constexpr int kBusySleepMs = 10;
constexpr std::chrono::seconds kBusyLimit{10};
constexpr size_t kIdlePerSql = 4;  // idle statements kept per SQL text (record sets may overlap)

using StatementPool = std::vector<sqlite3_stmt*>;

// SQLite reads the value as UTF-8 bytes; texts go in as their native bytes so that paths that are not
// UTF-8 come back unchanged.
int BindValue(sqlite3_stmt* statement, int index, const QVariant& value) {
    if (value.isNull()) return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QByteArray bytes = ToNative(value.toString());
        return sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, index, value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    default:
        return SQLITE_MISMATCH;
    }
}

QVariant ColumnValue(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return qlonglong(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return FromNative(text, size_t(sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement, column));
        return QByteArray(data, sqlite3_column_bytes(statement, column));
    }
    default:
        return QVariant();
    }
}

bool IsBegin(const QString& sql) {
    return QStringView(sql).trimmed().startsWith(u"BEGIN", Qt::CaseInsensitive);
}

void AppendIdentifier(QString& sql, const QString& name) {
    sql += u'"';
    if (name.contains(u'"'))
        sql += QString(name).replace(u'"', QStringLiteral("\"\""));
    else
        sql += name;
    sql += u'"';
}

}  // namespace

// One SQLite connection and its statement cache. Owned jointly by the SQLiteDatabase and its open record
// sets, so the handle is closed only when the last of them is gone. Used on the GUI thread only.
class Connection {
public:
    explicit Connection(sqlite3* handle) : db(handle) { sqlite3_busy_handler(db, &Connection::OnBusy, this); }
    ~Connection() {
        for (const auto& [sql, pool] : idle_)
            for (sqlite3_stmt* statement : pool) sqlite3_finalize(statement);
        sqlite3_close_v2(db);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The idle statements of one SQL text. The address stays valid as long as the connection.
    StatementPool& Pool(const QString& sql) { return idle_[sql]; }

    // A statement for `sql` that the caller owns until Release: an idle one of `pool`, or a new one.
    // nullptr when the text does not compile (or holds no statement).
    sqlite3_stmt* Acquire(StatementPool& pool, const QString& sql) {
        if (!pool.empty()) {
            sqlite3_stmt* statement = pool.back();
            pool.pop_back();
            return statement;
        }
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        return statement;
    }

    void Release(StatementPool& pool, sqlite3_stmt* statement) {
        sqlite3_reset(statement);
        if (pool.size() < kIdlePerSql)
            pool.push_back(statement);
        else
            sqlite3_finalize(statement);
    }

    // These rethrow what the busy handler caught while the current thread slept (a kill), once SQLite's
    // frames are left.
    int Step(sqlite3_stmt* statement) {
        const int rc = sqlite3_step(statement);
        RethrowPending();
        return rc;
    }
    // Switches the file to WAL and tells whether it is in WAL mode now.
    bool InWal() {
        sqlite3_stmt* statement = nullptr;
        bool wal = false;
        if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* mode = sqlite3_column_text(statement, 0);
            wal = mode && sqlite3_stricmp(reinterpret_cast<const char*>(mode), "wal") == 0;
        }
        sqlite3_finalize(statement);
        return wal;
    }

    int Exec(const char* sql) {
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        RethrowPending();
        return rc;
    }

    sqlite3* const db;

private:
    // A worker waits for the lock by sleeping, so the holder (another worker) can finish; the main context
    // fails at once rather than freeze the windows. The sleep does not wake early: the scheduler would
    // resume it at every turn and the wait would spin. Nothing may unwind through SQLite's C frames.
    static int OnBusy(void* context, int tries) {
        auto* self = static_cast<Connection*>(context);
        Thread* current = Thread::Current();
        const auto now = std::chrono::steady_clock::now();
        if (tries == 0) self->busySince_ = now;
        if (current == nullptr || now - self->busySince_ > kBusyLimit) return 0;
        try {
            current->Sleep(kBusySleepMs);
            return 1;
        } catch (...) {
            self->pending_ = std::current_exception();
            return 0;
        }
    }

    void RethrowPending() {
        if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
    }

    std::unordered_map<QString, StatementPool> idle_;
    std::exception_ptr pending_;
    std::chrono::steady_clock::time_point busySince_;
};

// Hands the statement back to the cache when the call ends, also when a kill unwinds it.
class StatementLease {
public:
    StatementLease(Connection& connection, const QString& sql)
        : connection_(connection), sql_(sql), pool_(connection.Pool(sql)), statement_(connection.Acquire(pool_, sql)) {}
    ~StatementLease() {
        if (statement_) connection_.Release(pool_, statement_);
    }
    StatementLease(const StatementLease&) = delete;
    StatementLease& operator=(const StatementLease&) = delete;

    const QString& Sql() const { return sql_; }
    StatementPool& Pool() const { return pool_; }
    sqlite3_stmt* Statement() const { return statement_; }
    sqlite3_stmt* Take() { return std::exchange(statement_, nullptr); }

private:
    Connection& connection_;
    const QString& sql_;
    StatementPool& pool_;
    sqlite3_stmt* statement_;
};

// --- DatabaseField ---

QString DatabaseField::StringValue() const {
    return value_.toString();
}

int64_t DatabaseField::IntegerValue() const {
    switch (value_.typeId()) {
    case QMetaType::LongLong:
        return value_.toLongLong();
    case QMetaType::Double:
        return int64_t(value_.toDouble());
    case QMetaType::QString: {
        const QString text = value_.toString().trimmed();
        bool whole = false;
        const qlonglong number = text.toLongLong(&whole);
        return whole ? number : int64_t(text.toDouble());
    }
    default:
        return 0;
    }
}

double DatabaseField::DoubleValue() const {
    return value_.toDouble();
}

bool DatabaseField::BooleanValue() const {
    switch (value_.typeId()) {
    case QMetaType::LongLong:
        return value_.toLongLong() != 0;
    case QMetaType::Double:
        return value_.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value_.toString();
        return text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1";
    }
    default:
        return false;
    }
}

// --- RecordSet ---

RecordSet::RecordSet(std::shared_ptr<Connection> connection, StatementPool* pool, sqlite3_stmt* statement,
                     bool hasRow)
    : connection_(std::move(connection)),
      pool_(pool),
      statement_(statement),
      fieldCount_(sqlite3_column_count(statement)),
      eof_(!hasRow) {
    if (eof_) Close();
}

RecordSet::~RecordSet() {
    Close();
}

void RecordSet::MoveNext() {
    if (statement_ && connection_->Step(statement_) != SQLITE_ROW) Close();
}

int RecordSet::FieldCount() const {
    return fieldCount_;
}

DatabaseField RecordSet::Field(const QString& name) const {
    if (!statement_) return {};
    for (int column = 0; column < fieldCount_; ++column) {
        if (QAnyStringView::compare(QUtf8StringView(sqlite3_column_name(statement_, column)), name,
                                    Qt::CaseInsensitive) == 0)
            return DatabaseField(ColumnValue(statement_, column));
    }
    return {};
}

DatabaseField RecordSet::IdxField(int index) const {
    if (!statement_ || index < 1 || index > fieldCount_) return {};
    return DatabaseField(ColumnValue(statement_, index - 1));
}

void RecordSet::Close() {
    eof_ = true;
    if (statement_) connection_->Release(*pool_, std::exchange(statement_, nullptr));
    connection_.reset();
}

// --- DatabaseRecord ---

void DatabaseRecord::Column(const QString& name, const QString& value) {
    Set(name, value);
}

void DatabaseRecord::IntegerColumn(const QString& name, int64_t value) {
    Set(name, qlonglong(value));
}

void DatabaseRecord::BooleanColumn(const QString& name, bool value) {
    Set(name, value);
}

void DatabaseRecord::Set(const QString& name, QVariant value) {
    for (auto& [column, current] : columns_) {
        if (column.compare(name, Qt::CaseInsensitive) == 0) {
            current = std::move(value);
            return;
        }
    }
    columns_.emplace_back(name, std::move(value));
}

// --- SQLiteDatabase ---

SQLiteDatabase::SQLiteDatabase() = default;

SQLiteDatabase::~SQLiteDatabase() {
    Close();
}

void SQLiteDatabase::SetDatabaseFile(FolderItemPtr file) {
    file_ = std::move(file);
}

bool SQLiteDatabase::Connect() {
    return Open(SQLITE_OPEN_READWRITE);
}

bool SQLiteDatabase::ConnectReadOnly() {
    return Open(SQLITE_OPEN_READONLY);
}

bool SQLiteDatabase::CreateDatabaseFile() {
    return Open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

bool SQLiteDatabase::Open(int flags) {
    // Before SQLite starts up: its allocation statistics take a global mutex at every allocation.
    [[maybe_unused]] static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Close();
    if (!file_) {
        Fail(QStringLiteral("no database file"));
        return false;
    }
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(file_->NativePath().constData(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (handle == nullptr) {
        Fail(QString::fromUtf8(sqlite3_errstr(opened)));
        return false;
    }
    auto connection = std::make_shared<Connection>(handle);
    // Opening does not read the file; reading the schema proves that it is a database.
    if (opened != SQLITE_OK || connection->Exec("SELECT count(*) FROM sqlite_master") != SQLITE_OK) {
        Fail(QString::fromUtf8(sqlite3_errmsg(handle)));
        return false;
    }
    // In WAL mode a commit need not wait for the disk: a crash of the program loses nothing committed,
    // the file stays consistent, and the one GUI thread never stalls on a busy disk. A file that cannot
    // switch keeps its own journal and full syncs; a read-only connection leaves the file as it is.
    if (!(flags & SQLITE_OPEN_READONLY) && connection->InWal()) connection->Exec("PRAGMA synchronous=NORMAL");
    connection_ = std::move(connection);
    SetError(SQLITE_OK);
    return true;
}

void SQLiteDatabase::Close() {
    if (!connection_) return;
    // Directly, not through Step: this runs in the destructor. A rollback never waits for a lock.
    if (InTransaction()) sqlite3_exec(connection_->db, "ROLLBACK", nullptr, nullptr, nullptr);
    connection_.reset();
}

bool SQLiteDatabase::IsConnected() const {
    return connection_ != nullptr;
}

bool SQLiteDatabase::InTransaction() const {
    return connection_ && !sqlite3_get_autocommit(connection_->db);
}

void SQLiteDatabase::SQLExecute(const SqlStatement& statement) {
    if (!connection_) return Fail(QStringLiteral("not connected"));
    StatementLease lease(*connection_, statement.sql);
    int rc = Start(lease, statement.binds);
    if (rc != SQLITE_ROW) return;  // done, or failed with the error state set
    while (rc == SQLITE_ROW) rc = connection_->Step(lease.Statement());
    SetError(rc);
}

RecordSetPtr SQLiteDatabase::SQLSelect(const SqlStatement& statement) {
    if (!connection_) {
        Fail(QStringLiteral("not connected"));
        return nullptr;
    }
    StatementLease lease(*connection_, statement.sql);
    const int rc = Start(lease, statement.binds);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return nullptr;
    return RecordSetPtr(new RecordSet(connection_, &lease.Pool(), lease.Take(), rc == SQLITE_ROW));
}

void SQLiteDatabase::InsertRecord(const QString& table, const DatabaseRecord& record) {
    const auto& columns = record.Columns();
    QString sql;
    sql.reserve(40 + table.size() + qsizetype(columns.size()) * 24);
    sql += QStringLiteral("INSERT INTO ");
    AppendIdentifier(sql, table);
    std::vector<QVariant> values;
    if (columns.empty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        values.reserve(columns.size());
        for (const auto& [name, value] : columns) {
            sql += values.empty() ? QStringLiteral(" (") : QStringLiteral(",");
            AppendIdentifier(sql, name);
            values.push_back(value);
        }
        sql += QStringLiteral(") VALUES (?");
        for (size_t more = 1; more < columns.size(); ++more) sql += QStringLiteral(",?");
        sql += u')';
    }
    SQLExecute(SqlStatement(std::move(sql), std::move(values)));
}

void SQLiteDatabase::Commit() {
    if (InTransaction()) SQLExecute(QStringLiteral("COMMIT"));
}

void SQLiteDatabase::Rollback() {
    if (InTransaction()) SQLExecute(QStringLiteral("ROLLBACK"));
}

int SQLiteDatabase::Start(StatementLease& lease, const std::vector<QVariant>& binds) {
    sqlite3_stmt* statement = lease.Statement();
    if (statement == nullptr) {
        if (sqlite3_errcode(connection_->db) == SQLITE_OK)
            Fail(QStringLiteral("no statement in \"%1\"").arg(lease.Sql()));
        else
            SetError(SQLITE_ERROR);
        return SQLITE_ERROR;
    }
    if (!Bind(statement, binds)) return SQLITE_ERROR;
    // A transaction is already open (maybe the implicit one): a further "BEGIN" has nothing to do.
    if (InTransaction() && sqlite3_stmt_readonly(statement) && IsBegin(lease.Sql())) {
        SetError(SQLITE_DONE);
        return SQLITE_DONE;
    }
    if (!BeginIfNeeded(statement)) return SQLITE_ERROR;
    const int rc = connection_->Step(statement);
    SetError(rc);
    return rc;
}

bool SQLiteDatabase::Bind(sqlite3_stmt* statement, const std::vector<QVariant>& binds) {
    const int count = sqlite3_bind_parameter_count(statement);
    if (size_t(count) != binds.size()) {
        Fail(QStringLiteral("%1 values for %2 placeholders").arg(binds.size()).arg(count));
        return false;
    }
    for (int index = 0; index < count; ++index) {
        const int rc = BindValue(statement, index + 1, binds[size_t(index)]);
        if (rc == SQLITE_MISMATCH) {
            Fail(QStringLiteral("value %1 has a type that cannot be stored").arg(index + 1));
            return false;
        }
        if (rc != SQLITE_OK) {
            SetError(rc);
            return false;
        }
    }
    return true;
}

bool SQLiteDatabase::BeginIfNeeded(sqlite3_stmt* statement) {
    if (sqlite3_stmt_readonly(statement) || InTransaction()) return true;
    SQLExecute(QStringLiteral("BEGIN"));
    return !error_;
}

void SQLiteDatabase::SetError(int resultCode) {
    error_ = resultCode != SQLITE_OK && resultCode != SQLITE_ROW && resultCode != SQLITE_DONE;
    errorMessage_ = error_ ? QString::fromUtf8(sqlite3_errmsg(connection_->db)) : QString();
}

void SQLiteDatabase::Fail(const QString& message) {
    error_ = true;
    errorMessage_ = message;
}

}  // namespace platform
