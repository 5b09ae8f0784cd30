#pragma once
// FileListMBS: a snapshot of one folder's direct entries, taken when the object is made (the folder opened
// as a folder, listed with fdopendir/readdir and statx without following links), in the file system's own
// listing order, "." and ".." left out. An unlistable folder gives Count() == 0, and Error() says why.
//
// While the list lives it keeps its folder open, so that an entry opens by its name alone (FolderFd,
// OpenName) and a sub-folder is opened by its name inside it (SubPlace), never through a symbolic link. A
// walk holds one folder per level of nesting: past MaxOpenFolders() lists at once a list lets its folder go
// after the listing, and its entries open by their path from the nearest folder above that is held, which is
// never longer than the system takes (a list holds its folder past the limit rather than give a longer one).
#include "FileId.h"
#include "FolderItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

namespace platform {

// A folder held open: its descriptor, closed when the last list or place that uses it goes. Any thread.
class HeldFolder {
public:
    explicit HeldFolder(int fd);  // takes the descriptor
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};

class FileListMBS {
public:
    // Where a folder opens: `name` inside the held folder `in`, a relative path of one or more components;
    // `name` is a path when `in` is none.
    struct Place {
        std::shared_ptr<const HeldFolder> in;
        QByteArray name;
    };

    // The folder at the item's path; a symbolic link at its end is followed (a folder the user chose).
    explicit FileListMBS(const FolderItem& folder);
    // The folder at `place`, whose native path is `path`; a symbolic link at its end is not followed.
    FileListMBS(const Place& place, const QByteArray& path);
    ~FileListMBS();
    FileListMBS(const FileListMBS&) = delete;
    FileListMBS& operator=(const FileListMBS&) = delete;

    // The most lists that hold their folder open at once, whatever the limit of open files.
    static constexpr int kMaxOpenFolders = 4096;
    // How many lists may hold their folder open at once now: a quarter of the process's limit of open files,
    // at most kMaxOpenFolders, so that the rest of the program always finds descriptors.
    static int MaxOpenFolders();

    int Count() const { return static_cast<int>(entries_.size()); }
    // The errno of the open or read that left the listing short (ENOENT for a folder gone, ELOOP or ENOTDIR
    // for a link or a file where a folder was, EMFILE when the process has no descriptor left); 0 otherwise.
    int Error() const { return error_; }
    // Whether the folder, still held, has neither been deleted nor changed since it was listed. False when
    // the list cannot tell (its folder is not held, or changed within the file system's clock step around
    // the listing): such a list is taken for changed. One system call.
    bool Unchanged() const;

    QString Name(int i) const;
    bool Directory(int i) const;         // a real folder (a link to a folder is not one)
    bool IsSymlink(int i) const;
    bool Visible(int i) const;           // false for names starting with "."
    int64_t DataLength(int i) const;     // st_size of a regular file; 0 for folders and links
    int64_t PhysicalLength(int i) const; // a regular file's allocated bytes (st_blocks * 512), else 0
    QDateTime ModificationDate(int i) const;  // local time
    int64_t ModificationSeconds(int i) const; // seconds since the epoch (UTC)
    QString FileType(int i) const;       // the four-character type code; this platform has none: ""
    FileId Id(int i) const;              // the entry's own identity (a link's, not its target's)
    FolderItemPtr Item(int i) const;
    QByteArray NativePath(int i) const;  // the entry's native path, as Item(i) holds it
    QByteArray NativeName(int i) const;  // the entry's native name within the folder
    // The folder in which OpenName(i) names entry i: this one while it is held, else the nearest held
    // folder above it, else AT_FDCWD (OpenName then gives the path).
    int FolderFd() const;
    QByteArray OpenName(int i) const;
    // Where entry i, a folder, opens.
    Place SubPlace(int i) const;

private:
    // Lists the folder open on `fd` (taking it) or records why it could not be opened; holds it, or else
    // opens its entries through `outer`, the place of the folder itself.
    void List(int fd, const Place& outer);

    // One entry in 72 bytes; the names lie one after the other in names_.
    struct Entry {
        uint32_t nameStart = 0;
        uint32_t nameLength = 0;
        FileId id;  // its size is st_size, also for what is not a regular file
        int64_t allocated = 0;
        int64_t mtime = 0;  // seconds
        bool regular = false;
        bool directory = false;
        bool symlink = false;
    };
    QByteArray folder_;  // native path of the folder, ending with "/"
    std::shared_ptr<const HeldFolder> held_;  // this folder, or the nearest held one above it, or none
    QByteArray prefix_;  // this folder's path from held_ (its full path without held_), ending with "/"
    bool own_ = false;   // held_ is this folder
    int error_ = 0;
    // The folder's times when it was listed, and whether they lie so close to the listing that a change
    // just after it could carry the same times.
    timespec mtime_{};
    timespec ctime_{};
    bool recent_ = true;
    QByteArray names_;
    std::vector<Entry> entries_;
};

// Whether the errno `error` says that the process or the system has no descriptor left (EMFILE, ENFILE).
bool OutOfDescriptors(int error);
// Throws std::system_error for such an `error`: a walk cannot go on then, and its job says so
// (StoppedByError).
void ThrowIfOutOfDescriptors(int error);

// Raises the process's soft limit of open files to its hard limit, as far as the system lets it; at start.
void RaiseOpenFileLimit();

}  // namespace platform
