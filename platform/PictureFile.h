#pragma once
// A picture file opened once for all the decoders that are tried on it: by OpenRegularFile (RegularFile.h),
// so only a regular file named by the path itself opens, and the open never waits (a named pipe, a device
// or a link in a picture's place opens nothing). The decoders read it by offset, each from its own start,
// never by its path. Closed when destroyed. One thread at a time.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace platform {

class PictureFile {
public:
    explicit PictureFile(const QByteArray& nativePath);
    ~PictureFile();
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The file's length when it was opened; 0 when it is not open.
    int64_t Length() const { return length_; }

    // Up to `size` bytes at `offset`: the number read (fewer than asked anywhere in the file, 0 at its
    // end) or -1 on an error or when the file is not open.
    ssize_t ReadAt(void* buffer, size_t size, int64_t offset) const;

private:
    int fd_ = -1;
    int64_t length_ = 0;
};

}  // namespace platform
