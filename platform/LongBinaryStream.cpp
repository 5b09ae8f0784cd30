#include "LongBinaryStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

// One read: large enough that the system calls vanish beside the copying, small enough to stay in the CPU's
// caches while the caller works on its blocks (measured: 64 KiB reads 25% slower, 1 MiB no faster).
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kPage = 4096;
// From this length on a file is read by a helper thread: starting one costs up to half a millisecond,
// overlapping the reads with the caller's work saves about a third of the time on cached data.
constexpr int64_t kReadAheadFrom = 64 << 20;
constexpr int kSlots = 3;

bool failOpenForTesting = false;
LongBinaryStream::ReadFunction readFunction = &::read;

// One read of up to `size` bytes. It may give fewer even in the middle of a regular file (POSIX allows
// it; network and FUSE file systems do it): only 0 means the end of the data.
ssize_t ReadRetrying(int fd, void* buffer, size_t size) {
    ssize_t n;
    do {
        n = readFunction(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// Waits until `value` holds something other than `old` and returns it. Spins first: the other side
// usually answers within microseconds, far sooner than a sleep in the kernel would end.
int WaitForChange(const std::atomic<int>& value, int old) {
    for (int spin = 0; spin < 4000; ++spin) {
        const int now = value.load(std::memory_order_acquire);
        if (now != old) return now;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    for (;;) {
        value.wait(old, std::memory_order_acquire);
        const int now = value.load(std::memory_order_acquire);
        if (now != old) return now;
    }
}

}  // namespace

// A ring of slots filled in turn by the helper thread and emptied in turn by the stream. A slot's state
// says who owns it: kFree (the helper's, to fill), a byte count > 0 (the stream's), 0 at the end of the
// data or -1 after a read error (the helper has stopped).
class LongBinaryStream::ReadAhead {
public:
    explicit ReadAhead(int fd) : thread_([this, fd] { Run(fd); }) {}

    ~ReadAhead() {
        stop_.store(true);
        for (Slot& slot : slots_) {
            slot.state.store(kFree, std::memory_order_release);
            slot.state.notify_all();
        }
        thread_.join();
    }

    // Gives back the slot handed out last and waits for the next; returns its byte count (0 at the end, -1
    // on an error, both for good) and points `data` at its bytes.
    int Next(const unsigned char*& data) {
        if (holding_) {
            Slot& done = slots_[next_];
            done.state.store(kFree, std::memory_order_release);
            done.state.notify_one();
            next_ = (next_ + 1) % kSlots;
        }
        Slot& slot = slots_[next_];
        const int n = WaitForChange(slot.state, kFree);
        holding_ = n > 0;
        data = slot.data.get();
        return n;
    }

private:
    static constexpr int kFree = -2;
    struct Slot {
        std::unique_ptr<unsigned char[]> data = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
        std::atomic<int> state{kFree};
    };

    void Run(int fd) {
        for (int i = 0;; i = (i + 1) % kSlots) {
            Slot& slot = slots_[i];
            int state = slot.state.load(std::memory_order_acquire);
            while (state != kFree) state = WaitForChange(slot.state, state);
            if (stop_.load()) return;
            const ssize_t n = ReadRetrying(fd, slot.data.get(), kChunk);
            slot.state.store(n < 0 ? -1 : int(n), std::memory_order_release);
            slot.state.notify_one();
            if (n <= 0) return;
        }
    }

    Slot slots_[kSlots];
    std::atomic<bool> stop_{false};
    int next_ = 0;          // the stream's side
    bool holding_ = false;  // the stream holds slots_[next_]
    std::thread thread_;    // last: starts once the slots are made
};

void LongBinaryStream::SetFailOpenForTesting(bool fail) { failOpenForTesting = fail; }

void LongBinaryStream::SetReadForTesting(ReadFunction read) { readFunction = read ? read : &::read; }

LongBinaryStream::LongBinaryStream(const FolderItem& file) {
    if (failOpenForTesting) return;
    fd_ = ::open(file.NativePath().constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st;
    const bool known = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    if (!known || st.st_size > int64_t(kChunk)) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (known && st.st_size >= kReadAheadFrom) {
        try {
            readAhead_ = std::make_unique<ReadAhead>(fd_);
            return;
        } catch (const std::system_error&) {  // no thread to be had: read on this one
        }
    }
    // A small file needs no more buffer than its own length, in whole pages.
    chunkSize_ = known ? std::clamp((size_t(st.st_size) + kPage - 1) / kPage * kPage, kPage, kChunk) : kChunk;
}

LongBinaryStream::~LongBinaryStream() {
    readAhead_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool LongBinaryStream::Refill() {
    ssize_t n;
    if (readAhead_) {
        n = readAhead_->Next(data_);
    } else {
        if (atEnd_) return false;
        if (!chunk_) chunk_ = std::make_unique_for_overwrite<unsigned char[]>(chunkSize_);
        n = ReadRetrying(fd_, chunk_.get(), chunkSize_);
        atEnd_ = n == 0;
        data_ = chunk_.get();
    }
    if (n < 0) error_ = true;
    pos_ = 0;
    end_ = n > 0 ? size_t(n) : 0;
    return end_ > 0;
}

size_t LongBinaryStream::NextBlock(const unsigned char*& data, size_t size) {
    if (fd_ < 0 || error_) return 0;
    if (pos_ == end_ && !Refill()) return 0;
    const size_t n = std::min(size, end_ - pos_);
    data = data_ + pos_;
    pos_ += n;
    return n;
}

size_t LongBinaryStream::ReadBlock(void* buffer, size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    size_t copied = 0;
    const unsigned char* data = nullptr;
    while (copied < size) {
        const size_t n = NextBlock(data, size - copied);
        if (n == 0) break;
        std::memcpy(out + copied, data, n);
        copied += n;
    }
    return copied;
}

}  // namespace platform
