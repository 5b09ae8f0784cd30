// Fingerprint copy speed: the "Copy Fingerprints" window and its worker merge a source of 1,000,000
// fingerprints, half of them present already, into a program database of 1,000,000, offscreen; beside the
// same bound lookup-and-insert in one transaction written in plain C against SQLite, on a fresh copy of the
// same database with the same settings (WAL, synchronous=NORMAL, "BEGIN IMMEDIATE", a passive checkpoint
// after the commit, as the program's transaction does), in the same run.
// Usage: bench_copy [data folder]   (the two fixture files are made there once and reused; default /tmp)
// Prints  copy_rows_per_s (source rows a second), copy_ratio_vs_sqlite (plain C time / ours) and
// copy_max_event_block_ms (the longest the event loop went without a turn during the copy).
#include "BenchSupport.h"
#include "Code.h"
#include "CodeFingerprint.h"
#include "CopyInFingerprints.h"
#include "CriticalSection.h"
#include "Database.h"
#include "EventLoopGap.h"
#include "FolderItem.h"
#include "Implicit.h"
#include "ScriptedUi.h"
#include "Thread.h"
#include "WriteToken.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRows = 1000000;

// Fingerprint number i: a bijection of the 32-bit numbers, so the texts are distinct and arrive in no order.
QString Print(uint32_t i) { return Code::CrcText(i * 2654435761u); }

bool Fill(const QString& path, uint32_t first, int rows) {
    platform::SQLiteDatabase db;
    db.SetDatabaseFile(platform::GetFolderItem(path));
    if (!db.CreateDatabaseFile()) return false;
    db.SQLExecute("CREATE TABLE IF NOT EXISTS FingerPrint (CRC varchar, PRIMARY KEY(CRC))");
    for (int i = 0; i < rows; ++i) db.SQLExecute({"INSERT INTO FingerPrint (CRC) VALUES (?)", {Print(first + uint32_t(i))}});
    db.Commit();
    return !db.Error();
}

// The program's database with fingerprints 0 to kRows - 1 and the source with kRows / 2 to kRows * 3 / 2,
// made once under `folder`; false when they cannot be made.
bool MakeFixtures(const QString& folder, QString& database, QString& source) {
    database = folder + "/copy-database.sdb";
    source = folder + "/copy-source.sdb";
    const QString ready = folder + "/copy-fixtures.ready";
    if (QFile::exists(ready)) return true;
    QFile::remove(database);
    QFile::remove(source);
    QTemporaryDir scratch(folder + "/copy-make-XXXXXX");
    bench::StartApp(scratch.path(), {});  // creates the program's tables and settings row
    if (!Fill(Code::fGlobalDB->AbsolutePath(), 0, kRows) || !QFile::copy(Code::fGlobalDB->AbsolutePath(), database))
        return false;
    if (!Fill(source, kRows / 2, kRows)) return false;
    QFile marker(ready);
    return marker.open(QIODevice::WriteOnly);
}

int64_t Count(const QString& path) {
    platform::SQLiteDatabase db;
    db.SetDatabaseFile(platform::GetFolderItem(path));
    if (!db.Connect()) return -1;
    const platform::RecordSetPtr rs = db.SQLSelect("Select count(*) from FingerPrint");
    return rs && !rs->Eof() ? rs->IdxField(1).IntegerValue() : -1;
}

