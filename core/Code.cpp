#include "Code.h"

#include "SaveData.h"
#include "Text.h"

namespace Code {
namespace {
QString makerHost = QStringLiteral("www.vantorel.com");
constexpr int kRetryMs = 100;  // a waiting writer's pause between tries
}

QString WebSite() { return QStringLiteral("http://") + makerHost; }

void SetMakerHost(const QString& host) { makerHost = host; }

QString CrcText(uint32_t crc) { return (QStringLiteral("0000000") + platform::Hex(crc)).right(8); }

QString CalcCRC(const QString& path) {
    // Length() is 0 for what is missing, a folder, a link or a special file: none of them is read.
    platform::FolderItemPtr f = platform::GetFolderItem(path);
    if (!f || f->Length() < 1) return {};
    return Fingerprint(*f, [](size_t) {});
}

QString FindExt(const QString& name) {
    int p = InstrRev(name, QStringLiteral("."));
    if (p == 0) return {};
    return name.mid(p, 99999).toLower();
}

int InstrRev(const QString& source, const QString& find) {
    if (source.isEmpty()) return 0;
    if (find.isEmpty()) return static_cast<int>(source.size());  // found at once, at the last character
    return static_cast<int>(source.lastIndexOf(find, -1, Qt::CaseInsensitive)) + 1;
}

bool IgnoreItem(const platform::FolderItem& f) {
    const QString name = f.Name();
    for (const char* skipped : {"desktop.ini", ".DS_Store", "Thumbs.db"})
        if (platform::Same(name, QString::fromLatin1(skipped))) return true;
    // One look at the item: Length() is 0 for a folder, an empty file and a symbolic link alike (a link
    // is neither walked into nor fingerprinted: it is not a file of the tree), and for special files.
    return f.Length() == 0;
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

void SaveToDB(std::vector<platform::SqlStatement> sql, const QString& ReturnTo) {
    auto writer = std::make_shared<SaveData>();
    writer->sql = std::move(sql);
    writer->ReturnTo = ReturnTo;
    writer->Run();
}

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
