// Folder listings made ahead of a walk: what the walk gets equals what it would list itself when it gets
// there, whatever the helpers have done, and ending a walk early leaves no folder open.
#include "FileList.h"
#include "FolderItem.h"
#include "ListAhead.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// One folder as a walk saw it: its path and its entries' names, in listing order.
struct Seen {
    QByteArray path;
    QList<QByteArray> names;
    bool operator==(const Seen&) const = default;
};

void Record(const QByteArray& path, const FileListMBS& list, std::vector<Seen>& seen) {
    Seen s{path, {}};
    for (int i = 0; i < list.Count(); ++i) s.names << list.NativeName(i);
    seen.push_back(s);
}

// The walk the program makes without help: one listing per folder, depth first.
void WalkDirectly(const QByteArray& path, std::vector<Seen>& seen) {
    const FileListMBS list{FolderItem(path)};
    Record(path, list, seen);
    for (int i = 0; i < list.Count(); ++i)
        if (list.Directory(i)) WalkDirectly(list.NativePath(i), seen);
}

// The same walk through `ahead`, entering only the sub-folders `enter` accepts (a walk cut short by an
// error or a stop).
void WalkAhead(ListAhead& ahead, const ListAhead::Listing& listing, const QByteArray& path, std::vector<Seen>& seen,
               const std::function<bool(const QByteArray&)>& enter) {
    Record(path, *listing, seen);
    for (int i = 0; i < listing->Count(); ++i) {
        if (!listing->Directory(i) || !enter(listing->NativePath(i))) continue;
        WalkAhead(ahead, ahead.Sub(listing, i), listing->NativePath(i), seen, enter);
    }
}

int OpenDescriptors() { return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot).size()); }

// root/ f.txt, a/ (a1, x/deep/er/est/leaf.txt), b/ (empty), "c\xFF"/ (a name that is not UTF-8), and
// d/ with 40 sub-folders of one file each: more folders than the helpers list ahead.
class ListAheadTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = QFile::encodeName(app.Path()) + "/tree";
        WriteFile(root + "/f.txt", "f");
        WriteFile(root + "/a/a1", "1");
        WriteFile(root + "/a/x/deep/er/est/leaf.txt", "leaf");
        ASSERT_EQ(::mkdir((root + "/b").constData(), 0755), 0);
        WriteFile(root + "/c\xFF/file\xFE", "c");
        for (int k = 0; k < 40; ++k) WriteFile(root + "/d/s" + QByteArray::number(k) + "/g", "g");
        baseDescriptors = OpenDescriptors();
    }

    std::vector<Seen> Direct() const {
        std::vector<Seen> seen;
        WalkDirectly(root, seen);
        return seen;
    }

    TestAppFolder app;
    QByteArray root;
    int baseDescriptors = 0;
};

const auto kEverywhere = [](const QByteArray&) { return true; };

TEST_F(ListAheadTest, AWalkGetsWhatItWouldListItselfWithAnyNumberOfHelpers) {
    const std::vector<Seen> direct = Direct();
    ASSERT_EQ(direct.size(), 49u);
    for (int helpers : {0, 1, 4}) {
        SCOPED_TRACE(helpers);
        std::vector<Seen> seen;
        {
            ListAhead ahead(helpers);
            const ListAhead::Listing first = ahead.First(FolderItem(root));
            if (helpers > 0) {
                // The helpers fill every slot, and hold no more folders open than that.
                ASSERT_TRUE(WaitUntil([&] { return ahead.ReadyCount() == ListAhead::kAhead; }));
                EXPECT_LE(OpenDescriptors(), baseDescriptors + 1 + ListAhead::kAhead);
            }
            WalkAhead(ahead, first, root, seen, kEverywhere);
            EXPECT_EQ(ahead.ReadyCount(), 0);
        }
        EXPECT_TRUE(seen == direct);
        EXPECT_EQ(OpenDescriptors(), baseDescriptors);
    }
}

TEST_F(ListAheadTest, SkippedSubTreesAreDroppedAndTheRestStillMatches) {
    // Leaving out "a" and every other folder of "d": the snapshots made for them are let go as the walk
    // passes them, and every folder it does enter is its own.
    const auto enter = [](const QByteArray& path) {
        return !path.endsWith("/a") && !(path.contains("/d/s") && path.back() % 2 == 0);
    };
    std::vector<Seen> expected;
    for (const Seen& s : Direct())
        if (!s.path.contains("/a") && !(s.path.contains("/d/s") && s.path.back() % 2 == 0)) expected.push_back(s);
    std::vector<Seen> seen;
    {
        ListAhead ahead(4);
        const ListAhead::Listing first = ahead.First(FolderItem(root));
        ASSERT_TRUE(WaitUntil([&] { return ahead.ReadyCount() == ListAhead::kAhead; }));
        WalkAhead(ahead, first, root, seen, enter);
    }
    EXPECT_TRUE(seen == expected);
    EXPECT_EQ(OpenDescriptors(), baseDescriptors);
}

