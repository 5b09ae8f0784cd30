/*
 * Turns the exception being handled into text, either a log line or a status line for the user.
 * LogCaught() and StoppedByError() rethrow it to find its type, so both need an active exception:
 * a bare throw without one ends the process. StoppedByError() hands SQLite codes to
 * DatabaseCause() and errno values to SystemCause(), and falls back to a general sentence for the
 * rest.
 */
#include "Log.h"

#include "Thread.h"
#include "Transaction.h"

#include <sqlite3.h>

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>

namespace platform {

Q_LOGGING_CATEGORY(lcWorker, "corvanite.worker", QtWarningMsg)

void LogCaught(const char* where) {
    // Leaves before the rethrow, so a silent log does not pay for a second throw.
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
    // Reached only by exceptions without a what() text to log; the std::exception branch has
    // already returned.
    qCInfo(lcWorker, "%s: %s", where, what);
}

QString DatabaseCause(int code) {
    // The low byte of an extended SQLite code is its primary code: SQLITE_BUSY_SNAPSHOT, 517,
    // gives 5, SQLITE_BUSY.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("the database is locked by another program.");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("the database file is damaged.");
    case SQLITE_FULL:
        return QStringLiteral("the disk is full.");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("the database file cannot be written.");
    case SQLITE_CANTOPEN:
        return QStringLiteral("the database file cannot be opened.");
    case SQLITE_NOMEM:
        return QStringLiteral("there is not enough memory.");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("the database refused a change.");
    case SQLITE_INTERRUPT:
        return QStringLiteral("a database statement took too long.");
    case SQLITE_TOOBIG:
        return QStringLiteral("a value in the database file is too large.");
    default:
        return QStringLiteral("the database file could not be read or written.");
    }
}

QString SystemCause(int error) {
    switch (error) {
    case EMFILE:
    case ENFILE:
        return QStringLiteral("too many files are open.");
    case ENOMEM:
        return QStringLiteral("there is not enough memory.");
    case ENOSPC:
        return QStringLiteral("the disk is full.");
    case EIO:
        return QStringLiteral("a disk could not be read.");
    default: {
        // The system's own words, which begin with a capital: here they go on a sentence.
        QString words = QString::fromLocal8Bit(std::generic_category().message(error).c_str());
        // Indexing needs at least one character, hence the check. "Read-only file system" ends up
        // as "read-only file system.".
        if (!words.isEmpty()) words[0] = words[0].toLower();
        return words + '.';
    }
    }
}

QString StoppedByError() {
    QString cause;
    try {
        throw;
    } catch (const DatabaseError& e) {
        cause = DatabaseCause(e.code());
    } catch (const std::system_error& e) {
        // The value is an errno only in these two categories; another category numbers its errors
        // its own way, and SystemCause() would name a wrong cause.
        cause = e.code().category() == std::generic_category() || e.code().category() == std::system_category()
                    ? SystemCause(e.code().value())
                    : QStringLiteral("an unexpected error occurred.");
    } catch (const std::bad_alloc&) {
        cause = QStringLiteral("there is not enough memory.");
    } catch (...) {
        cause = QStringLiteral("an unexpected error occurred.");
    }
    return QStringLiteral("Stopped: ") + cause;
}

}  // namespace platform
