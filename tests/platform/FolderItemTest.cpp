#include "FileList.h"
#include "FolderItem.h"
#include "LongBinaryStream.h"
#include "NativePath.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// A folder of one of each kind of entry, all with one known modification time:
//   a.txt (3 bytes), sub/ (a folder), .hidden (1 byte), link -> a.txt, "bad\xFE.bin" (not UTF-8, 5 bytes)
class FileSystemItems : public ::testing::Test {
protected:
    static constexpr time_t kMtime = 1600000000;

    void SetUp() override {
        root = QFile::encodeName(app.Path()) + "/fixture";
        WriteFile(root + "/a.txt", "abc");
        WriteFile(root + "/.hidden", "h");
        WriteFile(root + "/bad\xFE.bin", "12345");
        ASSERT_EQ(::mkdir((root + "/sub").constData(), 0755), 0);
        ASSERT_EQ(::symlink("a.txt", (root + "/link").constData()), 0);
        for (const char* name : {"a.txt", ".hidden", "bad\xFE.bin", "sub", "link"}) {
            const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/" + name).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
    }

    FolderItem Item(const QByteArray& name) const { return FolderItem(root + "/" + name); }

    TestAppFolder app;
    QByteArray root;
};

}  // namespace

TEST_F(FileSystemItems, DescribesEachKindOfEntryWithoutFollowingLinks) {
    struct Case {
        QByteArray name;
        bool exists, directory, symlink, visible;
        int64_t length;
        QString pathSuffix;
    };
    const Case cases[] = {
        {"a.txt", true, false, false, true, 3, "a.txt"},
        {"sub", true, true, false, true, 0, "sub/"},
        {"link", true, false, true, true, 0, "link"},
        {".hidden", true, false, false, false, 1, ".hidden"},
        {"bad\xFE.bin", true, false, false, true, 5, u"bad\xDCFE.bin"_qs},
        {"missing", false, false, false, true, 0, "missing"},
    };
    const QString folder = FromNative(root) + "/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const FolderItem f = Item(c.name);
        EXPECT_EQ(f.Exists(), c.exists);
        EXPECT_EQ(f.Directory(), c.directory);
        EXPECT_EQ(f.IsSymlink(), c.symlink);
        EXPECT_EQ(f.Visible(), c.visible);
        EXPECT_EQ(f.Length(), c.length);
        EXPECT_EQ(f.Name(), FromNative(c.name));
        EXPECT_EQ(f.AbsolutePath(), folder + c.pathSuffix);
        EXPECT_EQ(f.ModificationDate(), c.exists ? QDateTime::fromSecsSinceEpoch(kMtime) : QDateTime());
    }
    // Folder path + name = file path, the form the batch rows are built from.
    EXPECT_EQ(GetFolderItem(folder)->AbsolutePath() + "a.txt", Item("a.txt").AbsolutePath());
}

TEST_F(FileSystemItems, PhysicalLengthCountsAllocatedBlocksOnly) {
    const QByteArray sparse = root + "/sparse";
    const int fd = ::open(sparse.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 10 << 20), 0);
    ::close(fd);
    EXPECT_EQ(FolderItem(sparse).Length(), 10 << 20);
    EXPECT_LT(FolderItem(sparse).PhysicalLength(), 1 << 20);

    WriteFile(root + "/dense", QByteArray(20000, 'x'));
    EXPECT_GE(FolderItem(root + "/dense").PhysicalLength(), 20000);
    EXPECT_EQ(Item("sub").PhysicalLength(), 0);
}

TEST_F(FileSystemItems, ResolvesPathsParentsAndChildren) {
    EXPECT_EQ(GetFolderItem("relative/path"), nullptr);
    EXPECT_EQ(GetFolderItem("/")->NativePath(), "/");
    EXPECT_EQ(GetFolderItem("/")->Parent(), nullptr);
    EXPECT_EQ(GetFolderItem("/")->Child("etc")->NativePath(), "/etc");
    EXPECT_EQ(GetFolderItem("/etc")->Parent()->NativePath(), "/");
    EXPECT_EQ(FileListMBS(FolderItem("/")).Item(0)->Parent()->NativePath(), "/");

    const FolderItemPtr folder = GetFolderItem(FromNative(root) + "/");
    EXPECT_EQ(folder->NativePath(), root);
    EXPECT_EQ(folder->Name(), "fixture");
    const FolderItemPtr bad = folder->Child(u"bad\xDCFE.bin"_qs);
    EXPECT_EQ(bad->NativePath(), root + "/bad\xFE.bin");
    EXPECT_EQ(bad->Length(), 5);
    EXPECT_EQ(bad->Parent()->NativePath(), root);
}