// The plain C merge; seconds, or negative on a failure.
double PlainC(const QString& target, const QString& source) {
    sqlite3* db = nullptr;
    sqlite3* src = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(target).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_open_v2(QFile::encodeName(source).constData(), &src, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt *rows = nullptr, *find = nullptr, *insert = nullptr;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(src, "Select * from FingerPrint", -1, &rows, nullptr);
    sqlite3_prepare_v2(db, "Select CRC from FingerPrint where CRC=?", -1, &find, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO \"FingerPrint\" (\"CRC\") VALUES (?)", -1, &insert, nullptr);
    int64_t added = 0;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
        const int bytes = sqlite3_column_bytes(rows, 0);
        if (bytes == 0) continue;
        sqlite3_bind_text(find, 1, text, bytes, SQLITE_TRANSIENT);
        const bool found = sqlite3_step(find) == SQLITE_ROW;
        sqlite3_reset(find);
        if (found) continue;
        sqlite3_bind_text(insert, 1, text, bytes, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) == SQLITE_DONE) ++added;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(rows);
    sqlite3_finalize(find);
    sqlite3_finalize(insert);
    const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    sqlite3_close(src);
    sqlite3_close(db);
    return committed && added == kRows / 2 ? seconds : -1;
}

struct CopyRun {
    double seconds = -1;
    double maxBlockMs = 0;
};

// The program's copy, handed over as the main window does, into `appFolder`'s Corvanite.sdb.
CopyRun Ours(QApplication& app, const QString& appFolder, const QString& source) {
    platform::SetAppFolder(appFolder);
    Code::fGlobalDB = platform::GetFolderItem(appFolder + "/Corvanite.sdb");
    Code::DBLock = std::make_unique<platform::CriticalSection>();
    Code::DBFree = true;
    auto other = std::make_shared<platform::SQLiteDatabase>();
    other->SetDatabaseFile(platform::GetFolderItem(source));
    if (!other->ConnectReadOnly()) return {};

    qint64 doneAt = -1;
    QString summary;
    bench::EventLoopGap gap([&](qint64 now) {
        const CopyInFingerprints* w = platform::Implicit<CopyInFingerprints>::Existing();
        if (doneAt < 0 && w && w->stProgress->text().startsWith("All done.")) {
            doneAt = now;
            summary = w->stProgress->text();
        }
        if (platform::LiveThreadCount() == 0) app.quit();
    });
    gap.Start();
    CopyInFingerprints::HandOver(kRows, source, std::move(other));
    app.exec();
    CopyRun run{double(doneAt) / 1e9, gap.StopMs()};
    if (summary != "All done. 500,000 fingerprints added - 50%.") {
        std::fprintf(stderr, "the copy ended with \"%s\"\n", qPrintable(summary));
        run.seconds = -1;
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath()).absolutePath();
    QString database, source;
    if (!MakeFixtures(folder, database, source)) {
        std::fprintf(stderr, "cannot make the fixtures in %s\n", qPrintable(folder));
        return 1;
    }
    ScriptedUi::Install();

    QTemporaryDir plainFolder(folder + "/copy-plain-XXXXXX");
    const QString plainTarget = plainFolder.path() + "/Corvanite.sdb";
    QTemporaryDir appFolder(folder + "/copy-app-XXXXXX");
    if (!QFile::copy(database, plainTarget) || !QFile::copy(database, appFolder.path() + "/Corvanite.sdb")) {
        std::fprintf(stderr, "cannot copy the database fixture\n");
        return 1;
    }
    const double plain = PlainC(plainTarget, source);
    const CopyRun ours = Ours(app, appFolder.path(), source);
    const int64_t stored = Count(appFolder.path() + "/Corvanite.sdb");
    if (plain <= 0 || ours.seconds <= 0 || stored != kRows + kRows / 2) {
        std::fprintf(stderr, "plain C %.3f s, ours %.3f s, %lld rows stored\n", plain, ours.seconds,
                     static_cast<long long>(stored));
        return 1;
    }
    std::fprintf(stderr, "ours %.3f s, plain C %.3f s\n", ours.seconds, plain);
    std::printf("copy_rows_per_s: %.0f\n", kRows / ours.seconds);
    std::printf("copy_ratio_vs_sqlite: %.2f\n", plain / ours.seconds);
    std::printf("copy_max_event_block_ms: %.1f\n", ours.maxBlockMs);
    return 0;
}
