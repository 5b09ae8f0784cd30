#pragma once
// The ways the program opens a path that comes from the user or from a folder listing. A path longer than
// the system takes in one call opens too. Any thread.
//
// For reading, a regular file only, named by the path itself: a symbolic link at the path's end is not
// followed, a folder, a pipe, a socket or a device does not open, and the open never waits (a pipe without
// a writer, a device that blocks).
//
// A folder, to name its entries by the *at calls (and for nothing else): links on the folder's way,
// its own last component included, are followed as a path would.
#include <QByteArray>

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

// Opens the native `name` inside the open folder `folderFd` (AT_FDCWD: `name` is a path, relative to the
// current folder when not absolute) and fills `st` from the open file. Returns a descriptor that reads
// block as usual (close-on-exec), or -1 with errno set (ELOOP for a link, EINVAL for anything that is not a
// regular file).
int OpenRegularFile(int folderFd, const QByteArray& name, struct stat& st);

// Opens the folder named by the native `name` inside `folderFd` (as above) as an O_PATH descriptor
// (close-on-exec), or -1 with errno set (ENOENT when it is gone, ENOTDIR when it is no folder).
int OpenFolderPath(int folderFd, const QByteArray& name);

}  // namespace platform
