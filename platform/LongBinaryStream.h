#pragma once
// A read stream on a file's data that hands out blocks into the caller's buffer. Reads ahead in large
// chunks internally, so 4096-byte blocks cost no system call each; a large file is read ahead by a helper
// OS thread that touches nothing but the stream's own buffers, so reading overlaps the caller's work on
// the blocks. Closed (and the helper joined) when destroyed. Used by one thread at a time.
#include "FolderItem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

namespace platform {

class LongBinaryStream {
public:
    // Opens for reading; IsOpen() tells whether that worked (a missing or unreadable file does not open).
    explicit LongBinaryStream(const FolderItem& file);
    ~LongBinaryStream();
    LongBinaryStream(const LongBinaryStream&) = delete;
    LongBinaryStream& operator=(const LongBinaryStream&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // True once a read failed (an I/O error); ReadBlock then gives 0.
    bool ReadError() const { return error_; }

    // Copies up to `size` bytes (at most 4096 in the program's use) from the current position into
    // `buffer`; returns the number copied, 0 at the end of the data or on an error.
    size_t ReadBlock(void* buffer, size_t size);

    // The same without the copy: points `data` at the next up to `size` bytes inside the stream's own
    // buffer, valid until the next call; returns their number, 0 at the end of the data or on an error.
    size_t NextBlock(const unsigned char*& data, size_t size);

    // Seam for tests: makes every later open fail as if the file could not be read.
    static void SetFailOpenForTesting(bool fail);
    // Seam for tests: every later read goes through `read` (nullptr: the system's read()). It may be called
    // from a read-ahead helper thread and may give short counts, as network and FUSE file systems do.
    using ReadFunction = ssize_t (*)(int fd, void* buffer, size_t size);
    static void SetReadForTesting(ReadFunction read);

private:
    class ReadAhead;
    bool Refill();

    int fd_ = -1;
    bool error_ = false;
    std::unique_ptr<ReadAhead> readAhead_;     // large files: chunks read by a helper thread
    std::unique_ptr<unsigned char[]> chunk_;   // other files: one chunk read on the caller's thread
    size_t chunkSize_ = 0;
    bool atEnd_ = false;                       // a read gave 0 bytes: the end of the data
    const unsigned char* data_ = nullptr;      // the chunk being handed out
    size_t pos_ = 0;
    size_t end_ = 0;
};

}  // namespace platform
