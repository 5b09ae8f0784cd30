#include "Connection.h"

#include "Thread.h"

#include <future>
#include <sqlite3.h>
#include <utility>

namespace platform {

namespace {
constexpr int kBusySleepMs = 10;
constexpr std::chrono::seconds kBusyLimit{10};
constexpr size_t kIdlePerSql = 4;  // idle statements kept per SQL text (record sets may overlap)
// Virtual machine steps between two looks at the clock in a bounded connection: a few microseconds of
// work, so the looks cost next to nothing and the event loop waits at most a time slice.
constexpr int kStepsPerLook = 1000;
// How long one step of a bounded connection may hold the main context, which cannot give way.
constexpr std::chrono::milliseconds kMainContextBudget{40};
// The largest text or blob, and LIKE or GLOB pattern, in a bounded connection. A function call is one
// step of the virtual machine, which the progress handler cannot break into, and the costliest of them
// (replace, instr, LIKE) take time of the product of their arguments' lengths: within these, tens of
// milliseconds at most. A value beyond them fails its statement with SQLITE_TOOBIG, before it is made.
constexpr int kMaxValueBytes = 64 << 10;
constexpr int kMaxPatternBytes = 256;
}  // namespace

void StatementReturn::operator()(sqlite3_stmt* statement) const {
    sqlite3_reset(statement);
    if (idle->size() < kIdlePerSql)
        idle->push_back(statement);
    else
        sqlite3_finalize(statement);
}

int Connection::CommitAside() {
    Thread* self = Thread::Current();
    // Outside WAL a commit may have to wait for readers, which only the busy handler can do.
    if (self == nullptr || !wal_) return Exec("COMMIT");
    sqlite3_busy_handler(db, nullptr, nullptr);
    std::future<int> commit =
        std::async(std::launch::async, [handle = db] { return sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr); });
    const auto done = [&commit] { return commit.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    try {
        SleepUntilDone(*self, done);
    } catch (...) {
        commit.wait();
        sqlite3_busy_handler(db, &Connection::OnBusy, this);
        throw;
    }
    sqlite3_busy_handler(db, &Connection::OnBusy, this);
    return commit.get();
}

Connection::Connection(sqlite3* handle) : db(handle) {
    sqlite3_busy_handler(db, &Connection::OnBusy, this);
}

Connection::~Connection() {
    for (const auto& [sql, idle] : idle_)
        for (sqlite3_stmt* statement : idle) sqlite3_finalize(statement);
    sqlite3_close_v2(db);
}

Statement Connection::Prepare(const QString& sql) {
    // The vector of one SQL text keeps its address as long as the connection: the map is node-based.
    std::vector<sqlite3_stmt*>& idle = idle_[sql];
    const StatementReturn giveBack{this, &idle};
    if (!idle.empty()) {
        sqlite3_stmt* statement = idle.back();
        idle.pop_back();
        return Statement(statement, giveBack);
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    return Statement(statement, giveBack);
}

int Connection::Step(sqlite3_stmt* statement) {
    MarkStepStart();
    const int rc = sqlite3_step(statement);
    RethrowPending();
    return rc;
}

int Connection::Exec(const char* sql) {
    MarkStepStart();
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    RethrowPending();
    return rc;
}

bool Connection::InWal() {
    sqlite3_stmt* statement = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* mode = sqlite3_column_text(statement, 0);
        wal = mode && sqlite3_stricmp(reinterpret_cast<const char*>(mode), "wal") == 0;
    }
    sqlite3_finalize(statement);
    wal_ = wal;
    return wal;
}

void Connection::MarkStepStart() {
    // Only the main context's budget is measured: a cooperative thread gives way instead.
    if (bounded_ && Thread::Current() == nullptr) stepSince_ = std::chrono::steady_clock::now();
}

void Connection::BoundSteps() {
    bounded_ = true;
    sqlite3_progress_handler(db, kStepsPerLook, &Connection::OnProgress, this);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxPatternBytes);
}

// Like the busy handler: a kill that arrives while the thread has given way is kept and rethrown once
// SQLite's frames are left, and the statement ends.
int Connection::OnProgress(void* context) {
    auto* self = static_cast<Connection*>(context);
    if (Thread::Current() == nullptr) return std::chrono::steady_clock::now() - self->stepSince_ > kMainContextBudget;
    try {
        Yield();
        return 0;
    } catch (...) {
        self->pending_ = std::current_exception();
        return 1;
    }
}

// A worker waits for the lock by sleeping, so the holder (another worker or another program) can finish;
// the main context fails at once rather than freeze the windows. The sleep does not wake early: the
// scheduler would resume it at every turn and the wait would spin. Nothing may unwind through SQLite's
// C frames, so a kill is kept and rethrown by Step or Exec.
int Connection::OnBusy(void* context, int tries) {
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

void Connection::RethrowPending() {
    if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
}

}  // namespace platform
