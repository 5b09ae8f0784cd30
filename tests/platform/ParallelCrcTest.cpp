// A large file's fingerprint, summed by helper threads in regions: the same text, blocks and yields as a
// file read by the worker alone, whatever happens to the file meanwhile.
#include "CodeFingerprint.h"
#include "Crc32.h"
#include "LongBinaryStream.h"
#include "ParallelCrc.h"
#include "HelperThreads.h"
#include "TestEnv.h"
#include "Thread.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

constexpr int64_t kLeast = ParallelCrc::kLeast;
constexpr int64_t kRegion = ParallelCrc::kRegion;

QByteArray RandomBytes(int64_t size, unsigned seed) {
    std::vector<uint32_t> words(size_t(size) / 4 + 1);
    std::mt19937 random(seed);
    for (uint32_t& w : words) w = random();
    return QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(size));
}

QString CrcOf(const QByteArray& data) {
    return Code::CrcText(uint32_t(Crc32_MemoryBlock(data.constData(), 0, size_t(data.size()), 0)));
}

// What a worker that reads alone passes to afterBlock for `length` bytes: the length of every block after
// the first, then 0.
std::vector<size_t> SequentialCalls(int64_t length) {
    std::vector<size_t> calls;
    for (int64_t at = 4096; at < length; at += 4096) calls.push_back(size_t(std::min<int64_t>(4096, length - at)));
    calls.push_back(0);
    return calls;
}

// Runs `body` on a cooperative thread, as the program's workers do.
void RunOnThread(std::function<void()> body) {
    auto thread = std::make_shared<FunctionThread>(std::move(body));
    thread->Run();
    ASSERT_TRUE(WaitUntil([&] { return thread->State() == Thread::NotRunning; }, 120000));
}

std::atomic<int> readAtCalls = 0;
std::atomic<int64_t> failAt = INT64_MAX;    // a read that reaches this offset fails
std::atomic<int64_t> endAt = INT64_MAX;     // a read that reaches this offset finds the end of the file
std::atomic<int64_t> holdFrom = INT64_MAX;  // helpers' reads at or past this offset wait for `released`
std::atomic<bool> released = false;
std::atomic<int> held = 0;
std::thread::id worker;  // the thread of the cooperative threads

ssize_t TestReadAt(int fd, void* buffer, size_t size, off_t offset) {
    ++readAtCalls;
    if (offset >= holdFrom) {
        if (std::this_thread::get_id() != worker) {
            ++held;
            released.wait(false);
        } else {
            // The worker sums a region no helper had begun: it goes on once every helper holds one.
            while (held < HelperThreadCount()) std::this_thread::yield();
        }
    }
    if (offset + int64_t(size) > failAt) {
        errno = EIO;
        return -1;
    }
    if (offset <= endAt && offset + int64_t(size) > endAt) return 0;
    return ::pread(fd, buffer, size, offset);
}

struct ReadAtSeam {
    ReadAtSeam() {
        readAtCalls = 0;
        worker = std::this_thread::get_id();
        LongBinaryStream::SetReadAtForTesting(&TestReadAt);
    }
    ~ReadAtSeam() {
        LongBinaryStream::SetReadAtForTesting(nullptr);
        failAt = INT64_MAX;
        endAt = INT64_MAX;
        holdFrom = INT64_MAX;
        released = true;  // no helper left waiting, whatever failed
        released.notify_all();
    }
};

}  // namespace

