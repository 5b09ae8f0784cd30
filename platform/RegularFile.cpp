#include "RegularFile.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

namespace platform {

namespace {

// Opens `name` inside `folderFd` when it is longer than the system takes in one call: the folders on its
// way are opened a part at a time, each part as long as a call takes and ending at a "/", following links
// on the way as a path would; the last part is opened as usual. -1 with errno set on failure.
int OpenLongName(int folderFd, const QByteArray& name) {
    int held = -1;  // the folder reached so far, when not `folderFd`
    qsizetype from = 0;
    while (name.size() - from >= PATH_MAX) {
        const qsizetype cut = name.lastIndexOf('/', from + PATH_MAX - 2);
        if (cut < from) {
            errno = ENAMETOOLONG;  // a single name longer than the system takes
            break;
        }
        const QByteArray part = cut == 0 ? QByteArray("/") : name.mid(from, cut - from);
        const int next = ::openat(held >= 0 ? held : folderFd, part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (held >= 0) ::close(held);
        held = next;
        if (held < 0) return -1;
        from = cut + 1;
    }
    int fd = -1;
    if (name.size() - from < PATH_MAX) {
        fd = ::openat(held >= 0 ? held : folderFd, name.constData() + from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    const int error = errno;
    if (held >= 0) ::close(held);
    errno = error;
    return fd;
}

}  // namespace

int OpenRegularFile(int folderFd, const QByteArray& name, struct stat& st) {
    const int fd = name.size() < PATH_MAX
                       ? ::openat(folderFd, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)
                       : OpenLongName(folderFd, name);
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
