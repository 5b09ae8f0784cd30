// The "Process Folder" window and its folder import worker, driven through the window as the user does.
#include "App.h"
#include "Code.h"
#include "CodeFingerprint.h"
#include "FileList.h"
#include "FolderChain.h"
#include "Implicit.h"
#include "ImportFolder.h"
#include "LongBinaryStream.h"
#include "MessageBoxCloser.h"
#include "OpenFileLimit.h"
#include "ProcessFolder.h"
#include "SaveData.h"
#include "ScriptedUi.h"
#include "Transaction.h"
#include "TestEnv.h"
#include "When.h"
#include "WriteToken.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct ImportTest : ::testing::Test {
    TestAppFolder app;
    ScriptedUi* ui = nullptr;
    QString root;  // the fixture tree, without a trailing "/"

    void SetUp() override {
        ui = &ScriptedUi::Install();
        CreateProgramDatabase(app);
        root = app.Path() + "/tree";
        QDir().mkpath(root);
    }
    void TearDown() override {
        platform::LongBinaryStream::SetFailOpenForTesting(false);
        platform::LongBinaryStream::SetReadForTesting(nullptr);
    }

    void Make(const QString& relative, const QByteArray& content) { WriteFile(root + "/" + relative, content); }

    // Opens the window (as "Select Folder" does), the chooser answering `folder`.
    ProcessFolder* Open(const QString& folder) {
        ui->folderAnswers.push_back(folder);
        ProcessFolder* w = platform::Implicit<ProcessFolder>::Get();
        w->show();
        return w;
    }
    // Opens the window on `folder` and waits until the worker and the settings write have ended.
    ProcessFolder* Import(const QString& folder) {
        ProcessFolder* w = Open(folder);
        EXPECT_TRUE(WaitUntil([] { return platform::LiveThreadCount() == 0; }));
        return w;
    }
    static void CloseAndForget(ProcessFolder* w) {
        w->close();
        ASSERT_TRUE(WaitUntil([] { return platform::Implicit<ProcessFolder>::Existing() == nullptr; }));
    }

    static QStringList Prints() { return StoredFingerprints(); }
    static QString Setting(const QString& column) { return StoredSetting(column); }
    // The fingerprints Code::CalcCRC gives the named fixture files, as the database lists them.
    QStringList CalcCRCOf(const QStringList& relatives) const {
        QStringList prints;
        for (const QString& r : relatives) prints << Code::CalcCRC(root + "/" + r);
        prints.removeDuplicates();
        prints.sort();
        return prints;
    }
};

// ---------------------------------------------------------------------------------------------------------
// Counters, folder progress and the stored fingerprints for small trees.

