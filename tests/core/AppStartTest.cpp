// Start-up: creating, migrating and opening the database file, and reading the settings row.
#include "App.h"
#include "Code.h"
#include "ConvertDB.h"
#include "Implicit.h"
#include "MenuBar1.h"
#include "PrivateMounts.h"
#include "ScriptedUi.h"
#include "Start.h"
#include "TestEnv.h"
#include "WriteToken.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

platform::RecordSetPtr Select(platform::SQLiteDatabase& db, const char* sql) { return db.SQLSelect(sql); }

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

// A database file at `path` made by `statements`, in the rollback-journal mode that most programs keep.
void MakeDatabase(const QString& path, const std::vector<const char*>& statements) {
    WriteFile(path, {});
    platform::SQLiteDatabase other;
    other.SetDatabaseFile(platform::GetFolderItem(path));
    ASSERT_TRUE(other.Connect(platform::SQLiteDatabase::Journal::AsIs));
    for (const char* statement : statements) {
        other.SQLExecute(statement);
        ASSERT_FALSE(other.Error()) << statement;
    }
    other.Commit();
}

// Fills the file system that holds `path` with the file `path`, to its last byte.
void FillFileSystem(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(1 << 16, 'x');
    for (ssize_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.constData(), size_t(size)) == size) {
        }
    ::close(fd);
}

const char* const kCreationFailure = "Can't create Corvanite.sdb database file.\n";

struct Started {
    TestAppFolder folder;
    ScriptedUi& ui = ScriptedUi::Install();
    void Start() {
        Code::ResetForTesting();
        App::ResetForTesting();
        App::Get().Event_Open();
    }
    std::unique_ptr<platform::SQLiteDatabase> Open() {
        auto db = std::make_unique<platform::SQLiteDatabase>();
        db->SetDatabaseFile(platform::GetFolderItem(folder.DbPath()));
        EXPECT_TRUE(db->Connect());
        return db;
    }
    // The start made the file with its tables and settings row, read the row and reported nothing.
    void ExpectAWholeNewFile() {
        EXPECT_TRUE(ui.messages.isEmpty());
        EXPECT_TRUE(Code::FirstRun);
        EXPECT_TRUE(Code::DBLock);
        EXPECT_EQ(StoredSetting("BatchColumns"), "100,50,37,100,50,60,50,160");
    }
};

// Several instances of the program started on one folder at one moment. Each is this test program run again
// with kInstanceFolder set; it says kReady and waits at a gate, a pipe that every instance reads and only the
// test writes: closing it lets them all go at once.
const char* const kInstanceFolder = "CORVANITE_TEST_INSTANCE_FOLDER";
const char* const kInstanceGate = "CORVANITE_TEST_INSTANCE_GATE";
const char* const kReady = "instance at the gate";

// One instance: waits at the gate, starts the program on the folder and writes a fingerprint of its own (its
// process number) through the program's own connection, so that a file taken from under it loses that
// fingerprint. A failed expectation ends the instance with a failure code.
void RunInstance(const QString& folder, int gate) {
    ScriptedUi& ui = ScriptedUi::Install();
    platform::SetAppFolder(folder);
    std::puts(kReady);
    std::fflush(stdout);
    char byte;
    while (::read(gate, &byte, 1) < 0 && errno == EINTR) {
    }
    App::Get().Event_Open();
    EXPECT_EQ(ui.messages, QStringList{});
    EXPECT_TRUE(platform::Implicit<Start>::Existing());
    EXPECT_FALSE(platform::Implicit<ConvertDB>::Existing());
    ASSERT_TRUE(App::Get().db);
    platform::SQLiteDatabase& db = *App::Get().db;
    // The other instances write too: a write that meets theirs is tried again.
    EXPECT_TRUE(WaitUntil([&db] {
        db.SQLExecute({"INSERT INTO Fingerprint (CRC) VALUES (?)", {QString::number(::getpid())}});
        if (!db.Error()) db.Commit();
        if (!db.Error()) return true;
        db.Rollback();
        return false;
    })) << db.ErrorMessage().toStdString();
}

