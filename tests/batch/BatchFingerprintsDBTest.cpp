// "Find Dupes in Fingerprints DB" and "Add to Fingerprints DB": the marks and labels, rows without a
// fingerprint, stop, errors and kills (the transaction rolled back, the labels agreeing with the table, the
// write token free), and both jobs beside other writers.
#include "BatchFixture.h"

#include "BatchAddFingerprints.h"
#include "BatchFindDupesInDB.h"
#include "CodeFingerprint.h"
#include "TestEnv.h"
#include "NativePath.h"
#include "SaveData.h"
#include "Text.h"
#include "Thread.h"
#include "Transaction.h"
#include "When.h"
#include "WriteToken.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStringList>
#include <vector>

namespace {

const QString kAdded = "Added to FingerPrints database.";
const QString kAlready = "Already in FingerPrints database.";
const QString kChecked = "FingerPrint check done.";

struct BatchFingerprintsDBTest : BatchFixture {
    QString folder;

    void SetUp() override {
        BatchFixture::SetUp();
        folder = platform::FromNative(Root());
    }

    // Writes the file `name` with `content` and adds its row; returns the row.
    int AddFile(const QString& name, const QByteArray& content, const QString& rowID) {
        WriteFile(Root() + QFile::encodeName(name), content);
        return AddRow(folder, name, rowID);
    }
    QString Print(const QString& name) const { return Code::CalcCRC(folder + name); }

    static void Press(QPushButton* button) {
        button->click();
        ASSERT_TRUE(WaitUntil(Idle));
    }
    static void FindInDB() { Press(Window()->pbFindDupesInFingerPrint); }
    static void AddToDB() { Press(Window()->pbAddFingerPrints); }

    // The cells one check writes, by RowID: 5, 98, 4, 6, 97.
    static QStringList CellsOf(const QString& rowID) {
        BatchList* list = Window()->List;
        for (int row = 0; row < list->ListCount(); ++row) {
            if (list->Cell(row, 99) == rowID) {
                return {list->Cell(row, 5), list->Cell(row, 98), list->Cell(row, 4), list->Cell(row, 6),
                        list->Cell(row, 97)};
            }
        }
        return {"no such row"};
    }
    static QString StatusOf(const QString& rowID) {
        const QStringList cells = CellsOf(rowID);
        return cells.size() == 5 ? cells[3] : cells[0];
    }

    // The fingerprints stored and committed, as another connection sees them.
    static QStringList Stored() { return StoredFingerprints(); }
    static void Store(const QStringList& prints) {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        ASSERT_TRUE(db.Connect());
        platform::Transaction transaction(db);
        for (const QString& print : prints) db.SQLExecute(platform::SqlStatement("Insert into Fingerprint (CRC) values (?)", {print}));
        transaction.Commit();
    }
    // Has the database file itself hold everything committed, so that a copy of the file alone is the
    // whole database.
    static void Checkpoint() {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        ASSERT_TRUE(db.Connect());
        db.Checkpoint(platform::SQLiteDatabase::CheckpointMode::Truncate);
        ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
    }
};

}  // namespace

TEST_F(BatchFingerprintsDBTest, FindMarksFoundAndNotFoundRowsAndSortsTheFoundFirst) {
    AddFile("new", "not in the database", "0");
    AddFile("known", "in the database", "1");
    AddRow(folder, "gone", "2");
    AddFile("empty", "", "3");
    const int preset = AddFile("preset", "changed since", "4");
    Window()->List->SetCell(preset, 5, "0BADF00D");
    Store({Print("known"), "0BADF00D", ""});  // the empty text stored by some other writer
    FindDupes();  // in-batch marks that the search replaces
    const QString print = Print("known");

    FindInDB();
    EXPECT_EQ(CellsOf("0"), (QStringList{Print("new"), "", "False", kChecked, ""}));
    EXPECT_EQ(CellsOf("1"), (QStringList{print, "f", "True", kChecked, ""}));
    EXPECT_EQ(CellsOf("2"), (QStringList{"", "", "False", kChecked, ""}));  // no fingerprint: never found
    EXPECT_EQ(CellsOf("3"), (QStringList{"", "", "False", kChecked, ""}));
    EXPECT_EQ(CellsOf("4"), (QStringList{"0BADF00D", "f", "True", kChecked, ""}));  // not fingerprinted again
    Batch* w = Window();
    EXPECT_EQ(w->List->Cell(0, 4), "True");
    EXPECT_EQ(w->List->Cell(1, 4), "True");
    EXPECT_EQ(w->List->Cell(2, 4), "False");
    EXPECT_EQ(w->List->ListIndex(), 0);
    EXPECT_EQ(w->stStatus->text(), "All done. Dupes Found=2");
    EXPECT_EQ(w->stCount->text(), platform::Format(5, "###,###"));
    EXPECT_EQ(w->Bar1->maximum(), 5);
    EXPECT_EQ(w->Bar1->value(), 5);
    EXPECT_TRUE(w->pbFindDupesInFingerPrint->isEnabled());
}

