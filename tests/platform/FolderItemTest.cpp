/*
 * Checks FolderItem, FileListMBS, LongBinaryStream and the Trash functions on real files, by
 * comparing what they report with what the tests put on disk. FileSystemItems builds a small
 * fixture folder and VolumeTrash mounts separate file systems, both next to a home Trash under the
 * TestAppFolder's path. Items go into a Trash through the local Trash() helper, and
 * RestoreFromTrash then brings them back from their records, so a test passes only if entry,
 * record and content agree. Expected results also depend on process-wide state: XDG_DATA_HOME, the
 * application folder and errno.
 */
#include "FileList.h"
#include "FolderItem.h"
#include "LongBinaryStream.h"
#include "NativePath.h"
#include "PrivateMounts.h"
#include "RegularFile.h"
#include "TestEnv.h"
#include "Trash.h"
#include "TrashEntries.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// Moves the item at the native `path` into a Trash by its folder and its name there, as the program does.
bool Trash(const QByteArray& path) {
    // "/tmp/f" splits into the folder "/tmp" and the name "f". For "/f" the slash is at 0 and
    // left(0) would be empty, so "/" is named instead.
    const qsizetype slash = path.lastIndexOf('/');
    const int folder = OpenFolderPath(AT_FDCWD, slash == 0 ? QByteArray("/") : path.left(slash));
    if (folder < 0) return false;
    const bool moved = MoveToTrash(folder, path.mid(slash + 1), path);
    // close() may overwrite errno, and the full-volume test reads the reason for the failed move
    // after this function returns.
    const int error = errno;
    ::close(folder);
    errno = error;
    return moved;
}

// A folder of one of each kind of entry, all with one known modification time:
//   a.txt (3 bytes), sub/ (a folder), .hidden (1 byte), link -> a.txt, "bad\xFE.bin" (not UTF-8, 5 bytes)
class FileSystemItems : public ::testing::Test {
protected:
    // A whole number of seconds, so that dates built with fromSecsSinceEpoch compare equal with no
    // fraction to lose.
    static constexpr time_t kMtime = 1600000000;