// Starts `count` instances on `folder` at once and waits for their ends; answers their process numbers.
std::vector<qint64> StartTogether(const TestAppFolder& folder, size_t count) {
    int gate[2];
    EXPECT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    ::fcntl(gate[0], F_SETFD, 0);  // the read end only goes to the instances
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kInstanceFolder, folder.Path());
    environment.insert(kInstanceGate, QString::number(gate[0]));
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
    std::vector<std::unique_ptr<QProcess>> instances;
    std::vector<QByteArray> outputs(count);
    for (size_t i = 0; i < count; ++i) {
        auto& instance = instances.emplace_back(std::make_unique<QProcess>());
        instance->setProcessEnvironment(environment);
        instance->setProcessChannelMode(QProcess::MergedChannels);
        instance->start(QCoreApplication::applicationFilePath(), {filter});
    }
    std::vector<qint64> pids;
    for (size_t i = 0; i < count; ++i) {
        QByteArray& output = outputs[i];
        while (!output.contains(kReady) && instances[i]->waitForReadyRead(60000))
            output += instances[i]->readAll();
        EXPECT_TRUE(output.contains(kReady)) << output.toStdString();
        pids.push_back(instances[i]->processId());
    }
    ::close(gate[1]);
    ::close(gate[0]);
    for (size_t i = 0; i < count; ++i) {
        QProcess& instance = *instances[i];
        EXPECT_TRUE(instance.waitForFinished(60000));
        const QByteArray output = outputs[i] + instance.readAll();
        EXPECT_EQ(instance.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(instance.exitCode(), 0) << output.toStdString();
    }
    return pids;
}

}  // namespace

