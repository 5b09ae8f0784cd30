// "Copy Fingerprints": the main window's hand-over, the copy window and its worker, driven as the user does.
#include "Code.h"
#include "CodeFingerprint.h"
#include "CopyInFingerprints.h"
#include "CopyPrints.h"
#include "ForeignPrints.h"
#include "Implicit.h"
#include "SaveData.h"
#include "ScriptedUi.h"
#include "Start.h"
#include "TestEnv.h"
#include "When.h"
#include "WriteToken.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>

#include <functional>
#include <ostream>
#include <sqlite3.h>
#include <vector>

namespace {

// `count` fingerprints from `first` on.
std::vector<QVariant> Prints(uint32_t first, int count) {
    std::vector<QVariant> prints;
    for (int i = 0; i < count; ++i) prints.emplace_back(Code::CrcText(first + uint32_t(i)));
    return prints;
}

QByteArray Checksum(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

struct CopyTest : ::testing::Test {
    TestAppFolder app;
    ScriptedUi* ui = nullptr;

    void SetUp() override {
        ui = &ScriptedUi::Install();
        CreateProgramDatabase(app);
    }
    void TearDown() override {
        delete platform::Implicit<Start>::Existing();
        delete platform::Implicit<CopyInFingerprints>::Existing();
        Start::ShowCopyInFingerprints = nullptr;
    }

    QString Source(const QString& name) const { return app.Path() + "/" + name; }

    // Chooses `path` on the main window's "Copy Only" page and answers OK: the copy starts. `attach` gets
    // the window as the file is handed over, before the copy's first turn.
    void Choose(const QString& path, const std::function<void(CopyInFingerprints*)>& attach = {}) {
        ui->fileAnswers.push_back(path);
        ui->okCancelAnswers.push_back(platform::Ui::Answer::Ok);
        Start::ShowCopyInFingerprints = [attach](int64_t total, const QString& chosen,
                                                 std::shared_ptr<platform::SQLiteDatabase> db) {
            CopyInFingerprints::HandOver(total, chosen, std::move(db));
            if (attach) attach(Window());
        };
        Start* start = platform::Implicit<Start>::Get();
        start->pbSelectDB->click();
        // The chosen file is checked and counted by a thread of the window; the copy starts at its end.
        ASSERT_TRUE(WaitUntil([start] { return start->tSelectDB->State() == platform::Thread::NotRunning; }));
    }
    static CopyInFingerprints* Window() { return platform::Implicit<CopyInFingerprints>::Existing(); }
    static bool Idle() { return platform::LiveThreadCount() == 0; }
    // Holds the copy once its bar has moved: it has written rows and holds the write token.
    static When HoldOnceTheBarMoves() {
        return When([] { return Window() && Window()->Bar->value() >= 1; }, [] { Window()->t->Suspend(); });
    }

    static QStringList Stored() { return StoredFingerprints(); }
    static QString Setting(const QString& column) { return StoredSetting(column); }
    static void Store(const std::vector<QVariant>& prints) {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        ASSERT_TRUE(db.Connect());
        for (const QVariant& print : prints) db.SQLExecute({"INSERT INTO Fingerprint (CRC) VALUES (?)", {print}});
        db.Commit();
    }
};

QStringList Texts(const std::vector<QVariant>& prints) {
    QStringList texts;
    for (const QVariant& print : prints) texts << print.toString();
    texts.sort();
    return texts;
}

// ---------------------------------------------------------------------------------------------------------
// Whole copies: the bar's steps, the summary and what is stored.

struct CopyCase {
    const char* name;
    std::vector<QVariant> present;  // in the program's database before
    std::vector<QVariant> source;
    bool primaryKey;
    std::vector<int> barSteps;
    QString summary;
    std::vector<QVariant> after;  // the program's database afterwards
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

struct CopyCaseTest : CopyTest, ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyCaseTest, MovesTheBarEvery100RowsAndSumsUp) {
    const CopyCase& c = GetParam();
    Store(c.present);
    const QString source = Source("prints.sdb");
    MakeForeignPrints(source, c.source, Journal::Rollback, c.primaryKey);
    const QByteArray before = Checksum(source);

    std::vector<int> steps;
    Choose(source, [&](CopyInFingerprints* w) {
        QObject::connect(w->Bar, &QProgressBar::valueChanged, [&](int value) { steps.push_back(value); });
    });
    CopyInFingerprints* w = Window();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->windowTitle(), "Copy Fingerprints");
    EXPECT_EQ(w->stPath->text(), source);
    EXPECT_EQ(w->TotalPrints, int64_t(c.source.size()));
    ASSERT_TRUE(WaitUntil(Idle));

    EXPECT_EQ(steps, c.barSteps);
    EXPECT_EQ(w->Bar->value(), 100);
    EXPECT_EQ(w->stProgress->text(), c.summary);
    EXPECT_EQ(Stored(), Texts(c.after));
    EXPECT_TRUE(Code::DBFree);
    EXPECT_EQ(Checksum(source), before);  // the other file is only read
}

INSTANTIATE_TEST_SUITE_P(
    Copies, CopyCaseTest,
    ::testing::Values(
        CopyCase{"AllNew", {}, Prints(0, 250), true, {40, 80, 100},
                 "All done. 250 fingerprints added - 100%.", Prints(0, 250)},
        CopyCase{"AllPresent", Prints(0, 250), Prints(0, 250), true, {40, 80, 100},
                 "All done. 0 fingerprints added - 0%.", Prints(0, 250)},
        CopyCase{"HalfPresentAndGroupedCounts", Prints(0, 1000), Prints(500, 2000), true,
                 {5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100},
                 "All done. 1,500 fingerprints added - 75%.", Prints(0, 2500)},
        CopyCase{"RepeatedFingerprintAddedOnce", {}, {"0000000A", "0000000B", "0000000A"}, false, {100},
                 "All done. 2 fingerprints added - 67%.", {"0000000A", "0000000B"}},
        // The empty text is no fingerprint; texts of other forms are the other programs' affair.
        CopyCase{"EmptyAndNullAreNotCopied", {}, {"", QVariant(), "not hex", "0000000C"}, false, {100},
                 "All done. 2 fingerprints added - 50%.", {"not hex", "0000000C"}},
        CopyCase{"EmptyTable", {}, {}, true, {100}, "All done. 0 fingerprints added - 0%.", {}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(CopyTest, RowsThatAppearedSinceAnEmptyTableWasChosenAreCopiedWithoutDividingByZero) {
    const QString source = Source("grown.sdb");
    MakeForeignPrints(source, Prints(0, 150), Journal::Rollback);
    auto db = std::make_shared<platform::SQLiteDatabase>();
    db->SetDatabaseFile(platform::GetFolderItem(source));
    ASSERT_TRUE(db->ConnectReadOnly());
    CopyInFingerprints::HandOver(0, source, db);
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(Window()->stProgress->text(), "All done. 150 fingerprints added - 0%.");
    EXPECT_EQ(Window()->Bar->value(), 100);
    EXPECT_EQ(Stored().size(), 150);
}

// A source whose rows cannot all be read, though the main window counted them all: the rows read before the
// damaged page are no whole copy.
TEST_F(CopyTest, ASourceDamagedMidTableAddsNothingAndSaysWhyItStopped) {
    const QString source = Source("damaged.sdb");
    MakeForeignPrints(source, Prints(0, 3000), Journal::Rollback);
    DamageLeafPage(source, "FingerPrint", Damage::RowHeaders);

    Choose(source);
    CopyInFingerprints* w = Window();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->TotalPrints, 3000);
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_GT(w->t->Added, 0);  // rows were read, and dropped again
    EXPECT_TRUE(Stored().isEmpty());
    EXPECT_EQ(w->stProgress->text(), "Stopped: the database file is damaged.");
    EXPECT_LT(w->Bar->value(), 100);
    EXPECT_TRUE(Code::DBFree);
    Code::SaveToDB({"Update Settings Set BatchTop=5"}, "none");
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(Setting("BatchTop"), "5");
}

// Another program's table may compute columns when they are read: the copy reads only the fingerprints,
// so a column that would take hundreds of megabytes a row costs nothing, neither when the file is counted
// nor when it is copied. (Added after the rows, the column is not computed for them while the file is made.)
TEST_F(CopyTest, AComputedColumnBesideTheFingerprintsIsNeverComputed) {
    const QString source = Source("computed.sdb");
    MakeForeignFile(source, "CREATE TABLE FingerPrint (CRC varchar);"
                            "INSERT INTO FingerPrint (CRC) VALUES ('00000001'), ('00000002'), ('00000003');"
                            "ALTER TABLE FingerPrint ADD COLUMN X GENERATED ALWAYS AS "
                            "(length(hex(zeroblob(99999999))))");
    const long peakBefore = PeakResidentBytes();
    Choose(source);
    ASSERT_TRUE(Window());
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(Window()->stProgress->text(), "All done. 3 fingerprints added - 100%.");
    EXPECT_EQ(Stored(), QStringList({"00000001", "00000002", "00000003"}));
    EXPECT_LT(PeakResidentBytes() - peakBefore, 64L << 20);
}

// A fingerprint that cannot be read without making far more than any fingerprint is, by computing it or by
// holding it: the copy ends at once, adds nothing and says why.
TEST_F(CopyTest, AFingerprintTooLargeToReadStopsTheCopyAndSaysWhy) {
    const struct {
        const char* name;
        QByteArray sql;
    } sources[] = {
        {"computed", "CREATE TABLE FingerPrint (Seed varchar); INSERT INTO FingerPrint VALUES ('1');"
                     "ALTER TABLE FingerPrint ADD COLUMN CRC GENERATED ALWAYS AS (length(hex(zeroblob(499999999))))"},
        {"stored", "CREATE TABLE FingerPrint (CRC varchar);"
                   "INSERT INTO FingerPrint VALUES ('00000001'), (zeroblob(2000000)), ('00000002')"},
    };
    for (const auto& s : sources) {
        const QString source = Source(QString(s.name) + ".sdb");
        MakeForeignFile(source, s.sql);
        auto db = std::make_shared<platform::SQLiteDatabase>();
        db->SetDatabaseFile(platform::GetFolderItem(source));
        ASSERT_TRUE(db->ConnectReadOnly());
        CopyInFingerprints::HandOver(1, source, db);
        ASSERT_TRUE(WaitUntil(Idle)) << s.name;
        EXPECT_EQ(Window()->stProgress->text(), "Stopped: a value in the database file is too large.") << s.name;
        EXPECT_TRUE(Stored().isEmpty()) << s.name;
        EXPECT_TRUE(Code::DBFree) << s.name;
        delete Window();
    }
}

// No fingerprint of the program is anything but a text of at most 64 characters; other values are passed over.
TEST_F(CopyTest, OnlyTextsOfAtMost64CharactersAreCopied) {
    const struct {
        QByteArray value;  // as SQL writes it
        QString copied;    // empty: not copied
    } values[] = {
        {"'0000000C'", "0000000C"},
        {"'" + QByteArray(64, 'f') + "'", QString(64, 'f')},
        {"'" + QByteArray(65, 'f') + "'", {}},
        {"x'3030303030303031'", {}},  // the characters of a fingerprint, as a blob
        {"305419896", {}},
        {"1.5", {}},
    };
    QByteArray sql = "CREATE TABLE FingerPrint (CRC)";  // no type: each value keeps its own
    QStringList copied;
    for (const auto& v : values) {
        sql += "; INSERT INTO FingerPrint VALUES (" + v.value + ")";
        if (!v.copied.isEmpty()) copied << v.copied;
    }
    const QString source = Source("values.sdb");
    MakeForeignFile(source, sql);
    Choose(source);
    ASSERT_TRUE(Window());
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(Window()->stProgress->text(), "All done. 2 fingerprints added - 33%.");
    EXPECT_EQ(Stored(), copied);
}

// ---------------------------------------------------------------------------------------------------------
// The window, closing it mid-copy, and a second copy while one runs.

TEST_F(CopyTest, WindowGrowsInWidthOnly) {
    auto* w = new CopyInFingerprints;
    w->show();
    EXPECT_EQ(w->size(), QSize(502, 109));
    EXPECT_EQ(w->stProgress->text(), "Importing fingerprints from:");
    EXPECT_EQ(w->stPath->text(), "Database path");
    EXPECT_EQ(w->Bar->value(), 0);
    EXPECT_EQ(w->Bar->maximum(), 100);
    w->resize(302, 300);
    ASSERT_TRUE(WaitUntil([&] { return w->width() == 302; }));
    EXPECT_EQ(w->height(), 109);
    EXPECT_EQ(w->stProgress->geometry(), QRect(1, 7, 300, 25));
    EXPECT_EQ(w->stPath->geometry(), QRect(1, 37, 300, 25));
    EXPECT_EQ(w->Bar->geometry(), QRect(20, 74, 262, 17));
    w->close();
}

TEST_F(CopyTest, ClosingMidCopyKeepsNothingOfTheRunAndFreesTheToken) {
    const QString source = Source("big.sdb");
    MakeForeignPrints(source, Prints(0, 20000), Journal::Rollback);
    When held = HoldOnceTheBarMoves();
    Choose(source);
    ASSERT_TRUE(held.Wait());
    QPointer<CopyInFingerprints> w = Window();
    Code::SaveToDB({"Update Settings Set BatchTop=5"}, "none");
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(Setting("BatchTop"), "80");  // waits for the copy's token

    w->close();
    EXPECT_TRUE(Code::DBFree);
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(Stored().isEmpty());
    EXPECT_EQ(Setting("BatchTop"), "5");
    EXPECT_TRUE(Code::DBFree);
}

TEST_F(CopyTest, ASecondCopyWaitsForTheTokenAndSharesTheWindow) {
    MakeForeignPrints(Source("first.sdb"), Prints(0, 3000), Journal::Rollback);
    MakeForeignPrints(Source("second.sdb"), Prints(100000, 200), Journal::Rollback);
    When held = HoldOnceTheBarMoves();
    Choose(Source("first.sdb"));
    ASSERT_TRUE(held.Wait());
    CopyInFingerprints* w = Window();
    const std::shared_ptr<CopyPrints> first = w->t;

    Choose(Source("second.sdb"));
    EXPECT_EQ(Window(), w);
    const std::shared_ptr<CopyPrints> second = w->t;
    ASSERT_NE(second, first);
    EXPECT_EQ(w->stPath->text(), Source("second.sdb"));
    first->Resume();
    // The second takes the token only once the first has committed and written its summary.
    bool tookItEarly = false;
    ASSERT_TRUE(WaitUntil([&] {
        tookItEarly = tookItEarly || (second->HaveLock && first->State() != platform::Thread::NotRunning);
        return Idle();
    }));
    EXPECT_FALSE(tookItEarly);
    EXPECT_EQ(first->Added, 3000);
    EXPECT_EQ(w->stProgress->text(), "All done. 200 fingerprints added - 100%.");
    EXPECT_EQ(Stored(), Texts(Prints(0, 3000)) + Texts(Prints(100000, 200)));
    EXPECT_TRUE(Code::DBFree);
}

// ---------------------------------------------------------------------------------------------------------
// Sources in WAL mode, sources that another program writes meanwhile, and a database held by another program.

TEST_F(CopyTest, ASourceInWalModeIsReadWithWhatItsLogHolds) {
    const QString source = Source("wal.sdb");
    MakeForeignPrints(source, Prints(0, 100), Journal::Wal);
    // Its writer stays open: what it commits stays in the log beside the file.
    platform::SQLiteDatabase writer;
    writer.SetDatabaseFile(platform::GetFolderItem(source));
    ASSERT_TRUE(writer.Connect());
    for (const QVariant& print : Prints(100, 50)) writer.SQLExecute({"INSERT INTO FingerPrint (CRC) VALUES (?)", {print}});
    writer.Commit();
    ASSERT_TRUE(QFile::exists(source + "-wal"));

    Choose(source);
    ASSERT_TRUE(Window());
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(Window()->stProgress->text(), "All done. 150 fingerprints added - 100%.");
    EXPECT_EQ(Stored(), Texts(Prints(0, 150)));
}

namespace {

// Another program that has the source open and writes it while the copy reads it: once the bar has moved,
// it adds 300 rows in one transaction, trying its commit again while the copy's read stands in the way.
class SourceWriter : public platform::Thread {
public:
    explicit SourceWriter(QString path) : path_(std::move(path)) {}
    ~SourceWriter() override { sqlite3_close(db_); }
    bool connected = false;
    bool finished = false;
    bool copyRunning = false;  // when the commit went through
    int errorCode = -1;

protected:
    void Event_Run() override {
        if (!(connected = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) ==
                          SQLITE_OK))
            return;
        CopyInFingerprints* w = nullptr;
        while (!(w = platform::Implicit<CopyInFingerprints>::Existing()) || w->Bar->value() == 0) platform::YieldNow();
        QByteArray sql = "BEGIN;";
        for (const QVariant& print : Prints(900000, 300)) sql += "INSERT INTO FingerPrint (CRC) VALUES ('" + print.toByteArray() + "');";
        errorCode = sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
        if (errorCode == SQLITE_OK)
            while ((errorCode = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr)) == SQLITE_BUSY) Sleep(10);
        copyRunning = w->t->State() != platform::Thread::NotRunning;
        finished = true;
    }

private:
    QString path_;
    sqlite3* db_ = nullptr;
};

struct WrittenSourceTest : CopyTest, ::testing::WithParamInterface<Journal> {};

}  // namespace

// The copy reads the rows that the source held when its read began. With a write-ahead log the writer goes
// on beside it; with a rollback journal its commit waits until the copy has read its rows.
TEST_P(WrittenSourceTest, ASourceChangedDuringTheCopyGivesTheRowsOfItsStartAndTheWriterCommits) {
    const Journal journal = GetParam();
    const QString source = Source("shared.sdb");
    // Far more rows than one time slice can copy, so the copy is still reading when the writer commits.
    MakeForeignPrints(source, Prints(0, 20000), journal);
    auto writer = std::make_shared<SourceWriter>(source);
    writer->Run();
    ASSERT_TRUE(WaitUntil([&] { return writer->connected; }));
    Choose(source);
    CopyInFingerprints* w = Window();
    ASSERT_TRUE(WaitUntil([&] { return writer->finished; }));
    EXPECT_EQ(writer->errorCode, SQLITE_OK);
    if (journal == Journal::Wal) {
        EXPECT_TRUE(writer->copyRunning);  // not held up
    }
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(w->stProgress->text(), "All done. 20,000 fingerprints added - 100%.");
    EXPECT_EQ(Stored(), Texts(Prints(0, 20000)));
    writer.reset();
    EXPECT_EQ(ForeignPrintCount(source), 20300);
    const int version = journal == Journal::Wal ? 2 : 1;
    EXPECT_EQ(FormatVersions(source), std::make_pair(version, version)) << "the source keeps its journal";
}

INSTANTIATE_TEST_SUITE_P(Journals, WrittenSourceTest, ::testing::Values(Journal::Wal, Journal::Rollback),
                         [](const auto& test) { return test.param == Journal::Wal ? "Wal" : "Rollback"; });

// Another program holds the program's database past the busy limit: the copy ends, adds nothing and says
// why where its summary would be.
TEST_F(CopyTest, ALockHeldByAnotherProgramStopsTheCopyAndSaysWhy) {
    const QString source = Source("prints.sdb");
    MakeForeignPrints(source, Prints(0, 250), Journal::Rollback);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(app.DbPath()).constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const auto close = qScopeGuard([other] { sqlite3_close(other); });
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    Choose(source);
    CopyInFingerprints* w = Window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(w->stProgress->text(), "Stopped: the database is locked by another program.");
    EXPECT_EQ(w->Bar->value(), 0);
    EXPECT_TRUE(Code::DBFree);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    EXPECT_TRUE(Stored().isEmpty());
}

// Another program's trigger drops every insert without an error: an insert that stored nothing is a refused
// change, not a fingerprint added. Once the trigger is gone, a copy stores every fingerprint.
TEST_F(CopyTest, AnInsertThatStoresNoRowStopsTheCopyAndSaysWhy) {
    const QString source = Source("prints.sdb");
    MakeForeignPrints(source, Prints(0, 5), Journal::Rollback);
    ASSERT_NO_FATAL_FAILURE(SwallowFingerprintInserts(true));
    Choose(source);
    ASSERT_TRUE(Window());
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(Window()->stProgress->text(), "Stopped: the database refused a change.");
    EXPECT_TRUE(Stored().isEmpty());
    EXPECT_TRUE(Code::DBFree);

    ASSERT_NO_FATAL_FAILURE(SwallowFingerprintInserts(false));
    Choose(source);
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(Window()->stProgress->text(), "All done. 5 fingerprints added - 100%.");
    EXPECT_EQ(Stored(), Texts(Prints(0, 5)));
}

}  // namespace