TEST_F(BatchFingerprintsDBTest, BothJobsOnAnEmptyListRunTheirEndSteps) {
    Batch* w = Window();
    FindInDB();
    EXPECT_EQ(w->stStatus->text(), "All done. Dupes Found=0");
    EXPECT_EQ(w->stCount->text(), platform::Format(0, "###,###"));
    EXPECT_EQ(w->Bar1->maximum(), 0);
    EXPECT_EQ(w->Bar1->value(), 0);
    AddToDB();
    EXPECT_EQ(w->stStatus->text(), "All done. FingerPrints added=0");
    EXPECT_TRUE(Code::DBFree);
    EXPECT_TRUE(w->pbAddFingerPrints->isEnabled());
}

TEST_F(BatchFingerprintsDBTest, FindSeesOnlyWhatOtherWritersCommittedAndTakesNoToken) {
    AddFile("committed", "stored before", "0");
    AddFile("pending", "stored by a writer still at work", "1");
    Store({Print("committed")});
    // Another writer holds the token and has inserted a fingerprint that it has not committed yet.
    ASSERT_TRUE(Code::LockDB());
    {
        platform::SQLiteDatabase writer;
        writer.SetDatabaseFile(Code::fGlobalDB);
        ASSERT_TRUE(writer.Connect());
        platform::Transaction transaction(writer);
        writer.SQLExecute(platform::SqlStatement("Insert into Fingerprint (CRC) values (?)", {Print("pending")}));
        FindInDB();
        EXPECT_EQ(CellsOf("0")[2], "True");
        EXPECT_EQ(CellsOf("1")[2], "False");
        transaction.Commit();
    }
    Code::DBFree = true;
    FindInDB();
    EXPECT_EQ(CellsOf("1")[2], "True");
}

TEST_F(BatchFingerprintsDBTest, AFirstSearchThatWaitsForItsConnectionLeavesTheWindowUsableAndStartsOnce) {
    AddFile("a", "some content", "0");
    Store({Print("a")});
    const platform::FolderItemPtr database = Code::fGlobalDB;
    Code::fGlobalDB = platform::GetFolderItem(app.Path() + "/later.sdb");  // not there yet
    Batch* w = Window();
    const int64_t resumes = platform::ThreadResumeCount();
    w->pbFindDupesInFingerPrint->click();
    ASSERT_TRUE(WaitUntil([&] { return platform::ThreadResumeCount() >= resumes + 3; }));  // it has retried
    EXPECT_TRUE(w->pbLoadBatch->isEnabled());
    EXPECT_FALSE(w->pbStop->isEnabled());
    w->pbFindDupesInFingerPrint->click();
    EXPECT_EQ(platform::LiveThreadCount(), 1);

    ASSERT_TRUE(QFile::copy(database->AbsolutePath(), Code::fGlobalDB->AbsolutePath()));
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(CellsOf("0")[2], "True");
    EXPECT_EQ(w->stStatus->text(), "All done. Dupes Found=1");
}

