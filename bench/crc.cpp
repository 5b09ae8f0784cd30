// Fingerprint speed: Code::CalcCRC on a 1 GiB file held in the page cache, run inside a cooperative thread
// so that the yield after every 4096-byte block is counted, against a plain read() of the same file.
// Usage: bench_crc [data folder]   (the 1 GiB file is made there once and reused; default /tmp)
// Prints  crc_gbps: <GB/s of CalcCRC>  and  crc_ratio_vs_read: <read time / CalcCRC time>.
#include "CodeFingerprint.h"
#include "Thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kFileSize = int64_t(1) << 30;
constexpr int kRuns = 5;

// Incompressible, quick to make: xorshift64 words.
bool MakeDataFile(const QByteArray& path) {
    struct stat st;
    if (::stat(path.constData(), &st) == 0 && st.st_size == kFileSize) return true;
    const QByteArray partial = path + ".part";
    const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<uint64_t> chunk((1 << 20) / sizeof(uint64_t));
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int64_t written = 0; written < kFileSize; written += 1 << 20) {
        for (uint64_t& word : chunk) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            word = x;
        }
        if (::write(fd, chunk.data(), 1 << 20) != 1 << 20) {
            ::close(fd);
            return false;
        }
    }
    return ::close(fd) == 0 && ::rename(partial.constData(), path.constData()) == 0;
}

// Seconds to read the whole file with read() into a 1 MiB buffer.
double PlainRead(const QByteArray& path) {
    std::vector<char> buffer(1 << 20);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    return double(timer.nsecsElapsed()) / 1e9;
}

class CrcThread : public platform::Thread {
public:
    explicit CrcThread(QString path) : path_(std::move(path)) {}
    QString crc;

protected:
    void Event_Run() override { crc = Code::CalcCRC(path_); }

private:
    QString path_;
};

// Seconds for Code::CalcCRC on a cooperative thread, with the event loop turning as in the program.
double ThreadedCrc(const QString& path, QString& crc) {
    auto thread = std::make_shared<CrcThread>(path);
    QElapsedTimer timer;
    timer.start();
    thread->Run();
    while (thread->State() != platform::Thread::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    crc = thread->crc;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath()).absolutePath();
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(folder) + "/crc-1GiB.bin";
    if (!MakeDataFile(path)) {
        std::fprintf(stderr, "cannot make %s\n", path.constData());
        return 1;
    }

    PlainRead(path);  // into the page cache
    double read = 1e9, crcTime = 1e9;
    QString crc;
    for (int i = 0; i < kRuns; ++i) {  // interleaved, so that both see the same machine
        read = std::min(read, PlainRead(path));
        crcTime = std::min(crcTime, ThreadedCrc(QFile::decodeName(path), crc));
    }
    if (crc.size() != 8) {
        std::fprintf(stderr, "no fingerprint for %s\n", path.constData());
        return 1;
    }
    std::printf("crc_gbps: %.2f\n", double(kFileSize) / crcTime / 1e9);
    std::printf("crc_ratio_vs_read: %.2f\n", read / crcTime);
    return 0;
}
