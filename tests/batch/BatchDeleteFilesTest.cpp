// "Delete Selected": the question, the rows removed in one pass, the files moved to the Trash (or deleted
// for good where no Trash takes them and the user says so), only the files that were listed, the rows of
// files that stayed, the viewer of a deleted file closed, Stop, and the end texts.
#include "BatchFixture.h"

#include "BatchDeleteFiles.h"
#include "FileList.h"
#include "FolderChain.h"
#include "FolderItem.h"
#include "NativePath.h"
#include "PrivateMounts.h"
#include "TrashEntries.h"
#include "Viewer.h"

#include <QApplication>
#include <QPointer>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct BatchDeleteFilesTest : BatchFixture {
    QByteArray trash;

    void SetUp() override {
        BatchFixture::SetUp();
        trash = QFile::encodeName(app.Path()) + "/xdg-data/Trash";
    }
    void TearDown() override {
        BatchFixture::TearDown();
        std::filesystem::remove_all(trash.toStdString());  // names Qt cannot remove
    }

    // One row per name, in this order, each for a file of that name (content: the name) in the fixture folder;
    // the Type cell holds the extension.
    void AddFiles(const std::vector<QByteArray>& names) {
        for (size_t i = 0; i < names.size(); ++i) {
            WriteFile(Root() + names[i], names[i]);
            const int row = AddRow(platform::FromNative(Root()), platform::FromNative(names[i]), QString::number(i));
            if (names[i].contains('.')) Window()->List->SetCell(row, 2, names[i].mid(names[i].lastIndexOf('.') + 1));
        }
    }
    static void Select(const std::vector<int>& rows) {
        for (int row : rows) Window()->List->SetSelected(row, true);
    }
    // Answers OK, presses "Delete Selected" and waits for the worker's end. Answers already queued are
    // for later questions.
    void DeleteSelected() {
        ui->okCancelAnswers.push_front(platform::Ui::Answer::Ok);
        Window()->pbDeleteFiles->click();
        ASSERT_TRUE(WaitUntil(Idle));
    }
    static QStringList Names() {
        QStringList names;
        for (int row = 0; row < Window()->List->ListCount(); ++row) names << Window()->List->List(row);
        return names;
    }
    bool InPlace(const QByteArray& name) const { return platform::FolderItem(Root() + name).Exists(); }
    bool Trashed(const QByteArray& name) const { return platform::FolderItem(trash + "/files/" + name).Exists(); }
    static std::vector<int> SelectedRows() {
        std::vector<int> rows;
        for (int row = 0; row < Window()->List->ListCount(); ++row)
            if (Window()->List->Selected(row)) rows.push_back(row);
        return rows;
    }

};

// Counts the close events that a window receives.
struct CloseCounter : QObject {
    int closes = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        closes += event->type() == QEvent::Close;
        return false;
    }
};

Viewer* ViewerTitled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<Viewer*>(w); v && v->isVisible() && v->windowTitle() == title) return v;
    return nullptr;
}

}  // namespace

TEST_F(BatchDeleteFilesTest, CancelDoesNothingAndTheQuestionCountsPlainly) {
    AddFiles({"a", "b", "c"});
    Select({0, 2});
    ui->okCancelAnswers.push_back(platform::Ui::Answer::Cancel);
    Window()->pbDeleteFiles->click();
    ASSERT_TRUE(WaitUntil(Idle));
    EXPECT_EQ(ui->calls, QStringList{"OkCancel: Corvanite: Delete 2 files?"});
    EXPECT_EQ(Names(), QStringList({"a", "b", "c"}));
    EXPECT_TRUE(InPlace("a") && InPlace("c"));
    EXPECT_EQ(Window()->stStatus->text(), "Ready.");

    // Nothing selected: the question names 0, and OK runs a worker that removes nothing.
    Window()->List->SetListIndex(-1);
    ui->calls.clear();
    DeleteSelected();
    EXPECT_EQ(ui->calls, QStringList{"OkCancel: Corvanite: Delete 0 files?"});
    EXPECT_EQ(Names(), QStringList({"a", "b", "c"}));
    EXPECT_EQ(Window()->stStatus->text(), "All done.");
    EXPECT_EQ(Window()->stCount->text(), "3");
    EXPECT_TRUE(Window()->pbDeleteFiles->isEnabled());
    EXPECT_FALSE(Window()->pbStop->isEnabled());
}