// While the search waits for its connection the window stays enabled, but no other command starts a job
// or changes the rows; the search then runs alone, and a load after it runs alone too.
TEST_F(BatchFingerprintsDBTest, WhileTheSearchWaitsForItsConnectionNoOtherCommandStartsAJobOrTouchesTheRows) {
    AddFile("a", "same content", "0");
    AddFile("b", "same content", "1");
    AddFile("c", "other content", "2");
    FindDupes();  // b is a copy of a: "Open Match" has a match to look for
    Batch* w = Window();
    BatchList* list = w->List;
    auto rows = [list] {
        QStringList ids;
        for (int row = 0; row < list->ListCount(); ++row) ids << list->Cell(row, 99) + ":" + list->Cell(row, 4);
        return ids;
    };
    const QStringList before = rows();
    ASSERT_EQ(before, QStringList({"1:True", "0:False", "2:False"}));

    ASSERT_NO_FATAL_FAILURE(Checkpoint());
    const platform::FolderItemPtr database = Code::fGlobalDB;
    Code::fGlobalDB = platform::GetFolderItem(app.Path() + "/later.sdb");  // not there yet
    const int64_t resumes = platform::ThreadResumeCount();
    w->pbFindDupesInFingerPrint->click();
    ASSERT_TRUE(WaitUntil([&] { return platform::ThreadResumeCount() >= resumes + 3; }));  // it has retried
    ui->calls.clear();
    ui->folderAnswers.push_back(files.path());
    ui->okCancelAnswers.push_back(platform::Ui::Answer::Ok);
    list->SetListIndex(0);  // the copy: "Open Match", "Clear Selected" and "Delete Selected" have a row
    for (QPushButton* button : {w->pbLoadBatch, w->pbFindDupesInBatch, w->pbFindDupesInFingerPrint,
                                w->pbAddFingerPrints, w->pbDeleteFiles, w->pbShowMatch, w->pbScrollToMatch,
                                w->pbClearSelected, w->pbClear}) {
        ASSERT_TRUE(button->isEnabled());
        button->click();
        EXPECT_EQ(platform::LiveThreadCount(), 1) << button->text().toStdString();
    }
    list->horizontalHeader()->sectionClicked(7);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(127)));
    QCoreApplication::sendEvent(list, &del);
    ASSERT_TRUE(WaitUntil([] { return platform::LiveThreadCount() == 1; }));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(ui->calls, QStringList());

    ASSERT_TRUE(QFile::copy(database->AbsolutePath(), Code::fGlobalDB->AbsolutePath()));
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(w->stStatus->text(), "All done. Dupes Found=0");
    EXPECT_EQ(rows(), QStringList({"1:False", "0:False", "2:False"}));

    ui->folderAnswers.clear();
    ASSERT_NO_FATAL_FAILURE(Load(files.path()));
    EXPECT_EQ(ui->calls.filter("SelectFolder").size(), 1);
    ASSERT_EQ(list->ListCount(), 3);
    EXPECT_EQ(QStringList({list->List(0), list->List(1), list->List(2)}), QStringList({"a", "b", "c"}));
    EXPECT_EQ(w->stCount->text(), platform::Format(3, "###,##0"));
    EXPECT_EQ(w->stStatus->text(), "All done.");
    EXPECT_TRUE(w->pbFindDupesInFingerPrint->isEnabled());
    EXPECT_FALSE(w->pbStop->isEnabled());
}

TEST_F(BatchFingerprintsDBTest, FindStopsAfterTheRowInHand) {
    WriteFile(Root() + "a", "content");
    constexpr int kRows = 5000;
    for (int i = 0; i < kRows; ++i) AddRow(folder, "a", QString::number(i));
    Batch* w = Window();
    When stop([&] { return !w->List->Cell(100, 4).isEmpty(); }, [&] { w->pbStop->click(); });
    w->pbFindDupesInFingerPrint->click();
    ASSERT_TRUE(WaitUntil(Idle));
    int handled = 0;
    while (handled < kRows && !w->List->Cell(handled, 4).isEmpty()) ++handled;
    ASSERT_GT(handled, 0);
    ASSERT_LT(handled, kRows);
    EXPECT_EQ(w->stCount->text(), platform::Format(handled - 1, "###,###"));
    EXPECT_EQ(w->Bar1->value(), kRows);
    EXPECT_EQ(w->stStatus->text(), "All done. Dupes Found=0");
}

