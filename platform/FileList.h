#pragma once
// FileListMBS: a snapshot of one folder's direct entries, taken when the object is made (opendir/readdir
// and fstatat without following links), in the file system's own listing order, "." and ".." left out.
// An unlistable folder gives Count() == 0. While the list lives it keeps its folder open, so that an
// entry opens by its name alone (FolderFd, OpenName); a walk holds one folder per level of nesting, and
// past kMaxOpenFolders lists at once the folder is closed after the listing and entries open by their path.
#include "FolderItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

namespace platform {

class FileListMBS {
public:
    explicit FileListMBS(const FolderItem& folder);
    ~FileListMBS();
    FileListMBS(const FileListMBS&) = delete;
    FileListMBS& operator=(const FileListMBS&) = delete;
    static constexpr int kMaxOpenFolders = 256;

    int Count() const { return static_cast<int>(entries_.size()); }
    QString Name(int i) const;
    bool Directory(int i) const;         // a real folder (a link to a folder is not one)
    bool IsSymlink(int i) const;
    bool Visible(int i) const;           // false for names starting with "."
    int64_t DataLength(int i) const;     // st_size of a regular file; 0 for folders and links
    int64_t PhysicalLength(int i) const; // a regular file's allocated bytes (st_blocks * 512), else 0
    QDateTime ModificationDate(int i) const;  // local time
    int64_t ModificationSeconds(int i) const; // seconds since the epoch (UTC)
    QString FileType(int i) const;       // the four-character type code; this platform has none: ""
    FolderItemPtr Item(int i) const;
    QByteArray NativePath(int i) const;  // the entry's native path, as Item(i) holds it
    QByteArray NativeName(int i) const;  // the entry's native name within the folder
    // The open folder, in which NativeName(i) names entry i; AT_FDCWD once the folder is closed.
    int FolderFd() const;
    // What names entry i inside FolderFd(): its name while the folder is open, else its path.
    QByteArray OpenName(int i) const;

private:
    // One entry in 40 bytes; the names lie one after the other in names_.
    struct Entry {
        uint32_t nameStart = 0;
        uint32_t nameLength = 0;
        int64_t size = 0;
        int64_t allocated = 0;
        int64_t mtime = 0;
        bool directory = false;
        bool symlink = false;
    };
    QByteArray folder_;  // native path of the folder, ending with "/"
    int fd_ = -1;  // the open folder, or -1 once closed
    QByteArray names_;
    std::vector<Entry> entries_;
};

}  // namespace platform