TEST_F(BatchDeleteFilesTest, AdjacentAndScatteredSelectionsGoToTheTrashInOnePass) {
    const QDateTime start = QDateTime::currentDateTime();
    // "p\xFE" is not UTF-8; "p\xEF\xBF\xBD" is the replacement character that a lossy decoding would give it.
    const std::vector<QByteArray> names = {"r0", "r1", "r2", "r3", "r4", "p\xFE", "p\xEF\xBF\xBD", "r7", "r8"};
    const struct {
        std::vector<int> selected;
        std::vector<QByteArray> left;
    } cases[] = {
        {{1, 2, 3}, {"r0", "r4", "p\xFE", "p\xEF\xBF\xBD", "r7", "r8"}},  // adjacent
        {{0, 5, 8}, {"r1", "r2", "r3", "r4", "p\xEF\xBF\xBD", "r7"}},       // scattered
    };
    for (const auto& c : cases) {
        Window()->List->DeleteAllRows();
        std::filesystem::remove_all(trash.toStdString());
        AddFiles(names);
        Select(c.selected);
        DeleteSelected();
        QStringList left;
        for (const QByteArray& name : c.left) left << platform::FromNative(name);
        EXPECT_EQ(Names(), left);
        for (size_t i = 0; i < names.size(); ++i) {
            const bool selected = std::find(c.selected.begin(), c.selected.end(), int(i)) != c.selected.end();
            EXPECT_EQ(InPlace(names[i]), !selected) << i;
            EXPECT_EQ(Trashed(names[i]), selected) << i;
        }
        EXPECT_EQ(Window()->stCount->text(), QString::number(left.size()));
        EXPECT_EQ(Window()->stStatus->text(), "All done.");
        EXPECT_EQ(Window()->List->SelCount(), 0);
        EXPECT_TRUE(Window()->List->isEnabled());
    }

    // The list goes on working after removals: rows added at its end and sorted.
    AddRow(platform::FromNative(Root()), "r5", "9");
    EXPECT_EQ(Names(), QStringList({"r1", "r2", "r3", "r4", QString("p") + QChar(0xFFFD), "r7", "r5"}));
    Window()->List->SetSortedColumn(0);
    Window()->List->SetColumnSortDirection(0, 1);
    Window()->List->Sort();
    EXPECT_EQ(Names(), QStringList({QString("p") + QChar(0xFFFD), "r1", "r2", "r3", "r4", "r5", "r7"}));

    // The entry of the file that is not UTF-8 names its original path exactly, so it can be put back.
    const QByteArray info = ReadFile(trash + "/info/p\xFE.trashinfo");
    EXPECT_TRUE(info.contains("\nPath=" + (Root() + "p\xFE").toPercentEncoding("/") + "\n")) << info.constData();
    EXPECT_EQ(RestoreFromTrash(trash, "p\xFE", start), QByteArray("p\xFE"));
}

TEST_F(BatchDeleteFilesTest, ClosesTheViewerOfADeletedFileOnly) {
    AddFiles({"shown.gif", "other.gif", "Shown.gif"});
    for (int row : {0, 1, 2}) {
        Window()->List->SetListIndex(row);
        Window()->pbShowFile->click();
    }
    const QString folder = platform::FromNative(Root());
    QPointer<Viewer> shown = ViewerTitled(folder + "shown.gif");
    ASSERT_TRUE(shown && ViewerTitled(folder + "other.gif") && ViewerTitled(folder + "Shown.gif"));
    CloseCounter counter;
    shown->installEventFilter(&counter);
    shown->setGeometry(77, 321, 300, 200);

    Window()->List->SetListIndex(-1);
    Select({0});
    DeleteSelected();
    EXPECT_EQ(counter.closes, 1);
    EXPECT_TRUE(WaitUntil([&] { return !shown; }));
    EXPECT_TRUE(ViewerTitled(folder + "other.gif"));
    EXPECT_TRUE(ViewerTitled(folder + "Shown.gif"));  // another file, whose path differs in case only
    EXPECT_EQ(Names(), QStringList({"other.gif", "Shown.gif"}));
    EXPECT_TRUE(InPlace("Shown.gif"));
    // The close saved the viewer's place.
    EXPECT_TRUE(WaitUntil([] { return Setting("ViewerTop") == "321" && Setting("ViewerLeft") == "77"; }));
}