TEST_F(BatchFingerprintsDBTest, AddInsertsNewPrintsOnceLabelsTheRowsAndARerunOnlyRelabels) {
    AddFile("new", "new content", "0");
    AddFile("known", "stored before", "1");
    AddFile("copy of new", "new content", "2");
    AddRow(folder, "gone", "3");
    const int labelled = AddRow(folder, "gone", "4");
    Window()->List->SetCell(labelled, 5, "0BADF00D");
    Window()->List->SetCell(labelled, 6, "added to fingerprints database.");  // from an earlier run
    Store({Print("known")});

    AddToDB();
    Batch* w = Window();
    EXPECT_EQ(StatusOf("0"), kAdded);
    EXPECT_EQ(StatusOf("1"), kAlready);
    EXPECT_EQ(StatusOf("2"), kAlready);  // found: inserted by a row above in the same run
    EXPECT_EQ(CellsOf("3"), (QStringList{"", "", "", "", ""}));  // no fingerprint: no label, no insert
    EXPECT_EQ(StatusOf("4"), kAlready);  // skipped without a lookup: 0BADF00D is not stored
    QStringList expected{Print("new"), Print("known")};
    expected.sort();
    EXPECT_EQ(Stored(), expected);
    EXPECT_EQ(w->stStatus->text(), "All done. FingerPrints added=1");
    EXPECT_EQ(w->List->ListIndex(), 4);  // the last row handled stays selected; nothing is sorted
    EXPECT_TRUE(Code::DBFree);
    EXPECT_TRUE(w->pbAddFingerPrints->isEnabled());


    // A second run relabels without looking up: with the table emptied behind its back it inserts nothing.
    platform::SQLiteDatabase other;
    other.SetDatabaseFile(Code::fGlobalDB);
    ASSERT_TRUE(other.Connect());
    other.SQLExecute("Delete from Fingerprint");
    other.Commit();
    AddToDB();
    for (const char* id : {"0", "1", "2", "4"}) EXPECT_EQ(StatusOf(id), kAlready) << id;
    EXPECT_EQ(StatusOf("3"), "");
    EXPECT_EQ(w->stStatus->text(), "All done. FingerPrints added=0");
    EXPECT_EQ(Stored(), QStringList());
}

// Another program's trigger drops every insert without an error: an insert that stored nothing is a refused
// change, and no row is labelled as added. Once the trigger is gone, a run stores every fingerprint and the
// search finds them.
TEST_F(BatchFingerprintsDBTest, AnInsertThatStoresNoRowStopsTheAddAndLabelsNoRow) {
    const QStringList ids{"0", "1", "2"};
    QStringList prints;
    for (const QString& id : ids) {
        AddFile("file " + id, "content " + id.toUtf8(), id);
        prints << Print("file " + id);
    }
    prints.sort();
    ASSERT_NO_FATAL_FAILURE(SwallowFingerprintInserts(true));
    AddToDB();
    Batch* w = Window();
    EXPECT_EQ(w->stStatus->text(), "Stopped: the database refused a change.");
    for (const QString& id : ids) EXPECT_EQ(StatusOf(id), "") << id.toStdString();
    EXPECT_EQ(Stored(), QStringList());
    EXPECT_TRUE(Code::DBFree);
    EXPECT_TRUE(w->pbAddFingerPrints->isEnabled());

    ASSERT_NO_FATAL_FAILURE(SwallowFingerprintInserts(false));
    AddToDB();
    EXPECT_EQ(w->stStatus->text(), "All done. FingerPrints added=3");
    for (const QString& id : ids) EXPECT_EQ(StatusOf(id), kAdded) << id.toStdString();
    EXPECT_EQ(Stored(), prints);
    FindInDB();
    for (const QString& id : ids) EXPECT_EQ(CellsOf(id)[2], "True") << id.toStdString();
}

