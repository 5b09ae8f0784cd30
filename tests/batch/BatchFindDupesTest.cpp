// "Find Dupes in Batch": the marks, the confirmation by content, rows without a fingerprint, the end.
#include "BatchFixture.h"

#include "CodeFingerprint.h"
#include "NativePath.h"
#include "When.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using BatchFindDupesTest = BatchFixture;

struct Marks {
    QString dupe, status, matchID, matchSource;
    bool operator==(const Marks&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Marks& m) {
        return os << m.dupe.toStdString() << "|" << m.status.toStdString() << "|" << m.matchID.toStdString() << "|"
                  << m.matchSource.toStdString();
    }
};

// The marks of the row whose RowID is `rowID`.
Marks MarksOf(const QString& rowID) {
    BatchList* list = BatchFixture::Window()->List;
    for (int row = 0; row < list->ListCount(); ++row) {
        if (list->Cell(row, 99) == rowID) return {list->Cell(row, 4), list->Cell(row, 6), list->Cell(row, 97), list->Cell(row, 98)};
    }
    return {"no such row", {}, {}, {}};
}

const QString kDone = "Internal batch check done.";

// `content` followed by four bytes chosen so that the whole has the CRC-32 of `target`.
QByteArray WithCrcOf(const QByteArray& content, const QByteArray& target) {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    auto registerAfter = [&](const QByteArray& bytes) {
        uint32_t r = 0xFFFFFFFFu;
        for (char b : bytes) r = (r >> 8) ^ table[(r ^ static_cast<uint8_t>(b)) & 0xFF];
        return r;
    };
    // Walk back from the wanted register to the table index of each of the four steps, then forward.
    uint32_t wanted = registerAfter(target);
    std::array<uint8_t, 4> index{};
    for (int k = 3; k >= 0; --k) {
        for (uint32_t i = 0; i < 256; ++i) {
            if ((table[i] >> 24) == (wanted >> 24)) index[k] = static_cast<uint8_t>(i);
        }
        wanted = (wanted ^ table[index[k]]) << 8;
    }
    QByteArray forged = content;
    uint32_t r = registerAfter(content);
    for (int k = 0; k < 4; ++k) {
        forged.append(static_cast<char>((r ^ index[k]) & 0xFF));
        r = (r >> 8) ^ table[index[k]];
    }
    return forged;
}

// Opens the named pipe at `path` for writing when the test has not ended within a generous limit: a reader
// stuck in its open (which would hold up the event loop for ever) then goes on, and the test fails
// instead of hanging.
class PipeWatchdog {
public:
    explicit PipeWatchdog(QByteArray path)
        : path_(std::move(path)), thread_([this] {
              std::unique_lock lock(mutex_);
              if (ended_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) return;
              fired_ = true;
              const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
              if (fd >= 0) ::close(fd);
          }) {}
    ~PipeWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_one();
        thread_.join();
    }
    bool Fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

private:
    const QByteArray path_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace

TEST_F(BatchFindDupesTest, EqualRowsPointAtTheFirstRowAboveAndGoToTheTop) {
    const QByteArray root = Root();
    for (const char* name : {"A", "B", "C"}) WriteFile(root + name, "same content");
    WriteFile(root + "D", "other content");
    WriteFile(root + "E", "preset");
    const QString folder = platform::FromNative(root);
    AddRow(folder, "D", "1");
    AddRow(folder, "A", "7");
    AddRow(folder, "B", "3");
    AddRow(folder, "C", "5");
    const int preset = AddRow(folder, "E", "9");
    Window()->List->SetCell(preset, 5, "DEADBEEF");

    FindDupes();
    EXPECT_EQ(MarksOf("1"), (Marks{"False", kDone, "", "b"}));
    EXPECT_EQ(MarksOf("7"), (Marks{"False", kDone, "", "b"}));
    EXPECT_EQ(MarksOf("3"), (Marks{"True", kDone, "7", "b"}));
    EXPECT_EQ(MarksOf("5"), (Marks{"True", kDone, "7", "b"}));
    BatchList* list = Window()->List;
    EXPECT_EQ(list->Cell(0, 4), "True");
    EXPECT_EQ(list->Cell(1, 4), "True");
    EXPECT_EQ(list->Cell(2, 4), "False");
    EXPECT_EQ(list->ListIndex(), 0);
    EXPECT_EQ(list->Cell(list->ListCount() - 1, 5), "DEADBEEF");  // a fingerprint in place is kept
    EXPECT_EQ(list->Cell(0, 5), Code::CalcCRC(folder + "A"));
    EXPECT_EQ(Window()->stStatus->text(), "All done. Dupes Found=2");
    EXPECT_EQ(Window()->Bar1->maximum(), 5);
    EXPECT_TRUE(Window()->pbFindDupesInBatch->isEnabled());
}

