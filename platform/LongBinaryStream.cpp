#include "LongBinaryStream.h"

#include "RegularFile.h"

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

// One read: large enough that the system calls vanish beside the copying, small enough that the chunk is
// still in the processor's cache when the caller works on its blocks. Measured on a cached 1 GiB file with
// the CRC-32 over each block: 256 KiB to 1 MiB alike within the noise, 128 KiB a tenth slower, 64 KiB a
// third; huge pages for the chunk changed nothing. Reading and summing on one core is bounded by the two
// costs added up (a plain read at 20 to 26 GB/s, the CRC-32 at about 51 GB/s: 0.66 to 0.7 of a plain
// read; this path gives 0.63 to 0.7). A helper OS thread reading ahead into a ring of chunks, handed over
// whole, was worse in every form tried (chunks of 64 KiB to 8 MiB, rings of 2 to 16, huge pages,
// non-temporal copies, prefetching: 0.25 to 0.8, mostly under 0.55). Its read() alone keeps a plain
// read's speed, but takes twice as long while the caller sums the chunk before: each line it writes must
// be taken back from the caller's core, and each line the caller sums comes from the helper's (about
// 23 GB/s between cores here, below the read itself). Only some pairs of processors did better (up to
// 1.1), other pairs from run to run, and a program cannot choose them.
constexpr size_t kChunk = 512 * 1024;
constexpr size_t kPage = 4096;

// Atomic: streams are also opened and read on helper threads.
std::atomic<bool> failOpenForTesting = false;
std::atomic<LongBinaryStream::ReadFunction> readFunction = &::read;
std::atomic<LongBinaryStream::ReadAtFunction> readAtFunction = &::pread;

// One read, tried again when a signal came before it read anything. A read may give fewer bytes than asked
// even in the middle of a regular file (POSIX allows it; network and FUSE file systems do it): only 0
// means the end of the data.
template <class Read>
ssize_t RetryingOnSignal(Read read) {
    ssize_t n;
    do {
        n = read();
    } while (n < 0 && errno == EINTR);
    return n;
}

// Chunks kept for reuse, by size class: whole powers of two from a page to kChunk. A small file's chunk is
// taken on the helper thread that opens the file and let go on its reader's. Made and freed by malloc for
// every file, each chunk cost a free across threads under the owning arena's lock, and the helpers' arenas
// held about half a megabyte more than the chunks in use.
class ChunkStore {
public:
    static ChunkStore& Get() {
        static auto* const store = new ChunkStore;  // never destroyed: helpers may give chunks back at exit
        return *store;
    }

    unsigned char* Take(size_t size) {
        const int c = ClassOf(size);
        {
            std::lock_guard lock(mutex_);
            if (!kept_[c].empty()) {
                unsigned char* const chunk = kept_[c].back();
                kept_[c].pop_back();
                keptBytes_ -= ClassSize(c);
                return chunk;
            }
        }
        return new unsigned char[ClassSize(c)];
    }

    void Give(unsigned char* chunk, size_t size) {
        const int c = ClassOf(size);
        {
            std::lock_guard lock(mutex_);
            if (keptBytes_ + ClassSize(c) <= kKeptBytes) {
                kept_[c].push_back(chunk);
                keptBytes_ += ClassSize(c);
                return;
            }
        }
        delete[] chunk;
    }

private:
    // Enough for every file a read-ahead window holds, at sizes up to tens of kilobytes.
    static constexpr size_t kKeptBytes = 2 * 1024 * 1024;
    static constexpr int kClasses = std::countr_zero(kChunk / kPage) + 1;

    static int ClassOf(size_t size) { return std::bit_width((std::max(size, kPage) - 1) / kPage); }
    static size_t ClassSize(int c) { return kPage << c; }

    std::mutex mutex_;
    std::vector<unsigned char*> kept_[kClasses];
    size_t keptBytes_ = 0;
};

}  // namespace

void LongBinaryStream::ChunkReturn::operator()(unsigned char* chunk) const { ChunkStore::Get().Give(chunk, size); }

void LongBinaryStream::SetFailOpenForTesting(bool fail) { failOpenForTesting = fail; }

void LongBinaryStream::SetReadForTesting(ReadFunction read) { readFunction = read ? read : &::read; }

void LongBinaryStream::SetReadAtForTesting(ReadAtFunction readAt) { readAtFunction = readAt ? readAt : &::pread; }

LongBinaryStream::LongBinaryStream(const FolderItem& file) : LongBinaryStream(AT_FDCWD, file.NativePath()) {}

LongBinaryStream::LongBinaryStream(int folderFd, const QByteArray& name) {
    if (failOpenForTesting) {
        openError_ = EACCES;
        return;
    }
    struct stat st;
    fd_ = OpenRegularFile(folderFd, name, st);
    if (fd_ < 0) {
        openError_ = errno;
        return;
    }
    if (st.st_size > int64_t(kChunk)) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    open_ = true;
    length_ = st.st_size;
    // A small file needs no more buffer than its own length, in whole pages, with room for a byte more:
    // the read that gives the whole file then comes short and ends the data, with no read for the end.
    chunkSize_ = std::min((size_t(st.st_size) + kPage) / kPage * kPage, kChunk);
}

LongBinaryStream::~LongBinaryStream() {
    if (fd_ >= 0) ::close(fd_);
}

LongBinaryStream::LongBinaryStream(LongBinaryStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      open_(std::exchange(other.open_, false)),
      openError_(other.openError_),
      error_(other.error_),
      atEnd_(other.atEnd_),
      length_(other.length_),
      total_(other.total_),
      chunk_(std::move(other.chunk_)),
      chunkSize_(other.chunkSize_),
      pos_(other.pos_),
      end_(other.end_) {}

void LongBinaryStream::ReadFirstChunk() {
    if (!open_ || chunk_) return;
    Refill();
    if (atEnd_ || error_) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool LongBinaryStream::Refill() {
    if (!open_ || error_ || atEnd_) return false;
    if (!chunk_) chunk_ = {ChunkStore::Get().Take(chunkSize_), ChunkReturn{chunkSize_}};
    const ssize_t n = RetryingOnSignal(
        [this] { return readFunction.load(std::memory_order_relaxed)(fd_, chunk_.get(), chunkSize_); });
    error_ = n < 0;
    if (n > 0) total_ += n;
    // Only a read of 0 bytes tells the end for sure, as a read may give fewer bytes than asked anywhere in
    // a file. But a short read that brings the data to the length the file had when it was opened ends
    // it as well: that read saw the end, and asking again would cost a system call per small file.
    atEnd_ = n == 0 || (n > 0 && size_t(n) < chunkSize_ && length_ >= 0 && total_ >= length_);
    pos_ = 0;
    end_ = n > 0 ? size_t(n) : 0;
    return end_ > 0;
}

void LongBinaryStream::Skip(int64_t bytes) {
    if (!Unread()) return;
    // The file's offset is still at its start: no read has moved it.
    error_ = ::lseek(fd_, bytes, SEEK_SET) < 0;
    if (!error_) total_ = bytes;
}

ssize_t LongBinaryStream::ReadAt(void* buffer, size_t size, int64_t offset) const {
    return RetryingOnSignal(
        [&] { return readAtFunction.load(std::memory_order_relaxed)(fd_, buffer, size, off_t(offset)); });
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
