#pragma once
// The database write token of the Code module: one writer at a time after start-up, and connecting a
// worker's own connection with retries. GUI thread only (workers are cooperative threads on it).
#include "CriticalSection.h"
#include "Database.h"
#include "Thread.h"

#include <exception>
#include <memory>

namespace Code {

// The database write token: DBFree (true = free) guarded by DBLock. DBLock is null until the settings
// row has been read at start-up; without it LockDB() throws NoWriteToken.
inline std::unique_ptr<platform::CriticalSection> DBLock;
inline bool DBFree = false;

struct NoWriteToken : std::exception {
    const char* what() const noexcept override { return "no database write token"; }
};

// Takes the write token when it is free; never waits.
bool LockDB();

// A holder's share of the token: Take() waits for it, trying again once it is given back and every 100 ms,
// using no processor time between tries; the destructor gives it back exactly once if it was taken,
// however the run ends (normal end, error or kill). A writer declares its token before its
// platform::Transaction, so that leaving the scope rolls back what is not committed first and gives the
// token back after: no write of the holder outlives its hold of the token.
class WriteToken {
public:
    WriteToken() = default;
    ~WriteToken() { GiveBack(); }
    WriteToken(const WriteToken&) = delete;
    WriteToken& operator=(const WriteToken&) = delete;

    void Take(platform::Thread& self);  // throws NoWriteToken without a token
    void GiveBack();
    bool Held() const { return held_; }

private:
    bool held_ = false;
};

// Connects `db` to fGlobalDB, retrying every 100 ms until it succeeds.
void ConnectWithRetry(platform::SQLiteDatabase& db, platform::Thread& self);

}  // namespace Code
