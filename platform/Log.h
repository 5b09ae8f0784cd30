#pragma once
// The workers' log: what ended a worker's run or a step of it, for developers only. The user sees
// nothing of it. Silent by default; QT_LOGGING_RULES="corvanite.worker.info=true" turns it on.
#include <QLoggingCategory>
#include <QString>

namespace platform {

Q_DECLARE_LOGGING_CATEGORY(lcWorker)

// Logs in lcWorker the exception being handled, with `where` it was caught. For use inside a catch
// block (after RethrowIfKilled, so a kill is never logged as a failure).
void LogCaught(const char* where);

// The status line of a job that the exception being handled ended: "Stopped: " and its cause in the
// user's words, e.g. "Stopped: the database is locked by another program.". For use inside a catch block,
// after RethrowIfKilled. "All done." and "Stopped." stay for a job that ended well or by the user's Stop.
QString StoppedByError();

// The cause of the system error `error` (an errno value) in the user's words, as StoppedByError writes it
// after "Stopped: ": e.g. "the disk is full." or "read-only file system.".
QString ErrorCause(int error);

}  // namespace platform
