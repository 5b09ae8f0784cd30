/*
 * Keeps one descriptor from construction to destruction and reads through it with pread, which
 * leaves the descriptor's own file position alone.
 */
#include "PictureFile.h"

#include "RegularFile.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

PictureFile::PictureFile(const QByteArray& nativePath) {
    struct stat st;
    fd_ = OpenRegularFile(AT_FDCWD, nativePath, st);
    if (fd_ >= 0) length_ = st.st_size;
}

PictureFile::~PictureFile() {
    if (fd_ >= 0) ::close(fd_);
}

ssize_t PictureFile::ReadAt(void* buffer, size_t size, int64_t offset) const {
    if (fd_ < 0) return -1;
    ssize_t n;
    // A read that a signal interrupts before it gives data is repeated.
    do {
        n = ::pread(fd_, buffer, size, off_t(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace platform
