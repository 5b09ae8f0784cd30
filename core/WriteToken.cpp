#include "WriteToken.h"

#include "Code.h"

namespace Code {
namespace {
constexpr int kRetryMs = 100;  // a waiting writer's pause between tries
}

bool LockDB() {
    if (!DBLock) throw NoWriteToken();
    DBLock->Enter();
    bool taken = DBFree;
    DBFree = false;
    DBLock->Leave();
    return taken;
}

void WriteToken::Take(platform::Thread& self) {
    while (!LockDB()) self.SleepUntil(kRetryMs, [] { return DBFree; });
    held_ = true;
}

void WriteToken::GiveBack() {
    if (!held_) return;
    held_ = false;
    DBFree = true;
}

void ConnectWithRetry(platform::SQLiteDatabase& db, platform::Thread& self) {
    db.SetDatabaseFile(fGlobalDB);
    // Nothing in this program makes the file openable sooner, so the sleep does not end early.
    while (!db.Connect()) self.Sleep(kRetryMs);
}

}  // namespace Code
