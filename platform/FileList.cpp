#include "FileList.h"

#include "NativePath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

// Lists that hold their folder open. Lists are made on several threads at once, so the count may pass the
// limit by one list per thread for a moment.
std::atomic<int> heldFolders = 0;

// A list lets its folder go only while the path from the held folder above stays this short: the names of
// its entries then stay well below the longest path the system takes (4,095 bytes).
constexpr qsizetype kLongestUnheldPath = 2048;

bool Same(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
bool NotBefore(const timespec& a, const timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

}  // namespace

HeldFolder::HeldFolder(int fd) : fd_(fd) { ++heldFolders; }

HeldFolder::~HeldFolder() {
    ::close(fd_);
    --heldFolders;
}

FileListMBS::FileListMBS(const FolderItem& folder) : folder_(folder.NativePath()) {
    if (!folder_.endsWith('/')) folder_ += '/';
    List(::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), Place{nullptr, folder_});
}

FileListMBS::FileListMBS(const Place& place, const QByteArray& path) : folder_(path) {
    if (!folder_.endsWith('/')) folder_ += '/';
    List(::openat(place.in ? place.in->Fd() : AT_FDCWD, place.name.constData(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC),
         place);
}

FileListMBS::~FileListMBS() = default;

int FileListMBS::MaxOpenFolders() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxOpenFolders;
    return static_cast<int>(std::min<rlim_t>(kMaxOpenFolders, limit.rlim_cur / 4));
}

void FileListMBS::List(int fd, const Place& outer) {
    if (fd < 0) {
        error_ = errno;
        return;
    }
    // The folder's times come before its entries, so that a change made while it is read shows as one.
    timespec listedAt{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &listedAt);
    struct stat folder;
    // The list keeps a descriptor of its own on the folder, not the directory stream with its reading
    // buffer (32 KiB each, and a walk that lists ahead holds dozens of lists).
    const int listFd = ::fstat(fd, &folder) == 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    DIR* const dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        error_ = errno;
        if (listFd >= 0) ::close(listFd);
        ::close(fd);
        return;
    }
    mtime_ = folder.st_mtim;
    ctime_ = folder.st_ctim;
    // File times come from a clock that steps every few milliseconds: a change within the step in which
    // the folder was listed may leave them as they were.
    recent_ = NotBefore(mtime_, listedAt) || NotBefore(ctime_, listedAt);

    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            error_ = errno;
            break;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct statx st;
        if (LookAt(listFd, name, st) != 0) continue;  // gone since readdir
        Entry e;
        e.nameStart = static_cast<uint32_t>(names_.size());
        e.nameLength = static_cast<uint32_t>(std::strlen(name));
        e.id = IdOf(st);
        e.regular = S_ISREG(st.stx_mode);
        e.allocated = e.regular ? int64_t(st.stx_blocks) * 512 : 0;
        e.mtime = st.stx_mtime.tv_sec;
        e.directory = S_ISDIR(st.stx_mode);
        e.symlink = S_ISLNK(st.stx_mode);
        names_.append(name, e.nameLength);
        entries_.push_back(e);
    }
    ::closedir(dir);

    if (heldFolders.load() < MaxOpenFolders() || outer.name.size() > kLongestUnheldPath) {
        try {
            held_ = std::make_shared<const HeldFolder>(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        own_ = true;
    } else {
        ::close(fd);
        held_ = outer.in;
        prefix_ = outer.name;
        if (!prefix_.endsWith('/')) prefix_ += '/';
    }
}

bool FileListMBS::Unchanged() const {
    if (!own_ || error_ != 0 || recent_) return false;
    struct stat st;
    return ::fstat(held_->Fd(), &st) == 0 && st.st_nlink > 0 && Same(st.st_mtim, mtime_) && Same(st.st_ctim, ctime_);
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
int64_t FileListMBS::DataLength(int i) const {
    const Entry& e = entries_.at(i);
    return e.regular ? e.id.size : 0;
}
int64_t FileListMBS::PhysicalLength(int i) const { return entries_.at(i).allocated; }
QDateTime FileListMBS::ModificationDate(int i) const { return QDateTime::fromSecsSinceEpoch(entries_.at(i).mtime); }
int64_t FileListMBS::ModificationSeconds(int i) const { return entries_.at(i).mtime; }
QString FileListMBS::FileType(int) const { return {}; }
FileId FileListMBS::Id(int i) const { return entries_.at(i).id; }
FolderItemPtr FileListMBS::Item(int i) const { return std::make_shared<FolderItem>(NativePath(i)); }
QByteArray FileListMBS::NativePath(int i) const { return folder_ + NativeName(i); }

int FileListMBS::FolderFd() const { return held_ ? held_->Fd() : AT_FDCWD; }

QByteArray FileListMBS::OpenName(int i) const { return prefix_ + NativeName(i); }

FileListMBS::Place FileListMBS::SubPlace(int i) const { return {held_, prefix_ + NativeName(i)}; }

bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

void ThrowIfOutOfDescriptors(int error) {
    if (OutOfDescriptors(error)) throw std::system_error(error, std::generic_category());
}

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);  // may fail when the hard limit is unlimited: the soft one stays
}

}  // namespace platform