TEST_F(BatchFingerprintsDBTest, ARowIsFoundOnceItsAddIsCommitted) {
    AddFile("a", "content", "0");
    FindInDB();
    EXPECT_EQ(CellsOf("0")[2], "False");
    AddToDB();
    FindInDB();
    EXPECT_EQ(CellsOf("0")[2], "True");
    EXPECT_EQ(CellsOf("0")[1], "f");
}

TEST_F(BatchFingerprintsDBTest, AddWaitsForTheTokenWithTheWindowLockedAndAStopMeanwhileDoesNothing) {
    AddFile("a", "content", "0");
    ASSERT_TRUE(Code::LockDB());  // another writer
    Batch* w = Window();
    const int64_t resumes = platform::ThreadResumeCount();
    w->pbAddFingerPrints->click();
    ASSERT_TRUE(WaitUntil([&] { return platform::ThreadResumeCount() >= resumes + 3; }));
    EXPECT_FALSE(w->pbLoadBatch->isEnabled());
    w->pbStop->click();
    Code::DBFree = true;
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(w->stStatus->text(), "All done. FingerPrints added=1");
    EXPECT_EQ(Stored(), QStringList{Print("a")});
}

// Rows 1 to kRows - 1 share one new content; row 0 is stored already. Every row says `earlier`.
struct BatchAddEndsEarlyTest : BatchFingerprintsDBTest {
    static constexpr int kRows = 3000;
    const QString earlier = kChecked;
    void SetUp() override {
        BatchFingerprintsDBTest::SetUp();
        AddFile("known", "stored before", "0");
        WriteFile(Root() + "new", "new content");
        for (int i = 1; i < kRows; ++i) AddRow(folder, "new", QString::number(i));
        for (int row = 0; row < kRows; ++row) Window()->List->SetCell(row, 6, earlier);
        Store({Print("known")});
    }
    // Starts "Add to Fingerprints DB" and returns with it held once it has inserted the new content.
    static void StartAdd() {
        When held([] { return Window()->List->Cell(2, 6) == kAlready; }, [] { Window()->tAdd->Suspend(); });
        Window()->pbAddFingerPrints->click();
        ASSERT_TRUE(held.Wait());
    }
    // Nothing of the run stays, and the write token is free.
    void ExpectRolledBack() {
        EXPECT_EQ(Stored(), QStringList{Print("known")});
        EXPECT_TRUE(Code::DBFree);
    }
};

TEST_F(BatchAddEndsEarlyTest, StopRollsBackAndGivesTheRowsTheirEarlierStatus) {
    StartAdd();
    Window()->pbStop->click();
    Window()->tAdd->Resume();
    ASSERT_TRUE(WaitUntil(Idle));
    ExpectRolledBack();
    Batch* w = Window();
    EXPECT_EQ(w->stStatus->text(), "Stopped.");
    EXPECT_EQ(w->List->Cell(0, 6), kAlready);  // stored before the run: still true
    for (int row = 1; row < kRows; ++row) ASSERT_EQ(w->List->Cell(row, 6), earlier) << row;

    AddToDB();  // a later run inserts what the stopped one did not keep
    EXPECT_EQ(w->stStatus->text(), "All done. FingerPrints added=1");
    EXPECT_EQ(Stored().size(), 2);
}

