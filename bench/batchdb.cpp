// The batch against the database: "Find Dupes in Fingerprints DB" and "Add to Fingerprints DB" through the
// real window and workers (offscreen) on the benchmarks' tree (100,000 rows, their fingerprints computed
// before the clock starts) against a database of 1,000,000 fingerprints that holds those of about half the
// rows; beside SQLite's own rate for the same bound lookups (and lookups with inserts), each in one
// transaction, from plain C on a copy of the same database.
// Usage: bench_batchdb [data folder]   (the tree and the synthetic fingerprints are made there once and reused)
// Prints db_lookup_rows_per_s, db_add_rows_per_s, db_lookup_ratio_vs_sqlite and db_add_ratio_vs_sqlite
// (our rate / SQLite's), batchdb_max_event_block_ms (the longest the event loop went without a turn during
// both jobs), and the times and counts behind them.
#include "Batch.h"
#include "BenchSupport.h"
#include "Code.h"
#include "CodeFingerprint.h"
#include "EventLoopGap.h"
#include "Implicit.h"
#include "ScriptedUi.h"
#include "Text.h"
#include "Thread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

constexpr int kDatabasePrints = 1000000;

// A connection of plain SQLite, closed when it goes.
struct Sqlite {
    sqlite3* db = nullptr;
    explicit Sqlite(const QString& path) {
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    ~Sqlite() { sqlite3_close(db); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;
    bool Exec(const char* sql) const { return db && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3_stmt* Prepare(const char* sql) const {
        sqlite3_stmt* statement = nullptr;
        if (db) sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        return statement;
    }
};

// kDatabasePrints distinct synthetic fingerprints in a Fingerprint table of their own, made once with one
// transaction of bound inserts and kept in `dataFolder` under a name that gives their number.
QString SyntheticPrints(const QString& dataFolder) {
    const QString path = QDir(dataFolder).absoluteFilePath(QString("fingerprints-%1.sdb").arg(kDatabasePrints));
    const QString ready = path + ".ready";
    if (QFile::exists(ready)) return path;
    QFile::remove(path);
    {
        Sqlite cache(path);
        if (!cache.Exec("CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC))") || !cache.Exec("BEGIN")) return {};
        sqlite3_stmt* insert = cache.Prepare("INSERT INTO Fingerprint (CRC) VALUES (?)");
        // Spread evenly over the 32-bit values, in ascending order, so the index grows at its end.
        const uint32_t step = 0xFFFFFFFFu / kDatabasePrints;
        for (uint32_t i = 0; i < kDatabasePrints; ++i) {
            const QByteArray text = Code::CrcText(i * step + 7).toLatin1();
            sqlite3_bind_text(insert, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        if (!cache.Exec("COMMIT")) return {};
    }
    QFile marker(ready);
    return marker.open(QIODevice::WriteOnly) ? path : QString();
}

// Fills the program's database with kDatabasePrints fingerprints: `present` and as many synthetic ones as
// make up the rest, and leaves them in the database file itself, as the program leaves it at rest.
bool FillDatabase(const QString& database, const QString& synthetic, const QSet<QString>& present) {
    Sqlite db(database);
    if (!db.Exec(("ATTACH '" + synthetic + "' AS cache").toUtf8().constData()) || !db.Exec("BEGIN")) return false;
    sqlite3_stmt* insert = db.Prepare("INSERT OR IGNORE INTO Fingerprint (CRC) VALUES (?)");
    for (const QString& print : present) {
        const QByteArray text = print.toLatin1();
        sqlite3_bind_text(insert, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const QByteArray rest = QString("INSERT OR IGNORE INTO Fingerprint SELECT CRC FROM cache.Fingerprint LIMIT %1")
                                .arg(kDatabasePrints - present.size())
                                .toUtf8();
    return db.Exec(rest.constData()) && db.Exec("COMMIT") && db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// A copy of the database at `from` (its file and its log) at `to`, for SQLite's own runs.
bool CopyDatabase(const QString& from, const QString& to) {
    return QFile::copy(from, to) && (!QFile::exists(from + "-wal") || QFile::copy(from + "-wal", to + "-wal"));
}

struct SqliteRun {
    double seconds = -1;
    int found = 0;
    int inserted = 0;
};

// SQLite's own rate: one bound lookup per fingerprint of `prints`, and with `insert` an insert of each one
// not found, all in one transaction on the database at `path`.
SqliteRun SqliteOwn(const QString& path, const std::vector<QByteArray>& prints, bool insert) {
    Sqlite db(path);
    SqliteRun run;
    QElapsedTimer clock;
    clock.start();
    if (!db.Exec(insert ? "BEGIN IMMEDIATE" : "BEGIN")) return run;
    sqlite3_stmt* select = db.Prepare("Select CRC from FingerPrint where CRC=?");
    sqlite3_stmt* add = db.Prepare("INSERT INTO FingerPrint (CRC) VALUES (?)");
    for (const QByteArray& print : prints) {
        sqlite3_bind_text(select, 1, print.constData(), int(print.size()), SQLITE_STATIC);
        const bool found = sqlite3_step(select) == SQLITE_ROW;
        sqlite3_reset(select);
        run.found += found;
        if (insert && !found) {
            sqlite3_bind_text(add, 1, print.constData(), int(print.size()), SQLITE_STATIC);
            run.inserted += sqlite3_step(add) == SQLITE_DONE;
            sqlite3_reset(add);
        }
    }
    sqlite3_finalize(select);
    sqlite3_finalize(add);
    if (!db.Exec("COMMIT")) return run;
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    return run;
}

int CountCells(const BatchList& list, int column, const QString& text) {
    int n = 0;
    for (int row = 0; row < list.ListCount(); ++row) n += platform::Same(list.Cell(row, column), text);
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QString dataFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const QString tree = bench::MakeTree(dataFolder, bench::kTreeCopyEvery);
    const QString synthetic = SyntheticPrints(dataFolder);
    if (tree.isEmpty() || synthetic.isEmpty()) {
        std::fprintf(stderr, "cannot make the tree or the fingerprints\n");
        return 1;
    }

    QTemporaryDir appFolder;
    const ScriptedUi& ui = bench::StartApp(appFolder.path(), tree);
    Batch* w = platform::Implicit<Batch>::Get();
    auto idle = [w] { return platform::LiveThreadCount() == 0 && w->pbLoadBatch->isEnabled(); };
    auto run = [&](QPushButton* button) { return bench::SecondsUntil([button] { button->click(); }, idle); };
    run(w->pbLoadBatch);

    // The rows' fingerprints, computed before the clock starts; those of the even rows go into the database.
    BatchList* list = w->List;
    const int rows = list->ListCount();
    std::vector<QByteArray> prints;
    QSet<QString> present;
    for (int row = 0; row < rows; ++row) {
        const QString print = Code::CalcCRC(list->Cell(row, 7) + list->List(row));
        list->SetCell(row, 5, print);
        prints.push_back(print.toLatin1());
        if (list->Cell(row, 99).toInt() % 2 == 0) present.insert(print);
    }
    const QString database = Code::fGlobalDB->AbsolutePath();
    const QString copy = appFolder.path() + "/sqlite-own.sdb";
    if (rows != bench::kTreeFiles || !FillDatabase(database, synthetic, present) || !CopyDatabase(database, copy)) {
        std::fprintf(stderr, "cannot fill the database (%d rows); messages: %s\n", rows, qPrintable(ui.messages.join(" / ")));
        return 1;
    }

    bench::EventLoopGap gap;
    gap.Start();
    const double lookup = run(w->pbFindDupesInFingerPrint);
    const int found = CountCells(*list, 4, "true");
    const double add = run(w->pbAddFingerPrints);
    const double maxBlockMs = gap.StopMs();
    const int added = CountCells(*list, 6, "Added to FingerPrints database.");

    const SqliteRun ownLookup = SqliteOwn(copy, prints, false);
    const SqliteRun ownAdd = SqliteOwn(copy, prints, true);
    if (ownLookup.seconds < 0 || ownAdd.seconds < 0 || found != ownLookup.found || added != ownAdd.inserted) {
        std::fprintf(stderr, "results differ: found %d (SQLite %d), added %d (SQLite %d); status %s\n", found,
                     ownLookup.found, added, ownAdd.inserted, qPrintable(w->stStatus->text()));
        return 1;
    }

    std::printf("db_rows: %d\ndb_rows_found: %d\ndb_rows_added: %d\n", rows, found, added);
    std::printf("db_lookup_s: %.3f\ndb_lookup_sqlite_s: %.3f\n", lookup, ownLookup.seconds);
    std::printf("db_add_s: %.3f\ndb_add_sqlite_s: %.3f\n", add, ownAdd.seconds);
    std::printf("db_lookup_rows_per_s: %.0f\n", rows / lookup);
    std::printf("db_add_rows_per_s: %.0f\n", rows / add);
    std::printf("db_lookup_ratio_vs_sqlite: %.2f\n", ownLookup.seconds / lookup);
    std::printf("db_add_ratio_vs_sqlite: %.2f\n", ownAdd.seconds / add);
    std::printf("batchdb_max_event_block_ms: %.1f\n", maxBlockMs);
    w->close();
    return 0;
}
