// Fingerprints and the file-name functions.
#include "CodeFingerprint.h"
#include "LongBinaryStream.h"
#include "TestEnv.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The values repeat only every 251 bytes, and 4096 is no multiple of 251, so neighbouring
// 4096-byte blocks differ. A block that is skipped, doubled or swapped therefore changes the data.
// The first bytes are 7, 138 and 18 (269 - 251).
QByteArray Pattern(qsizetype size) {
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) % 251);
    return data;
}

// Takes the expected value straight from zlib, independent of the code under test. The size must
// fit zlib's 32-bit count, which is why the test above 4 GiB combines partial CRCs instead.
QString ZlibText(const QByteArray& data) {
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size()));
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper();
}

// The CRC of `length` zero bytes, built from zlib's crc32_combine by doubling.
uLong ZeroCrc(uint64_t length) {
    // Walks the bits of the number of whole MiB. For 5 MiB (binary 101) it joins the 1 MiB and the
    // 4 MiB chunk; since all bytes are zero, the order of joining does not matter.
    const QByteArray mib(1 << 20, '\0');
    // Zero is the CRC of no data, so the first chunk joined to it comes out unchanged.
    uLong result = 0;
    uint64_t done = 0;
    uLong chunk = crc32(0L, reinterpret_cast<const Bytef*>(mib.constData()), static_cast<uInt>(mib.size()));
    uint64_t chunkLength = mib.size();
    uint64_t whole = length / chunkLength;
    while (whole) {
        if (whole & 1) {
            result = crc32_combine64(result, chunk, static_cast<z_off64_t>(chunkLength));
            done += chunkLength;
        }
        // Keeps chunk the CRC of exactly chunkLength zeros: both must double together, and only
        // after the current bit has been used.
        chunk = crc32_combine64(chunk, chunk, static_cast<z_off64_t>(chunkLength));
        chunkLength *= 2;
        whole >>= 1;
    }
    // Always less than 1 MiB, so the buffer is long enough; a rest of zero leaves the result as it
    // is.
    uint64_t rest = length - done;
    uLong tail = crc32(0L, reinterpret_cast<const Bytef*>(mib.constData()), static_cast<uInt>(rest));
    return crc32_combine64(result, tail, static_cast<z_off64_t>(rest));
}

}  // namespace

TEST(CalcCRC, MatchesZlibAcrossBlockBoundaries) {
    QTemporaryDir dir;
    // One byte, both sides of a 4096-byte boundary, a short last block (12305 bytes) and 256 full
    // blocks.
    for (qsizetype size : {1, 4095, 4096, 4097, 3 * 4096 + 17, 1 << 20}) {
        const QString path = dir.filePath(QString::number(size));
        const QByteArray data = Pattern(size);
        WriteFile(path, data);
        EXPECT_EQ(Code::CalcCRC(path), ZlibText(data)) << size;
    }
}

// Comparing with QString() accepts a null and an empty string alike.
TEST(CalcCRC, NoFingerprintForNothing) {
    QTemporaryDir dir;
    WriteFile(dir.filePath("empty"), {});
    EXPECT_EQ(Code::CalcCRC(dir.filePath("empty")), QString());
    EXPECT_EQ(Code::CalcCRC(dir.filePath("missing")), QString());
    EXPECT_EQ(Code::CalcCRC(dir.path()), QString());  // a folder has no data
    EXPECT_EQ(Code::CalcCRC(QStringLiteral("relative/name")), QString());
    // A link to a file is not the file, and a pipe is not waited on.
    WriteFile(dir.filePath("data"), "some content");
    // The target is relative to the link's own folder, so the link does lead to readable data; the
    // empty answer is not that of a dangling link.
    ASSERT_EQ(::symlink("data", QFile::encodeName(dir.filePath("link")).constData()), 0);
    EXPECT_EQ(Code::CalcCRC(dir.filePath("link")), QString());
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe")).constData(), 0600), 0);
    EXPECT_EQ(Code::CalcCRC(dir.filePath("pipe")), QString());
    EXPECT_EQ(Code::CalcCRC(dir.filePath("data")), ZlibText("some content"));
}

TEST(CalcCRC, UnreadableFileHasNoFingerprint) {
    QTemporaryDir dir;
    WriteFile(dir.filePath("locked"), "some content");
    // The switch belongs to the class, not to one stream, so it has to be turned off again. The
    // check in between is an EXPECT, which lets the reset run even when it fails.
    platform::LongBinaryStream::SetFailOpenForTesting(true);
    EXPECT_EQ(Code::CalcCRC(dir.filePath("locked")), QString());
    platform::LongBinaryStream::SetFailOpenForTesting(false);
    EXPECT_EQ(Code::CalcCRC(dir.filePath("locked")), ZlibText("some content"));
}