TEST_F(BatchDeleteFilesTest, ARowWhoseFileIsGoneIsRemovedQuietly) {
    AddFiles({"gone", "kept"});
    ASSERT_EQ(::unlink((Root() + "gone").constData()), 0);
    AddRow(platform::FromNative(Root()), QString(), "2");  // a row without a name names no file
    Select({0, 2});
    DeleteSelected();
    EXPECT_EQ(Names(), QStringList{"kept"});
    EXPECT_TRUE(ui->messages.isEmpty());
    EXPECT_FALSE(platform::FolderItem(trash + "/files").Exists());
    EXPECT_TRUE(platform::FolderItem(Root() + "kept").Exists());
    EXPECT_EQ(Window()->stCount->text(), "1");
}

TEST_F(BatchDeleteFilesTest, StopEndsAfterTheRowInHand) {
    AddFiles({"r0", "r1", "r2", "r3", "r4", "r5"});
    // A window showing r2 presses "Stop" as the worker closes it, just after it handled that row.
    auto* viewer = new Viewer();
    viewer->ThePath = platform::FromNative(Root()) + "r2";
    viewer->LoadFile();
    viewer->show();
    struct PressStop : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Close) BatchFixture::Window()->pbStop->click();
            return false;
        }
    } pressStop;
    viewer->installEventFilter(&pressStop);

    Window()->List->SetListIndex(-1);
    Select({1, 2, 4, 5});
    DeleteSelected();
    EXPECT_EQ(Names(), QStringList({"r0", "r3", "r4", "r5"}));
    EXPECT_TRUE(Window()->List->Selected(2) && Window()->List->Selected(3));
    EXPECT_EQ(Window()->List->SelCount(), 2);
    EXPECT_TRUE(InPlace("r4") && InPlace("r5"));
    EXPECT_TRUE(Trashed("r1") && Trashed("r2"));
    EXPECT_EQ(Window()->stStatus->text(), "All done.");
    EXPECT_EQ(Window()->stCount->text(), "4");
    EXPECT_FALSE(Window()->pbStop->isEnabled());
}

