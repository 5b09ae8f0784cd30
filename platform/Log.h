#pragma once
// The workers' log: what ended a worker's run or a step of it, for developers only. The user sees
// nothing of it. Silent by default; QT_LOGGING_RULES="corvanite.worker.info=true" turns it on.
#include <QLoggingCategory>

namespace platform {

Q_DECLARE_LOGGING_CATEGORY(lcWorker)

// Logs in lcWorker the exception being handled, with `where` it was caught. For use inside a catch
// block (after RethrowIfKilled, so a kill is never logged as a failure).
void LogCaught(const char* where);

}  // namespace platform
