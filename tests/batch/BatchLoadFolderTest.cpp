// "Load Batch": the chooser and the last folder, the walk and the rows it adds, Stop, deep trees, closing.
#include "BatchFixture.h"
#include "FolderChain.h"
#include "MessageBoxCloser.h"
#include "OpenFileLimit.h"

#include "NativePath.h"
#include "Thread.h"
#include "When.h"

#include <QPointer>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>

namespace {

using BatchLoadFolderTest = BatchFixture;

// The files that deserve a row, in the order of a depth-first walk in each folder's listing order.
void ListDepthFirst(const QByteArray& folder, QList<QByteArray>& out) {
    DIR* dir = opendir(folder.constData());
    ASSERT_NE(dir, nullptr);
    while (dirent* e = readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..") continue;
        struct stat st {};
        lstat((folder + name).constData(), &st);
        if (S_ISDIR(st.st_mode)) ListDepthFirst(folder + name + "/", out);
        if (!name.startsWith('.') && S_ISREG(st.st_mode) && st.st_size > 0) out << folder + name;
    }
    closedir(dir);
}

QByteArray RowPath(int row) {
    BatchList* list = BatchFixture::Window()->List;
    return platform::ToNative(list->Cell(row, 7) + list->Cell(row, 0));
}

// The rows' file paths in the order the loader met them (by RowID).
QList<QByteArray> PathsByRowID() {
    BatchList* list = BatchFixture::Window()->List;
    QList<QByteArray> paths(list->ListCount());
    for (int row = 0; row < list->ListCount(); ++row) {
        bool ok = false;
        const int id = list->Cell(row, 99).toInt(&ok);
        if (ok && id >= 0 && id < paths.size()) paths[id] = RowPath(row);
    }
    return paths;
}

// A chain of `depth` nested one-letter folders under `folder`, made relative to open folders so that
// no path is ever spelled out.
void MakeChain(const QByteArray& folder, int depth) {
    int fd = open(folder.constData(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, "d", 0755);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd >= 0) close(fd);
}

}  // namespace

TEST_F(BatchLoadFolderTest, LoadsOneRowPerVisibleNonEmptyFileDepthFirstThenSortsByName) {
    const QByteArray root = Root() + "it's here/";
    WriteFile(root + "b.txt", "1");
    WriteFile(root + "Photo.JPG", QByteArray(5000, 'p'));
    WriteFile(root + "archive.tar.gz", "gz");
    WriteFile(root + "noext", "n");
    WriteFile(root + "ends.", "e");
    WriteFile(root + ".hidden", "h");
    WriteFile(root + "empty.dat", "");
    WriteFile(root + "sub/c.txt", "c");
    WriteFile(root + "sub/deeper/d.txt", "d");
    WriteFile(root + ".hid/e.txt", "e");
    WriteFile(root + "caf\xE9-\xFF.bin", "latin-1 name");  // not valid UTF-8
    symlink((root + "sub").constData(), (root + "link-to-sub").constData());
    symlink((root + "b.txt").constData(), (root + "link-to-b").constData());
    const QString rootText = platform::FromNative(root);

    Batch* w = Window();
    w->List->AddRow("left over");
    Load(rootText.chopped(1));
    EXPECT_EQ(ui->calls.filter("SelectFolder"), QStringList({"SelectFolder: " + app.Path() + "/"}));
    EXPECT_EQ(ui->lastSelectFolderCaption, "Select");
    EXPECT_EQ(Setting("LastFolder"), rootText);

    QList<QByteArray> expected;
    ListDepthFirst(root, expected);
    ASSERT_EQ(expected.size(), 9);
    EXPECT_EQ(PathsByRowID(), expected);
    BatchList* list = w->List;
    ASSERT_EQ(list->ListCount(), 9);
    for (int row = 0; row < list->ListCount(); ++row) {
        if (row > 0) {
            EXPECT_LE(QString::compare(list->Cell(row - 1, 0), list->Cell(row, 0), Qt::CaseInsensitive), 0);
        }
        EXPECT_TRUE(list->Cell(row, 7).endsWith('/'));
        struct stat st {};
        ASSERT_EQ(lstat(RowPath(row).constData(), &st), 0) << RowPath(row).constData();
        EXPECT_EQ(list->Cell(row, 1), QString::number(st.st_blocks * 512));
        for (int empty : {4, 5, 6, 97, 98}) EXPECT_EQ(list->Cell(row, empty), "");
        const QString name = list->Cell(row, 0);
        const QString type = name == "Photo.JPG" ? "jpg" : name == "archive.tar.gz" ? "gz" : name.endsWith(".txt") ? "txt"
                             : name.endsWith(".bin")                          ? "bin"
                                                                              : "";
        EXPECT_EQ(list->Cell(row, 2), type) << name.toStdString();
    }
    EXPECT_EQ(list->ListIndex(), 0);
    EXPECT_EQ(w->stStatus->text(), "All done.");
    EXPECT_EQ(w->stCount->text(), "9");
    EXPECT_EQ(w->Bar1->value(), w->Bar1->maximum());

    // Loading again starts at the last folder and gives the same rows, without earlier marks.
    const QList<QByteArray> first = PathsByRowID();
    list->SetCell(0, 4, "True");
    Load(rootText.chopped(1));
    EXPECT_EQ(ui->calls.filter("SelectFolder").last(), "SelectFolder: " + rootText);
    EXPECT_EQ(PathsByRowID(), first);
    EXPECT_EQ(list->Cell(0, 4), "");
}