TEST(CalcCRC, FileLargerThan4GiB) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("sparse"));
    // 4294971395 bytes; a 32-bit count would wrap to 4099.
    const uint64_t length = (uint64_t{1} << 32) + 4096 + 3;
    const QByteArray head = "head", tail = "tail";
    int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Only the two ends are written. The gap reads as zeros and takes next to no space where the
    // file system supports sparse files.
    ASSERT_EQ(::pwrite(fd, head.constData(), head.size(), 0), head.size());
    ASSERT_EQ(::pwrite(fd, tail.constData(), tail.size(), static_cast<off_t>(length - tail.size())), tail.size());
    ::close(fd);

    const uint64_t zeros = length - head.size() - tail.size();
    // Joins head, zeros and tail in file order; each combine needs the length of the part being
    // appended. This gives the expected value without running zlib over 4 GiB.
    uLong expected = crc32(0L, reinterpret_cast<const Bytef*>(head.constData()), head.size());
    expected = crc32_combine64(expected, ZeroCrc(zeros), static_cast<z_off64_t>(zeros));
    expected = crc32_combine64(expected, crc32(0L, reinterpret_cast<const Bytef*>(tail.constData()), tail.size()),
                               tail.size());
    EXPECT_EQ(Code::CalcCRC(dir.filePath("sparse")), QStringLiteral("%1").arg(expected, 8, 16, QLatin1Char('0')).toUpper());
}

TEST(CrcText, AlwaysEightUpperCaseDigits) {
    EXPECT_EQ(Code::CrcText(0), "00000000");
    EXPECT_EQ(Code::CrcText(0xABC), "00000ABC");
    EXPECT_EQ(Code::CrcText(0xFFFFFFFFu), "FFFFFFFF");
}

// The last dot counts, even as the first character, and the result is in lower case. No dot and
// nothing after the dot both give an empty string.
TEST(FindExt, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"photo.JPG", "jpg"}, {"archive.tar.gz", "gz"}, {"README", ""}, {"ends.", ""}, {".DS_Store", "ds_store"},
        {"", ""}};
    for (const auto& [name, ext] : cases) EXPECT_EQ(Code::FindExt(name), QString(ext)) << name;
}

// Positions count from 1, so 0 is free to mean not found: the last dot of "a.b.c" has index 3 and
// gives 4.
TEST(InstrRev, LastOccurrenceIgnoringCase) {
    EXPECT_EQ(Code::InstrRev("a.b.c", "."), 4);
    EXPECT_EQ(Code::InstrRev("abcABC", "bc"), 5);
    EXPECT_EQ(Code::InstrRev("abc", "x"), 0);
    EXPECT_EQ(Code::InstrRev("", "."), 0);
}

TEST(IgnoreItem, Table) {
    QTemporaryDir dir;
    const std::pair<const char*, bool> files[] = {
        {"desktop.ini", true}, {"DESKTOP.INI", true}, {".DS_Store", true}, {".ds_store", true},
        {"Thumbs.DB", true},   {"thumbs.db.txt", false}, {"photo.jpg", false}};
    for (const auto& [name, ignored] : files) {
        // One byte of content, so that the name alone decides and not the rule for empty files.
        WriteFile(dir.filePath(name), "x");
        EXPECT_EQ(Code::IgnoreItem(platform::FolderItem(QFile::encodeName(dir.filePath(name)))), ignored) << name;
    }
    WriteFile(dir.filePath("empty.jpg"), {});
    EXPECT_TRUE(Code::IgnoreItem(platform::FolderItem(QFile::encodeName(dir.filePath("empty.jpg")))));
    QDir(dir.path()).mkdir("sub");
    EXPECT_TRUE(Code::IgnoreItem(platform::FolderItem(QFile::encodeName(dir.filePath("sub")))));
    // photo.jpg was written above and is not ignored itself, so it is the link that makes the
    // difference.
    ASSERT_EQ(::symlink("photo.jpg", QFile::encodeName(dir.filePath("link.jpg")).constData()), 0);
    EXPECT_TRUE(Code::IgnoreItem(platform::FolderItem(QFile::encodeName(dir.filePath("link.jpg")))));
}
