#include "RegularFile.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace platform {

namespace {

// Opens `name` inside `folderFd` with `flags`. A name longer than the system takes in one call goes down
// part by part: the folders on its way are opened a part at a time, each part as long as a call takes and
// ending at a "/", following links on the way as a path would; the last part is opened with `flags`. -1
// with errno set on failure.
int OpenAt(int folderFd, const QByteArray& name, int flags) {
    int held = folderFd;  // the folder reached so far
    qsizetype from = 0;
    while (name.size() - from >= PATH_MAX) {
        const qsizetype cut = name.lastIndexOf('/', from + PATH_MAX - 2);
        int next = -1;
        if (cut < from) {
            errno = ENAMETOOLONG;  // a single name longer than the system takes
        } else {
            const QByteArray part = cut == 0 ? QByteArray("/") : name.mid(from, cut - from);
            next = ::openat(held, part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        const int error = errno;
        if (held != folderFd) ::close(held);
        errno = error;
        if (next < 0) return -1;
        held = next;
        from = cut + 1;
    }
    const int fd = ::openat(held, name.constData() + from, flags);
    const int error = errno;
    if (held != folderFd) ::close(held);
    errno = error;
    return fd;
}

}  // namespace

int OpenRegularFile(int folderFd, const QByteArray& name, struct stat& st) {
    const int fd = OpenAt(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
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

int OpenFolderPath(int folderFd, const QByteArray& name) {
    return OpenAt(folderFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace platform
