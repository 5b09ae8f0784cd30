#include "CodeFingerprint.h"
#include "FolderChain.h"
#include "Crc32.h"
#include "LongBinaryStream.h"
#include "TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// The CRC-32 of zlib and gzip, one bit at a time.
uint32_t ReferenceCrc(const QByteArray& data) {
    uint32_t crc = 0xFFFFFFFF;
    for (char byte : data) {
        crc ^= static_cast<unsigned char>(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

QByteArray RandomBytes(qsizetype size, unsigned seed) {
    std::vector<uint32_t> words(size_t(size) / 4 + 1);
    std::mt19937 random(seed);
    for (uint32_t& w : words) w = random();
    return QByteArray(reinterpret_cast<const char*>(words.data()), size);
}

uint32_t Crc(const void* bytes, size_t offset, size_t length, uint32_t crc) {
    return static_cast<uint32_t>(Crc32_MemoryBlock(bytes, offset, length, static_cast<int32_t>(crc)));
}

}  // namespace

TEST(Crc32, MatchesTheStandardCrcAcrossSlices) {
    EXPECT_EQ(Crc("123456789", 0, 9, 0), 0xCBF43926u);
    EXPECT_EQ(Crc("", 0, 0, 0), 0u);

    const QByteArray data = RandomBytes(1 << 20, 1);
    const uint32_t whole = ReferenceCrc(data);
    EXPECT_EQ(Crc(data.constData(), 0, size_t(data.size()), 0), whole);

    // Continued over uneven slices, each passed with an offset into a larger buffer.
    std::mt19937 random(2);
    uint32_t crc = 0;
    for (qsizetype at = 0; at < data.size();) {
        const qsizetype length = std::min<qsizetype>(random() % 9000, data.size() - at);
        const QByteArray padded = RandomBytes(13, unsigned(at)) + data.mid(at, length);
        crc = Crc(padded.constData(), 13, size_t(length), crc);
        at += length;
    }
    EXPECT_EQ(crc, whole);
}

TEST(LongBinaryStream, HandsOutFullBlocksUntilTheEnd) {
    QTemporaryDir dir;
    // Past one read-ahead chunk, and a large file.
    const qsizetype sizes[] = {0, 1, 4095, 4096, 4097, 256 * 1024 + 1, 3 * 1024 * 1024 + 123, (64 << 20) + 5};
    for (const qsizetype size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray path = QFile::encodeName(dir.path()) + "/f" + QByteArray::number(size);
        const QByteArray data = RandomBytes(size, unsigned(size));
        WriteFile(path, data);

        LongBinaryStream stream{FolderItem(path)};
        ASSERT_TRUE(stream.IsOpen());
        std::vector<char> block(4096);
        QByteArray read;
        uint32_t crc = 0;
        int blocks = 0;
        for (size_t n; (n = stream.ReadBlock(block.data(), block.size())) > 0; ++blocks) {
            ASSERT_TRUE(n == block.size() || read.size() + qsizetype(n) == size) << "short block inside the data";
            read.append(block.data(), qsizetype(n));
            crc = Crc(block.data(), 0, n, crc);
        }
        EXPECT_EQ(blocks, (size + 4095) / 4096);
        EXPECT_EQ(read, data);
        EXPECT_EQ(crc, Crc(data.constData(), 0, size_t(size), 0));
        EXPECT_EQ(stream.ReadBlock(block.data(), block.size()), 0u);
        EXPECT_FALSE(stream.ReadError());
    }
}

TEST(LongBinaryStream, StopsReadingAheadWhenDroppedEarly) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/big";
    const QByteArray data = RandomBytes(80 << 20, 3);
    WriteFile(path, data);
    char block[4096];
    for (int blocks : {0, 1, 200}) {
        LongBinaryStream stream{FolderItem(path)};
        for (int i = 0; i < blocks; ++i) ASSERT_EQ(stream.ReadBlock(block, sizeof block), sizeof block);
        if (blocks > 0) {
            EXPECT_EQ(QByteArray(block, sizeof block), data.mid((blocks - 1) * 4096, 4096));
        }
    }  // each destructor stops and joins the helper
}

TEST(LongBinaryStream, FailuresGiveNoData) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path()) + "/f";
    WriteFile(path, "data");
    char block[4096];

    LongBinaryStream missing{FolderItem(path + ".missing")};
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.ReadBlock(block, sizeof block), 0u);

    LongBinaryStream::SetFailOpenForTesting(true);
    LongBinaryStream refused{FolderItem(path)};
    LongBinaryStream::SetFailOpenForTesting(false);
    EXPECT_FALSE(refused.IsOpen());
    EXPECT_EQ(refused.ReadBlock(block, sizeof block), 0u);
    EXPECT_TRUE(LongBinaryStream{FolderItem(path)}.IsOpen());

    // Only a regular file named by the path itself opens; a pipe without a writer does not hold the open.
    ASSERT_EQ(::symlink(path.constData(), (path + ".link").constData()), 0);
    ASSERT_EQ(::mkfifo((path + ".pipe").constData(), 0600), 0);
    for (const QByteArray& other : {QFile::encodeName(dir.path()), path + ".link", path + ".pipe"}) {
        LongBinaryStream stream{FolderItem(other)};
        EXPECT_FALSE(stream.IsOpen()) << other.constData();
        EXPECT_EQ(stream.Length(), -1);
    }
}

