/*
 * Exercises the SQLite wrapper on real files in a temporary folder, often with two or more
 * connections to one file, so that what one has written, locked or committed is judged by what
 * another sees. Errors are checked through SQLite's result codes. Where a statement has to wait, a
 * cooperative thread runs it on its own connection while the test turns the event loop with
 * WaitUntil until the thread's flags change; on the main context the same wait fails at once. The
 * last tests use no database and check the texts made from a caught exception for the log and for
 * a job's status.
 */
#include "Database.h"
#include "ForeignPrints.h"
#include "Log.h"
#include "NativePath.h"
#include "TestEnv.h"
#include "Thread.h"
#include "Transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <system_error>

#include <sys/stat.h>

using namespace platform;

namespace {

// A failed connection is recorded as a test failure but does not end the test, and the object is
// returned even then. It lives on the heap so that a test can close a connection early with
// reset().
std::unique_ptr<SQLiteDatabase> Connected(FolderItemPtr file) {
    auto db = std::make_unique<SQLiteDatabase>();
    db->SetDatabaseFile(std::move(file));
    EXPECT_TRUE(db->Connect()) << db->ErrorMessage().toStdString();
    return db;
}

// Answers -1 when the statement gives no record set, which keeps a failed count apart from the 0
// of an empty table. The error stays on the connection, so a caller can read ErrorCode()
// afterwards. IdxField counts columns from 1.
int64_t CountPrints(SQLiteDatabase& db) {
    RecordSetPtr rows = db.SQLSelect("SELECT count(*) FROM Fingerprint");
    return rows ? rows->IdxField(1).IntegerValue() : -1;
}

// Reports nothing itself: callers look at Error() or ErrorCode() right after it. The insert opens
// a transaction when none is open, so other connections see the row only after a commit.
void InsertPrint(SQLiteDatabase& db, const QString& crc) {
    DatabaseRecord record;
    record.Column("CRC", crc);
    db.InsertRecord("FingerPrint", record);
}

// Every test starts with test.sdb holding an empty Fingerprint table, as the program creates it.
class DatabaseTest : public ::testing::Test {
protected:
    // The commit has to come before db goes out of scope, since a connection that is destroyed
    // drops its uncommitted work. A failed ASSERT here keeps the test body from running. The
    // connection is closed on return, so a test begins with no lock held on the file.
    void SetUp() override {
        SQLiteDatabase db;
        db.SetDatabaseFile(File());
        ASSERT_TRUE(db.CreateDatabaseFile()) << db.ErrorMessage().toStdString();
        db.SQLExecute("CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC))");
        db.Commit();
        ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
    }

    // Makes a new item on each call, and the file need not exist. The name is appended as raw
    // bytes, so it may contain folders, as in "inner/prints.sdb".
    FolderItemPtr File(const QByteArray& name = "test.sdb") const {
        return std::make_shared<FolderItem>(QFile::encodeName(dir_.path()) + '/' + name);
    }