TEST_F(BatchLoadFolderTest, CancelInTheChooserChangesNothing) {
    Batch* w = Window();
    w->List->AddRow("kept");
    ui->folderAnswers.push_back("");
    w->pbLoadBatch->click();
    EXPECT_EQ(w->List->ListCount(), 1);
    EXPECT_TRUE(w->pbLoadBatch->isEnabled());
    EXPECT_EQ(platform::LiveThreadCount(), 0);
}

TEST_F(BatchLoadFolderTest, ModifiedIsLocalTimeShiftedByTheCurrentOffset) {
    setenv("TZ", "XXX-1", 1);  // GMT + 3600 s, without a time-zone database
    tzset();
    WriteFile(Root() + "f.txt", "x");
    const utimbuf times{1136075400, 1136075400};  // 2006-01-01 00:30:00 GMT
    ASSERT_EQ(utime((Root() + "f.txt").constData(), &times), 0);
    Load(files.path());
    EXPECT_EQ(Window()->List->Cell(0, 3), "2006-01-01 01:30:00");
}

// Every field keeps its leading zeros, before 1970 and past 2038 too.
TEST_F(BatchLoadFolderTest, ModifiedTextsKeepTheirDigits) {
    setenv("TZ", "UTC0", 1);
    tzset();
    const struct {
        time_t seconds;
        const char* text;
    } cases[] = {{0, "1970-01-01 00:00:00"},
                 {-1, "1969-12-31 23:59:59"},
                 {-625776833, "1950-03-04 05:06:07"},
                 {4107542399, "2100-02-28 23:59:59"},
                 {951782400, "2000-02-29 00:00:00"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        WriteFile(Root() + "f.txt", "x");
        const utimbuf times{c.seconds, c.seconds};
        ASSERT_EQ(utime((Root() + "f.txt").constData(), &times), 0);
        Load(files.path());
        EXPECT_EQ(Window()->List->Cell(0, 3), c.text);
    }
}

TEST_F(BatchLoadFolderTest, ARowIsForDataNotForAllocatedBlocks) {
    // Two sparse files of 1 MiB (all holes, no blocks on most file systems) with equal content, and an
    // empty file with blocks preallocated to it.
    for (const char* name : {"sparse-a", "sparse-b"}) {
        WriteFile(Root() + name, "");
        ASSERT_EQ(truncate((Root() + name).constData(), 1 << 20), 0);
    }
    WriteFile(Root() + "preallocated", "");
    const int fd = open((Root() + "preallocated").constData(), O_WRONLY);
    ASSERT_EQ(fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 16), 0) << "the file system cannot preallocate";
    close(fd);

    Load(files.path());
    BatchList* list = Window()->List;
    ASSERT_EQ(list->ListCount(), 2);
    for (int row = 0; row < 2; ++row) {
        struct stat st {};
        ASSERT_EQ(lstat(RowPath(row).constData(), &st), 0);
        EXPECT_EQ(list->Cell(row, 1), QString::number(st.st_blocks * 512));  // allocated, not 1048576
    }
    FindDupes();
    EXPECT_EQ(list->Cell(0, 4), "True");
    EXPECT_EQ(list->Cell(0, 97), list->Cell(1, 99));
    EXPECT_EQ(list->Cell(1, 4), "False");
}

TEST_F(BatchLoadFolderTest, AChosenLinkToAFolderGivesRowsWhosePathsNameTheFiles) {
    WriteFile(Root() + "real/f.txt", "x");
    ASSERT_EQ(symlink((Root() + "real").constData(), (Root() + "link").constData()), 0);
    Load(files.path() + "/link");
    ASSERT_EQ(Window()->List->ListCount(), 1);
    EXPECT_EQ(RowPath(0), Root() + "link/f.txt");
}

TEST_F(BatchLoadFolderTest, StopKeepsTheRowsSoFarSortedAndEndsAsAFullLoad) {
    for (int i = 0; i < 50; ++i) WriteFile(Root() + "f" + QByteArray::number(i), "x");
    Batch* w = Window();
    ui->folderAnswers.push_back(files.path());
    w->pbLoadBatch->click();
    w->pbStop->click();  // before the worker's first entry
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(w->List->ListCount(), 1);
    EXPECT_EQ(w->stStatus->text(), "All done.");
    EXPECT_EQ(w->stCount->text(), "1");
    EXPECT_EQ(w->List->ListIndex(), 0);
}

