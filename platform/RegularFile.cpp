#include "RegularFile.h"

#include <cerrno>
#include <unistd.h>

namespace platform {

int OpenRegularFile(int folderFd, const QByteArray& name, struct stat& st) {
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    // The open file tells what it is: no second look-up of its path.
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    // Reads block as usual: the flag was for the open only, and some file systems (network, FUSE) honour it
    // on regular files too.
    ::fcntl(fd, F_SETFL, O_RDONLY);
    return fd;
}

}  // namespace platform
