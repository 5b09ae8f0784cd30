#include "FileList.h"

#include "NativePath.h"

#include <atomic>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
std::atomic<int> openFolders = 0;  // lists that hold their folder open
}  // namespace

FileListMBS::FileListMBS(const FolderItem& folder) : folder_(folder.NativePath()) {
    if (!folder_.endsWith('/')) folder_ += '/';
    DIR* dir = ::opendir(folder_.constData());
    if (!dir) return;
    const int fd = ::dirfd(dir);
    while (const dirent* d = ::readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since readdir
        const bool regular = S_ISREG(st.st_mode);
        Entry e;
        e.nameStart = static_cast<uint32_t>(names_.size());
        e.nameLength = static_cast<uint32_t>(std::strlen(name));
        e.size = regular ? st.st_size : 0;
        e.allocated = regular ? int64_t(st.st_blocks) * 512 : 0;
        e.mtime = st.st_mtim.tv_sec;
        e.directory = S_ISDIR(st.st_mode);
        e.symlink = S_ISLNK(st.st_mode);
        names_.append(name, e.nameLength);
        entries_.push_back(e);
    }
    // The list keeps a descriptor of its own on the folder, not the directory stream with its reading
    // buffer (32 KiB each, and a walk that lists ahead holds dozens of lists).
    if (++openFolders <= kMaxOpenFolders) fd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) --openFolders;
    ::closedir(dir);
}

FileListMBS::~FileListMBS() {
    if (fd_ < 0) return;
    ::close(fd_);
    --openFolders;
}

QByteArray FileListMBS::NativeName(int i) const {
    const Entry& e = entries_.at(i);
    return names_.sliced(e.nameStart, e.nameLength);
}

QString FileListMBS::Name(int i) const {
    const Entry& e = entries_.at(i);
    return FromNative(names_.constData() + e.nameStart, e.nameLength);
}

bool FileListMBS::Directory(int i) const { return entries_.at(i).directory; }
bool FileListMBS::IsSymlink(int i) const { return entries_.at(i).symlink; }
bool FileListMBS::Visible(int i) const { return names_.at(entries_.at(i).nameStart) != '.'; }
int64_t FileListMBS::DataLength(int i) const { return entries_.at(i).size; }
int64_t FileListMBS::PhysicalLength(int i) const { return entries_.at(i).allocated; }
QDateTime FileListMBS::ModificationDate(int i) const { return QDateTime::fromSecsSinceEpoch(entries_.at(i).mtime); }
int64_t FileListMBS::ModificationSeconds(int i) const { return entries_.at(i).mtime; }
QString FileListMBS::FileType(int) const { return {}; }
FolderItemPtr FileListMBS::Item(int i) const { return std::make_shared<FolderItem>(NativePath(i)); }
QByteArray FileListMBS::NativePath(int i) const { return folder_ + NativeName(i); }

int FileListMBS::FolderFd() const { return fd_ >= 0 ? fd_ : AT_FDCWD; }

QByteArray FileListMBS::OpenName(int i) const { return fd_ >= 0 ? NativeName(i) : NativePath(i); }

}  // namespace platform
