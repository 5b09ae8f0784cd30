#include "Log.h"

#include "Thread.h"

#include <exception>

namespace platform {

Q_LOGGING_CATEGORY(lcWorker, "corvanite.worker", QtWarningMsg)

void LogCaught(const char* where) {
    if (!lcWorker().isInfoEnabled()) return;
    const char* what = "an error of unknown type";
    try {
        throw;
    } catch (const std::exception& e) {
        qCInfo(lcWorker, "%s: %s", where, e.what());
        return;
    } catch (const StackOverflowException&) {
        what = "too many nested folders";
    } catch (...) {
    }
    qCInfo(lcWorker, "%s: %s", where, what);
}

}  // namespace platform
