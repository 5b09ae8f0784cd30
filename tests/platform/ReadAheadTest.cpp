#include "CodeFingerprint.h"
#include "OpenFileLimit.h"
#include "ReadAhead.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

ssize_t ReadAtMost1000(int fd, void* buffer, size_t size) { return ::read(fd, buffer, std::min<size_t>(size, 1000)); }

// Sets the stream's read function for its lifetime.
struct ReadSeam {
    explicit ReadSeam(LongBinaryStream::ReadFunction read) { LongBinaryStream::SetReadForTesting(read); }
    ~ReadSeam() { LongBinaryStream::SetReadForTesting(nullptr); }
};

// The process's descriptors open on something inside `folder`.
int OpenIn(const QByteArray& folder) {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (const dirent* d = dir ? ::readdir(dir) : nullptr) {
        char target[4096];
        const ssize_t n = ::readlinkat(::dirfd(dir), d->d_name, target, sizeof target);
        count += n > 0 && QByteArray(target, n).startsWith(folder + "/");
    }
    if (dir) ::closedir(dir);
    return count;
}

// A folder of files of many lengths, around the length read ahead whole (256 KiB) and the 4096-byte block,
// with a missing name, a sub-folder, a link to a file and a pipe among them, each kind several times so
// that the helpers have work.
struct Fixture {
    QTemporaryDir dir;
    QByteArray folder = QFile::encodeName(dir.path());
    std::vector<QByteArray> names;

    Fixture() {
        const qsizetype lengths[] = {1, 4096, 4097, 100000, 256 * 1024, 256 * 1024 + 1, 600000};
        for (int round = 0; round < 6; ++round) {
            for (const qsizetype length : lengths) {
                names.push_back("f" + QByteArray::number(round) + "-" + QByteArray::number(length));
                QByteArray data(length, Qt::Uninitialized);
                for (qsizetype i = 0; i < length; ++i) data[i] = char((i * 131 + round * 7 + length) % 251);
                WriteFile(folder + "/" + names.back(), data);
            }
            const QByteArray special = "s" + QByteArray::number(round);
            names.push_back("missing" + special);
            names.push_back("folder" + special);
            QDir().mkpath(QFile::decodeName(folder + "/" + names.back()));
            names.push_back("link" + special);
            ::symlink((folder + "/f0-1").constData(), (folder + "/" + names.back()).constData());
            names.push_back("pipe" + special);
            ::mkfifo((folder + "/" + names.back()).constData(), 0600);
        }
    }
};

}  // namespace

// Every file comes in order with its whole data, as its own open would give it: a link, a folder, a pipe
// and a missing name give a stream that is not open (and a pipe is not waited on); named inside an open
// folder or by path alike, and with reads that come short.
TEST(ReadAhead, GivesEveryFileInOrderAsItsOwnOpenWould) {
    Fixture f;
    const int folderFd = ::open(f.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    for (const bool shortReads : {false, true}) {
        for (const bool byPath : {false, true}) {
            SCOPED_TRACE(std::string(byPath ? "by path" : "in the open folder") + (shortReads ? ", short reads" : ""));
            const ReadSeam seam(shortReads ? &ReadAtMost1000 : nullptr);
            ReadAhead files(byPath ? AT_FDCWD : folderFd, f.names.size(),
                            [&](size_t k) { return byPath ? f.folder + "/" + f.names[k] : f.names[k]; });
            for (const QByteArray& name : f.names) {
                SCOPED_TRACE(name.toStdString());
                LongBinaryStream stream = files.Next();
                const bool regular = name.startsWith('f') && !name.startsWith("folder");
                EXPECT_EQ(stream.IsOpen(), regular);
                EXPECT_EQ(Code::CalcCRC(stream), Code::CalcCRC(QFile::decodeName(f.folder + "/" + name)));
            }
            EXPECT_FALSE(files.Next().IsOpen()) << "past the end";
        }
    }
    ::close(folderFd);
}

// A sequence dropped part way closes every file it opened, those the helpers hold included (short reads
// leave files open in the window), and leaves no helper in the folder.
TEST(ReadAhead, DroppedEarlyClosesWhatItOpened) {
    Fixture f;
    const ReadSeam seam(&ReadAtMost1000);
    {
        ReadAhead files(AT_FDCWD, f.names.size(), [&](size_t k) { return f.folder + "/" + f.names[k]; });
        for (int k = 0; k < 3; ++k) files.Next();
    }
    EXPECT_EQ(OpenIn(f.folder), 0);
}

// With no descriptor left, a file does not open and the reader learns why; once descriptors are to be had
// again, the files the helpers could not open are opened by the reader.
TEST(ReadAhead, AFileThatCouldNotBeOpenedForLackOfDescriptorsIsOpenedAgainByTheReader) {
    if (OpenFileLimit::kUseUpUnsupported) GTEST_SKIP() << "uses up the descriptors, which a sanitizer build needs";
    Fixture f;
    std::vector<QByteArray> files;
    for (const QByteArray& name : f.names)
        if (name.startsWith("f0-")) files.push_back(name);
    {
        // The helpers' threads are started first: a thread that starts needs a descriptor of its own.
        ReadAhead warmUp(AT_FDCWD, files.size(), [&](size_t k) { return f.folder + "/" + files[k]; });
        for (size_t k = 0; k < files.size(); ++k) warmUp.Next();
    }
    OpenFileLimit limit(64);
    limit.UseUp();
    ReadAhead data(AT_FDCWD, files.size(), [&](size_t k) { return f.folder + "/" + files[k]; });
    const LongBinaryStream first = data.Next();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(first.OpenError(), EMFILE);
    limit.GiveBack();
    for (size_t k = 1; k < files.size(); ++k) {
        SCOPED_TRACE(files[k].toStdString());
        const LongBinaryStream next = data.Next();
        EXPECT_TRUE(next.IsOpen());
        EXPECT_EQ(next.OpenError(), 0);
    }
}