// Lengths around the least that helpers sum and around the regions' edges, and files that grew or shrank
// after the open: the fingerprint of the data up to the file's end when it was read, with the calls of a
// worker that reads alone.
TEST(ParallelCrc, SameFingerprintAndBlocksAsReadingAlone) {
    QTemporaryDir dir;
    const struct {
        int64_t size;
        int64_t change;  // bytes appended (or, negative, cut) after the open
    } cases[] = {
        {kLeast - 1, 0},           {kLeast, 0},
        {kLeast + 1, 0},           {kLeast + kRegion - 1, 0},
        {kLeast + 4097, 0},        {kLeast, 5000},
        {kLeast + 100, 1},         {kLeast + kRegion, -kRegion - kRegion / 2 - 5},
        {kLeast + 3, -kRegion},    {kLeast + 4096, -kLeast / 2 - 4096 - 1},
    };
    const bool helpers = HelperThreadCount() > 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, changed by " + std::to_string(c.change));
        const QByteArray path = QFile::encodeName(dir.path()) + "/f";
        const QByteArray data = RandomBytes(c.size + std::max<int64_t>(c.change, 0), unsigned(c.size));
        WriteFile(path, data.left(qsizetype(c.size)));
        const ReadAtSeam counted;
        QString crc;
        std::vector<size_t> calls;
        RunOnThread([&] {
            LongBinaryStream stream{FolderItem(path)};
            if (c.change > 0) WriteFile(path, data);
            if (c.change < 0) ::truncate(path.constData(), c.size + c.change);
            crc = Code::Fingerprint(stream, [&](size_t n) { calls.push_back(n); });
        });
        const int64_t length = c.size + c.change;
        EXPECT_EQ(crc, CrcOf(data.left(qsizetype(length))));
        EXPECT_EQ(calls, SequentialCalls(length));
        EXPECT_EQ(readAtCalls > 0, helpers && c.size >= kLeast);
    }
}

// A read that fails gives no fingerprint, in any region; a read that finds the end early (the file was cut
// meanwhile) ends the data there, whatever the later regions read.
TEST(ParallelCrc, AFailedOrEarlyEndingReadEndsTheData) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/f";
    const int64_t size = kLeast + kRegion / 2;
    const QByteArray data = RandomBytes(size, 5);
    WriteFile(path, data);
    const struct {
        int64_t at;
        bool fails;
        int64_t dataEnd;  // without a failure
    } cases[] = {{0, true, 0}, {kRegion + 8192, true, 0}, {size - 1, true, 0}, {kRegion + 1, false, kRegion}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + (c.fails ? " fails" : " ends"));
        const ReadAtSeam seam;
        (c.fails ? failAt : endAt) = c.at;
        QString crc = "not run";
        std::vector<size_t> calls;
        RunOnThread([&] {
            LongBinaryStream stream{FolderItem(path)};
            crc = Code::Fingerprint(stream, [&](size_t n) { calls.push_back(n); });
        });
        if (c.fails) {
            EXPECT_EQ(crc, QString());
        } else {
            EXPECT_EQ(crc, CrcOf(data.left(qsizetype(c.dataEnd))));
            EXPECT_EQ(calls, SequentialCalls(c.dataEnd));
        }
    }
}

namespace {

int OpenDescriptorsOn(const QByteArray& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        count += std::filesystem::read_symlink(entry.path(), error) == path.toStdString();
    }
    return count;
}

int OsThreads() {
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return int(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

}  // namespace

// Killed while it waits for a region whose reads are in the helpers' hands: the reads finish, the helpers
// end and the file is closed, once.
TEST(ParallelCrc, AKillMidFileLeavesNoHelperAndNoDescriptor) {
    if (HelperThreadCount() == 0) GTEST_SKIP() << "one processor: no helpers";
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/f";
    WriteFile(path, RandomBytes(kLeast * 4, 9));
    const ReadAtSeam seam;
    holdFrom = 0;  // each helper holds the first region it takes; the worker sums those no helper began
    released = false;
    held = 0;
    const int threadsBefore = OsThreads();
    int calls = 0;
    auto thread = std::make_shared<FunctionThread>([&] {
        LongBinaryStream stream{FolderItem(path)};
        Code::Fingerprint(stream, [&](size_t) { ++calls; });
    });
    thread->Run();
    // It has handed out the blocks of the regions before the first that a helper holds, and waits for that.
    ASSERT_TRUE(WaitUntil([&] { return thread->State() == Thread::Sleeping && held == HelperThreadCount(); }));
    EXPECT_TRUE(calls == 0 || (calls + 1) % (kRegion / 4096) == 0) << calls;
    EXPECT_EQ(OpenDescriptorsOn(path), 1);
    EXPECT_EQ(OsThreads(), threadsBefore + HelperThreadCount());

    released = true;
    released.notify_all();
    thread->Kill();
    EXPECT_EQ(thread->State(), Thread::NotRunning);
    EXPECT_EQ(OpenDescriptorsOn(path), 0);
    EXPECT_EQ(OsThreads(), threadsBefore);
}
