/*
 * Gives a test its own application folder and database, and looks into what the program stored
 * there. A TestAppFolder comes first, then CreateProgramDatabase, which sets Code::fGlobalDB; the
 * reading and trigger helpers open that file. They use connections of their own, so they see
 * committed data, not changes still pending elsewhere. DamageLeafPage works on raw file bytes,
 * once SQLite has told it where the pages lie.
 */
#include "TestEnv.h"

#include "App.h"
#include "Code.h"
#include "Database.h"
#include "FolderItem.h"
#include "WriteToken.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/resource.h>
#include <vector>

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Without a running event loop, processEvents leaves objects passed to deleteLater alive,
        // so a condition that waits for one to go would time out without this call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void WriteFile(const QByteArray& path, const QByteArray& content) {
    int slash = path.lastIndexOf('/');
    if (slash > 0) QDir().mkpath(QString::fromLocal8Bit(path.left(slash)));
    FILE* f = std::fopen(path.constData(), "wb");
    if (!f) return;
    if (!content.isEmpty()) std::fwrite(content.constData(), 1, static_cast<size_t>(content.size()), f);
    std::fclose(f);
}

long PeakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024;  // counted in KiB
}

void DamageLeafPage(const QString& path, const QString& table, Damage damage) {
    int64_t pageSize = 0;
    std::vector<int64_t> leaves;  // in the order the rows are walked
    {
        // The connection ends with this block, so it is closed before the file is rewritten below.
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(platform::GetFolderItem(path));
        ASSERT_TRUE(db.ConnectReadOnly()) << db.ErrorMessage().toStdString();
        auto size = db.SQLSelect("PRAGMA page_size");
        ASSERT_TRUE(size) << db.ErrorMessage().toStdString();
        pageSize = size->IdxField(1).IntegerValue();
        for (auto rs = db.SQLSelect({"SELECT pageno FROM dbstat WHERE name=? AND pagetype='leaf' ORDER BY path", {table}});
             rs && !rs->Eof(); rs->MoveNext())
            leaves.push_back(rs->IdxField(1).IntegerValue());
    }
    ASSERT_GE(leaves.size(), 3u) << "too few pages to damage one in the middle";

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // SQLite numbers pages from 1: with 4096-byte pages, page 5 starts at 16384. Of three leaves
    // the one at index 1 is taken, leaving an intact leaf on either side.
    const int64_t offset = (leaves[leaves.size() / 2] - 1) * pageSize;
    ASSERT_TRUE(file.seek(offset));
    QByteArray page = file.read(pageSize);
    ASSERT_EQ(page.size(), pageSize);
    if (damage == Damage::WholePage) {
        page.fill('\xA5');
    } else {
        ASSERT_EQ(uint8_t(page[0]), 0x0D) << "not a leaf page of a table";
        const auto byteAt = [&](int64_t at) { return uint8_t(page[qsizetype(at)]); };
        // Steps past one varint, in which every byte but the last has its high bit set: 0x81 0x05
        // takes two bytes.
        const auto afterVarint = [&](int64_t at) {
            while (byteAt(at) & 0x80) ++at;
            return at + 1;
        };
        // A leaf cell is the row's size, its rowid, then the row itself, which starts with its header's size.
        const int cells = byteAt(3) << 8 | byteAt(4);
        for (int cell = 0; cell < cells; ++cell) {
            const int64_t start = byteAt(8 + 2 * cell) << 8 | byteAt(9 + 2 * cell);
            // Past the row's size and rowid lies its header's size. 0x7F is a varint of one byte
            // meaning 127, more than a short row holds, and writing it shifts nothing else in the
            // page.
            page[qsizetype(afterVarint(afterVarint(start)))] = 0x7F;
        }
    }
    ASSERT_TRUE(file.seek(offset));
    ASSERT_EQ(file.write(page), pageSize);
}

TestAppFolder::TestAppFolder() {
    platform::SetAppFolder(dir_.path());
    QDir().mkpath(dir_.path() + "/xdg-data");
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path() + "/xdg-data"));
}

void CreateProgramDatabase(const TestAppFolder& folder) {
    Code::fGlobalDB = platform::GetFolderItem(folder.DbPath());
    App::Get().CreateDatabase();
    Code::DBLock = std::make_unique<platform::CriticalSection>();
    Code::DBFree = true;
}

QStringList StoredFingerprints() {
    platform::SQLiteDatabase reader;
    reader.SetDatabaseFile(Code::fGlobalDB);
    EXPECT_TRUE(reader.Connect());
    QStringList prints;
    for (auto rs = reader.SQLSelect("Select CRC from Fingerprint order by CRC"); rs && !rs->Eof(); rs->MoveNext())
        prints << rs->IdxField(1).StringValue();
    return prints;
}

QString StoredSetting(const QString& column) {
    platform::SQLiteDatabase reader;
    reader.SetDatabaseFile(Code::fGlobalDB);
    EXPECT_TRUE(reader.Connect());
    // A column name cannot be a bound parameter, so it is joined into the statement.
    auto rs = reader.SQLSelect("Select " + column + " from Settings");
    return rs && !rs->Eof() ? rs->IdxField(1).StringValue() : QString("?");
}

void SwallowFingerprintInserts(bool swallow) {
    platform::SQLiteDatabase db;
    db.SetDatabaseFile(Code::fGlobalDB);
    ASSERT_TRUE(db.Connect());
    // RAISE(IGNORE) abandons the insert without an error. The trigger is stored in the schema, so
    // it acts on other connections too until it is dropped.
    db.SQLExecute(swallow ? "CREATE TRIGGER swallow BEFORE INSERT ON Fingerprint BEGIN SELECT RAISE(IGNORE); END"
                          : "DROP TRIGGER swallow");
    db.Commit();
    ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
}