TEST_F(BatchFindDupesTest, EqualFingerprintsOfDifferentBytesAreNotDuplicates) {
    const QByteArray first = "The first file's own bytes, 40 of them..";
    const QByteArray second = WithCrcOf(QByteArray(first.size() - 4, 'z'), first);
    ASSERT_EQ(first.size(), second.size());
    ASSERT_NE(first, second);
    const QByteArray root = Root();
    WriteFile(root + "first", first);
    WriteFile(root + "second", second);
    WriteFile(root + "second copy", second);
    const QString folder = platform::FromNative(root);
    ASSERT_EQ(Code::CalcCRC(folder + "first"), Code::CalcCRC(folder + "second"));
    AddRow(folder, "first", "0");
    AddRow(folder, "second", "1");
    AddRow(folder, "second copy", "2");

    FindDupes();
    EXPECT_EQ(MarksOf("0"), (Marks{"False", kDone, "", "b"}));
    EXPECT_EQ(MarksOf("1"), (Marks{"False", kDone, "", "b"}));
    EXPECT_EQ(MarksOf("2"), (Marks{"True", kDone, "1", "b"}));
    EXPECT_EQ(Window()->stStatus->text(), "All done. Dupes Found=1");
}

// The confirmation reads both files whole at any length: small files compared from what their fingerprint
// read, longer ones read again; a forged file with an equal fingerprint differs in its first byte only.
TEST_F(BatchFindDupesTest, DuplicatesAreConfirmedByTheirWholeContentAtAnyLength) {
    const QByteArray root = Root();
    const QString folder = platform::FromNative(root);
    for (const qsizetype length : {qsizetype(5), qsizetype(4096), qsizetype(300000), qsizetype(3) << 20}) {
        const QByteArray id = QByteArray::number(length);
        QByteArray original(length, Qt::Uninitialized);
        for (qsizetype i = 0; i < length; ++i) original[i] = char((i * 7 + length) % 253);
        QByteArray changed = original.left(length - 4);
        changed[0] = char(changed[0] + 1);
        WriteFile(root + "original" + id, original);
        WriteFile(root + "forged" + id, WithCrcOf(changed, original));
        WriteFile(root + "copy" + id, original);
        AddRow(folder, "original" + id, "o" + id);
        AddRow(folder, "forged" + id, "f" + id);
        AddRow(folder, "copy" + id, "c" + id);
    }

    FindDupes();
    for (const char* id : {"5", "4096", "300000", "3145728"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(MarksOf(QString("f") + id), (Marks{"False", kDone, "", "b"}));
        EXPECT_EQ(MarksOf(QString("c") + id), (Marks{"True", kDone, QString("o") + id, "b"}));
    }
    EXPECT_EQ(Window()->stStatus->text(), "All done. Dupes Found=4");
}

TEST_F(BatchFindDupesTest, RowsWithoutAFingerprintAreNeverDuplicates) {
    const QByteArray root = Root();
    WriteFile(root + "empty1", "");
    WriteFile(root + "empty2", "");
    const QString folder = platform::FromNative(root);
    AddRow(folder, "gone1", "0");
    AddRow(folder, "gone2", "1");
    AddRow(folder, "empty1", "2");
    AddRow(folder, "empty2", "3");

    FindDupes();
    for (const char* id : {"0", "1", "2", "3"}) EXPECT_EQ(MarksOf(id), (Marks{"False", kDone, "", "b"})) << id;
    for (int row = 0; row < 4; ++row) EXPECT_EQ(Window()->List->Cell(row, 5), "");
    EXPECT_EQ(Window()->stStatus->text(), "All done. Dupes Found=0");
}

TEST_F(BatchFindDupesTest, AnEmptyListEndsAtOnce) {
    FindDupes();
    EXPECT_EQ(Window()->stStatus->text(), "All done. Dupes Found=0");
    EXPECT_EQ(Window()->Bar1->maximum(), 0);
}

TEST_F(BatchFindDupesTest, StopEndsAfterTheRowInHandAndSortsTheHandledRowsFirst) {
    WriteFile(Root() + "a", "same");
    const QString folder = platform::FromNative(Root());
    constexpr int kRows = 5000;
    for (int i = 0; i < kRows; ++i) AddRow(folder, "a", QString::number(i));
    Batch* w = Window();
    When stop([&] { return !w->List->Cell(100, 4).isEmpty(); }, [&] { w->pbStop->click(); });
    w->pbFindDupesInBatch->click();
    ASSERT_TRUE(WaitUntil(Idle));
    BatchList* list = w->List;
    int handled = 0;
    while (handled < kRows && !list->Cell(handled, 4).isEmpty()) ++handled;
    ASSERT_GT(handled, 0);
    ASSERT_LT(handled, kRows);
    for (int row = handled; row < kRows; ++row) ASSERT_EQ(list->Cell(row, 98), "") << row;
    EXPECT_EQ(w->stStatus->text(), "All done. Dupes Found=" + QString::number(handled - 1));
}

// A file whose name is not valid UTF-8 is fingerprinted and compared as itself.
TEST_F(BatchFindDupesTest, NamesThatAreNotUtf8AreLoadedAndCompared) {
    WriteFile(Root() + "copy.bin", "shared bytes");
    WriteFile(Root() + "\xFF\xFEname.bin", "shared bytes");
    Load(files.path());
    FindDupes();
    BatchList* list = Window()->List;
    ASSERT_EQ(list->ListCount(), 2);
    EXPECT_EQ(list->Cell(0, 4), "True");
    EXPECT_EQ(list->Cell(1, 4), "False");
    EXPECT_FALSE(list->Cell(0, 5).isEmpty());
    EXPECT_EQ(list->Cell(0, 5), list->Cell(1, 5));
    const int odd = list->Cell(0, 0) == "copy.bin" ? 1 : 0;
    EXPECT_EQ(platform::ToNative(list->Cell(odd, 7) + list->Cell(odd, 0)), Root() + "\xFF\xFEname.bin");
}

// After a first search has marked b as a copy of a, either file is replaced by a named pipe or by a link
// to a file of the same bytes. The second search takes the fingerprints from the rows, and its byte check
// opens neither the pipe (an open that would wait for a writer for ever) nor the link's target: the two
// rows are no longer duplicates.
TEST_F(BatchFindDupesTest, AFileReplacedByAPipeOrALinkIsNeitherWaitedForNorFollowed) {
    const struct {
        const char* replaced;
        bool pipe;
    } cases[] = {{"b", true}, {"a", true}, {"b", false}, {"a", false}};
    const QByteArray root = Root();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.replaced) + (c.pipe ? " by a pipe" : " by a link"));
        for (const char* name : {"a", "b"}) {
            ::unlink((root + name).constData());
            WriteFile(root + name, "the same bytes");
        }
        Load(files.path());
        FindDupes();
        BatchList* list = Window()->List;
        ASSERT_EQ(list->ListCount(), 2);
        ASSERT_EQ(list->Cell(0, 0), "b");
        ASSERT_EQ(list->Cell(0, 4), "True");

        const QByteArray path = root + c.replaced;
        ASSERT_EQ(::unlink(path.constData()), 0);
        std::optional<PipeWatchdog> watchdog;
        if (c.pipe) {
            ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
            watchdog.emplace(path);
        } else {
            WriteFile(root + "elsewhere/target", "the same bytes");
            ASSERT_EQ(::symlink((root + "elsewhere/target").constData(), path.constData()), 0);
        }
        FindDupes();
        if (watchdog) {
            EXPECT_FALSE(watchdog->Fired()) << "the search waited in the open of the pipe";
            watchdog.reset();
        }
        EXPECT_EQ(list->Cell(0, 4), "False");
        EXPECT_EQ(list->Cell(1, 4), "False");
        EXPECT_EQ(Window()->stStatus->text(), "All done. Dupes Found=0");
        ::unlink(path.constData());
        std::filesystem::remove_all((root + "elsewhere").toStdString());
    }
}
