#pragma once
// What tells one file from every other over time: the device of its file system and its inode number
// there, which a file made after it was deleted may be given again, with what such a later file cannot
// share (its birth time, where the file system keeps one) and what a change of its content moves (its
// modification time and size), as one look at it saw them. A name may come to hold another file, or the
// same file rewritten; its identity shows it. Any thread.
#include <cstdint>
#include <sys/stat.h>

namespace platform {

struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    // Nanoseconds since the epoch, wrapping outside the years 1678 to 2262: compared, never shown.
    uint64_t born = 0;  // 0 where the file system keeps no birth time
    uint64_t modified = 0;
    int64_t size = 0;
    bool operator==(const FileId&) const = default;
};

// Looks at `name` in the folder open on `folder` (AT_FDCWD: `name` is a path) without following a link at
// its end, for the basic facts and what a FileId holds. 0, or -1 with errno.
int LookAt(int folder, const char* name, struct statx& st);
// The identity of what LookAt saw.
FileId IdOf(const struct statx& st);

}  // namespace platform
