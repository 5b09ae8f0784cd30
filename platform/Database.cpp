#include "Database.h"

#include "NativePath.h"
#include "RegularFile.h"
#include "Thread.h"

#include <QStringView>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Passive checkpoints run on helper threads, each with a connection of its own, so that copying the log
// into the file (and the disk syncs that go with it) never holds up the event loop. The list is only
// touched on the GUI thread.
std::vector<std::shared_future<void>>& BackgroundCheckpoints() {
    static std::vector<std::shared_future<void>> running;
    return running;
}

bool Finished(const std::shared_future<void>& work) {
    return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void WaitForBackgroundCheckpoints() {
    for (const std::shared_future<void>& work : BackgroundCheckpoints()) work.wait();
    BackgroundCheckpoints().clear();
}

std::shared_future<void> StartBackgroundCheckpoint(const QByteArray& path) {
    std::erase_if(BackgroundCheckpoints(), Finished);
    std::shared_future<void> work = std::async(std::launch::async, [path] {
        sqlite3* handle = nullptr;
        // A connection finds the log only on its first read: until then a checkpoint has nothing to do.
        if (sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
                SQLITE_OK &&
            sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK)
            sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        sqlite3_close(handle);
    }).share();
    BackgroundCheckpoints().push_back(work);
    return work;
}

// The file that ConnectReadOnly checked, which the next open that SQLite makes on this OS thread must
// find at the path. Set only for the time of that connection's sqlite3_open_v2, which opens its database
// file and nothing else; other OS threads (checkpoints, commits) open their files as usual.
struct CheckedFile {
    dev_t device;
    ino_t inode;
};
thread_local const CheckedFile* checkedFile = nullptr;

// Every open() of SQLite's unix file layer. SQLite names a file by its path with every link resolved,
// so the checked file is recognised by its identity: the path must hold that same regular file now.
// Other files open as SQLite asks, only without waiting.
int OpenWithoutWaiting(const char* path, int flags, int mode) {
    if (const CheckedFile* checked = std::exchange(checkedFile, nullptr)) {
        struct stat st;
        const int fd = OpenRegularFile(AT_FDCWD, QByteArray::fromRawData(path, qsizetype(std::strlen(path))), st);
        if (fd < 0 || (st.st_dev == checked->device && st.st_ino == checked->inode)) return fd;
        ::close(fd);
        errno = ENOENT;
        return -1;
    }
    const int fd = ::open(path, flags | O_NONBLOCK, mode);
    if (fd >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Before SQLite starts up: its allocation statistics take a global mutex at every allocation. Then, before
// any connection exists, every open goes through OpenWithoutWaiting.
bool ConfigureSQLite() {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_vfs* files = sqlite3_vfs_find(nullptr);
    return files && files->xSetSystemCall &&
           files->xSetSystemCall(files, "open", reinterpret_cast<sqlite3_syscall_ptr>(&OpenWithoutWaiting)) == SQLITE_OK;
}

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

SQLiteDatabase::SQLiteDatabase() = default;

SQLiteDatabase::~SQLiteDatabase() {
    Close();
}

void SQLiteDatabase::SetDatabaseFile(FolderItemPtr file) {
    file_ = std::move(file);
}

bool SQLiteDatabase::Connect(Journal journal) {
    return Open(SQLITE_OPEN_READWRITE, journal);
}

bool SQLiteDatabase::ConnectReadOnly() {
    Close();
    if (!file_) return Open(SQLITE_OPEN_READONLY, Journal::AsIs);
    struct stat st;
    const int fd = OpenRegularFile(AT_FDCWD, file_->NativePath(), st);
    if (fd < 0) {
        Fail(SQLITE_CANTOPEN, errno == EINVAL ? QStringLiteral("not a regular file")
                                              : QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Held open until SQLite has opened the file, so that its inode number cannot pass to another file.
    const CheckedFile checked{st.st_dev, st.st_ino};
    checkedFile = &checked;
    const bool connected = Open(SQLITE_OPEN_READONLY, Journal::AsIs);
    checkedFile = nullptr;
    ::close(fd);
    return connected;
}

bool SQLiteDatabase::CreateDatabaseFile() {
    return Open(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, Journal::Wal);
}

bool SQLiteDatabase::Open(int flags, Journal journal) {
    [[maybe_unused]] static const bool configured = ConfigureSQLite();
    Close();
    if (!file_) {
        Fail(SQLITE_MISUSE, QStringLiteral("no database file"));
        return false;
    }
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open_v2(file_->NativePath().constData(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (handle == nullptr) {
        Fail(opened, QString::fromUtf8(sqlite3_errstr(opened)));
        return false;
    }
    auto connection = std::make_shared<Connection>(handle);
    if (flags & SQLITE_OPEN_READONLY) connection->BoundSteps();  // another program's file, from its first read
    // Opening does not read the file; reading the schema proves that it is a database.
    const int read = opened != SQLITE_OK ? opened : connection->Exec("SELECT count(*) FROM sqlite_master");
    if (read != SQLITE_OK) {
        Fail(read, QString::fromUtf8(sqlite3_errmsg(handle)));
        return false;
    }
    // In WAL mode a commit need not wait for the disk: a crash of the program loses nothing committed,
    // the file stays consistent, and the one GUI thread never stalls on a busy disk. A file that cannot
    // switch keeps its own journal and full syncs. Commits never checkpoint on their own: Checkpoint()
    // does it off the event loop.
    if (journal == Journal::Wal && connection->InWal()) {
        connection->Exec("PRAGMA synchronous=NORMAL");
        connection->Exec("PRAGMA wal_autocheckpoint=0");
    }
    connection_ = std::move(connection);
    SetError(SQLITE_OK);
    return true;
}

void SQLiteDatabase::Close() {
    if (!connection_) return;
    Rollback();
    connection_.reset();
}

bool SQLiteDatabase::IsConnected() const {
    return connection_ != nullptr;
}

bool SQLiteDatabase::InTransaction() const {
    return connection_ && !sqlite3_get_autocommit(connection_->db);
}

void SQLiteDatabase::SQLExecute(const SqlStatement& statement) {
    if (!connection_) return Fail(SQLITE_MISUSE, QStringLiteral("not connected"));
    const Statement prepared = connection_->Prepare(statement.sql);
    int rc = Start(prepared.get(), statement.sql, statement.binds);
    if (rc != SQLITE_ROW) return;  // done, or failed with the error state set
    while (rc == SQLITE_ROW) rc = connection_->Step(prepared.get());
    SetError(rc);
}

RecordSetPtr SQLiteDatabase::SQLSelect(const SqlStatement& statement) {
    if (!connection_) {
        Fail(SQLITE_MISUSE, QStringLiteral("not connected"));
        return nullptr;
    }
    Statement prepared = connection_->Prepare(statement.sql);
    const int rc = Start(prepared.get(), statement.sql, statement.binds);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return nullptr;
    return RecordSetPtr(new RecordSet(connection_, std::move(prepared), rc == SQLITE_ROW));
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
    // Another program's trigger may drop the row without an error (RAISE(IGNORE)): a change refused all the
    // same. sqlite3_changes counts the rows of this statement itself, not of the triggers it ran.
    if (!Error() && sqlite3_changes(connection_->db) == 0)
        Fail(SQLITE_CONSTRAINT, QStringLiteral("the insert into \"%1\" stored no row").arg(table));
}

void SQLiteDatabase::Commit() {
    if (InTransaction()) SetError(connection_->CommitAside());
}

void SQLiteDatabase::Rollback() noexcept {
    if (!InTransaction()) return;
    // Directly, not through Step: this also runs in destructors, and a rollback never waits for a lock.
    SetError(sqlite3_exec(connection_->db, "ROLLBACK", nullptr, nullptr, nullptr));
}

void SQLiteDatabase::Checkpoint(CheckpointMode mode) {
    if (!connection_) return Fail(SQLITE_MISUSE, QStringLiteral("not connected"));
    if (mode == CheckpointMode::Passive) {
        const std::shared_future<void> work = StartBackgroundCheckpoint(file_->NativePath());
        if (Thread* self = Thread::Current()) {
            SleepUntilDone(*self, [&work] { return Finished(work); });
        } else {
            work.wait();  // the main context's own writes are small
        }
        return SetError(SQLITE_OK);
    }
    WaitForBackgroundCheckpoints();
    SetError(sqlite3_wal_checkpoint_v2(connection_->db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr));
}

int SQLiteDatabase::Start(sqlite3_stmt* statement, const QString& sql, const std::vector<QVariant>& binds) {
    if (statement == nullptr) {
        if (sqlite3_errcode(connection_->db) == SQLITE_OK)
            Fail(SQLITE_MISUSE, QStringLiteral("no statement in \"%1\"").arg(sql));
        else
            SetError(sqlite3_errcode(connection_->db));
        return SQLITE_ERROR;
    }
    if (!Bind(statement, binds)) return SQLITE_ERROR;
    // A transaction is already open (maybe the implicit one): a further plain "BEGIN" has nothing to do.
    if (InTransaction() && sqlite3_stmt_readonly(statement) && IsBegin(sql)) {
        SetError(SQLITE_DONE);
        return SQLITE_DONE;
    }
    if (!BeginIfNeeded(statement, sql)) return SQLITE_ERROR;
    const int rc = connection_->Step(statement);
    SetError(rc);
    return rc;
}

bool SQLiteDatabase::Bind(sqlite3_stmt* statement, const std::vector<QVariant>& binds) {
    const int count = sqlite3_bind_parameter_count(statement);
    if (size_t(count) != binds.size()) {
        Fail(SQLITE_RANGE, QStringLiteral("%1 values for %2 placeholders").arg(binds.size()).arg(count));
        return false;
    }
    for (int index = 0; index < count; ++index) {
        const int rc = BindValue(statement, index + 1, binds[size_t(index)]);
        if (rc == SQLITE_MISMATCH) {
            Fail(rc, QStringLiteral("value %1 has a type that cannot be stored").arg(index + 1));
            return false;
        }
        if (rc != SQLITE_OK) {
            SetError(rc);
            return false;
        }
    }
    return true;
}

// "BEGIN IMMEDIATE" writes nothing itself but takes the write lock: it opens its own transaction.
bool SQLiteDatabase::BeginIfNeeded(sqlite3_stmt* statement, const QString& sql) {
    if (sqlite3_stmt_readonly(statement) || InTransaction() || IsBegin(sql)) return true;
    SQLExecute(QStringLiteral("BEGIN"));
    return !Error();
}

void SQLiteDatabase::SetError(int resultCode) {
    const bool failed = resultCode != SQLITE_OK && resultCode != SQLITE_ROW && resultCode != SQLITE_DONE;
    errorCode_ = failed ? (resultCode & 0xff) : SQLITE_OK;
    errorMessage_ = failed ? QString::fromUtf8(sqlite3_errmsg(connection_->db)) : QString();
}

void SQLiteDatabase::Fail(int resultCode, const QString& message) {
    errorCode_ = resultCode & 0xff;
    errorMessage_ = message;
}

}  // namespace platform