TEST(FolderItem, EmptyPathNamesTheApplicationFolder) {
    EXPECT_EQ(GetFolderItem("")->NativePath(), QFile::encodeName(QCoreApplication::applicationDirPath()));
    SetAppFolder("/var/tmp");
    EXPECT_EQ(GetFolderItem("")->NativePath(), "/var/tmp");
    EXPECT_EQ(AppFolder()->AbsolutePath(), "/var/tmp/");
}

TEST_F(FileSystemItems, DeletesFilesLinksAndEmptyFoldersOnly) {
    EXPECT_FALSE(Item("missing").Delete());
    ASSERT_EQ(::mkdir((root + "/sub/inner").constData(), 0755), 0);
    EXPECT_FALSE(Item("sub").Delete());                 // not empty
    EXPECT_TRUE(Item("sub").Exists());
    FolderItem link = Item("link");
    EXPECT_TRUE(link.Delete());
    EXPECT_FALSE(link.Exists());
    EXPECT_TRUE(Item("a.txt").Exists());                 // the link's target stays
    FolderItem inner(root + "/sub/inner");
    EXPECT_TRUE(inner.Delete());
    FolderItem bad = Item("bad\xFE.bin");
    EXPECT_TRUE(bad.Delete());
    EXPECT_FALSE(bad.Exists());
}

TEST_F(FileSystemItems, MovesToTheTrashLosslessly) {
    const QByteArray trash = QFile::encodeName(app.Path()) + "/xdg-data/Trash";
    FolderItem bad = Item("bad\xFE.bin");
    ASSERT_TRUE(bad.MoveToTrash());
    EXPECT_FALSE(bad.Exists());
    EXPECT_EQ(FolderItem(trash + "/files/bad\xFE.bin").Length(), 5);
    EXPECT_TRUE(FolderItem(trash + "/info/bad\xFE.bin.trashinfo").Exists());

    // The same name again gets a place of its own; folders go too.
    WriteFile(root + "/bad\xFE.bin", "again");
    EXPECT_TRUE(Item("bad\xFE.bin").MoveToTrash());
    EXPECT_TRUE(Item("sub").MoveToTrash());
    FileListMBS files(FolderItem(trash + "/files"));
    EXPECT_EQ(files.Count(), 3);
    EXPECT_TRUE(FolderItem(trash + "/files/sub").Directory());

    EXPECT_FALSE(Item("missing").MoveToTrash());
}

TEST_F(FileSystemItems, RecordsTheOriginalPathPercentEncoded) {
    ASSERT_TRUE(Item("bad\xFE.bin").MoveToTrash());
    const QByteArray infoPath = QFile::encodeName(app.Path()) + "/xdg-data/Trash/info/bad\xFE.bin.trashinfo";
    FILE* f = std::fopen(infoPath.constData(), "r");
    ASSERT_NE(f, nullptr);
    char text[4096] = {};
    std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const QByteArray lines(text);
    EXPECT_TRUE(lines.startsWith("[Trash Info]\nPath=")) << text;
    EXPECT_TRUE(lines.contains("\nPath=" + root.toPercentEncoding("/") + "/bad%FE.bin\n")) << text;
    EXPECT_TRUE(lines.contains("\nDeletionDate=" + QDateTime::currentDateTime().toString("yyyy-MM-dd").toLatin1()))
        << text;
}

