// Fingerprint speed: Code::CalcCRC on a 1 GiB file held in the page cache, run inside a cooperative thread
// so that the yield after every 4096-byte block is counted, against a plain read() of the same file.
// Usage: bench_crc [data folder]   (the 1 GiB file is made there once and reused; default /tmp)
// Prints  crc_gbps: <GB/s of CalcCRC>  and  crc_ratio_vs_read: <read time / CalcCRC time>.
// Diagnostics of where the ceiling lies, on the same machine in the same run:
//   crc_read_gbps          the plain read
//   crc_only_gbps          the CRC-32 alone, 4096 bytes a call, over data already in this core's cache
//   crc_one_core_bound     read time / (read time + CRC time): the best a path that reads and sums on
//                          one core can do
//   crc_cross_core_gbps    the CRC-32 over data that another core has just written: a path that reads on
//                          a helper thread pays off only where this is well above the read
//   crc_yield_ns           one Yield() on a cooperative thread inside its time slice
//   crc_ratio_vs_read_NMiB the same ratio for files of N MiB, fingerprinted one after the other, around
//                          the length from which helper threads sum the data
#include "CodeFingerprint.h"
#include "Crc32.h"
#include "Thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kFileSize = int64_t(1) << 30;
constexpr int kRuns = 5;

// Incompressible, quick to make: xorshift64 words.
bool MakeDataFile(const QByteArray& path, int64_t size = kFileSize) {
    struct stat st;
    if (::stat(path.constData(), &st) == 0 && st.st_size == size) return true;
    const QByteArray partial = path + ".part";
    const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::vector<uint64_t> chunk((1 << 20) / sizeof(uint64_t));
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int64_t written = 0; written < size; written += 1 << 20) {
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

// Seconds to read the whole file `times` times with read() into a 1 MiB buffer.
double PlainRead(const QByteArray& path, int times = 1) {
    std::vector<char> buffer(1 << 20);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < times; ++i) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

class CrcThread : public platform::Thread {
public:
    CrcThread(QString path, int times) : path_(std::move(path)), times_(times) {}
    QString crc;

protected:
    void Event_Run() override {
        for (int i = 0; i < times_; ++i) crc = Code::CalcCRC(path_);
    }

private:
    QString path_;
    int times_;
};

// Seconds for Code::CalcCRC `times` times on a cooperative thread, with the event loop turning as in the
// program.
double ThreadedCrc(const QString& path, QString& crc, int times = 1) {
    auto thread = std::make_shared<CrcThread>(path, times);
    QElapsedTimer timer;
    timer.start();
    thread->Run();
    while (thread->State() != platform::Thread::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    crc = thread->crc;
    return seconds;
}

constexpr size_t kBlock = 4096;
constexpr size_t kCacheBuffer = 512 * 1024;  // stays in a core's second-level cache
volatile int32_t sink;                       // keeps the sums from being optimised away

// GB/s of the CRC-32 in 4096-byte calls over 1 GiB of passes through a buffer that stays in the cache.
double CrcOnlyGbps() {
    std::vector<unsigned char> buffer(kCacheBuffer, 0x5A);
    int32_t crc = 0;
    QElapsedTimer timer;
    timer.start();
    for (int64_t done = 0; done < kFileSize; done += int64_t(buffer.size()))
        for (size_t at = 0; at < buffer.size(); at += kBlock) crc = platform::Crc32_MemoryBlock(buffer.data(), at, kBlock, crc);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    sink = crc;
    return double(kFileSize) / seconds / 1e9;
}

// GB/s of the CRC-32 over 1 GiB of 512 KiB buffers, each just written by another OS thread: two buffers
// handed back and forth, one atomic hand-off per buffer.
double CrossCoreCrcGbps() {
    constexpr int kBuffers = 2;
    std::vector<unsigned char> buffers[kBuffers] = {std::vector<unsigned char>(kCacheBuffer),
                                                    std::vector<unsigned char>(kCacheBuffer)};
    std::atomic<int64_t> written{0}, summed{0};  // buffers handed over so far, each way
    const int64_t count = kFileSize / int64_t(kCacheBuffer);
    std::thread writer([&] {
        for (int64_t i = 0; i < count; ++i) {
            while (i - summed.load(std::memory_order_acquire) >= kBuffers) {
            }
            std::memset(buffers[i % kBuffers].data(), int(i), kCacheBuffer);
            written.store(i + 1, std::memory_order_release);
        }
    });
    int32_t crc = 0;
    QElapsedTimer timer;
    timer.start();
    for (int64_t i = 0; i < count; ++i) {
        while (written.load(std::memory_order_acquire) <= i) {
        }
        const unsigned char* data = buffers[i % kBuffers].data();
        for (size_t at = 0; at < kCacheBuffer; at += kBlock) crc = platform::Crc32_MemoryBlock(data, at, kBlock, crc);
        summed.store(i + 1, std::memory_order_release);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    writer.join();
    sink = crc;
    return double(kFileSize) / seconds / 1e9;
}

class YieldThread : public platform::Thread {
public:
    static constexpr int kYields = 10'000'000;
    double seconds = 0;

protected:
    void Event_Run() override {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < kYields; ++i) platform::Yield();
        seconds = double(timer.nsecsElapsed()) / 1e9;  // includes the few turns given to the event loop
    }
};

double YieldNs() {
    auto thread = std::make_shared<YieldThread>();
    thread->Run();
    while (thread->State() != platform::Thread::NotRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return thread->seconds * 1e9 / YieldThread::kYields;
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

    const double readGbps = double(kFileSize) / read / 1e9;
    double crcOnly = 0, crossCore = 0;
    for (int i = 0; i < kRuns; ++i) {
        crcOnly = std::max(crcOnly, CrcOnlyGbps());
        crossCore = std::max(crossCore, CrossCoreCrcGbps());
    }
    std::printf("crc_read_gbps: %.2f\n", readGbps);
    std::printf("crc_only_gbps: %.2f\n", crcOnly);
    std::printf("crc_one_core_bound: %.2f\n", 1 / (1 + readGbps / crcOnly));
    std::printf("crc_cross_core_gbps: %.2f\n", crossCore);
    std::printf("crc_yield_ns: %.1f\n", YieldNs());

    for (const int mib : {4, 8, 16, 32}) {
        const QByteArray small = QFile::encodeName(folder) + "/crc-" + QByteArray::number(mib) + "MiB.bin";
        if (!MakeDataFile(small, int64_t(mib) << 20)) continue;
        const int times = 256 / mib;
        double smallRead = 1e9, smallCrc = 1e9;
        for (int i = 0; i < kRuns; ++i) {
            smallRead = std::min(smallRead, PlainRead(small, times));
            smallCrc = std::min(smallCrc, ThreadedCrc(QFile::decodeName(small), crc, times));
        }
        std::printf("crc_ratio_vs_read_%dMiB: %.2f\n", mib, smallRead / smallCrc);
    }
    return 0;
}