TEST(Startup, FirstStartCreatesTheFileWithItsCreationValues) {
    Started s;
    s.Start();
    EXPECT_TRUE(s.ui.messages.isEmpty());
    EXPECT_TRUE(Code::FirstRun);
    EXPECT_TRUE(Code::DBFree);
    EXPECT_TRUE(platform::Implicit<Start>::Existing());
    EXPECT_FALSE(platform::Implicit<ConvertDB>::Existing());
    EXPECT_EQ(MenuBar1::Get().mExit->text(), "Quit");
    EXPECT_EQ(Code::AppName, "Corvanite");
    EXPECT_EQ(Code::HelpPage, Code::WebSite() + "/corvanite/help.html?source=Corvanite");
    EXPECT_EQ(Code::HomePage, Code::WebSite() + "/corvanite/index.html");
    EXPECT_EQ(Code::MessageFileURL,
              Code::WebSite() + "/generic_message.txt?source=CorvaniteOSX-v" + platform::LongVersion());

    auto db = s.Open();
    auto tables = Select(*db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    QStringList names;
    for (; !tables->Eof(); tables->MoveNext()) names << tables->IdxField(1).StringValue();
    EXPECT_EQ(names, QStringList({"Fingerprint", "Settings"}));

    const std::tuple<const char*, const char*, const char*> columns[] = {
        {"ID", "integer", nullptr},
        {"LastFolder", "varchar", ""},
        {"BatchColumns", "varchar", "100,50,37,100,50,60,50,160"},
        {"BatchTop", "integer", "80"},          {"BatchLeft", "integer", "80"},
        {"BatchHeight", "integer", "322"},      {"BatchWidth", "integer", "640"},
        {"FingerPrintTop", "integer", nullptr}, {"FingerPrintLeft", "integer", nullptr},
        {"FingerPrintHeight", "integer", nullptr}, {"FingerPrintWidth", "integer", nullptr},
        {"FingerPrintColumns", "varchar", nullptr},
        {"MDITop", "integer", "80"},            {"MDILeft", "integer", "80"},
        {"MDIHeight", "integer", "480"},        {"MDIWidth", "integer", "640"},
        {"DebugOn", "boolean", nullptr},        {"FirstRun", "boolean", nullptr},
        {"LastMessageID", "integer", "0"},
        {"Future1", "varchar", nullptr},        {"Future2", "varchar", nullptr}, {"Future3", "varchar", nullptr},
        {"ViewerTop", "integer", "100"},        {"ViewerLeft", "integer", "100"},
        {"ViewerHeight", "integer", "300"},     {"ViewerWidth", "integer", "320"},
        {"ViewerMatchTop", "integer", "110"},   {"ViewerMatchLeft", "integer", "110"},
        {"ViewerMatchHeight", "integer", "300"}, {"ViewerMatchWidth", "integer", "320"},
        {"DBVersion", "varchar", "1.0.0"},
        {"LastUpdateMessageID", "integer", nullptr}};
    auto info = Select(*db, "PRAGMA table_info(Settings)");
    auto row = Select(*db, "SELECT * FROM Settings");
    ASSERT_TRUE(info && row && !row->Eof());
    int i = 0;
    for (; !info->Eof(); info->MoveNext(), ++i) {
        ASSERT_LT(i, static_cast<int>(std::size(columns)));
        const auto& [name, type, value] = columns[i];
        EXPECT_EQ(info->Field("name").StringValue().toStdString(), name);
        EXPECT_EQ(info->Field("type").StringValue().toLower().toStdString(), type);
        if (QByteArray(name) == "ID" || QByteArray(name) == "FirstRun") continue;
        if (value) {
            EXPECT_EQ(row->Field(name).StringValue(), value) << name;
        } else {
            EXPECT_TRUE(row->Field(name).IsNull()) << name;
        }
    }
    EXPECT_EQ(i, static_cast<int>(std::size(columns)));
    EXPECT_FALSE(row->Field("FirstRun").BooleanValue());  // cleared in the first run itself
    row->MoveNext();
    EXPECT_TRUE(row->Eof());  // exactly one settings row
}

TEST(Startup, SecondStartIsNotTheFirstRun) {
    Started s;
    s.Start();
    s.Start();
    EXPECT_FALSE(Code::FirstRun);
    EXPECT_TRUE(s.ui.messages.isEmpty());
}

TEST(Startup, MigratesAFileWithoutTheMatchViewerColumns) {
    Started s;
    {
        platform::SQLiteDatabase old;
        old.SetDatabaseFile(platform::GetFolderItem(s.folder.DbPath()));
        ASSERT_TRUE(old.CreateDatabaseFile());
        old.SQLExecute("CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC))");
        old.SQLExecute("CREATE TABLE Settings (ID integer, LastFolder varchar, FirstRun boolean, "
                       "LastMessageID integer, ViewerTop integer, ViewerLeft integer, ViewerHeight integer, "
                       "ViewerWidth integer, PRIMARY KEY(ID))");
        old.SQLExecute("INSERT INTO Settings (LastFolder, FirstRun, LastMessageID, ViewerTop, ViewerLeft, "
                       "ViewerHeight, ViewerWidth) VALUES ('/x', 'false', 7, 1, 2, 3, 4)");
        old.SQLExecute("INSERT INTO Fingerprint (CRC) VALUES ('0000ABCD')");
        old.Commit();
    }
    s.Start();
    EXPECT_EQ(Code::VantorelMessageID, 7);
    auto db = s.Open();
    auto row = Select(*db, "SELECT * FROM Settings");
    ASSERT_TRUE(row && !row->Eof());
    const std::pair<const char*, int> expected[] = {
        {"ViewerMatchTop", 110}, {"ViewerMatchLeft", 110}, {"ViewerMatchHeight", 300}, {"ViewerMatchWidth", 320},
        {"ViewerTop", 100},      {"ViewerLeft", 100},      {"ViewerHeight", 300},      {"ViewerWidth", 320}};
    for (const auto& [column, value] : expected) EXPECT_EQ(row->Field(column).IntegerValue(), value) << column;
    EXPECT_EQ(row->Field("LastFolder").StringValue(), "/x");
    auto prints = Select(*db, "SELECT count(*) FROM FingerPrint");
    EXPECT_EQ(prints->IdxField(1).IntegerValue(), 1);
}

TEST(Startup, CurrentFileIsOpenedUnchanged) {
    Started s;
    s.Start();
    {
        auto db = s.Open();
        db->SQLExecute("Update Settings Set ViewerTop=5");
        db->Commit();
    }
    s.Start();
    auto db = s.Open();
    EXPECT_EQ(Select(*db, "SELECT ViewerTop FROM Settings")->IdxField(1).IntegerValue(), 5);
}

TEST(Startup, FileThatIsNotADatabaseShowsOnlyTheNotice) {
    Started s;
    WriteFile(s.folder.DbPath(), QByteArray(4096, 'z'));
    s.Start();
    EXPECT_TRUE(s.ui.messages.isEmpty());  // in particular no "An error occurred in App.Open"
    EXPECT_TRUE(platform::Implicit<ConvertDB>::Existing());
    EXPECT_FALSE(platform::Implicit<Start>::Existing());
    EXPECT_FALSE(Code::DBLock);
    QFile file(s.folder.DbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'z'));  // never touched
}