TEST(FolderItem, MovesToTheTrashOfAnotherFileSystem) {
    TestAppFolder app;
    struct stat shm, home;
    if (::stat("/dev/shm", &shm) != 0 || ::stat(QFile::encodeName(app.Path()).constData(), &home) != 0 ||
        shm.st_dev == home.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const QByteArray dir = "/dev/shm/corvanite-trash-test-" + QByteArray::number(::getpid());
    WriteFile(dir + "/f\xFF", "x");
    FolderItem f(dir + "/f\xFF");
    const bool moved = f.MoveToTrash();
    const QByteArray trash = "/dev/shm/.Trash-" + QByteArray::number(::geteuid());
    const bool landed = FolderItem(trash + "/files/f\xFF").Exists();
    FolderItem(trash + "/files/f\xFF").Delete();
    FolderItem(trash + "/info/f\xFF.trashinfo").Delete();
    FolderItem(dir).Delete();
    for (const char* emptied : {"/files", "/info", ""}) FolderItem(trash + emptied).Delete();  // when empty
    EXPECT_TRUE(moved);
    EXPECT_TRUE(landed);
}

TEST_F(FileSystemItems, ListsEveryEntryWithNativeNames) {
    const FileListMBS list(FolderItem(root + "/"));
    ASSERT_EQ(list.Count(), 5);
    std::map<QString, int> index;
    for (int i = 0; i < list.Count(); ++i) index[list.Name(i)] = i;
    struct Case {
        QString name;
        bool directory, symlink, visible;
        int64_t length;
    };
    const Case cases[] = {
        {"a.txt", false, false, true, 3},    {"sub", true, false, true, 0},
        {"link", false, true, true, 0},      {".hidden", false, false, false, 1},
        {u"bad\xDCFE.bin"_qs, false, false, true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_EQ(index.count(c.name), 1u);
        const int i = index[c.name];
        EXPECT_EQ(list.Directory(i), c.directory);
        EXPECT_EQ(list.IsSymlink(i), c.symlink);
        EXPECT_EQ(list.Visible(i), c.visible);
        EXPECT_EQ(list.DataLength(i), c.length);
        EXPECT_EQ(list.PhysicalLength(i) > 0, c.length > 0);
        EXPECT_EQ(list.ModificationSeconds(i), kMtime);
        EXPECT_EQ(list.ModificationDate(i), QDateTime::fromSecsSinceEpoch(kMtime));
        EXPECT_EQ(list.FileType(i), "");
        const FolderItemPtr item = list.Item(i);
        EXPECT_EQ(item->NativePath(), root + "/" + ToNative(c.name));
        EXPECT_TRUE(item->Exists());
    }
}

TEST_F(FileSystemItems, OpensTheDataOfRegularFilesOnlyAlsoPastTheFoldersKeptOpen) {
    // One list more than hold their folder open at once: the last one opens its entries by their path.
    std::vector<std::unique_ptr<FileListMBS>> lists;
    for (int k = 0; k <= FileListMBS::kMaxOpenFolders; ++k)
        lists.push_back(std::make_unique<FileListMBS>(FolderItem(root + "/")));
    for (const FileListMBS* list : {lists.front().get(), lists.back().get()}) {
        ASSERT_EQ(list->Count(), 5);
        for (int i = 0; i < list->Count(); ++i) {
            SCOPED_TRACE(list->Name(i).toStdString());
            LongBinaryStream data(list->FolderFd(), list->OpenName(i));
            const bool regular = !list->Directory(i) && !list->IsSymlink(i);  // the link is not followed
            ASSERT_EQ(data.IsOpen(), regular);
            if (!regular) continue;
            EXPECT_EQ(data.Length(), list->DataLength(i));
            char bytes[16];
            EXPECT_EQ(data.ReadBlock(bytes, sizeof bytes), size_t(list->DataLength(i)));
        }
    }
}

TEST_F(FileSystemItems, UnlistablePathsGiveNoEntries) {
    EXPECT_EQ(FileListMBS(Item("missing")).Count(), 0);
    EXPECT_EQ(FileListMBS(Item("a.txt")).Count(), 0);
    EXPECT_EQ(FileListMBS(Item("sub")).Count(), 0);
}

TEST_F(FileSystemItems, AMoveTheTrashCannotTakeLeavesTheFileInPlace) {
    // The data folder lies under a file, so no Trash can be made there.
    WriteFile(QFile::encodeName(app.Path()) + "/plain", "x");
    qputenv("XDG_DATA_HOME", QFile::encodeName(app.Path()) + "/plain/data");
    FolderItem bad = Item("bad\xFE.bin");
    EXPECT_FALSE(bad.MoveToTrash());
    EXPECT_EQ(bad.Length(), 5);
    // After a move that was done, deleting the same item finds nothing at its old place.
    qputenv("XDG_DATA_HOME", QFile::encodeName(app.Path()) + "/xdg-data");
    ASSERT_TRUE(bad.MoveToTrash());
    EXPECT_FALSE(bad.Delete());
    EXPECT_TRUE(FolderItem(QFile::encodeName(app.Path()) + "/xdg-data/Trash/files/bad\xFE.bin").Exists());
}