    // The framework builds a new fixture for each test, so no two tests share a folder. It is
    // deleted with its contents after the test's local connections have been destroyed.
    QTemporaryDir dir_;
};

TEST_F(DatabaseTest, BoundValuesComeBackUnchangedThroughAnotherConnection) {
    // A hex escape swallows all hex digits that follow it, so the space after \xe9 and the dot
    // after \xfe matter: a letter from a to f there would become part of the escape.
    const QByteArray pathBytes("/photos/caf\xe9 l'\xff\xfe.jpg");  // not UTF-8
    // "in" is the value bound and "out" the one read back. They differ where SQLite keeps less
    // type than Qt: an int 42 and a bool true both return as 64-bit integers. The path must stay
    // second in the list, because the hex check below reads rowid 2.
    const struct {
        const char* what;
        QVariant in;
        QVariant out;
    } cases[] = {
        {"quotes", QString("O'Brien's \"best\""), QString("O'Brien's \"best\"")},
        {"non-UTF-8 path", FromNative(pathBytes), FromNative(pathBytes)},
        {"empty text", QString(""), QString("")},
        {"64-bit integer", qlonglong(-1234567890123), qlonglong(-1234567890123)},
        {"int", 42, qlonglong(42)},
        {"bool", true, qlonglong(1)},
        {"double", 2.5, 2.5},
        {"null", QVariant(), QVariant()},
    };
    auto writer = Connected(File());
    // The column has no declared type, so SQLite applies no conversion to it and stores each value
    // with the type it was bound with.
    writer->SQLExecute("CREATE TABLE T (v)");
    for (const auto& c : cases) writer->SQLExecute(SqlStatement("INSERT INTO T (v) VALUES (?)", {c.in}));
    writer->Commit();
    ASSERT_FALSE(writer->Error()) << writer->ErrorMessage().toStdString();

    auto reader = Connected(File());
    qlonglong row = 0;
    for (const auto& c : cases) {
        // A new table numbers its rows 1, 2, 3 in the order of insertion, so the counter raised
        // before each use finds the row written for the same case.
        RecordSetPtr rows = reader->SQLSelect(SqlStatement("SELECT v FROM T WHERE rowid = ?", {++row}));
        ASSERT_TRUE(rows && !rows->Eof()) << c.what;
        const QVariant value = rows->Field("V").Value();
        // The type is compared on its own because QVariant treats equal numbers of different types
        // as equal: int 42 would pass for qlonglong 42.
        EXPECT_EQ(value.typeId(), c.out.typeId()) << c.what;
        EXPECT_EQ(value, c.out) << c.what;
        // IS also matches null with null, where = would give no match and the null case would
        // count 0.
        RecordSetPtr matches = reader->SQLSelect(SqlStatement("SELECT count(*) FROM T WHERE v IS ?", {c.in}));
        EXPECT_EQ(matches->IdxField(1).IntegerValue(), 1) << c.what;
    }
    // The file holds the path's own bytes, so other programs see the real name.
    RecordSetPtr stored = reader->SQLSelect("SELECT hex(v) FROM T WHERE rowid = 2");
    // SQLite's hex() writes capital letters and toHex() small ones, hence toUpper().
    EXPECT_EQ(stored->IdxField(1).StringValue().toLatin1(), pathBytes.toHex().toUpper());
}

TEST_F(DatabaseTest, ConnectsOnlyToAnExistingDatabase) {
    QByteArray noise(4096, '\0');
    // The fixed seed gives the same bytes on each run, so the outcome cannot change by chance.
    QRandomGenerator generator(7);
    for (char& byte : noise) byte = char(generator.bounded(256));
    WriteFile(File("noise.bin")->NativePath(), noise);

    const struct {
        const char* name;
        bool connects;
    } cases[] = {{"test.sdb", true}, {"missing.sdb", false}, {"noise.bin", false}};
    for (const auto& c : cases) {
        SQLiteDatabase db;
        db.SetDatabaseFile(File(c.name));
        EXPECT_EQ(db.Connect(), c.connects) << c.name;
        EXPECT_EQ(db.IsConnected(), c.connects) << c.name;
        // This must be checked before CreateDatabaseFile below, which does create missing.sdb.
        EXPECT_EQ(QFileInfo::exists(QFile::decodeName(File(c.name)->NativePath())), std::string(c.name) != "missing.sdb")
            << "Connect never creates the file";
        // Succeeds for test.sdb too, so an existing database is opened and not refused; a file
        // that holds something else is turned down.
        EXPECT_EQ(db.CreateDatabaseFile(), std::string(c.name) != "noise.bin") << c.name;
    }
    QFile noiseFile(QFile::decodeName(File("noise.bin")->NativePath()));
    ASSERT_TRUE(noiseFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(noiseFile.readAll(), noise) << "a failed connection must not touch the file";

    SQLiteDatabase notADatabase;
    notADatabase.SetDatabaseFile(File("noise.bin"));
    EXPECT_FALSE(notADatabase.Connect());
    EXPECT_EQ(notADatabase.ErrorCode(), SQLITE_NOTADB);

    // SQLite creates a missing file but not the folders above it, so this fails with
    // SQLITE_CANTOPEN.
    SQLiteDatabase nowhere;
    nowhere.SetDatabaseFile(File("no/such/folder/x.sdb"));
    EXPECT_FALSE(nowhere.CreateDatabaseFile());
    EXPECT_TRUE(nowhere.Error());
    EXPECT_EQ(nowhere.ErrorCode(), SQLITE_CANTOPEN);
    SQLiteDatabase unset;
    EXPECT_FALSE(unset.Connect());
}

TEST_F(DatabaseTest, ReadOnlyConnectionLeavesAnotherProgramsFileAsItIs) {
    MakeForeignPrints(QFile::decodeName(File("other.sdb")->NativePath()), {"0000ABCD"}, Journal::Rollback);
    QFile file(QFile::decodeName(File("other.sdb")->NativePath()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole content is kept, so that even a changed header would show, for example after a
    // switch of the journal mode, which SQLite records there.
    const QByteArray before = file.readAll();
    file.close();

    SQLiteDatabase reader;
    reader.SetDatabaseFile(File("other.sdb"));
    ASSERT_TRUE(reader.ConnectReadOnly());
    EXPECT_EQ(CountPrints(reader), 1);
    // The insert is expected to fail, and the connection is closed before the file is read again,
    // so the comparison covers opening, reading, a refused write and closing.
    InsertPrint(reader, "00000001");
    EXPECT_TRUE(reader.Error());
    reader.Close();

    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// Another program's file is opened only as a regular file named by the path itself, and never waits.
TEST_F(DatabaseTest, ReadOnlyConnectionOpensOnlyARegularFileNamedByItsPath) {
    const QString folder = dir_.path();
    ASSERT_EQ(::mkdir(QFile::encodeName(folder + "/inner").constData(), 0755), 0);
    MakeForeignPrints(folder + "/inner/prints.sdb", {"0000ABCD"}, Journal::Rollback);
    ASSERT_TRUE(QFile::link(folder + "/inner/prints.sdb", folder + "/link.sdb"));
    ASSERT_TRUE(QFile::link(folder + "/inner", folder + "/linked"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe.sdb").constData(), 0644), 0);
    const struct {
        const char* name;
        bool connects;
    } cases[] = {
        {"inner/prints.sdb", true},
        {"linked/prints.sdb", true},  // a link before the file's own name is followed
        {"link.sdb", false},
        {"pipe.sdb", false},  // a named pipe without a writer: opening it for reading would wait for ever
        {"inner", false},
        {"missing.sdb", false},
    };
    for (const auto& c : cases) {
        SQLiteDatabase db;
        db.SetDatabaseFile(File(c.name));
        EXPECT_EQ(db.ConnectReadOnly(), c.connects) << c.name;
        // A link, a pipe, a folder and a missing file all give the same code, so a caller cannot
        // tell them apart by it.
        EXPECT_EQ(db.ErrorCode(), c.connects ? SQLITE_OK : SQLITE_CANTOPEN) << c.name;
        if (c.connects) {
            EXPECT_EQ(CountPrints(db), 1) << c.name;
        }
    }
}

namespace {

// A statement that never ends by itself: the count of an endless recursive view.
const char* const kEndlessView =
    "CREATE VIEW Fingerprint AS WITH RECURSIVE n(CRC) AS (SELECT 1 UNION ALL SELECT CRC + 1 FROM n) SELECT CRC FROM n";

// A cooperative thread that runs `work` on a connection of its own to `file` and tells how far it got;
// `work` answers whether it succeeded.
class ConnectionWorker : public Thread {
public:
    enum class Access { ReadWrite, ReadOnly };
    ConnectionWorker(FolderItemPtr file, Access access, std::function<bool(SQLiteDatabase&)> work)
        : file_(std::move(file)), access_(access), work_(std::move(work)) {}
    // Set once the connection is open and before the work begins. While started is true and
    // finished is false, the work is still going on or was ended by an exception.
    bool started = false;
    bool finished = false;
    bool killed = false;
    // True from the start, so a worker that could not connect, or whose work was cut short, counts
    // as failed.
    bool failed = true;

protected:
    // The connection is a local of the thread's run, so it closes however the run ends, and
    // uncommitted work goes with it. ThreadKilled is noted and thrown on, so the kill still
    // unwinds the rest of the thread; finished then stays false.
    void Event_Run() override {
        SQLiteDatabase db;
        db.SetDatabaseFile(file_);
        if (!(access_ == Access::ReadOnly ? db.ConnectReadOnly() : db.Connect())) return;
        started = true;
        try {
            failed = !work_(db);
        } catch (const ThreadKilled&) {
            killed = true;
            throw;
        }
        finished = true;
    }

private:
    FolderItemPtr file_;
    Access access_;
    std::function<bool(SQLiteDatabase&)> work_;
};

// Inserts `crc` and commits.
std::shared_ptr<ConnectionWorker> InsertWorker(FolderItemPtr file, const QString& crc) {
    // The crc is captured by value because the work runs after this function has returned. The
    // error is read before the commit, so the answer tells of the insert and not of the later
    // call.
    return std::make_shared<ConnectionWorker>(std::move(file), ConnectionWorker::Access::ReadWrite,
                                              [crc](SQLiteDatabase& db) {
                                                  InsertPrint(db, crc);
                                                  const bool inserted = !db.Error();
                                                  db.Commit();
                                                  return inserted;
                                              });
}

}  // namespace

// A statement on another program's file gives way to the event loop on a cooperative thread, which can be
// killed meanwhile, and ends on the main context, which cannot give way.
TEST_F(DatabaseTest, ReadOnlyStatementsGiveWayOnAWorkerAndEndOnTheMainContext) {
    {
        auto db = std::make_unique<SQLiteDatabase>();
        db->SetDatabaseFile(File("endless.sdb"));
        ASSERT_TRUE(db->CreateDatabaseFile());
        // The view takes the name Fingerprint so that CountPrints, used unchanged, runs into the
        // endless count.
        db->SQLExecute(kEndlessView);
        db->Commit();
        ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    }
    SQLiteDatabase reader;
    reader.SetDatabaseFile(File("endless.sdb"));
    ASSERT_TRUE(reader.ConnectReadOnly());
    // On the main context the statement is interrupted, which CountPrints reports as -1. The
    // second call shows that an interrupted connection can run another statement, and that this
    // one is ended as well.
    EXPECT_EQ(CountPrints(reader), -1);
    EXPECT_EQ(reader.ErrorCode(), SQLITE_INTERRUPT);
    EXPECT_EQ(CountPrints(reader), -1) << "and again";

    auto counter = std::make_shared<ConnectionWorker>(File("endless.sdb"), ConnectionWorker::Access::ReadOnly,
                                                      [](SQLiteDatabase& db) { return CountPrints(db) >= 0; });
    counter->Run();
    int turns = 0;
    QTimer ticker;
    // The ticker fires only while the event loop runs. Twenty ticks with the worker started, and
    // still not at its end, show that its statement lets the loop turn.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(1);
    ASSERT_TRUE(WaitUntil([&] { return counter->started && turns >= 20; })) << "the event loop turns";
    EXPECT_NE(counter->State(), Thread::NotRunning);
    counter->Kill();
    ASSERT_TRUE(WaitUntil([&] { return counter->State() == Thread::NotRunning; }));
    // The flag is set only where ThreadKilled passes through the worker's catch, so it proves that
    // the exception came out of the running count and that the thread did not end in some other
    // way.
    EXPECT_TRUE(counter->killed) << "the kill unwinds through the statement";
    EXPECT_FALSE(counter->finished);
}

TEST_F(DatabaseTest, WritesWaitForCommitAndAreDroppedByRollbackOrDestruction) {
    auto reader = Connected(File());
    auto writer = Connected(File());

    // Of the three rows in this test the first is committed, the second rolled back and the third
    // dropped with its connection, so the count ends at 1 for an old connection and for a new one.
    InsertPrint(*writer, "00000001");
    EXPECT_TRUE(writer->InTransaction());
    EXPECT_EQ(CountPrints(*reader), 0);
    writer->Commit();
    EXPECT_FALSE(writer->InTransaction());
    EXPECT_EQ(CountPrints(*reader), 1);

    InsertPrint(*writer, "00000002");
    writer->Rollback();
    EXPECT_EQ(CountPrints(*writer), 1);

    InsertPrint(*writer, "00000003");
    writer.reset();
    EXPECT_EQ(CountPrints(*reader), 1);
    EXPECT_EQ(CountPrints(*Connected(File())), 1);
}

TEST_F(DatabaseTest, ExplicitBeginAndFailingStatementsLeaveTheTransactionGoing) {
    auto db = Connected(File());
    InsertPrint(*db, "00000001");  // opens the transaction implicitly
    // SQLite itself refuses BEGIN inside a transaction. Here one is already open from the insert,
    // and the statement has to pass without an error.
    db->SQLExecute("BEGIN");
    EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();

    db->SQLExecute("INSERT INTO NoSuchTable VALUES (1)");
    EXPECT_TRUE(db->Error());
    EXPECT_TRUE(db->ErrorMessage().contains("NoSuchTable")) << db->ErrorMessage().toStdString();
    EXPECT_EQ(db->ErrorCode(), SQLITE_ERROR);
    // A statement that cannot be parsed gives a null record set, so callers must test the pointer
    // before they use it.
    EXPECT_EQ(db->SQLSelect("SELECT FROM WHERE"), nullptr);
    EXPECT_TRUE(db->Error());
    EXPECT_EQ(db->ErrorCode(), SQLITE_ERROR);
    db->SQLExecute("INSERT INTO Fingerprint (CRC) VALUES (?)");  // a value is missing
    EXPECT_TRUE(db->Error());
    EXPECT_TRUE(db->ErrorMessage().contains("placeholder")) << db->ErrorMessage().toStdString();
    EXPECT_EQ(db->ErrorCode(), SQLITE_RANGE);
    // The CRC is the primary key, so the repeated value is refused. Only this statement is undone;
    // the first row stays in the open transaction.
    InsertPrint(*db, "00000001");
    EXPECT_EQ(db->ErrorCode(), SQLITE_CONSTRAINT);

    // A statement that succeeds clears the error left by the one before it. The final count of 2
    // is made of this row and the first one, committed together.
    InsertPrint(*db, "00000002");
    EXPECT_FALSE(db->Error()) << db->ErrorMessage().toStdString();
    EXPECT_EQ(db->ErrorCode(), SQLITE_OK);
    db->SQLExecute("COMMIT");
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(CountPrints(*Connected(File())), 2);
}

TEST_F(DatabaseTest, OpenRecordSetDoesNotBlockAnotherConnectionsCommit) {
    auto writer = Connected(File());
    for (const char* crc : {"00000001", "00000002", "00000003"}) InsertPrint(*writer, crc);
    writer->Commit();

    auto reader = Connected(File());
    // The record set stays open on its first row while the other connection commits, so it is
    // still reading when the fourth row arrives.
    RecordSetPtr rows = reader->SQLSelect("SELECT CRC FROM Fingerprint ORDER BY CRC");
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->Field("crc").StringValue(), "00000001");
    rows->MoveNext();

    InsertPrint(*writer, "00000004");
    writer->Commit();
    EXPECT_FALSE(writer->Error()) << writer->ErrorMessage().toStdString();
    EXPECT_FALSE(writer->InTransaction());

    // The first value was read before the commit, so the list starts with it and the loop adds the
    // rest from the second row on.
    QStringList seen{"00000001"};
    for (; !rows->Eof(); rows->MoveNext()) seen << rows->Field("CRC").StringValue();
    EXPECT_EQ(seen, QStringList({"00000001", "00000002", "00000003"})) << "the reader keeps its snapshot";
    // The record set still exists here but has reached its end, and that alone lets its connection
    // see the fourth row.
    EXPECT_EQ(CountPrints(*reader), 4);
}

TEST_F(DatabaseTest, SecondWriterFailsAtOnceOnTheMainContext) {
    auto first = Connected(File());
    auto second = Connected(File());
    InsertPrint(*first, "00000001");
    // The first connection holds the write lock, and the main context does not wait for it: the
    // insert gives SQLITE_BUSY at once. The same insert works after the commit, so the refusal
    // leaves nothing behind that has to be reset.
    InsertPrint(*second, "00000002");
    EXPECT_TRUE(second->Error());
    EXPECT_FALSE(second->ErrorMessage().isEmpty());
    EXPECT_EQ(second->ErrorCode(), SQLITE_BUSY);

    first->Commit();
    InsertPrint(*second, "00000002");
    EXPECT_FALSE(second->Error()) << second->ErrorMessage().toStdString();
    second->Commit();
    EXPECT_EQ(CountPrints(*first), 2);
}

TEST_F(DatabaseTest, WorkerSleepsUntilTheWriteLockIsFreeAndCanBeKilledMeanwhile) {
    auto holder = Connected(File());
    InsertPrint(*holder, "00000001");
    auto waiting = InsertWorker(File(), "00000002");
    waiting->Run();
    // The started flag is raised before the insert, so finished being false at this point means
    // that the worker is held up by the lock.
    ASSERT_TRUE(WaitUntil([&] { return waiting->started; }));
    EXPECT_FALSE(waiting->finished);
    holder->Commit();
    ASSERT_TRUE(WaitUntil([&] { return waiting->finished; }));
    EXPECT_FALSE(waiting->failed);

    InsertPrint(*holder, "00000003");
    auto doomed = InsertWorker(File(), "00000004");
    doomed->Run();
    ASSERT_TRUE(WaitUntil([&] { return doomed->started; }));
    // The kill arrives while the lock is still held, so it has to reach a statement that is
    // waiting. Row 00000004 is never written, and the count at the end is 3: rows 1, 2 and 3.
    doomed->Kill();
    ASSERT_TRUE(WaitUntil([&] { return doomed->State() == Thread::NotRunning; }));
    EXPECT_TRUE(doomed->killed) << "the kill unwinds through the waiting statement";
    EXPECT_FALSE(doomed->finished);
    holder->Commit();
    EXPECT_FALSE(holder->Error()) << holder->ErrorMessage().toStdString();
    EXPECT_EQ(CountPrints(*holder), 3);
}

TEST_F(DatabaseTest, RecordSetsOfOneStatementRunSideBySideAndOutliveTheirDatabase) {
    auto db = Connected(File());
    for (const char* crc : {"00000001", "00000002", "00000003"}) InsertPrint(*db, crc);
    db->Commit();
    // "0" is a prefix of the stored values and sorts before them, so the condition matches all
    // three rows.
    const SqlStatement query("SELECT CRC FROM Fingerprint WHERE CRC > ? ORDER BY CRC", {QString("0")});

    RecordSetPtr outer = db->SQLSelect(query);
    ASSERT_TRUE(outer && !outer->Eof());
    int pairs = 0;
    for (; !outer->Eof(); outer->MoveNext()) {
        // The same query is opened again while the outer one is in the middle of its rows. Each
        // needs a position of its own: 3 outer rows times 3 inner rows make 9 pairs, and a shared
        // position would give fewer.
        RecordSetPtr inner = db->SQLSelect(query);
        for (; !inner->Eof(); inner->MoveNext()) ++pairs;
    }
    EXPECT_EQ(pairs, 9);

    RecordSetPtr kept = db->SQLSelect(query);
    // The record set was on its first row when the database went away, so MoveNext has to fetch
    // the second row without it.
    db.reset();
    kept->MoveNext();
    EXPECT_EQ(kept->Field("CRC").StringValue(), "00000002");
    EXPECT_EQ(kept->FieldCount(), 1);
}

// Rows that end on a damaged page end with a failure after the rows before it; a whole walk ends without.
TEST_F(DatabaseTest, RecordSetThatMeetsADamagedPageSaysItFailed) {
    constexpr int kRows = 3000;  // a dozen pages
    const struct {
        const char* file;
        std::optional<Damage> damage;
    } cases[] = {{"sound.sdb", std::nullopt}, {"garbage.sdb", Damage::WholePage}, {"headers.sdb", Damage::RowHeaders}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        {
            // This connection closes at the end of the block, before the page is damaged, so the
            // damage is done to a file that nobody has open.
            SQLiteDatabase db;
            db.SetDatabaseFile(File(c.file));
            ASSERT_TRUE(db.CreateDatabaseFile());
            db.SQLExecute("CREATE TABLE Rows (Value varchar)");
            db.SQLExecute({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                           "INSERT INTO Rows SELECT printf('row %06d', i) FROM n",
                           {kRows}});
            db.Commit();
            ASSERT_FALSE(db.Error()) << db.ErrorMessage().toStdString();
        }
        if (c.damage) DamageLeafPage(dir_.path() + "/" + c.file, "Rows", *c.damage);

        // The connection is a temporary that is destroyed at the end of this line, so the walk
        // below relies on the record set outliving it.
        RecordSetPtr rows = Connected(File(c.file))->SQLSelect("SELECT * FROM Rows");
        ASSERT_TRUE(rows);
        int read = 0;
        for (; !rows->Eof(); rows->MoveNext()) ++read;
        // The sound file is the control: it shows that a full walk ends at Eof() with no failure.
        // Eof() alone does not tell the two endings apart, so a reader has to ask Failed() after
        // the loop.
        if (!c.damage) {
            EXPECT_EQ(read, kRows);
            EXPECT_FALSE(rows->Failed());
            EXPECT_EQ(rows->ErrorCode(), SQLITE_OK);
            continue;
        }
        // Some rows but not all were read, so the failure came in the middle of the walk and not
        // when the statement was opened.
        EXPECT_GT(read, 0);
        EXPECT_LT(read, kRows);
        EXPECT_TRUE(rows->Failed());
        EXPECT_EQ(rows->ErrorCode(), SQLITE_CORRUPT);
        EXPECT_FALSE(rows->ErrorMessage().isEmpty());
        rows->MoveNext();  // past the end, the failure stays
        EXPECT_TRUE(rows->Failed());
    }
}

TEST_F(DatabaseTest, FieldsConvertNumbersTextsAndNulls) {
    auto db = Connected(File());
    RecordSetPtr row = db->SQLSelect("SELECT 1 AS One, 0, 'true', 'TRUE', 'false', '1', NULL, 2, 'yes', 42, ' 17 '");
    ASSERT_TRUE(row && !row->Eof());
    // A number is true unless it is 0, so 2 counts as true. Of the texts, "true" in either case
    // and "1" are true, while "false" and "yes" are not. Null is false.
    const bool booleans[] = {true, false, true, true, false, true, false, true, false};
    for (int column = 1; column <= 9; ++column)
        EXPECT_EQ(row->IdxField(column).BooleanValue(), booleans[column - 1]) << "column " << column;
    EXPECT_TRUE(row->IdxField(7).IsNull());
    EXPECT_EQ(row->IdxField(7).StringValue(), "");
    EXPECT_EQ(row->IdxField(10).StringValue(), "42");
    // Blanks around a number are ignored, so ' 17 ' gives 17, while a text without a number such
    // as 'yes' gives 0.
    EXPECT_EQ(row->IdxField(11).IntegerValue(), 17);
    EXPECT_EQ(row->IdxField(9).IntegerValue(), 0);
    EXPECT_EQ(row->Field("one").IntegerValue(), 1);
    // An unknown column name, and a position past the last of the 11 columns, yield a null field
    // and not an error, so a misspelt name looks like an empty value.
    EXPECT_TRUE(row->Field("Two").IsNull());
    EXPECT_TRUE(row->IdxField(12).IsNull());
}

TEST_F(DatabaseTest, InsertRecordWritesTypedColumnsAndTableNamesIgnoreCase) {
    auto db = Connected(File());
    // An integer primary key that is left out of an insert is numbered by SQLite, so the two
    // records get rising IDs and ORDER BY ID returns them in the order of insertion.
    db->SQLExecute("CREATE TABLE Settings (ID integer, LastFolder varchar, BatchTop integer, FirstRun boolean, "
                   "PRIMARY KEY(ID))");
    DatabaseRecord record;
    record.Column("LastFolder", "/home/o'brien/");
    record.IntegerColumn("BatchTop", 80);
    record.BooleanColumn("FirstRun", true);
    db->InsertRecord("settings", record);
    // The record is used a second time: the new value has to replace the earlier FirstRun, while
    // the other columns are kept.
    record.BooleanColumn("FirstRun", false);
    db->InsertRecord("SETTINGS", record);
    ASSERT_FALSE(db->Error()) << db->ErrorMessage().toStdString();

    RecordSetPtr rows = db->SQLSelect("SELECT * FROM Settings ORDER BY ID");
    ASSERT_TRUE(rows && !rows->Eof());
    EXPECT_EQ(rows->Field("lastfolder").StringValue(), "/home/o'brien/");
    EXPECT_EQ(rows->Field("BatchTop").IntegerValue(), 80);
    EXPECT_TRUE(rows->Field("FirstRun").BooleanValue());
    rows->MoveNext();
    EXPECT_FALSE(rows->Field("FirstRun").BooleanValue());

    InsertPrint(*db, "0000ABCD");  // into "FingerPrint"
    RecordSetPtr found = db->SQLSelect(SqlStatement("SELECT CRC FROM fingerprint WHERE CRC = ?", {QString("0000ABCD")}));
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->Eof());
    db->SQLExecute("CREATE TABLE FingerPrint (CRC varchar)");
    EXPECT_TRUE(db->Error()) << "one table, whatever the case of its name";
}

// A writer on a worker that reads first, then waits to be told to write, as the folder import does
// between a fingerprint it finds and the next one it inserts.
class ReadThenWrite : public Thread {
public:
    explicit ReadThenWrite(FolderItemPtr file) : file_(std::move(file)) {}
    // The thread sets read and done, and the test sets write to let it go on.
    bool read = false;
    bool write = false;
    bool done = false;
    // SQLite's result codes are not negative, so -1 means that the insert was never reached.
    int insertCode = -1;

protected:
    void Event_Run() override {
        SQLiteDatabase db;
        db.SetDatabaseFile(file_);
        if (!db.Connect()) return;
        // The transaction begins before the read. Had the thread only read first, a commit by
        // another connection in between could make its later write fail as busy, since it would
        // build on an outdated snapshot.
        Transaction transaction(db);
        CountPrints(db);
        read = true;
        while (!write) Sleep(10, true);
        InsertPrint(db, "0000000B");
        // Read before the commit, so the code belongs to the insert.
        insertCode = db.ErrorCode();
        transaction.Commit();
        done = true;
    }

private:
    FolderItemPtr file_;
};

TEST_F(DatabaseTest, TransactionHoldsTheWriteLockFromItsStartSoAnotherWritersCommitWaits) {
    auto run = std::make_shared<ReadThenWrite>(File());
    run->Run();
    ASSERT_TRUE(WaitUntil([&] { return run->read; }));
    auto other = InsertWorker(File(), "0000000A");  // another program's writer
    other->Run();
    ASSERT_TRUE(WaitUntil([&] { return other->started; }));
    EXPECT_FALSE(other->finished) << "it waits for the transaction's lock";
    // Until here the other writer has been waiting. Now the transaction inserts and commits, which
    // frees the lock, and the other insert goes through, so both rows are counted.
    run->write = true;
    ASSERT_TRUE(WaitUntil([&] { return run->done && other->finished; }));
    EXPECT_EQ(run->insertCode, SQLITE_OK);
    EXPECT_FALSE(other->failed);
    EXPECT_EQ(CountPrints(*Connected(File())), 2);
}

TEST_F(DatabaseTest, TransactionCommitsOnlyWhenToldAndCannotBeginInsideAnother) {
    auto db = Connected(File());
    {
        Transaction transaction(*db);
        InsertPrint(*db, "00000001");
        try {
            // The constructor throws, so the inner object never exists and has nothing to roll
            // back. The outer transaction is untouched and still commits its row.
            Transaction nested(*db);
            ADD_FAILURE() << "a second transaction began";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.code(), SQLITE_MISUSE);
        }
        transaction.Commit();
    }
    {
        // Leaving the block without Commit() rolls back, so the count below stays at 1.
        Transaction dropped(*db);
        InsertPrint(*db, "00000002");
    }
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(CountPrints(*Connected(File())), 1);

    auto other = Connected(File());
    InsertPrint(*other, "00000003");  // holds the write lock; the main context does not wait for it
    try {
        Transaction blocked(*db);
        ADD_FAILURE() << "began while another connection writes";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), SQLITE_BUSY);
    }
    // A transaction that could not begin must not leave the connection marked as being in one.
    EXPECT_FALSE(db->InTransaction());
}

TEST_F(DatabaseTest, CommittedDataIsInTheFileAloneAndTheLastCloseLeavesNoLog) {
    const QString path = QFile::decodeName(File()->NativePath());
    // While this connection is open the writer is not the last one, so an emptied log below is due
    // to the checkpoints and not to a close.
    auto idle = Connected(File());  // another window's connection, open while the writer commits
    auto writer = Connected(File());
    {
        Transaction transaction(*writer);
        InsertPrint(*writer, "00000001");
        transaction.Commit();
    }
    // Only the main file is copied, without its -wal log, so a row still waiting in the log would
    // be missing from the copy.
    ASSERT_TRUE(QFile::copy(path, path + ".copy"));
    EXPECT_EQ(CountPrints(*Connected(File("test.sdb.copy"))), 1) << "a transaction's commit checkpoints";

    InsertPrint(*writer, "00000002");
    writer->Commit();
    writer->Checkpoint(SQLiteDatabase::CheckpointMode::Truncate);
    EXPECT_EQ(writer->ErrorCode(), SQLITE_OK);
    EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);
    // QFile::copy does not overwrite an existing file, so the first copy has to go before the
    // second is made.
    QFile::remove(path + ".copy");
    ASSERT_TRUE(QFile::copy(path, path + ".copy"));
    EXPECT_EQ(CountPrints(*Connected(File("test.sdb.copy"))), 2);

    idle.reset();
    writer.reset();
    // SQLite removes the log when the last connection closes cleanly, which is why both are closed
    // before this check.
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
}

// A message handler is a plain function pointer, so the lambda installed below cannot capture a
// local list and writes to this one.
QStringList workerLog;

TEST(WorkerLog, IsSilentByDefaultAndTellsWhereAndWhatWhenEnabled) {
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (QByteArray(context.category) == "corvanite.worker") workerLog << text;
        });
    // LogCaught is handed only the name of the place and finds the exception as the one being
    // handled, so it must be called inside a catch block.
    const auto raise = [] {
        try {
            throw DatabaseError(SQLITE_BUSY, "database is locked");
        } catch (...) {
            LogCaught("a writer");
        }
    };
    raise();
    EXPECT_TRUE(workerLog.isEmpty());

    QLoggingCategory::setFilterRules("corvanite.worker.info=true");
    raise();
    try {
        throw StackOverflowException();
    } catch (...) {
        LogCaught("a walk");
    }
    try {
        throw 7;
    } catch (...) {
        LogCaught("a step");
    }
    // The filter and the handler are put back before the last check, so other tests get the usual
    // logging even when it fails.
    QLoggingCategory::setFilterRules({});
    qInstallMessageHandler(previous);
    EXPECT_EQ(workerLog, QStringList({"a writer: database is locked (SQLite result 5)",
                                      "a walk: too many nested folders", "a step: an error of unknown type"}));
}

