#pragma once
// A read stream on a file's data that hands out blocks into the caller's buffer. Reads ahead in large
// chunks internally, on the caller's thread, so 4096-byte blocks cost no system call each and a block is
// still in the processor's cache when the caller works on it. Closed when destroyed. Used by one thread
// at a time.
#include "FolderItem.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace platform {

class LongBinaryStream {
public:
    // Opens for reading, as OpenRegularFile does (RegularFile.h): only a regular file named by the path
    // itself. IsOpen() tells whether that worked (a missing or unreadable file, a link, a folder or a special
    // file does not open).
    explicit LongBinaryStream(const FolderItem& file);
    // The same for the native `name` inside the open folder `folderFd`: only the name's own components
    // are looked up (AT_FDCWD: `name` is a path).
    LongBinaryStream(int folderFd, const QByteArray& name);
    ~LongBinaryStream();
    LongBinaryStream(LongBinaryStream&& other) noexcept;
    LongBinaryStream(const LongBinaryStream&) = delete;
    LongBinaryStream& operator=(const LongBinaryStream&) = delete;
    LongBinaryStream& operator=(LongBinaryStream&&) = delete;

    // Reads the first chunk now and closes the file when that was all of its data; what it read is handed
    // out as usual. For opening files ahead of their reader, on another thread than the reader's (the
    // stream then passes to the reader whole, by moving it).
    void ReadFirstChunk();

    bool IsOpen() const { return open_; }
    // Why the stream did not open (the errno of its open: EMFILE when the process has no descriptor left);
    // 0 when it opened.
    int OpenError() const { return openError_; }
    // The file's length when it was opened, from the open file itself; -1 when it is not open.
    int64_t Length() const { return length_; }
    // True once a read failed (an I/O error); ReadBlock then gives 0.
    bool ReadError() const { return error_; }

    // Copies up to `size` bytes (at most 4096 in the program's use) from the current position into
    // `buffer`; returns the number copied, 0 at the end of the data or on an error.
    size_t ReadBlock(void* buffer, size_t size);

    // The same without the copy: points `data` at the next up to `size` bytes inside the stream's own
    // buffer, valid until the next call; returns their number, 0 at the end of the data or on an error.
    size_t NextBlock(const unsigned char*& data, size_t size) {
        if (pos_ == end_ && !Refill()) return 0;
        const size_t n = std::min(size, end_ - pos_);
        data = chunk_.get() + pos_;
        pos_ += n;
        return n;
    }

    // Goes back to the start of the data when all of it came in the first read and is still in the
    // buffer (a small file read to its end); false, changing nothing, otherwise.
    bool Rewind() {
        if (!atEnd_ || error_ || total_ != int64_t(end_)) return false;
        pos_ = 0;
        return true;
    }

    // For a reader that takes a leading part of the data itself, with ReadAt on other threads: whether
    // nothing has been read from the stream yet, and then Skip(bytes), which lets the stream's own reads
    // go on after those bytes.
    bool Unread() const { return open_ && total_ == 0 && !error_ && !atEnd_; }
    void Skip(int64_t bytes);

    // One read of up to `size` bytes of the file at `offset`, leaving the stream where it is: the number
    // read (fewer than asked anywhere in the file, 0 at its end) or -1 on an error. Any thread may call it
    // while the stream is neither read, moved nor destroyed.
    ssize_t ReadAt(void* buffer, size_t size, int64_t offset) const;

    // Seam for tests: makes every later open fail as if the file could not be read.
    static void SetFailOpenForTesting(bool fail);
    // Seam for tests: every later read goes through `read` (nullptr: the system's read()). It may give
    // short counts, as network and FUSE file systems do.
    using ReadFunction = ssize_t (*)(int fd, void* buffer, size_t size);
    static void SetReadForTesting(ReadFunction read);
    // The same for ReadAt (nullptr: the system's pread()).
    using ReadAtFunction = ssize_t (*)(int fd, void* buffer, size_t size, off_t offset);
    static void SetReadAtForTesting(ReadAtFunction readAt);

private:
    // Reads the next chunk; false at the end of the data, on an error, or when the file is not open.
    bool Refill();

    int fd_ = -1;                             // closed early once all the data is in the chunk
    bool open_ = false;
    int openError_ = 0;
    bool error_ = false;
    bool atEnd_ = false;                      // the end of the data has been read
    int64_t length_ = -1;                     // a regular file's length at the open, else -1
    int64_t total_ = 0;                       // bytes read so far
    // Hands a chunk back to the store of chunks kept for reuse.
    struct ChunkReturn {
        size_t size;
        void operator()(unsigned char* chunk) const;
    };
    std::unique_ptr<unsigned char[], ChunkReturn> chunk_;  // taken at the first read
    size_t chunkSize_ = 0;
    size_t pos_ = 0;                          // the chunk's bytes [pos_, end_) are still to hand out
    size_t end_ = 0;
};

}  // namespace platform