// Files on file systems of their own (tmpfs), each reached through a link to its folder: the volume's Trash
// takes them; where no Trash does (a .Trash-$uid that is a plain file, a full disk), one question after the
// pass decides, OK deleting them for good and Cancel keeping them with their rows, selected.
TEST_F(BatchDeleteFilesTest, FilesThatNoTrashTakesGoForGoodOnlyWhenTheUserSaysSo) {
    PrivateMounts mounts;
    if (!mounts.Skipped().isEmpty()) GTEST_SKIP() << mounts.Skipped().toStdString();
    const QByteArray uid = QByteArray::number(::geteuid());
    const QDateTime start = QDateTime::currentDateTime();
    const QString question = "OkCancel: Corvanite: 2 files could not be moved to the Trash. Delete them permanently?";
    using Answer = platform::Ui::Answer;
    const struct {
        const char* what;
        std::function<void(const QByteArray& top)> spoil;  // takes the Trash away after the files are made
        std::vector<Answer> answers;                      // the question's answer, when there is one
        bool trashed, inPlace;
        QStringList left;
        QString status;
    } cases[] = {
        {"the volume's Trash", [](const QByteArray&) {}, {}, true, false, {"c"}, "All done."},
        {"a .Trash-$uid that is a plain file, OK",
         [&](const QByteArray& top) { WriteFile(top + "/.Trash-" + uid, "not a folder"); }, {Answer::Ok}, false,
         false, {"c"}, "All done."},
        {"a full disk, Cancel", [](const QByteArray& top) { PrivateMounts::Fill(top); }, {Answer::Cancel}, false, true,
         {"a", "b", "c"}, "Stopped: 2 files were not moved to the Trash."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray top = mounts.Path() + "/" + QByteArray::number(++n);
        ASSERT_EQ(::mkdir(top.constData(), 0700), 0);
        mounts.Mount(top);
        const QByteArray link = Root() + QByteArray::number(n);
        ASSERT_EQ(::symlink(top.constData(), link.constData()), 0);
        Window()->List->DeleteAllRows();
        for (const char* name : {"a", "b", "c"}) {
            WriteFile(top + "/" + name, name);
            AddRow(platform::FromNative(link + "/"), name, name);
        }
        c.spoil(top);
        Select({0, 1});
        ui->calls.clear();
        ui->okCancelAnswers.assign(c.answers.begin(), c.answers.end());
        DeleteSelected();
        QStringList calls{"OkCancel: Corvanite: Delete 2 files?"};
        if (!c.answers.empty()) calls << question;
        EXPECT_EQ(ui->calls, calls);
        EXPECT_EQ(Names(), c.left);
        EXPECT_EQ(SelectedRows(), c.inPlace ? std::vector<int>({0, 1}) : std::vector<int>());
        EXPECT_EQ(Window()->stStatus->text(), c.status);
        EXPECT_EQ(Window()->stCount->text(), QString::number(c.left.size()));
        for (const char* name : {"a", "b"}) EXPECT_EQ(ReadFile(top + "/" + name), c.inPlace ? name : "") << name;
        EXPECT_EQ(ReadFile(top + "/c"), "c");
        for (const char* name : {"a", "b"}) {
            if (c.trashed) {
                EXPECT_EQ(RestoreFromTrash(top + "/.Trash-" + uid, name, start, top), name);
            }
        }
    }
}

// Files on a read-only mount, which neither a Trash nor a delete can take from there: their rows stay,
// selected, and the run says why; the others go as usual.
TEST_F(BatchDeleteFilesTest, ARowWhoseFileStayedKeepsItsPlaceAndTheRunSaysWhy) {
    PrivateMounts mounts;
    if (!mounts.Skipped().isEmpty()) GTEST_SKIP() << mounts.Skipped().toStdString();
    const QByteArray source = mounts.Path() + "/source";
    const QByteArray readOnly = mounts.Path() + "/read-only";
    for (const char* name : {"a", "b"}) WriteFile(source + "/" + name, name);
    ASSERT_EQ(::mkdir(readOnly.constData(), 0700), 0);
    mounts.Mount(readOnly, source, PrivateMounts::Access::ReadOnly);
    AddFiles({"t0", "t1"});
    for (const char* name : {"a", "b"}) AddRow(platform::FromNative(readOnly + "/"), name, name);
    Window()->List->SetListIndex(-1);
    Select({0, 2, 3});
    DeleteSelected();
    EXPECT_EQ(ui->calls, QStringList{"OkCancel: Corvanite: Delete 3 files?"});
    EXPECT_EQ(Names(), QStringList({"t1", "a", "b"}));
    EXPECT_EQ(SelectedRows(), std::vector<int>({1, 2}));
    EXPECT_TRUE(Trashed("t0"));
    EXPECT_EQ(ReadFile(readOnly + "/a") + ReadFile(readOnly + "/b"), "ab");
    EXPECT_EQ(Window()->stStatus->text(), "Stopped: 2 files could not be deleted: read-only file system.");
    EXPECT_EQ(Window()->stCount->text(), "3");
    EXPECT_TRUE(Window()->pbDeleteFiles->isEnabled());
}

// Only the file that the loader listed leaves. A name that holds anything else now (the file of another
// folder that a link leads to, a folder, a named pipe, another file) keeps it, and its row goes as that of
// a vanished file.
TEST_F(BatchDeleteFilesTest, OnlyTheListedFileLeaves) {
    const QByteArray swap = Root() + "swap/";
    for (const char* name : {"sub/c", "kept", "folder", "pipe", "other"}) WriteFile(swap + name, name);
    WriteFile(Root() + "victim/c", "victim");
    Load(platform::FromNative(swap));
    ASSERT_EQ(Names(), QStringList({"c", "folder", "kept", "other", "pipe"}));
    ui->calls.clear();

    std::filesystem::remove_all((swap + "sub").toStdString());
    ASSERT_EQ(::symlink("../victim", (swap + "sub").constData()), 0);
    ASSERT_EQ(::unlink((swap + "folder").constData()), 0);
    WriteFile(swap + "folder/chapter1.txt", "thesis");
    ASSERT_EQ(::unlink((swap + "pipe").constData()), 0);
    ASSERT_EQ(::mkfifo((swap + "pipe").constData(), 0600), 0);
    WriteFile(swap + "new", "new");  // made while the listed file still holds its inode
    ASSERT_EQ(::rename((swap + "new").constData(), (swap + "other").constData()), 0);

    Select({0, 1, 2, 3, 4});
    DeleteSelected();
    EXPECT_EQ(Names(), QStringList());
    EXPECT_EQ(Window()->stStatus->text(), "All done.");
    EXPECT_EQ(ui->calls, QStringList{"OkCancel: Corvanite: Delete 5 files?"});
    EXPECT_EQ(platform::FileListMBS(platform::FolderItem(trash + "/files")).Count(), 1);
    EXPECT_TRUE(Trashed("kept"));
    EXPECT_EQ(ReadFile(Root() + "victim/c"), "victim");
    EXPECT_EQ(ReadFile(swap + "folder/chapter1.txt"), "thesis");
    struct stat st;
    EXPECT_TRUE(::lstat((swap + "pipe").constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_EQ(ReadFile(swap + "other"), "new");
}

// A file deeper than a path can name goes to the Trash like any other.
TEST_F(BatchDeleteFilesTest, AFileDeeperThanAPathCanNameGoesToTheTrash) {
    const FolderChain chain(Root().chopped(1), 20, QByteArray(250, 'n'), [](int level) { return level == 20; });
    Load(platform::FromNative(Root()));
    ASSERT_EQ(Names(), QStringList{"f"});
    ASSERT_GT(Window()->List->Cell(0, 7).size(), 4096);
    DeleteSelected();
    EXPECT_EQ(Names(), QStringList());
    EXPECT_EQ(Window()->stStatus->text(), "All done.");
    EXPECT_EQ(ReadFile(trash + "/files/f"), "level 20");
}

// On ext4 a file made after another was deleted is given that inode number again, at the same name too. Only
// the file that the loader listed leaves, and only as it was listed: a file made anew at the name (even one
// of the listed size and modification time), or the listed file rewritten since (a new modification time,
// or a new size under the listed time), stays as it is now, and its row goes as that of a vanished file.
TEST_F(BatchDeleteFilesTest, AFileMadeAnewInTheListedInodeOrRewrittenSinceStays) {
    PrivateMounts mounts;
    if (!mounts.Skipped().isEmpty()) GTEST_SKIP() << mounts.Skipped().toStdString();
    const QByteArray top = mounts.Path() + "/ext4";
    ASSERT_EQ(::mkdir(top.constData(), 0700), 0);
    if (const QString why = mounts.MountExt4(top); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QByteArray folder = top + "/photos/";
    const auto look = [&](const char* name) {
        struct statx st{};
        EXPECT_EQ(::statx(AT_FDCWD, (folder + name).constData(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &st), 0)
            << name;
        return st;
    };
    const timespec listedTime[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01, both times of the listed files
    const auto putTimeBack = [&](const QByteArray& path) {
        EXPECT_EQ(::utimensat(AT_FDCWD, path.constData(), listedTime, 0), 0);
    };
    const auto makeAnew = [&](const QByteArray& path, const QByteArray& content) {
        EXPECT_EQ(::unlink(path.constData()), 0);
        WriteFile(path, content);
    };
    const struct {
        const char* name;
        std::function<void(const QByteArray& path)> change;  // after the listing
        QByteArray content;                                  // what the name holds after it
        bool anew;                                           // a file made anew in the listed inode
    } cases[] = {
        {"copy.jpg", [&](const QByteArray& p) { makeAnew(p, "other content"); }, "other content", true},
        {"made-anew-as-listed",
         [&](const QByteArray& p) {
             makeAnew(p, "new file");
             putTimeBack(p);
         },
         "new file", true},
        {"rewritten", [](const QByteArray& p) { WriteFile(p, "new text"); }, "new text", false},
        {"rewritten-longer",
         [&](const QByteArray& p) {
             WriteFile(p, "longer text");
             putTimeBack(p);
         },
         "longer text", false},
        {"untouched", [](const QByteArray&) {}, {}, false},
    };
    for (const auto& c : cases) {
        WriteFile(folder + c.name, "listed!!");
        putTimeBack(folder + c.name);
    }
    Load(platform::FromNative(folder));
    ASSERT_EQ(Window()->List->ListCount(), int(std::size(cases)));
    ui->calls.clear();

    // Every file made from now on is born later than the listed ones.
    using Time = std::pair<int64_t, int64_t>;  // seconds, nanoseconds
    Time lastBirth{};
    for (const auto& c : cases) {
        const statx_timestamp born = look(c.name).stx_btime;
        lastBirth = std::max(lastBirth, Time(born.tv_sec, born.tv_nsec));
    }
    ASSERT_TRUE(WaitUntil([&] {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return Time(now.tv_sec, now.tv_nsec) > lastBirth;
    }));
    for (const auto& c : cases) {
        const uint64_t inode = look(c.name).stx_ino;
        c.change(folder + c.name);
        if (c.anew) {
            ASSERT_EQ(look(c.name).stx_ino, inode) << c.name << ": the file system gave it another inode";
        }
    }

    Select({0, 1, 2, 3, 4});
    DeleteSelected();
    EXPECT_EQ(Names(), QStringList());
    EXPECT_EQ(Window()->stStatus->text(), "All done.");
    EXPECT_EQ(ui->calls, QStringList{"OkCancel: Corvanite: Delete 5 files?"});
    for (const auto& c : cases) {
        if (c.content.isEmpty()) {
            EXPECT_FALSE(platform::FolderItem(folder + c.name).Exists()) << c.name;
        } else {
            EXPECT_EQ(ReadFile(folder + c.name), c.content) << c.name;
        }
    }
    const QByteArray volumeTrash = top + "/.Trash-" + QByteArray::number(::geteuid());
    EXPECT_EQ(platform::FileListMBS(platform::FolderItem(volumeTrash + "/files")).Count(), 1);
    EXPECT_EQ(ReadFile(volumeTrash + "/files/untouched"), "listed!!");
}

// Files that no Trash takes (on a full disk), which the user keeps, and files that cannot leave their folder
// (on a read-only mount): the question and the end name each kind with its count, in the singular for one.
TEST_F(BatchDeleteFilesTest, TheQuestionAndTheEndCountEveryFileThatStayed) {
    PrivateMounts mounts;
    if (!mounts.Skipped().isEmpty()) GTEST_SKIP() << mounts.Skipped().toStdString();
    const struct {
        int untrashed, failed;
        QString question, status;
    } cases[] = {
        {1, 0, "1 file could not be moved to the Trash. Delete it permanently?",
         "Stopped: 1 file was not moved to the Trash."},
        {1, 1, "1 file could not be moved to the Trash. Delete it permanently?",
         "Stopped: 1 file could not be deleted: read-only file system. 1 file was not moved to the Trash."},
        {2, 2, "2 files could not be moved to the Trash. Delete them permanently?",
         "Stopped: 2 files could not be deleted: read-only file system. 2 files were not moved to the Trash."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        const QByteArray place = mounts.Path() + "/" + QByteArray::number(++n);
        const QByteArray full = place + "-full", source = place + "-source", readOnly = place + "-read-only";
        Window()->List->DeleteAllRows();
        ASSERT_EQ(::mkdir(full.constData(), 0700), 0);
        mounts.Mount(full);
        for (int i = 0; i < c.untrashed; ++i) {
            WriteFile(full + "/u" + QByteArray::number(i), "u");
            AddRow(platform::FromNative(full + "/"), "u" + QString::number(i), "u");
        }
        PrivateMounts::Fill(full);
        ASSERT_TRUE(::mkdir(source.constData(), 0700) == 0 && ::mkdir(readOnly.constData(), 0700) == 0);
        for (int i = 0; i < c.failed; ++i) WriteFile(source + "/f" + QByteArray::number(i), "f");
        mounts.Mount(readOnly, source, PrivateMounts::Access::ReadOnly);
        for (int i = 0; i < c.failed; ++i) AddRow(platform::FromNative(readOnly + "/"), "f" + QString::number(i), "f");
        const int rows = c.untrashed + c.failed;
        Window()->List->SetListIndex(-1);
        for (int row = 0; row < rows; ++row) Window()->List->SetSelected(row, true);
        ui->calls.clear();
        ui->okCancelAnswers.assign({platform::Ui::Answer::Cancel});
        DeleteSelected();
        EXPECT_EQ(ui->calls, QStringList({"OkCancel: Corvanite: Delete " + QString::number(rows) + " files?",
                                          "OkCancel: Corvanite: " + c.question}));
        EXPECT_EQ(Window()->stStatus->text(), c.status);
        EXPECT_EQ(Window()->List->ListCount(), rows);
        EXPECT_EQ(Window()->List->SelCount(), rows);
    }
}
