#pragma once
// The one way the program opens a path that comes from the user or from a folder listing: for reading, a
// regular file only, named by the path itself. A symbolic link at the path's end is not followed, a folder,
// a pipe, a socket or a device does not open, and the open never waits (a pipe without a writer, a device
// that blocks). A path longer than the system takes in one call opens too. Any thread.
#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

// Opens the native `name` inside the open folder `folderFd` (AT_FDCWD: `name` is a path, relative to the
// current folder when not absolute) and fills `st` from the open file. Returns a descriptor that reads
// block as usual (close-on-exec), or -1 with errno set (ELOOP for a link, EINVAL for anything that is not a
// regular file).
int OpenRegularFile(int folderFd, const QByteArray& name, struct stat& st);

}  // namespace platform