TEST_F(BatchLoadFolderTest, AFolderTreeTooDeepTellsOncePerBranchAndTheRestLoads) {
    // A walk takes a few hundred bytes of stack a level: on a small stack a chain of 600 folders, which
    // the file system allows, is too deep for the loader.
    platform::SetStackSizeForTesting(192 * 1024);
    WriteFile(Root() + "a/top.txt", "t");
    WriteFile(Root() + "z/top.txt", "t");
    MakeChain(Root() + "a", 600);
    MakeChain(Root() + "z", 600);
    Load(files.path());
    EXPECT_EQ(ui->messages, QStringList(2, "Stack Overflow. You have too many nested folders."));
    EXPECT_EQ(Window()->List->ListCount(), 2);
    EXPECT_EQ(Window()->stStatus->text(), "All done.");
}

TEST_F(BatchLoadFolderTest, ClosingMidLoadKillsTheWorkerAndTheNextWindowStartsEmpty) {
    for (int i = 0; i < 20000; ++i) WriteFile(Root() + "f" + QByteArray::number(i), "x");
    QPointer<Batch> w = Window();
    When held([&] { return w->List->ListCount() > 0; }, [&] { w->tLoadFolder->Suspend(); });
    ui->folderAnswers.push_back(files.path());
    w->pbLoadBatch->click();
    ASSERT_TRUE(held.Wait());
    ASSERT_NE(w->tLoadFolder->State(), platform::Thread::NotRunning);
    const auto worker = w->tLoadFolder;
    w->close();
    EXPECT_EQ(worker->State(), platform::Thread::NotRunning);
    EXPECT_NE(w->stStatus->text(), "All done.");
    EXPECT_FALSE(w->pbLoadBatch->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return !w && platform::LiveThreadCount() == 0; }));
    Batch* next = Window();
    EXPECT_EQ(next->List->ListCount(), 0);
    EXPECT_EQ(next->stStatus->text(), "Ready.");
}

TEST_F(BatchLoadFolderTest, AtTheOverflowPointTheRealMessageBoxShowsAndTheWalkGoesOnWithTheParent) {
    // The program's own Qt message box, laid out on the loader's stack at the level that ran out of room.
    platform::SetStackSizeForTesting(192 * 1024);
    WriteFile(Root() + "a/top.txt", "t");
    WriteFile(Root() + "z/top.txt", "t");
    MakeChain(Root() + "a", 600);
    ui->folderAnswers.push_back(files.path());
    Window()->pbLoadBatch->click();  // the chooser has answered
    platform::SetUi(nullptr);
    ui = nullptr;
    MessageBoxCloser closer;
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(closer.texts, QStringList("Stack Overflow. You have too many nested folders."));
    EXPECT_EQ(Window()->List->ListCount(), 2);
    EXPECT_EQ(Window()->stStatus->text(), "All done.");
}

TEST_F(BatchLoadFolderTest, ATreeDeeperThanTheFoldersHeldOpenLoadsWholeWithinTheLimitOfOpenFiles) {
    // 1,100 nested folders with a file every 100 levels, the last ones with paths longer than the system
    // takes, while the process may open only 96 more files than it has open.
    platform::SetStackSizeForTesting(4 * 1024 * 1024);
    const FolderChain chain(Root(), 1100, "ddd", [](int level) { return level % 100 == 0; });
    ASSERT_EQ(chain.contents.size(), 11);
    {
        const OpenFileLimit limit(96);
        Load(files.path());
    }
    EXPECT_EQ(Window()->List->ListCount(), 11);
    EXPECT_EQ(Window()->stStatus->text(), "All done.");
}

TEST_F(BatchLoadFolderTest, NoDescriptorLeftEndsTheLoadAndSaysSo) {
    if (OpenFileLimit::kUseUpUnsupported) GTEST_SKIP() << "uses up the descriptors, which a sanitizer build needs";
    WriteFile(Root() + "a/f.txt", "x");
    Batch* w = Window();
    w->hide();  // painting may start Qt's helper threads, which cannot start without a descriptor
    OpenFileLimit limit(64);
    limit.UseUp();
    ui->folderAnswers.push_back(files.path());
    w->pbLoadBatch->click();
    ASSERT_TRUE(WaitUntil([&] { return w->tLoadFolder && w->tLoadFolder->State() == platform::Thread::NotRunning; }));
    EXPECT_EQ(w->stStatus->text(), "Stopped: too many files are open.");
    EXPECT_EQ(w->List->ListCount(), 0);
    limit.GiveBack();
    ASSERT_TRUE(WaitUntil(Idle));
}
