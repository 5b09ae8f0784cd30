/*
 * Builds the maker's site address from a host that can be swapped at run time, and puts the shared
 * globals and the write token back to their start values.
 */
#include "Code.h"

#include "WriteToken.h"

namespace Code {
namespace {
QString makerHost = QStringLiteral("www.vantorel.com");
}

QString WebSite() { return QStringLiteral("http://") + makerHost; }

void SetMakerHost(const QString& host) { makerHost = host; }

void ResetForTesting() {
    AppName.clear();
    AppNameLower.clear();
    AppDataFolder.reset();
    MessageFileURL.clear();
    HelpPage.clear();
    HomePage.clear();
    fGlobalDB.reset();
    FirstRun = UpdateFetched = GotMessage = false;
    VantorelMessageID = 0;
    DBLock.reset();
    DBFree = false;
}

}  // namespace Code
