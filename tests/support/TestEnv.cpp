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

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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
    auto rs = reader.SQLSelect("Select " + column + " from Settings");
    return rs && !rs->Eof() ? rs->IdxField(1).StringValue() : QString("?");
}