struct TreeCase {
    const char* name;
    std::vector<std::pair<QString, QByteArray>> files;  // relative path, content ("->x": a link to x)
    QStringList fingerprinted;                          // the files whose fingerprints must be stored
    int folderMaximum;
    QString count, read, added;
    QString lastFolder;  // relative to the tree, ending with "/"
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

struct TreeTest : ImportTest, ::testing::WithParamInterface<TreeCase> {};

TEST_P(TreeTest, CountsEveryEntryAndStoresCalcCRCsFingerprints) {
    const TreeCase& c = GetParam();
    QDir().mkpath(app.Path() + "/outside");
    WriteFile(app.Path() + "/outside/o.txt", "outside the tree");
    for (const auto& [path, content] : c.files) {
        if (content.startsWith("->")) {
            ASSERT_EQ(::symlink(content.mid(2).constData(), (root + "/" + path).toUtf8().constData()), 0);
        } else {
            Make(path, content);
        }
    }

    ProcessFolder* w = Import(root);

    EXPECT_EQ(w->stStatus->text(), "All done.");
    EXPECT_EQ(w->FolderBar->maximum(), c.folderMaximum);
    EXPECT_EQ(w->FolderBar->value(), c.folderMaximum);
    EXPECT_EQ(w->stCount->text(), c.count);
    EXPECT_EQ(w->stFilesRead->text(), c.read);
    EXPECT_EQ(w->stFilesAdded->text(), c.added);
    EXPECT_EQ(w->stFolder->text(), "Folder: " + root + "/" + c.lastFolder);
    EXPECT_EQ(Prints(), CalcCRCOf(c.fingerprinted));
    EXPECT_TRUE(Code::DBFree);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, TreeTest,
    ::testing::Values(
        TreeCase{"EmptyFolder", {}, {}, 0, "0", "0", "0", ""},
        TreeCase{"SkipListOnly",
                 {{".DS_Store", "x"}, {"Thumbs.db", "x"}, {"DESKTOP.INI", "x"}, {"empty", ""}},
                 {}, 4, "4", "0", "0", ""},
        TreeCase{"TwoIdenticalFilesAndAHiddenOne",
                 {{"a.jpg", "same bytes"}, {"b.jpg", "same bytes"}, {".hidden", "other bytes"}},
                 {"a.jpg", ".hidden"}, 3, "3", "3", "2", ""},
        TreeCase{"LinksAreNeitherFollowedNorFingerprinted",
                 {{"file", "content"}, {"to-file", "->file"}, {"to-outside", "->../outside"}},
                 {"file"}, 3, "3", "1", "1", ""},
        // The sub-folder is the tree's only entry: the bar keeps the sub-folder's maximum and the folder text
        // its path, while the count shows the tree's own position.
        TreeCase{"NestedFolderKeepsItsMaximum",
                 {{"sub/one", "1"}, {"sub/two", "22"}},
                 {"sub/one", "sub/two"}, 2, "1", "2", "2", "sub/"}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------------------
// A file's own progress.

struct SizeCase {
    const char* name;
    qsizetype length;
    int maximum;
    // (bar value, size text) each time the bar moves; the bar moves before its text is written, so each
    // pair holds the text of the refresh before.
    std::vector<std::pair<int, QString>> steps;
    QString finalSize;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

struct FileProgressTest : ImportTest, ::testing::WithParamInterface<SizeCase> {};

TEST_P(FileProgressTest, RefreshesEvery251BlocksForFilesOfAMebibyteAndMore) {
    const SizeCase& c = GetParam();
    QByteArray data(c.length, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
    Make("big.bin", data);

    std::vector<std::pair<int, QString>> steps;
    ui->folderAnswers.push_back(root);
    ProcessFolder* w = platform::Implicit<ProcessFolder>::Get();
    QObject::connect(w->FileBar, &QProgressBar::valueChanged,
                     [&](int value) { steps.emplace_back(value, w->stSize->text()); });
    ASSERT_TRUE(WaitUntil([] { return platform::LiveThreadCount() == 0; }));

    EXPECT_EQ(w->FileBar->maximum(), c.maximum);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(w->stSize->text(), c.finalSize);
    EXPECT_EQ(w->stFile->text(), "big.bin");
    EXPECT_EQ(Prints(), CalcCRCOf({"big.bin"}));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileProgressTest,
    ::testing::Values(SizeCase{"JustBelowAMebibyte", 1048575, 100, {{100, "0"}}, "1.00mb"},
                      SizeCase{"OneMebibyte", 1048576, 1, {{1, "1mb"}}, "1.00mb"},
                      SizeCase{"TenMebibytes",
                               10 * 1048576,
                               10,
                               {{1, "1mb"}, {2, "2mb"}, {3, "3mb"}, {4, "4mb"}, {5, "5mb"}, {6, "6mb"},
                                {7, "7mb"}, {8, "8mb"}, {9, "9mb"}, {10, "10mb"}},
                               "10.00mb"}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------------------------------------
// Opening, remembering the folder, closing.

TEST_F(ImportTest, RemembersTheFolderAndASecondRunAddsNothing) {
    const QString folder = app.Path() + "/it's mine";
    WriteFile(folder + "/a", "alpha");
    WriteFile(folder + "/b", "beta");
    const QString stored = platform::GetFolderItem(folder)->AbsolutePath();

    ProcessFolder* first = Import(folder);
    EXPECT_EQ(ui->calls.value(0), "SelectFolder: " + platform::AppFolder()->AbsolutePath());
    EXPECT_EQ(ui->lastSelectFolderCaption, "Select");
    EXPECT_EQ(first->windowTitle(), "Processing Folder: it's mine");
    EXPECT_EQ(first->stFilesAdded->text(), "2");
    EXPECT_EQ(Setting("LastFolder"), stored);
    CloseAndForget(first);

    ProcessFolder* second = Import(folder);
    EXPECT_EQ(ui->calls.value(1), "SelectFolder: " + stored);
    EXPECT_EQ(second->stFilesRead->text(), "2");
    EXPECT_EQ(second->stFilesAdded->text(), "0");
    EXPECT_EQ(second->stStatus->text(), "All done.");
    EXPECT_EQ(Prints().size(), 2);
}

TEST_F(ImportTest, CancelClosesTheWindowAndChangesNothing) {
    ui->folderAnswers.push_back("");
    platform::Implicit<ProcessFolder>::Get()->show();
    EXPECT_TRUE(WaitUntil([] { return platform::Implicit<ProcessFolder>::Existing() == nullptr; }));
    EXPECT_EQ(platform::LiveThreadCount(), 0);
    EXPECT_EQ(Setting("LastFolder"), "");
}

TEST_F(ImportTest, NoConnectionShowsTheMessageAndNoChooser) {
    Code::fGlobalDB = platform::GetFolderItem(app.Path() + "/missing.sdb");
    ProcessFolder* w = Open(root);
    EXPECT_EQ(ui->calls, QStringList{"MsgBox: Can't connect to Corvanite.sdb database file."});
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->t, nullptr);
}

TEST_F(ImportTest, NoWriteTokenEndsTheRunWithoutWriting) {
    Code::DBLock.reset();
    Make("a", "alpha");
    ProcessFolder* w = Import(root);
    EXPECT_EQ(w->stStatus->text(), "Ready.");
    EXPECT_FALSE(w->t->HaveLock);
    EXPECT_TRUE(Prints().isEmpty());
}

TEST_F(ImportTest, ClosingMidRunKeepsNothingOfTheRunAndFreesTheToken) {
    for (int i = 0; i < 20000; ++i) Make(QString("f%1").arg(i), QByteArray::number(i));
    // The run is held once it has added five files (the count is shown with group separators, "1,000"):
    // far from its end, it holds the write token.
    When held(
        [] {
            const ProcessFolder* w = platform::Implicit<ProcessFolder>::Existing();
            return w && QString(w->stFilesAdded->text()).remove(',').toInt() >= 5;
        },
        [] { platform::Implicit<ProcessFolder>::Existing()->t->Suspend(); });
    ProcessFolder* w = Open(root);
    ASSERT_TRUE(held.Wait());
    Code::SaveToDB({"Update Settings Set BatchTop=5"}, "none");
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(Setting("BatchTop"), "80");  // waits for the worker's token

    w->close();
    EXPECT_TRUE(Code::DBFree);
    EXPECT_NE(w->stStatus->text(), "All done.");
    ASSERT_TRUE(WaitUntil([] { return platform::LiveThreadCount() == 0; }));
    EXPECT_TRUE(Prints().isEmpty());
    EXPECT_EQ(Setting("BatchTop"), "5");
    EXPECT_TRUE(Code::DBFree);
}

TEST_F(ImportTest, LayoutFollowsTheWindowAndHelpOpensThePage) {
    Code::AppName = "Corvanite";
    auto* w = new ProcessFolder;
    w->show();
    EXPECT_EQ(w->StatBox->x(), 187);

    w->resize(400, 200);
    ASSERT_TRUE(WaitUntil([&] { return w->width() == 400 && w->height() == 200; }));
    EXPECT_EQ(w->StatBox->geometry(), QRect(85, 5, 230, 55));
    EXPECT_EQ(w->pbHelp->geometry(), QRect(326, 36, 69, 25));
    EXPECT_EQ(w->Rectangle6->geometry(), QRect(3, 115, 393, 17));
    EXPECT_EQ(w->stSize->geometry(), QRect(323, 133, 68, 14));
    EXPECT_EQ(w->stStatus->geometry(), QRect(8, 181, 388, 14));

    w->resize(605, 154);
    ASSERT_TRUE(WaitUntil([&] { return w->width() == 605; }));
    EXPECT_EQ(w->StatBox->x(), 187);
    EXPECT_EQ(w->FolderBar->geometry(), QRect(6, 120, 518, 11));

    w->pbHelp->click();
    EXPECT_EQ(ui->calls, QStringList{"ShowURL: " + Code::WebSite() +
                                     "/corvanite/help_process_folder.html?source=Corvanite"});
    w->close();
}

// ---------------------------------------------------------------------------------------------------------
// Files and folders that cannot be read.

TEST_F(ImportTest, UnreadableFilesGetNoFingerprintAndNothingIsStored) {
    Make("a", "alpha");
    Make("b", "beta");
    platform::LongBinaryStream::SetFailOpenForTesting(true);
    ProcessFolder* w = Import(root);
    EXPECT_EQ(w->stFilesRead->text(), "2");
    EXPECT_EQ(w->stFilesAdded->text(), "0");
    EXPECT_EQ(w->FileBar->value(), 100);
    EXPECT_EQ(w->stSize->text(), "0.00mb");
    EXPECT_TRUE(Prints().isEmpty());
}

TEST_F(ImportTest, AFileWhosePathIsLongerThanTheSystemTakesIsOpenedInItsFolder) {
    // Folders made by relative steps until the path is longer than the system takes (4,095 bytes): the
    // deepest folder is listed, and its file read, by their names inside the folder above. Removed the same
    // way at the end (the temporary folder's removal cannot).
    const FolderChain chain(root.toUtf8(), 17, QByteArray(250, 'n'), [](int level) { return level == 17; });
    ASSERT_EQ(chain.contents.size(), 1);
    WriteFile(app.Path() + "/copy", chain.contents[0]);
    Make("reachable", "reachable");

    ProcessFolder* w = Import(root);
    EXPECT_EQ(w->stStatus->text(), "All done.");
    EXPECT_EQ(w->stFilesRead->text(), "2");
    QStringList expected = CalcCRCOf({"reachable"}) << Code::CalcCRC(app.Path() + "/copy");
    expected.sort();
    EXPECT_EQ(Prints(), expected);
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(ImportTest, ATreeDeeperThanTheFoldersHeldOpenIsImportedWholeWithinTheLimitOfOpenFiles) {
    // 1,100 nested folders with a file every 100 levels, the last ones with paths longer than the system
    // takes, while the process may open only 96 more files than it has open: far fewer folders than the
    // tree's depth are held open, and the others are reached from the nearest one held.
    platform::SetStackSizeForTesting(4 * 1024 * 1024);
    const FolderChain chain(root.toUtf8(), 1100, "ddd", [](int level) { return level % 100 == 0; });
    ASSERT_EQ(chain.contents.size(), 11);
    QStringList expected;
    for (const QByteArray& content : chain.contents) {
        WriteFile(app.Path() + "/copy", content);
        expected << Code::CalcCRC(app.Path() + "/copy");
    }
    expected.sort();

    ProcessFolder* w = nullptr;
    {
        const OpenFileLimit limit(96);
        w = Import(root);
    }
    EXPECT_EQ(w->stStatus->text(), "All done.");
    EXPECT_EQ(w->stFilesRead->text(), "11");
    EXPECT_EQ(Prints(), expected);
}

}  // namespace

TEST_F(ImportTest, EachBranchTooDeepShowsTheMessageOnceAndTheRestIsImported) {
    // A walk takes a few hundred bytes of stack a level: on a small stack a chain of 600 folders, which
    // the file system allows, is too deep for the worker.
    platform::SetStackSizeForTesting(128 * 1024);
    for (const char* branch : {"a", "z"}) {
        QString folder = root + "/" + branch;
        Make(QString(branch) + "/top.txt", branch);
        for (int i = 0; i < 600; ++i) folder += "/d";
        QDir().mkpath(folder);
        WriteFile(folder + "/bottom.txt", "too deep");
    }
    Make("m.txt", "middle");

    ProcessFolder* w = Import(root);
    EXPECT_EQ(ui->messages, QStringList(2, "Stack Overflow. You have too many nested folders."));
    EXPECT_EQ(w->stStatus->text(), "All done.");
    EXPECT_EQ(Prints(), CalcCRCOf({"a/top.txt", "z/top.txt", "m.txt"}));
}

// ---------------------------------------------------------------------------------------------------------
// The run's transaction beside other writers of the file, the file at rest, and the workers' log.

namespace {

// Another program writing the same file: it commits one fingerprint as soon as the import has handled its
// first file, waiting for the write lock (through the busy handler) when the run holds it.
class OtherProgram : public platform::Thread {
public:
    bool finished = false;
    int errorCode = -1;

protected:
    void Event_Run() override {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        if (!db.Connect()) return;
        for (;;) {
            ProcessFolder* w = platform::Implicit<ProcessFolder>::Existing();
            if (w && w->stFilesRead->text() != "0") break;  // shown once its first file has been looked up
            platform::YieldNow();  // ready at every turn, so the import gives way after each entry
        }
        db.SQLExecute({"INSERT INTO Fingerprint (CRC) VALUES (?)", {QStringLiteral("FFFFFFFF")}});
        errorCode = db.ErrorCode();
        db.Commit();
        finished = true;
    }
};

}  // namespace

TEST_F(ImportTest, AnotherProgramsCommitDuringTheRunLosesNoFingerprintOfTheRun) {
    // Nearly every file is known already, so the run most likely reads before its first write.
    QStringList files;
    for (int i = 0; i < 30; ++i) files << QString("known%1").arg(i);
    for (const QString& name : files) Make(name, name.toUtf8());
    {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        ASSERT_TRUE(db.Connect());
        for (const QString& print : CalcCRCOf(files))
            db.SQLExecute({"INSERT INTO Fingerprint (CRC) VALUES (?)", {print}});
        db.Commit();
    }
    const QStringList fresh{"new/fresh0", "new/fresh1", "new/fresh2"};
    for (const QString& name : fresh) Make(name, name.toUtf8());

    auto other = std::make_shared<OtherProgram>();
    other->Run();
    ProcessFolder* w = Import(root);

    EXPECT_EQ(w->stStatus->text(), "All done.");
    EXPECT_EQ(w->stFilesAdded->text(), "3");
    ASSERT_TRUE(other->finished);
    EXPECT_EQ(other->errorCode, 0);
    QStringList expected = CalcCRCOf(files + fresh) << "FFFFFFFF";
    expected.sort();
    EXPECT_EQ(Prints(), expected);
}

TEST_F(ImportTest, WhenAllIsDoneTheFileAloneHoldsEveryFingerprintAndQuittingLeavesNoLog) {
    Make("a", "first");
    Make("sub/b", "second");
    ProcessFolder* w = Import(root);
    ASSERT_EQ(w->stStatus->text(), "All done.");

    // A backup copy of Corvanite.sdb alone, as a user makes it while the program runs.
    const QString copy = app.Path() + "/copy.sdb";
    ASSERT_TRUE(QFile::copy(app.DbPath(), copy));
    const platform::FolderItemPtr database = std::exchange(Code::fGlobalDB, platform::GetFolderItem(copy));
    EXPECT_EQ(Prints(), CalcCRCOf({"a", "sub/b"}));
    Code::fGlobalDB = database;

    CloseAndForget(w);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_FALSE(QFileInfo::exists(app.DbPath() + "-wal"));
    EXPECT_EQ(Prints(), CalcCRCOf({"a", "sub/b"}));
}

namespace {
QStringList workerLog;
}

TEST_F(ImportTest, RunsEndedByAnErrorSayWhyInTheWorkersLog) {
    QLoggingCategory::setFilterRules("corvanite.worker.info=true");
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (QByteArray(context.category) == "corvanite.worker") workerLog << text;
        });
    Code::DBLock.reset();  // the settings row was never read: neither the import nor the last-folder write runs
    Make("a", "alpha");
    Import(root);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules({});

    workerLog.sort();
    EXPECT_EQ(workerLog, QStringList({"folder import: no database write token",
                                      "settings writer: no database write token"}));
}

TEST_F(ImportTest, AtTheOverflowPointTheRealMessageBoxShowsAndTheWalkGoesOnWithTheParent) {
    // The program's own Qt message box, laid out on the worker's stack at the level that ran out of room.
    platform::SetStackSizeForTesting(128 * 1024);
    QString folder = root + "/a";
    Make("a/top.txt", "a");
    for (int i = 0; i < 600; ++i) folder += "/d";
    QDir().mkpath(folder);
    WriteFile(folder + "/bottom.txt", "too deep");
    Make("z/top.txt", "z");

    ProcessFolder* w = Open(root);  // the chooser has answered
    platform::SetUi(nullptr);
    ui = nullptr;
    MessageBoxCloser closer;
    ASSERT_TRUE(WaitUntil([] { return platform::LiveThreadCount() == 0; }));
    EXPECT_EQ(closer.texts, QStringList("Stack Overflow. You have too many nested folders."));
    EXPECT_EQ(w->stStatus->text(), "All done.");
    EXPECT_EQ(Prints(), CalcCRCOf({"a/top.txt", "z/top.txt"}));
}

// ---------------------------------------------------------------------------------------------------------
// When a file is read, and runs that an error ends.

namespace {

// Called with the path of every file that a stream reads, before the read; any thread.
std::function<void(const QByteArray&)> beforeRead;

ssize_t ReadNotingThePath(int fd, void* buffer, size_t size) {
    char path[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    if (n > 0 && beforeRead) beforeRead(QByteArray(path, n));
    return ::read(fd, buffer, size);
}

// Reads through ReadNotingThePath while it lives.
struct NotingReads {
    explicit NotingReads(std::function<void(const QByteArray&)> f) {
        beforeRead = std::move(f);
        platform::LongBinaryStream::SetReadForTesting(&ReadNotingThePath);
    }
    ~NotingReads() {
        platform::LongBinaryStream::SetReadForTesting(nullptr);
        beforeRead = nullptr;
    }
};

}  // namespace

TEST_F(ImportTest, AFileListedAfterASubFolderIsReadAsItIsOnceTheSubFoldersWalkIsDone) {
    // Forty files and ten sub-folders of twenty files each. As the walk reads the last file of the first
    // sub-folder it meets, every file of the tree's own is rewritten: one listed before that sub-folder has
    // been read by then, one listed after it is read as it is now.
    for (int k = 0; k < 40; ++k) Make(QString("f%1").arg(k), "old " + QByteArray::number(k));
    for (int b = 0; b < 10; ++b)
        for (int k = 0; k < 20; ++k) Make(QString("b%1/g%2").arg(b).arg(k), QString("b%1 g%2").arg(b).arg(k).toUtf8());
    const platform::FileListMBS top{platform::FolderItem(root.toUtf8())};
    int folder = 0;
    while (folder < top.Count() && !top.Directory(folder)) ++folder;
    QStringList before, after, subFiles;
    for (int i = 0; i < top.Count(); ++i)
        if (!top.Directory(i)) (i < folder ? before : after) << top.Name(i);
    for (int b = 0; b < 10; ++b)
        for (int k = 0; k < 20; ++k) subFiles << QString("b%1/g%2").arg(b).arg(k);
    const platform::FileListMBS inside{platform::FolderItem(top.NativePath(folder))};
    const QByteArray trigger = inside.NativePath(inside.Count() - 1);
    ASSERT_FALSE(after.isEmpty()) << "the tree lists no file after its first sub-folder";
    QStringList expected = CalcCRCOf(before + subFiles);

    std::atomic<bool> rewritten = false;
    {
        const NotingReads noting([&](const QByteArray& path) {
            if (path != trigger || rewritten.exchange(true)) return;
            for (int k = 0; k < 40; ++k) Make(QString("f%1").arg(k), "new " + QByteArray::number(k));
        });
        ProcessFolder* w = Import(root);
        EXPECT_EQ(w->stStatus->text(), "All done.");
    }
    ASSERT_TRUE(rewritten);
    expected << CalcCRCOf(after);
    expected.sort();
    EXPECT_EQ(Prints(), expected);
}

TEST_F(ImportTest, NoDescriptorLeftStopsTheRunAndSaysSo) {
    if (OpenFileLimit::kUseUpUnsupported) GTEST_SKIP() << "uses up the descriptors, which a sanitizer build needs";
    // A first run starts the read-ahead's helper threads, which a second run finds idle: a thread that
    // starts needs a descriptor. In the second run, once the first file is read, the process can open
    // nothing more.
    for (int k = 0; k < 100; ++k) Make(QString("f%1").arg(k), QByteArray::number(k));
    CloseAndForget(Import(root));
    const QStringList first = Prints();
    Make("new", "one more");
    OpenFileLimit limit(64);
    const NotingReads noting([&](const QByteArray&) { limit.UseUp(); });
    // Not shown: painting may start Qt's helper threads too.
    ui->folderAnswers.push_back(root);
    ProcessFolder* w = platform::Implicit<ProcessFolder>::Get();
    ASSERT_TRUE(WaitUntil([&] { return w->t->State() == platform::Thread::NotRunning; }));
    EXPECT_EQ(w->stStatus->text(), "Stopped: too many files are open.");
    ASSERT_TRUE(limit.UsedUp());
    limit.GiveBack();
    ASSERT_TRUE(WaitUntil([] { return platform::LiveThreadCount() == 0; }));
    EXPECT_EQ(Prints(), first);
    EXPECT_TRUE(Code::DBFree);
}

TEST_F(ImportTest, ADatabaseThatFailsALookupStopsTheRunAndSaysWhy) {
    // A fingerprint index of many pages, evenly spread, with a page in the middle damaged: the lookups of
    // some of the tree's three hundred files fail.
    {
        platform::SQLiteDatabase db;
        db.SetDatabaseFile(Code::fGlobalDB);
        ASSERT_TRUE(db.Connect());
        for (uint32_t k = 0; k < 4000; ++k)
            db.SQLExecute({"INSERT INTO Fingerprint (CRC) VALUES (?)", {Code::CrcText(k * 1073741u)}});
        db.Commit();
    }
    App::Get().db.reset();  // no connection may have the file open while it is damaged
    DamageLeafPage(app.DbPath(), "sqlite_autoindex_Fingerprint_1", Damage::WholePage);
    for (int k = 0; k < 300; ++k) Make(QString("f%1").arg(k), QByteArray::number(k));

    ProcessFolder* w = Import(root);
    EXPECT_EQ(w->stStatus->text(), "Stopped: the database file is damaged.");
    EXPECT_TRUE(Code::DBFree);
}

// Another program's trigger drops every insert without an error: an insert that stored nothing is a refused
// change, not a fingerprint added. Once the trigger is gone, a run stores every fingerprint.
TEST_F(ImportTest, AnInsertThatStoresNoRowStopsTheRunAndSaysWhy) {
    const QStringList files{"f0", "f1", "f2", "f3", "f4"};
    for (const QString& f : files) Make(f, f.toUtf8());
    ASSERT_NO_FATAL_FAILURE(SwallowFingerprintInserts(true));
    ProcessFolder* w = Import(root);
    EXPECT_EQ(w->stStatus->text(), "Stopped: the database refused a change.");
    EXPECT_EQ(w->stFilesAdded->text(), "0");
    EXPECT_TRUE(Prints().isEmpty());
    EXPECT_TRUE(Code::DBFree);
    CloseAndForget(w);

    ASSERT_NO_FATAL_FAILURE(SwallowFingerprintInserts(false));
    w = Import(root);
    EXPECT_EQ(w->stStatus->text(), "All done.");
    EXPECT_EQ(w->stFilesAdded->text(), "5");
    EXPECT_EQ(Prints(), CalcCRCOf(files));
}