// A file that holds nothing has nothing to lose: it is made the program's own.
TEST(Startup, FileThatHoldsNothingIsSetUpAsNew) {
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"empty", [](const QString& path) { WriteFile(path, {}); }},
        {"left by a creation that ended before its commit",
         [](const QString& path) {
             platform::SQLiteDatabase begun;
             begun.SetDatabaseFile(platform::GetFolderItem(path));
             ASSERT_TRUE(begun.CreateDatabaseFile());
             begun.SQLExecute("BEGIN");
             begun.SQLExecute("CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC))");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Started s;
        c.make(s.folder.DbPath());
        s.Start();
        s.ExpectAWholeNewFile();
    }
}

// A creation of another start that ended before its file took its name leaves that file behind: the first start
// after removes it with its logs once its process is gone. A live process's file stays, since that start may
// be building it right now.
TEST(Startup, FirstStartRemovesWhatEndedCreationsLeft) {
    Started s;
    const QString gone = s.folder.DbPath() + ".new-4194304";  // above every process number that Linux gives
    const QString ours = s.folder.DbPath() + ".new-" + QString::number(::getpid());  // of an earlier process
    for (const QString& path : {gone, gone + "-wal", gone + "-journal", ours, ours + "-wal"}) WriteFile(path, "left");
    WriteFile(s.folder.DbPath() + ".new-1", "being built");
    s.Start();
    s.ExpectAWholeNewFile();
    EXPECT_EQ(FilesIn(s.folder.Path()).filter(".new"), QStringList{"Corvanite.sdb.new-1"});
}