// A path longer than the system takes in one call: its file opens all the same, at every length.
TEST(LongBinaryStream, OpensAFileWhosePathIsLongerThanTheSystemTakes) {
    QTemporaryDir dir;
    const QByteArray top = QFile::encodeName(dir.path());
    const QByteArray name(100, 'd');
    const FolderChain chain(top, 80, name, [](int level) { return level % 20 == 0; });
    ASSERT_EQ(chain.contents.size(), 4);
    QByteArray path = top;
    for (int level = 1; level <= 80; ++level) {
        path += "/" + name;
        if (level % 20 != 0) continue;
        LongBinaryStream stream{FolderItem(path + "/f")};
        ASSERT_TRUE(stream.IsOpen()) << path.size();
        char block[4096];
        const size_t n = stream.ReadBlock(block, sizeof block);
        EXPECT_EQ(QByteArray(block, int(n)), "level " + QByteArray::number(level));
    }
    EXPECT_GT(path.size(), 8000);
}

namespace {

// Reads as network and FUSE file systems may: fewer bytes than asked, mid-file too. Each comes as read()
// and as pread() (for the parts of a large file that helpers read).
ssize_t ReadAtMost1000(int fd, void* buffer, size_t size) { return ::read(fd, buffer, std::min<size_t>(size, 1000)); }
ssize_t ReadAtMost1000At(int fd, void* buffer, size_t size, off_t offset) {
    return ::pread(fd, buffer, std::min<size_t>(size, 1000), offset);
}

size_t RandomlyShort(size_t size) {
    thread_local std::mt19937 random(7);
    return size == 0 ? 0 : 1 + random() % size;
}
ssize_t ReadRandomlyShort(int fd, void* buffer, size_t size) { return ::read(fd, buffer, RandomlyShort(size)); }
ssize_t ReadRandomlyShortAt(int fd, void* buffer, size_t size, off_t offset) {
    return ::pread(fd, buffer, RandomlyShort(size), offset);
}

// Gives the first 8192 bytes, then fails as a disk error would.
ssize_t FailAfter8192(int fd, void* buffer, size_t size) {
    if (::lseek(fd, 0, SEEK_CUR) >= 8192) {
        errno = EIO;
        return -1;
    }
    return ::read(fd, buffer, std::min<size_t>(size, 4096));
}
ssize_t FailAfter8192At(int fd, void* buffer, size_t size, off_t offset) {
    if (offset >= 8192) {
        errno = EIO;
        return -1;
    }
    return ::pread(fd, buffer, std::min<size_t>(size, 4096), offset);
}

int readCalls = 0;
ssize_t CountedRead(int fd, void* buffer, size_t size) {
    ++readCalls;
    return ::read(fd, buffer, size);
}

struct ReadSeam {
    explicit ReadSeam(LongBinaryStream::ReadFunction read, LongBinaryStream::ReadAtFunction readAt = nullptr) {
        LongBinaryStream::SetReadForTesting(read);
        LongBinaryStream::SetReadAtForTesting(readAt);
    }
    ~ReadSeam() {
        LongBinaryStream::SetReadForTesting(nullptr);
        LongBinaryStream::SetReadAtForTesting(nullptr);
    }
};

}  // namespace