TEST_F(BatchAddEndsEarlyTest, AnErrorRollsBackFreesTheTokenForTheNextWriterAndUnlocksTheWindow) {
    AddFile("refused", "an insert of this fails", QString::number(kRows));
    {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        ASSERT_TRUE(db.Connect());
        db.SQLExecute("CREATE TRIGGER refuse BEFORE INSERT ON Fingerprint WHEN NEW.CRC = '" + Print("refused") +
                      "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
        db.Commit();
        ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
    }
    AddToDB();
    ExpectRolledBack();
    Batch* w = Window();
    EXPECT_EQ(w->stStatus->text(), "Stopped: the database refused a change.");
    EXPECT_TRUE(w->pbAddFingerPrints->isEnabled());
    for (int row = 1; row < kRows; ++row) ASSERT_EQ(w->List->Cell(row, 6), earlier) << row;
    EXPECT_EQ(w->List->Cell(kRows, 6), "");

    std::vector<platform::SqlStatement> sql;
    sql.emplace_back("Update Settings Set LastFolder='after the error'");
    Code::SaveToDB(std::move(sql), "none");
    ASSERT_TRUE(WaitUntil([] { return platform::LiveThreadCount() == 0; }));
    EXPECT_EQ(Setting("LastFolder"), "after the error");
}

TEST_F(BatchAddEndsEarlyTest, ClosingTheWindowRollsBackAndFreesTheToken) {
    StartAdd();
    Window()->close();
    ASSERT_TRUE(WaitUntil([] { return !platform::Implicit<Batch>::Existing() && platform::LiveThreadCount() == 0; }));
    ExpectRolledBack();
}

// The program's database as a copy whose fingerprint index has a spoiled page in the middle: a lookup of a
// fingerprint that falls on that page fails, the others work.
struct BatchDamagedIndexTest : BatchFingerprintsDBTest {
    static constexpr int kRows = 3000;
    QStringList prints;  // stored, in an order unrelated to the index's

    void SetUp() override {
        BatchFingerprintsDBTest::SetUp();
        for (uint32_t i = 0; i < kRows; ++i) prints << Code::CrcText(i * 2654435761u);
        ASSERT_NO_FATAL_FAILURE(Store(prints));
        ASSERT_NO_FATAL_FAILURE(Checkpoint());
        const QString copy = app.Path() + "/damaged.sdb";
        ASSERT_TRUE(QFile::copy(app.DbPath(), copy));
        ASSERT_NO_FATAL_FAILURE(DamageLeafPage(copy, "sqlite_autoindex_Fingerprint_1", Damage::WholePage));
        Code::fGlobalDB = platform::GetFolderItem(copy);
    }
};

// A job that an error ends says so, with the cause, in place of its texts of success and of the user's
// Stop; the search's bar and count show how far it got, and its rows from there on stay unchecked.
TEST_F(BatchDamagedIndexTest, AnErrorEndsEitherJobWithItsCauseAndShowsHowFarItGot) {
    for (int i = 0; i < kRows; ++i) Window()->List->SetCell(AddRow(folder, "x", QString::number(i)), 5, prints[i]);
    Batch* w = Window();
    FindInDB();
    EXPECT_EQ(w->stStatus->text(), "Stopped: the database file is damaged.");
    int handled = 0;
    while (handled < kRows && w->List->Cell(handled, 6) == kChecked) ++handled;
    for (int row = handled; row < kRows; ++row) ASSERT_EQ(w->List->Cell(row, 6), "") << row;
    EXPECT_EQ(w->Bar1->maximum(), kRows);
    EXPECT_EQ(w->Bar1->value(), handled);
    EXPECT_EQ(w->stCount->text(), platform::Format(handled, "###,###"));
    EXPECT_EQ(w->List->Cell(handled, 99), QString::number(handled));  // not sorted
    EXPECT_TRUE(w->pbFindDupesInFingerPrint->isEnabled());

    AddToDB();  // the same lookups, up to the same row
    EXPECT_EQ(w->stStatus->text(), "Stopped: the database file is damaged.");
    for (int row = handled; row < kRows; ++row) ASSERT_EQ(w->List->Cell(row, 6), "") << row;
    EXPECT_TRUE(Code::DBFree);
    EXPECT_TRUE(w->pbAddFingerPrints->isEnabled());
}

// Another program holds the database's write lock for longer than a writer waits for it.
TEST_F(BatchFingerprintsDBTest, AddEndsWithItsCauseWhenAnotherProgramHoldsTheLockTooLong) {
    AddFile("a", "content", "0");
    platform::SQLiteDatabase other;
    other.SetDatabaseFile(Code::fGlobalDB);
    ASSERT_TRUE(other.Connect());
    {
        platform::Transaction holding(other);
        AddToDB();
    }
    Batch* w = Window();
    EXPECT_EQ(w->stStatus->text(), "Stopped: the database is locked by another program.");
    EXPECT_EQ(StatusOf("0"), "");
    EXPECT_TRUE(Code::DBFree);
    EXPECT_TRUE(w->pbAddFingerPrints->isEnabled());
    EXPECT_EQ(Stored(), QStringList());
}