// A lock on the folder held for long (a start stopped by a signal, another program) holds up the start a few
// seconds at most: it then goes on without the lock.
TEST(Startup, AFolderLockHeldElsewhereHoldsUpTheStartOnlyAWhile) {
    Started s;
    const int held = ::open(QFile::encodeName(s.folder.Path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    s.Start();
    ::close(held);
    s.ExpectAWholeNewFile();
}

// Instances started at one moment on a folder with no file, or with a file that holds nothing, end with one
// whole file that every one of them opened without a word, and none loses what it wrote.
TEST(Startup, InstancesStartedTogetherShareOneWholeFile) {
    if (const QString folder = qEnvironmentVariable(kInstanceFolder); !folder.isEmpty())
        return RunInstance(folder, qEnvironmentVariableIntValue(kInstanceGate));
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
    } cases[] = {
        {"no file", [](const QString&) {}},
        {"an empty file", [](const QString& path) { WriteFile(path, {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestAppFolder folder;
        c.make(folder.DbPath());
        const std::vector<qint64> pids = StartTogether(folder, 6);
        Code::fGlobalDB = platform::GetFolderItem(folder.DbPath());
        QStringList prints;
        for (qint64 pid : pids) prints << QString::number(pid);
        prints.sort();
        EXPECT_EQ(StoredFingerprints(), prints);
        {
            platform::SQLiteDatabase db;
            db.SetDatabaseFile(Code::fGlobalDB);
            ASSERT_TRUE(db.Connect());
            const auto answer = [&db](const char* sql) {
                platform::RecordSetPtr rs = Select(db, sql);
                return rs && !rs->Eof() ? rs->IdxField(1).StringValue() : QString("?");
            };
            EXPECT_EQ(answer("PRAGMA integrity_check"), "ok");
            EXPECT_EQ(answer("SELECT count(*) FROM Settings"), "1");
        }
        EXPECT_EQ(FilesIn(folder.Path()), QStringList{"Corvanite.sdb"});
    }
}

// Another program's file is not the program's to change: the program goes on without it and says so.
TEST(Startup, AnotherProgramsFileIsLeftUntouched) {
    const struct {
        const char* what;
        std::vector<const char*> statements;
    } cases[] = {
        {"tables of its own", {"CREATE TABLE Photos (Name varchar)", "INSERT INTO Photos VALUES ('a.jpg')"}},
        {"fingerprints only", {"CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC))"}},
        {"a settings table only", {"CREATE TABLE Settings (ID integer, LastFolder varchar, PRIMARY KEY(ID))"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Started s;
        MakeDatabase(s.folder.DbPath(), c.statements);
        const QByteArray before = ReadFile(s.folder.DbPath());
        s.Start();
        ASSERT_FALSE(s.ui.messages.isEmpty());
        EXPECT_EQ(s.ui.messages.first(),
                  "Corvanite.sdb database file holds another program's tables. Corvanite leaves it untouched and "
                  "goes on without a database; move the file elsewhere for Corvanite to make a new one at its "
                  "next start.");
        EXPECT_TRUE(platform::Implicit<Start>::Existing());
        EXPECT_FALSE(platform::Implicit<ConvertDB>::Existing());
        EXPECT_FALSE(Code::DBLock);
        EXPECT_NE(MenuBar1::Get().mExit->text(), "Quit");
        EXPECT_THROW(Code::LockDB(), Code::NoWriteToken);
        EXPECT_EQ(ReadFile(s.folder.DbPath()), before);
        EXPECT_EQ(FilesIn(s.folder.Path()), QStringList{"Corvanite.sdb"});
    }
}

TEST(Startup, SettingsThatCannotBeReadAreReported) {
    Started s;
    MakeDatabase(s.folder.DbPath(),
                 {"CREATE TABLE Fingerprint (CRC varchar, PRIMARY KEY(CRC))",
                  "CREATE TABLE Settings (ID integer, ViewerMatchTop integer, PRIMARY KEY(ID))",
                  "INSERT INTO Settings (ViewerMatchTop) VALUES (110)",
                  // A column that fails whenever a whole row is read.
                  "ALTER TABLE Settings ADD COLUMN Broken integer AS (abs(-9223372036854775807 - 1))"});
    s.Start();
    EXPECT_EQ(s.ui.messages, QStringList{"Can't read the settings from Corvanite.sdb database file.\n"
                                         "The database file could not be read or written."});
    EXPECT_TRUE(platform::Implicit<Start>::Existing());
    EXPECT_FALSE(Code::DBLock);
}

// On a full disk the first start leaves no file behind and says why; the next start, with room, makes
// the whole file.
TEST(Startup, FirstStartOnAFullDiskLeavesNothingAndTheNextMakesTheWholeFile) {
    Started s;
    PrivateMounts mounts;
    if (!mounts.Skipped().isEmpty()) GTEST_SKIP() << mounts.Skipped().toStdString();
    const QString folder = QFile::decodeName(mounts.Path());
    platform::SetAppFolder(folder);
    FillFileSystem(mounts.Path() + "/filler");
    s.Start();
    ASSERT_FALSE(s.ui.messages.isEmpty());
    EXPECT_EQ(s.ui.messages.first(), QString(kCreationFailure) + "The disk is full.");
    EXPECT_EQ(FilesIn(folder), QStringList{"filler"});
    EXPECT_TRUE(platform::Implicit<Start>::Existing());
    EXPECT_FALSE(Code::DBLock);

    ASSERT_EQ(::unlink((mounts.Path() + "/filler").constData()), 0);
    s.ui.messages.clear();
    s.Start();
    s.ExpectAWholeNewFile();
}

TEST(Startup, UncreatableFileIsReported) {
    Started s;
    platform::SetAppFolder(s.folder.Path() + "/missing-folder");
    s.Start();
    ASSERT_FALSE(s.ui.messages.isEmpty());
    EXPECT_EQ(s.ui.messages.first(), QString(kCreationFailure) + "The database file cannot be opened.");
    EXPECT_TRUE(platform::Implicit<Start>::Existing());
}

TEST(HelpMenu, ItemsOpenTheirAddresses) {
    Started s;
    s.Start();
    App::Get().BindMenuHandlers();
    s.ui.calls.clear();
    MenuBar1& menu = MenuBar1::Get();
    menu.mHelpPage->trigger();
    menu.mFarrowick->trigger();
    menu.mProgramFolder->trigger();
    menu.mAppDataFolder->trigger();
    const QString folder = platform::AppFolder()->AbsolutePath();
    EXPECT_EQ(s.ui.calls, QStringList({"ShowURL: " + Code::WebSite() + "/corvanite/help.html?source=Corvanite",
                                       "ShowURL: " + Code::WebSite() + "/farrowick/index.html?source=Corvanite",
                                       "Launch: " + folder, "Launch: " + folder}));
}