// A short read is not the end of the data: short reads, of small chunks and of large files alike, still
// give the whole file's CRC; an error mid-file gives no fingerprint.
TEST(LongBinaryStream, ShortReadsAreNotTheEndOfTheData) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        LongBinaryStream::ReadFunction read;
        LongBinaryStream::ReadAtFunction readAt;
    } seams[] = {{"at most 1000", &ReadAtMost1000, &ReadAtMost1000At},
                 {"randomly short", &ReadRandomlyShort, &ReadRandomlyShortAt}};
    for (const qsizetype size : {qsizetype(1) << 20, qsizetype(64 << 20) + 5}) {
        const QByteArray path = QFile::encodeName(dir.path()) + "/f" + QByteArray::number(size);
        const QByteArray data = RandomBytes(size, unsigned(size));
        WriteFile(path, data);
        const QString whole = Code::CrcText(Crc(data.constData(), 0, size_t(size), 0));
        for (const auto& seam : seams) {
            SCOPED_TRACE(std::to_string(size) + " bytes, reads " + seam.name);
            const ReadSeam shortReads(seam.read, seam.readAt);
            EXPECT_EQ(Code::CalcCRC(QFile::decodeName(path)), whole);

            LongBinaryStream stream{FolderItem(path)};
            std::vector<char> block(4096);
            qsizetype total = 0;
            for (size_t n; (n = stream.ReadBlock(block.data(), block.size())) > 0; total += qsizetype(n)) {
                ASSERT_TRUE(n == block.size() || total + qsizetype(n) == size) << "short block inside the data";
            }
            EXPECT_EQ(total, size);
            EXPECT_FALSE(stream.ReadError());
        }
        const ReadSeam failing(&FailAfter8192, &FailAfter8192At);
        EXPECT_EQ(Code::CalcCRC(QFile::decodeName(path)), QString()) << size;
        LongBinaryStream stream{FolderItem(path)};
        char block[4096];
        while (stream.ReadBlock(block, sizeof block) > 0) {
        }
        EXPECT_TRUE(stream.ReadError()) << size;
    }
}

// The read that comes short at the length the file had when it was opened ends the data, with no further
// read for the 0 (a small file's buffer has room for a byte more than the file, so a whole page comes short
// too); a file that has grown since the open is still read to its new end, and one that has shrunk to its
// new end.
TEST(LongBinaryStream, ShortReadAtTheOpenLengthEndsTheData) {
    QTemporaryDir dir;
    const struct {
        qsizetype size;
        qsizetype change;  // bytes appended (or, negative, cut) after the open
        int reads;
    } cases[] = {{5000, 0, 1},     {4096, 0, 1},       {8192, 0, 1},      {1, 0, 1},
                 {100, 5000, 2}, {5000, -3000, 2}, {700 * 1024, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, changed by " + std::to_string(c.change));
        const QByteArray path = QFile::encodeName(dir.path()) + "/f";
        const QByteArray data = RandomBytes(c.size + std::max<qsizetype>(c.change, 0), 3);
        WriteFile(path, data.left(c.size));
        const ReadSeam counted(&CountedRead);
        LongBinaryStream stream{FolderItem(path)};
        ASSERT_TRUE(stream.IsOpen());
        if (c.change > 0) WriteFile(path, data);
        if (c.change < 0) {
            ASSERT_EQ(::truncate(path.constData(), c.size + c.change), 0);
        }
        readCalls = 0;
        QByteArray got;
        char block[4096];
        for (size_t n; (n = stream.ReadBlock(block, sizeof block)) > 0;) got.append(block, qsizetype(n));
        EXPECT_EQ(got, data.left(c.size + c.change));
        EXPECT_EQ(readCalls, c.reads);
        EXPECT_FALSE(stream.ReadError());
    }
}
