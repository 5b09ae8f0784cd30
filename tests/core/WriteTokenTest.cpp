// The database write token and the background settings writer.
#include "Code.h"
#include "SaveData.h"
#include "ScriptedUi.h"
#include "TestEnv.h"
#include "Transaction.h"
#include "WriteToken.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QElapsedTimer>

namespace {

// A token holder that writes one fingerprint and keeps the token until told to finish.
class Holder : public platform::Thread {
public:
    bool holding = false;
    bool finish = false;
    bool commit = true;

protected:
    void Event_Run() override {
        platform::SQLiteDatabase db;
        Code::WriteToken token;
        Code::ConnectWithRetry(db, *this);
        token.Take(*this);
        platform::Transaction transaction(db);
        db.SQLExecute({"INSERT INTO Fingerprint (CRC) VALUES (?)", {QStringLiteral("11111111")}});
        holding = true;
        while (!finish) Sleep(10, true);
        if (commit) transaction.Commit();
    }
};

struct WriteTokenTest : ::testing::Test {
    TestAppFolder folder;
    platform::SQLiteDatabase reader;
    void SetUp() override {
        ScriptedUi::Install();
        CreateProgramDatabase(folder);
        reader.SetDatabaseFile(Code::fGlobalDB);
        ASSERT_TRUE(reader.Connect());
    }
    QString Setting(const char* column) {
        auto rs = reader.SQLSelect(QStringLiteral("Select %1 from Settings").arg(column));
        return rs && !rs->Eof() ? rs->IdxField(1).StringValue() : QString("?");
    }
    int64_t Prints() { return reader.SQLSelect("Select count(*) from Fingerprint")->IdxField(1).IntegerValue(); }
    static bool AllDone() { return platform::LiveThreadCount() == 0; }
    // Waits for the threads' next three resumes (a waiting writer tries once a resume) and answers how many
    // milliseconds they took. At 100 ms between tries that is 200 to 300 ms; a writer that spins makes them
    // at once, and one that does not try again on its own (or only every second) misses the bound on the
    // wait, which leaves more than a second for a machine that pauses the test.
    static qint64 MsForThreeTries() {
        const int64_t before = platform::ThreadResumeCount();
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(WaitUntil([&] { return platform::ThreadResumeCount() >= before + 3; }, 2000));
        return clock.elapsed();
    }
};

}  // namespace

TEST_F(WriteTokenTest, LockDBDoesNotCountItsOwner) {
    EXPECT_TRUE(Code::LockDB());
    EXPECT_FALSE(Code::LockDB());
    Code::DBFree = true;
}

TEST_F(WriteTokenTest, SettingsWritesWaitForTheHolderAndAreAppliedAfter) {
    auto holder = std::make_shared<Holder>();
    holder->Run();
    ASSERT_TRUE(WaitUntil([&] { return holder->holding; }));
    Code::SaveToDB({{"Update Settings Set LastFolder=?", {QStringLiteral("/data/it's mine")}}}, "none");
    Code::SaveToDB({"Update Settings Set BatchTop=5"}, "none");
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();  // the writers get their turns
    EXPECT_EQ(Setting("LastFolder"), "");
    EXPECT_EQ(Setting("BatchTop"), "80");
    holder->finish = true;
    ASSERT_TRUE(WaitUntil(AllDone));
    EXPECT_EQ(Setting("LastFolder"), "/data/it's mine");
    EXPECT_EQ(Setting("BatchTop"), "5");
    EXPECT_EQ(Prints(), 1);
    EXPECT_TRUE(Code::DBFree);
}

TEST_F(WriteTokenTest, KilledHolderLeavesTheTokenFreeAndNothingWritten) {
    auto holder = std::make_shared<Holder>();
    holder->Run();
    ASSERT_TRUE(WaitUntil([&] { return holder->holding; }));
    Code::SaveToDB({"Update Settings Set BatchLeft=9"}, "none");
    holder->Kill();
    EXPECT_EQ(holder->State(), platform::Thread::NotRunning);
    ASSERT_TRUE(WaitUntil(AllDone));
    EXPECT_TRUE(Code::DBFree);
    EXPECT_EQ(Prints(), 0);
    EXPECT_EQ(Setting("BatchLeft"), "9");
}

TEST_F(WriteTokenTest, FailingStatementDoesNotStopTheRest) {
    Code::SaveToDB({"Update Settings Set BatchTop=1", "Update NoSuchTable Set x=1", "Update Settings Set BatchLeft=2"},
                   "none");
    ASSERT_TRUE(WaitUntil(AllDone));
    EXPECT_EQ(Setting("BatchTop"), "1");
    EXPECT_EQ(Setting("BatchLeft"), "2");
    EXPECT_TRUE(Code::DBFree);
}

TEST_F(WriteTokenTest, EmptyListTakesAndGivesBackTheToken) {
    Code::SaveToDB({}, "none");
    ASSERT_TRUE(WaitUntil(AllDone));
    EXPECT_TRUE(Code::DBFree);
}

TEST_F(WriteTokenTest, OpenRecordSetDoesNotBlockAWritersCommit) {
    reader.SQLExecute("INSERT INTO Fingerprint (CRC) VALUES ('00000001')");
    reader.SQLExecute("INSERT INTO Fingerprint (CRC) VALUES ('00000002')");
    reader.Commit();
    auto open = reader.SQLSelect("Select CRC from Fingerprint");
    ASSERT_TRUE(open && !open->Eof());
    Code::SaveToDB({{"INSERT INTO Fingerprint (CRC) VALUES (?)", {QStringLiteral("00000003")}}}, "none");
    ASSERT_TRUE(WaitUntil(AllDone));
    open->MoveNext();  // the reader goes on with its own snapshot
    EXPECT_FALSE(open->Eof());
    open.reset();
    EXPECT_EQ(Prints(), 3);
    EXPECT_TRUE(Code::DBFree);
}

TEST_F(WriteTokenTest, WithoutATokenWritersEndWithoutWriting) {
    Code::DBLock.reset();
    Code::SaveToDB({"Update Settings Set BatchTop=1"}, "none");
    ASSERT_TRUE(WaitUntil(AllDone));
    EXPECT_EQ(Setting("BatchTop"), "80");
}

TEST_F(WriteTokenTest, AWaitingWriterTriesAboutEveryTenthOfASecond) {
    ASSERT_TRUE(Code::LockDB());  // held by the main context
    Code::SaveToDB({"Update Settings Set BatchTop=3"}, "none");
    ASSERT_TRUE(WaitUntil([] { return platform::ThreadResumeCount() > 0; }));
    EXPECT_GE(MsForThreeTries(), 150);
    EXPECT_EQ(Setting("BatchTop"), "80");
    Code::DBFree = true;
    ASSERT_TRUE(WaitUntil(AllDone));
    EXPECT_EQ(Setting("BatchTop"), "3");
}

TEST_F(WriteTokenTest, AWriterRetriesAConnectionAboutEveryTenthOfASecond) {
    const QString later = folder.Path() + "/later.sdb";
    Code::fGlobalDB = platform::GetFolderItem(later);  // not there yet
    Code::SaveToDB({}, "none");
    ASSERT_TRUE(WaitUntil([] { return platform::ThreadResumeCount() > 0; }));
    EXPECT_GE(MsForThreeTries(), 150);
    EXPECT_EQ(platform::LiveThreadCount(), 1);
    ASSERT_TRUE(QFile::copy(folder.DbPath(), later));
    ASSERT_TRUE(WaitUntil(AllDone));
    EXPECT_TRUE(Code::DBFree);
}