    void SetUp() override {
        // The WriteFile calls come first because nothing else here creates root, and the mkdir and
        // symlink after them need it to exist.
        root = QFile::encodeName(app.Path()) + "/fixture";
        WriteFile(root + "/a.txt", "abc");
        WriteFile(root + "/.hidden", "h");
        // The '.' ends the hex escape. A hex digit placed right after \xFE would be read as part
        // of the escape and change the name.
        WriteFile(root + "/bad\xFE.bin", "12345");
        ASSERT_EQ(::mkdir((root + "/sub").constData(), 0755), 0);
        ASSERT_EQ(::symlink("a.txt", (root + "/link").constData()), 0);
        // Times are set once all entries exist. AT_SYMLINK_NOFOLLOW stamps the link itself;
        // without it a.txt would be stamped twice and the link would keep its creation time.
        for (const char* name : {"a.txt", ".hidden", "bad\xFE.bin", "sub", "link"}) {
            const timespec times[2] = {{kMtime, 0}, {kMtime, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/" + name).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
    }

    // Names that are not UTF-8, which QTemporaryDir cannot remove, also in the Trash.
    void TearDown() override { std::filesystem::remove_all(QFile::encodeName(app.Path()).toStdString()); }

    FolderItem Item(const QByteArray& name) const { return FolderItem(root + "/" + name); }
    QByteArray HomeTrash() const { return QFile::encodeName(app.Path()) + "/xdg-data/Trash"; }

    TestAppFolder app;
    QByteArray root;
};

}  // namespace

// A link has length 0 here, neither the 3 bytes of a.txt nor the 5 characters of its target path.
// Only folders get a trailing slash in AbsolutePath(). An absent entry still has a name, a path
// and visibility, since these need nothing from the disk, but its date is a null QDateTime.
TEST_F(FileSystemItems, DescribesEachKindOfEntryWithoutFollowingLinks) {
    struct Case {
        QByteArray name;
        bool exists, directory, symlink, visible;
        int64_t length;
        QString pathSuffix;
    };
    // A byte that is not valid UTF-8 appears in a QString as the lone surrogate 0xDC00 plus the
    // byte: 0xFE becomes 0xDCFE. That keeps the name convertible back to its exact bytes.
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
    // Extending with ftruncate writes no data, so the file is 10485760 bytes long but is a hole;
    // the check below allows it less than 1048576 allocated bytes.
    ASSERT_EQ(::ftruncate(fd, 10 << 20), 0);
    ::close(fd);
    EXPECT_EQ(FolderItem(sparse).Length(), 10 << 20);
    EXPECT_LT(FolderItem(sparse).PhysicalLength(), 1 << 20);

    // Written data fills whole blocks, so the allocated size is at least the length: with blocks
    // of 4096 bytes, 20000 bytes need 5 blocks, or 20480.
    WriteFile(root + "/dense", QByteArray(20000, 'x'));
    EXPECT_GE(FolderItem(root + "/dense").PhysicalLength(), 20000);
    EXPECT_EQ(Item("sub").PhysicalLength(), 0);
}

// A relative path gives null rather than an item resolved against the working directory, and "/"
// has no parent. Joining and splitting at the root must neither double the slash ("//etc") nor
// yield an empty parent. The check on Item(0) covers items made by a listing, as opposed to items
// made from a path.
TEST_F(FileSystemItems, ResolvesPathsParentsAndChildren) {
    EXPECT_EQ(GetFolderItem("relative/path"), nullptr);
    EXPECT_EQ(GetFolderItem("/")->NativePath(), "/");
    EXPECT_EQ(GetFolderItem("/")->Parent(), nullptr);
    EXPECT_EQ(GetFolderItem("/")->Child("etc")->NativePath(), "/etc");
    EXPECT_EQ(GetFolderItem("/etc")->Parent()->NativePath(), "/");
    EXPECT_EQ(FileListMBS(FolderItem("/")).Item(0)->Parent()->NativePath(), "/");

    // The trailing slash is accepted but not kept: NativePath() gives root without it, and Name()
    // still finds "fixture" rather than an empty last part.
    const FolderItemPtr folder = GetFolderItem(FromNative(root) + "/");
    EXPECT_EQ(folder->NativePath(), root);
    EXPECT_EQ(folder->Name(), "fixture");
    const FolderItemPtr bad = folder->Child(u"bad\xDCFE.bin"_qs);
    EXPECT_EQ(bad->NativePath(), root + "/bad\xFE.bin");
    EXPECT_EQ(bad->Length(), 5);
    EXPECT_EQ(bad->Parent()->NativePath(), root);
}

// The order matters: the first check needs the default folder, before SetAppFolder replaces it for
// later lookups. NativePath() has no trailing slash, while AbsolutePath() of the same folder has
// one.
TEST(FolderItem, EmptyPathNamesTheApplicationFolder) {
    EXPECT_EQ(GetFolderItem("")->NativePath(), QFile::encodeName(QCoreApplication::applicationDirPath()));
    SetAppFolder("/var/tmp");
    EXPECT_EQ(GetFolderItem("")->NativePath(), "/var/tmp");
    EXPECT_EQ(AppFolder()->AbsolutePath(), "/var/tmp/");
}

TEST_F(FileSystemItems, MovesToTheTrashLosslessly) {
    const QDateTime start = QDateTime::currentDateTime();
    const QByteArray trash = HomeTrash();
    // Made before the move and asked afterwards: Exists() must then answer from the disk, not from
    // something read at construction.
    FolderItem bad = Item("bad\xFE.bin");
    ASSERT_TRUE(Trash(bad.NativePath()));
    EXPECT_FALSE(bad.Exists());
    EXPECT_EQ(FolderItem(trash + "/files/bad\xFE.bin").Length(), 5);

    // The same name again gets a place of its own; folders go too.
    WriteFile(root + "/bad\xFE.bin", "again");
    EXPECT_TRUE(Trash(root + "/bad\xFE.bin"));
    EXPECT_TRUE(Trash(root + "/sub"));
    // The three entries are "bad\xFE.bin", "bad\xFE.bin.2" for the second item of that name, and
    // "sub".
    EXPECT_EQ(FileListMBS(FolderItem(trash + "/files")).Count(), 3);
    EXPECT_TRUE(FolderItem(trash + "/files/sub").Directory());
    EXPECT_FALSE(Trash(root + "/missing"));

    // Each entry goes back from its record, byte for byte.
    EXPECT_EQ(RestoreFromTrash(trash, "bad\xFE.bin", start), "12345");
    // Both records name the same original path, so the first restored file has to leave before the
    // second can come back there.
    ASSERT_EQ(::unlink((root + "/bad\xFE.bin").constData()), 0);
    EXPECT_EQ(RestoreFromTrash(trash, "bad\xFE.bin.2", start), "again");
    // "sub" was not restored, so its record has to be there still, unaffected by the two restores.
    EXPECT_TRUE(FolderItem(trash + "/info/sub.trashinfo").Exists());
}

TEST_F(FileSystemItems, RecordsTheOriginalPathPercentEncoded) {
    ASSERT_TRUE(Trash(root + "/bad\xFE.bin"));
    const QByteArray lines = ReadFile(HomeTrash() + "/info/bad\xFE.bin.trashinfo");
    EXPECT_TRUE(lines.startsWith("[Trash Info]\nPath=")) << lines.constData();
    // The "/" argument exempts slashes from the encoding, so separators stay readable while the
    // byte 0xFE becomes %FE. The newlines on both sides pin the complete line, not just a part of
    // it.
    EXPECT_TRUE(lines.contains("\nPath=" + root.toPercentEncoding("/") + "/bad%FE.bin\n")) << lines.constData();
}

TEST_F(FileSystemItems, CutsALongEntryNameOnACharacterBoundary) {
    // 255 bytes: "x" and 127 two-byte characters, so that a cut after an even count of bytes splits one.
    QByteArray name = "x";
    for (int i = 0; i < 127; ++i) name += "\xC3\xA9";
    WriteFile(root + "/" + name, "long");
    const QDateTime start = QDateTime::currentDateTime();
    ASSERT_TRUE(Trash(root + "/" + name));
    const FileListMBS files(FolderItem(HomeTrash() + "/files"));
    ASSERT_EQ(files.Count(), 1);
    // The 7 is the length of "/files/", which leaves only the entry's name.
    const QByteArray entry = files.Item(0)->NativePath().mid(HomeTrash().size() + 7);
    EXPECT_TRUE(name.startsWith(entry));
    // The record's name is the entry's name plus ".trashinfo", 10 bytes, and has to fit the usual
    // limit of 255 as well. A cut between characters leaves an odd size, 1 + 2n, such as 243.
    EXPECT_LT(entry.size(), 255 - 10);
    // Half a character would decode to U+FFFD and encode back as different bytes, so the
    // comparison would fail.
    EXPECT_EQ(QString::fromUtf8(entry).toUtf8(), entry);  // whole characters only
    EXPECT_EQ(RestoreFromTrash(HomeTrash(), entry, start), "long");
}

// Restoring from the link's target proves that the home Trash link was followed. A volume's
// .Trash-$uid that is a link is treated the opposite way, as VolumeTrash checks.
TEST_F(FileSystemItems, AHomeTrashThatIsALinkToAFolderOfTheUsersIsUsed) {
    const QByteArray mine = QFile::encodeName(app.Path()) + "/my-trash";
    ASSERT_EQ(::mkdir(mine.constData(), 0700), 0);
    ASSERT_EQ(::symlink(mine.constData(), HomeTrash().constData()), 0);
    const QDateTime start = QDateTime::currentDateTime();
    ASSERT_TRUE(Trash(root + "/bad\xFE.bin"));
    EXPECT_EQ(RestoreFromTrash(mine, "bad\xFE.bin", start), "12345");
}

namespace {

// Each case on a file system of its own (a tmpfs), beside the test's folder on the disk, which holds the
// home Trash.
class VolumeTrash : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running; TearDown still runs and removes the
    // folder on the disk.
    void SetUp() override {
        if (!mounts.Skipped().isEmpty()) GTEST_SKIP() << mounts.Skipped().toStdString();
    }
    void TearDown() override { std::filesystem::remove_all(disk.toStdString()); }

    PrivateMounts mounts;
    TestAppFolder app;
    // Initialised from app, so it has to be declared after it.
    const QByteArray disk = QFile::encodeName(app.Path());
};

}  // namespace

TEST_F(VolumeTrash, AnItemGoesToTheTrashOfTheMountThatHoldsIt) {
    const QByteArray uid = QByteArray::number(::geteuid());
    struct Case {
        const char* what;
        // Makes the case's files in `top`, its file system, and on the disk; answers the path to move.
        std::function<QByteArray(const QByteArray& top)> arrange;
        QByteArray trash;      // the Trash that takes the item, under top; empty: none does
        QByteArray mountedAt;  // the mount that holds the item, under top, from which the record counts
        QByteArray untouched;  // a folder under top that must stay empty
    };
    // The content is empty because the loop overwrites it; what counts is that the folder and the
    // path exist.
    const auto file = [](const QByteArray& top, const QByteArray& folder) {
        WriteFile(top + "/" + folder + "/f\xFF", "");
        return top + "/" + folder + "/f\xFF";
    };
    // With a umask of 022, mkdir alone would turn 0777 into 0755, and the cases depend on the
    // exact mode.
    const auto makeFolder = [](const QByteArray& path, mode_t mode) {
        ::mkdir(path.constData(), mode);
        ::chmod(path.constData(), mode);  // beyond the umask
    };
    // The expected choice on a volume: .Trash/$uid if .Trash is a real, sticky folder, otherwise
    // .Trash-$uid. If that one is a link or belongs to someone else, the move fails and the item
    // stays.
    const Case cases[] = {
        {"a file of another file system", [&](const QByteArray& top) { return file(top, "in"); },
         ".Trash-" + uid, "", ""},
        {"an administrator's sticky .Trash",
         [&](const QByteArray& top) {
             makeFolder(top + "/.Trash", 01777);
             return file(top, "in");
         },
         ".Trash/" + uid, "", ""},
        {"a .Trash that is not sticky",
         [&](const QByteArray& top) {
             makeFolder(top + "/.Trash", 0777);
             return file(top, "in");
         },
         ".Trash-" + uid, "", ".Trash"},
        {"a .Trash that is a link",
         [&](const QByteArray& top) {
             makeFolder(top + "/shared", 01777);
             ::symlink("shared", (top + "/.Trash").constData());
             return file(top, "in");
         },
         ".Trash-" + uid, "", "shared"},
        {"a folder reached through a link from the disk",
         [&](const QByteArray& top) {
             // The path starts on the disk but the file lies in top, so the Trash has to follow
             // from where the folder really is, not from how the path is spelled.
             file(top, "real");
             ::symlink((top + "/real").constData(), (disk + "/link").constData());
             return disk + "/link/f\xFF";
         },
         ".Trash-" + uid, "", ""},
        {"a bind mount of a folder of the home Trash's own device",
         [&](const QByteArray& top) {
             // Puts the home Trash on the item's own device. Linux refuses a rename between two
             // mounts even of one file system, so equal device numbers are not enough and the
             // Trash has to be inside the bind mount.
             qputenv("XDG_DATA_HOME", top + "/data");
             makeFolder(top + "/bind", 0700);
             file(top, "src");
             mounts.Mount(top + "/bind", top + "/src");
             return top + "/bind/f\xFF";
         },
         "bind/.Trash-" + uid, "bind", ""},
        {"a home Trash that cannot be made",
         [&](const QByteArray& top) {
             // A regular file stands where a parent folder would be needed, so no folder can be
             // created beneath it.
             WriteFile(disk + "/plain", "x");
             qputenv("XDG_DATA_HOME", disk + "/plain/data");
             return file(top, "in");
         },
         ".Trash-" + uid, "", ""},
        {"a .Trash-$uid that is a link",
         [&](const QByteArray& top) {
             makeFolder(top + "/mine", 0700);
             ::symlink("mine", (top + "/.Trash-" + uid).constData());
             return file(top, "in");
         },
         "", "", "mine"},
        {"a .Trash-$uid of another user",
         [&](const QByteArray& top) {
             makeFolder(top + "/.Trash-" + uid, 0700);
             ::chown((top + "/.Trash-" + uid).constData(), ::geteuid() + 4242, ::getegid());
             return file(top, "in");
         },
         "", "", ".Trash-" + uid},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, since some cases point it elsewhere and the next one would
        // inherit that.
        qputenv("XDG_DATA_HOME", disk + "/xdg-data");
        const QByteArray top = mounts.Path() + "/" + QByteArray::number(++n);
        ASSERT_EQ(::mkdir(top.constData(), 0700), 0);
        // Mounted before arrange() runs; files made earlier would be hidden beneath the mount.
        mounts.Mount(top);
        const QByteArray path = c.arrange(top);
        const QDateTime start = QDateTime::currentDateTime();

        // Two items of one name, one after the other.
        WriteFile(path, "first");
        EXPECT_EQ(Trash(path), !c.trash.isEmpty());
        EXPECT_EQ(FolderItem(path).Exists(), c.trash.isEmpty());
        if (!c.untouched.isEmpty()) {
            EXPECT_EQ(FileListMBS(FolderItem(top + "/" + c.untouched)).Count(), 0);
        }
        if (c.trash.isEmpty()) {
            EXPECT_EQ(ReadFile(path), "first");  // where it was
            continue;
        }
        WriteFile(path, "second");
        EXPECT_TRUE(Trash(path));

        const QByteArray trash = top + "/" + c.trash;
        // In the bind mount case, the sixth, trash ends in "/6/bind/.Trash-$uid" and mountedAt in
        // "/6/bind"; in the others the record counts from top.
        const QByteArray mountedAt = c.mountedAt.isEmpty() ? top : top + "/" + c.mountedAt;
        EXPECT_EQ(FileListMBS(FolderItem(trash + "/files")).Count(), 2);
        EXPECT_EQ(RestoreFromTrash(trash, "f\xFF", start, mountedAt), "first");
        ::unlink(path.constData());
        EXPECT_EQ(RestoreFromTrash(trash, "f\xFF.2", start, mountedAt), "second");
    }
}

TEST_F(VolumeTrash, AFullVolumeKeepsTheItemAndTellsThatItsDiskIsFull) {
    const QByteArray top = mounts.Path() + "/full";
    const QByteArray trash = top + "/.Trash-" + QByteArray::number(::geteuid());
    ASSERT_EQ(::mkdir(top.constData(), 0700), 0);
    mounts.Mount(top);
    WriteFile(top + "/f", "kept");
    // Filled only after "kept" is written, which would otherwise find no room.
    PrivateMounts::Fill(top);
    // Cleared so that ENOSPC below can only come from this move, handed on by Trash() past its
    // close().
    errno = 0;
    EXPECT_FALSE(Trash(top + "/f"));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(ReadFile(top + "/f"), "kept");
    // The record was begun, and taken back when it could not be written.
    EXPECT_TRUE(FolderItem(trash + "/info").Directory());
    EXPECT_EQ(FileListMBS(FolderItem(trash + "/info")).Count(), 0);
}

TEST_F(FileSystemItems, ListsEveryEntryWithNativeNames) {
    const FileListMBS list(FolderItem(root + "/"));
    ASSERT_EQ(list.Count(), 5);
    std::map<QString, int> index;
    // Directory order is not defined, so entries are looked up by name. The count check before
    // index[c.name] matters, because operator[] would insert an absent name with index 0 and test
    // the wrong entry.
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
    // The <= makes kMaxOpenFolders + 1 lists, and the vector keeps them alive so that their
    // folders stay open together.
    for (int k = 0; k <= FileListMBS::kMaxOpenFolders; ++k)
        lists.push_back(std::make_unique<FileListMBS>(FolderItem(root + "/")));
    for (const FileListMBS* list : {lists.front().get(), lists.back().get()}) {
        ASSERT_EQ(list->Count(), 5);
        for (int i = 0; i < list->Count(); ++i) {
            SCOPED_TRACE(list->Name(i).toStdString());
            // The same pair of calls has to work for both lists, whether or not the list still
            // holds its folder open.
            LongBinaryStream data(list->FolderFd(), list->OpenName(i));
            const bool regular = !list->Directory(i) && !list->IsSymlink(i);  // the link is not followed
            ASSERT_EQ(data.IsOpen(), regular);
            if (!regular) continue;
            EXPECT_EQ(data.Length(), list->DataLength(i));
            char bytes[16];
            // The buffer is larger than the longest file, 5 bytes, so a read must return the short
            // count, not the size asked for.
            EXPECT_EQ(data.ReadBlock(bytes, sizeof bytes), size_t(list->DataLength(i)));
        }
    }
}

// An absent path, a regular file and an empty folder give the same count of 0, so Count() alone
// cannot tell them apart.
TEST_F(FileSystemItems, UnlistablePathsGiveNoEntries) {
    EXPECT_EQ(FileListMBS(Item("missing")).Count(), 0);
    EXPECT_EQ(FileListMBS(Item("a.txt")).Count(), 0);
    EXPECT_EQ(FileListMBS(Item("sub")).Count(), 0);
}
