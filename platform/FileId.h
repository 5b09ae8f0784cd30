#pragma once
// What tells one file from every other while it exists: the device of its file system and its inode
// number there, as a folder listing saw them. A name may come to hold another file; its identity shows it.
#include <cstdint>

namespace platform {

struct FileId {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

}  // namespace platform