TEST_F(ListAheadTest, AFolderListedAheadShowsItsStateWhenTheWalkGetsThere) {
    // One helper lists strictly in walk order: the first kAhead folders after the root are ready. Then the
    // first of them gets a file, a folder without sub-folders among them loses its files and goes, another
    // is replaced by a link to a folder, and the last folder of "d", not listed yet, is moved away.
    const std::vector<Seen> direct = Direct();
    const auto hasSubfolders = [&](const QByteArray& path) {
        return std::any_of(direct.begin(), direct.end(), [&](const Seen& s) { return s.path.startsWith(path + "/"); });
    };
    std::vector<Seen> leaves;
    for (int k = 2; k <= ListAhead::kAhead; ++k)
        if (!direct[k].names.isEmpty() && !hasSubfolders(direct[k].path)) leaves.push_back(direct[k]);
    ASSERT_GE(leaves.size(), 2u);
    const QByteArray early = direct.at(1).path;
    const QByteArray gone = leaves[0].path;
    const QByteArray linked = leaves[1].path;
    const FileListMBS dList{FolderItem(root + "/d")};
    const QByteArray late = dList.NativePath(dList.Count() - 1);

    std::vector<Seen> seen;
    ListAhead ahead(1);
    const ListAhead::Listing first = ahead.First(FolderItem(root));
    ASSERT_TRUE(WaitUntil([&] { return ahead.ReadyCount() == ListAhead::kAhead; }));
    WriteFile(early + "/new", "x");
    for (const QByteArray& name : leaves[0].names) ASSERT_EQ(::unlink((gone + "/" + name).constData()), 0);
    ASSERT_EQ(::rmdir(gone.constData()), 0);
    ASSERT_EQ(::rename(linked.constData(), (root + "/was-linked").constData()), 0);
    ASSERT_EQ(::symlink((root + "/a").constData(), linked.constData()), 0);
    ASSERT_EQ(::rename(late.constData(), (root + "/moved").constData()), 0);
    WalkAhead(ahead, first, root, seen, kEverywhere);

    // Every folder the walk entered after the root (listed before the changes) shows what it holds now;
    // those gone or replaced, nothing.
    bool sawEarly = false;
    for (const Seen& s : std::vector<Seen>(seen.begin() + 1, seen.end())) {
        SCOPED_TRACE(s.path.constData());
        std::vector<Seen> now;
        if (s.path != linked) Record(s.path, FileListMBS(FolderItem(s.path)), now);
        EXPECT_EQ(s.names, now.empty() ? QList<QByteArray>() : now[0].names);
        sawEarly = sawEarly || (s.path == early && s.names.contains("new"));
    }
    EXPECT_TRUE(sawEarly);
}

TEST_F(ListAheadTest, ASnapshotTellsWhetherItsFolderHasChangedSinceItWasListed) {
    // Each folder is listed once the file system's clock has passed its last change, as for any folder
    // that was not changed a moment before.
    const QByteArray folder = root + "/b";
    WriteFile(folder + "/kept", "k");
    const auto clockHasPassed = [&] {
        struct stat st {};
        timespec now{};
        ::stat(folder.constData(), &st);
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec);
    };
    const struct {
        const char* change;
        std::function<void()> make;
        bool unchanged;
    } cases[] = {
        {"none", [] {}, true},
        {"a file added", [&] { WriteFile(folder + "/added", "a"); }, false},
        {"a file removed", [&] { ::unlink((folder + "/added").constData()); }, false},
        {"the folder renamed", [&] { ::rename(folder.constData(), (root + "/b2").constData()); }, false},
        {"the folder deleted", [&] {
             ::unlink((folder + "/kept").constData());
             ::rmdir(folder.constData());
         }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        if (::access(folder.constData(), F_OK) != 0) WriteFile(folder + "/kept", "k");
        ASSERT_TRUE(WaitUntil(clockHasPassed));
        const FileListMBS list{FolderItem(folder)};
        EXPECT_TRUE(list.Unchanged());
        c.make();
        EXPECT_EQ(list.Unchanged(), c.unchanged);
    }
}

TEST_F(ListAheadTest, EndingAWalkWithListingsInHandLeavesNoFolderOpen) {
    for (int round = 0; round < 20; ++round) {
        ListAhead ahead(4);
        const ListAhead::Listing first = ahead.First(FolderItem(root));
        if (round % 2 == 1) {  // part way down, holding listings at three levels
            for (int i = 0; i < first->Count(); ++i) {
                if (first->NativeName(i) != "d") continue;
                const ListAhead::Listing dd = ahead.Sub(first, i);
                const ListAhead::Listing s = ahead.Sub(dd, 0);
                EXPECT_EQ(s->Count(), 1);
            }
        }
    }
    EXPECT_EQ(OpenDescriptors(), baseDescriptors);
}

}  // namespace
