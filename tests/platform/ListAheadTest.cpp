// Folder listings made ahead of a walk: what the walk gets equals what it would list itself, whatever the
// helpers have done, and ending a walk early leaves no folder open.
#include "FileList.h"
#include "FolderItem.h"
#include "ListAhead.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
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

TEST_F(ListAheadTest, AFolderChangedAfterQueueingShowsAsItWasWhenListed) {
    // One helper lists strictly in walk order: the first kAhead folders are ready, the root's first folder
    // among them; the last folder of "d" is not (d alone has 40).
    const std::vector<Seen> direct = Direct();
    const Seen& early = direct.at(1);
    const FileListMBS dList{FolderItem(root + "/d")};
    const QByteArray late = dList.NativePath(dList.Count() - 1);

    std::vector<Seen> seen;
    ListAhead ahead(1);
    const ListAhead::Listing first = ahead.First(FolderItem(root));
    ASSERT_TRUE(WaitUntil([&] { return ahead.ReadyCount() == ListAhead::kAhead; }));
    WriteFile(early.path + "/new", "x");                                   // after its snapshot was made
    ASSERT_EQ(::rename(late.constData(), (root + "/moved").constData()), 0);  // before its snapshot
    WalkAhead(ahead, first, root, seen, kEverywhere);

    ASSERT_EQ(seen.size(), direct.size());
    for (size_t k = 0; k < seen.size(); ++k) {
        SCOPED_TRACE(direct[k].path.constData());
        EXPECT_EQ(seen[k].path, direct[k].path);
        if (direct[k].path == late) EXPECT_EQ(seen[k].names, QList<QByteArray>());  // gone when listed
        else EXPECT_EQ(seen[k].names, direct[k].names);  // the early folder without its new file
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