TEST(WorkerLog, AJobEndedByAnErrorTellsItsCause) {
    // StoppedByError takes no argument and relies on the exception being handled, so it is called
    // within the catch. A case that threw nothing would give an empty text and match none of the
    // expected ones.
    const auto statusOf = [](const std::function<void()>& raise) {
        try {
            raise();
        } catch (...) {
            return StoppedByError();
        }
        return QString();
    };
    // Extended SQLite codes carry the basic code in their low byte, and the status follows that:
    // SQLITE_CORRUPT_INDEX is 779, and 779 & 255 is 11, SQLITE_CORRUPT. The system error EROFS is
    // told in the system's own words with a small first letter, and a thrown value that is no
    // exception object gets the general text.
    const std::pair<std::function<void()>, QString> cases[] = {
        {[] { throw DatabaseError(SQLITE_BUSY, "database is locked"); },
         "Stopped: the database is locked by another program."},
        {[] { throw DatabaseError(SQLITE_CORRUPT_INDEX, "database disk image is malformed"); },
         "Stopped: the database file is damaged."},
        {[] { throw DatabaseError(SQLITE_FULL, "database or disk is full"); }, "Stopped: the disk is full."},
        {[] { throw DatabaseError(SQLITE_CONSTRAINT_TRIGGER, "refused"); },
         "Stopped: the database refused a change."},
        {[] { throw std::system_error(EMFILE, std::generic_category()); }, "Stopped: too many files are open."},
        {[] { throw std::system_error(EROFS, std::generic_category()); }, "Stopped: read-only file system."},
        {[] { throw std::bad_alloc(); }, "Stopped: there is not enough memory."},
        {[] { throw 7; }, "Stopped: an unexpected error occurred."},
    };
    for (const auto& [raise, status] : cases) EXPECT_EQ(statusOf(raise), status);
}

}  // namespace
