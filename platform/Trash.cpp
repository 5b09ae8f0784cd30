#include "Trash.h"

#include <QDateTime>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// An open file descriptor, closed when it goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

enum class Links { Follow, Refuse };

// Opens the folder `name` (relative to the folder `at`, or absolute), making it with mode 0700 when it is
// missing. An empty Fd with errno set when that fails (ENOTDIR also for a refused link).
Fd OpenFolder(int at, const QByteArray& name, Links links) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0);
    int fd = ::openat(at, name.constData(), flags);
    if (fd < 0 && errno == ENOENT && (::mkdirat(at, name.constData(), 0700) == 0 || errno == EEXIST))
        fd = ::openat(at, name.constData(), flags);
    if (fd < 0 && errno == ELOOP) errno = ENOTDIR;
    return Fd(fd);
}

// A Trash folder, opened as OpenFolder does, and answered only when it is the user's (with its status in
// `st`); another user's is EACCES. Nothing is made inside a Trash folder before this check.
Fd OpenTrashFolder(int at, const QByteArray& name, Links links, struct stat& st) {
    Fd folder = OpenFolder(at, name, links);
    if (!folder || ::fstat(folder.Get(), &st) != 0) return Fd();
    if (st.st_uid != ::geteuid()) {
        errno = EACCES;
        return Fd();
    }
    return folder;
}

// mkdir -p with mode 0700 for the folders it makes. One call when the folder is there already.
bool MakePath(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1))
        if (::mkdir(path.left(slash).constData(), 0700) != 0 && errno != EEXIST) return false;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

// The name of a Trash entry for an item named `name`: the name itself, cut to leave room for ".trashinfo"
// and a number within the 255-byte limit of a name. The cut never splits a UTF-8 character.
QByteArray EntryBase(const QByteArray& name) {
    constexpr qsizetype kLongest = 200;
    if (name.size() <= kLongest) return name;
    qsizetype cut = kLongest;
    for (int k = 0; k < 3 && (uchar(name[cut]) & 0xC0) == 0x80; ++k) --cut;  // back to the character's lead
    return name.left(cut);
}

// Renames the entry `name` of the folder `from` to `entry` in the folder `files`, never over an entry that
// is there (EEXIST then).
bool RenameWithoutReplacing(int from, const QByteArray& name, int files, const QByteArray& entry) {
    if (::renameat2(from, name.constData(), files, entry.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system that cannot refuse to replace: the name is reserved by its info file, so only an
    // entry that lost its info file can be in the way, and that is looked for.
    struct stat st;
    if (::fstatat(files, entry.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(from, name.constData(), files, entry.constData()) == 0;
}

// Moves the entry `name` of the folder `from` into the Trash folder `trash` (a folder of the user's): the
// item goes to files/<entry>, and info/<entry>.trashinfo records `recordedPath` and the deletion time. False
// with errno set when the move did not happen; nothing is then left behind in the Trash but its files/ and
// info/ folders.
bool MoveInto(int trash, int from, const QByteArray& name, const QByteArray& recordedPath) {
    const Fd files = OpenFolder(trash, "files", Links::Refuse);
    const Fd info = files ? OpenFolder(trash, "info", Links::Refuse) : Fd();
    if (!info) return false;

    const QByteArray record = "[Trash Info]\nPath=" + recordedPath.toPercentEncoding("/") + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss").toLatin1() + "\n";
    const QByteArray base = EntryBase(name);
    for (int n = 1;; ++n) {
        const QByteArray entry = n == 1 ? base : base + '.' + QByteArray::number(n);
        const QByteArray infoName = entry + ".trashinfo";
        // Creating the info file exclusively reserves the name against other programs trashing at once.
        const int fd = ::openat(info.Get(), infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const ssize_t written = ::write(fd, record.constData(), record.size());
        int error = written == record.size() ? 0 : written < 0 ? errno : ENOSPC;  // short: no room for more
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error == 0) {
            if (RenameWithoutReplacing(from, name, files.Get(), entry)) return true;
            error = errno;
        }
        ::unlinkat(info.Get(), infoName.constData(), 0);
        if (error != EEXIST) {  // EEXIST: an entry of files/ that lost its info file keeps its name
            errno = error;
            return false;
        }
    }
}

// The user's own Trash takes only items of its own file system (st_dev `device`); another one is EXDEV.
bool MoveIntoHomeTrash(int from, const QByteArray& name, const QByteArray& path, dev_t device) {
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (!data.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/')) {
            errno = ENOENT;
            return false;
        }
        data = home + "/.local/share";
    }
    struct stat st;
    Fd trash = OpenTrashFolder(AT_FDCWD, data + "/Trash", Links::Follow, st);
    if (!trash && errno == ENOENT) {  // the data folder is missing
        if (!MakePath(data)) return false;
        trash = OpenTrashFolder(AT_FDCWD, data + "/Trash", Links::Follow, st);
    }
    if (!trash) return false;
    if (st.st_dev != device) {
        errno = EXDEV;
        return false;
    }
    return MoveInto(trash.Get(), from, name, path);
}

// A mount point as /proc/self/mountinfo writes it: space, tab, newline and backslash as "\\" and three
// octal digits.
QByteArray Unescaped(const QByteArray& field) {
    QByteArray text;
    for (qsizetype i = 0; i < field.size(); ++i) {
        bool octal = false;
        const int code = field[i] == '\\' ? field.mid(i + 1, 3).toInt(&octal, 8) : 0;
        if (octal && i + 3 < field.size()) {
            text += char(code);
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// Whether `folder` (a resolved path) is `top` or lies under it.
bool IsUnder(const QByteArray& folder, const QByteArray& top) {
    return top == "/" || folder == top || (folder.startsWith(top) && folder[top.size()] == '/');
}

// The mount point of the mount that holds the resolved folder `folder`, whose file system is `device`: of
// the mounts listed in /proc/self/mountinfo at `folder` or above it, one of that device before any other,
// then the deepest, then the one mounted last (it hides those beneath it on the same point). Bind mounts
// are listed there, though they keep their device. "/" when none is listed (a root that is no mount point,
// as in a chroot).
QByteArray MountPointOf(const QByteArray& folder, dev_t device) {
    QByteArray top = "/";
    FILE* table = std::fopen("/proc/self/mountinfo", "re");
    if (!table) return top;
    std::tuple<bool, qsizetype> best{false, 0};
    char* line = nullptr;
    size_t capacity = 0;
    for (ssize_t n; (n = ::getline(&line, &capacity, table)) > 0;) {
        // "id parent major:minor root mountpoint options ..."
        const QList<QByteArray> fields = QByteArray(line, n).split(' ');
        if (fields.size() < 5) continue;
        const QByteArray point = Unescaped(fields[4]);
        if (!IsUnder(folder, point)) continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        const bool sameDevice = numbers.size() == 2 && numbers[0].toUInt() == major(device) &&
                                numbers[1].toUInt() == minor(device);
        const std::tuple<bool, qsizetype> rank{sameDevice, point.size()};
        if (rank >= best) {
            best = rank;
            top = point;
        }
    }
    std::free(line);
    std::fclose(table);
    return top;
}

// The Trash of the volume that holds the resolved folder `folder`, for its entry `name` (open as `from`;
// st_dev `device`). The recorded path is relative to the mount point, so the Trash still serves when the
// volume is mounted elsewhere.
bool MoveIntoVolumeTrash(int from, const QByteArray& name, const QByteArray& folder, dev_t device) {
    const QByteArray top = MountPointOf(folder, device);
    const Fd topFolder(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFolder) return false;
    const QByteArray path = (folder == "/" ? QByteArray() : folder) + '/' + name;
    const QByteArray relative = path.mid(top == "/" ? 1 : top.size() + 1);
    const QByteArray uid = QByteArray::number(::geteuid());
    struct stat st;
    // The administrator's shared Trash counts only as a sticky folder that is no link.
    const Fd shared(::openat(topFolder.Get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (shared && ::fstat(shared.Get(), &st) == 0 && (st.st_mode & S_ISVTX)) {
        const Fd own = OpenTrashFolder(shared.Get(), uid, Links::Refuse, st);
        if (own && MoveInto(own.Get(), from, name, relative)) return true;
    }
    const Fd own = OpenTrashFolder(topFolder.Get(), ".Trash-" + uid, Links::Refuse, st);
    return own && MoveInto(own.Get(), from, name, relative);
}

// The path of the open folder `folder` with every link resolved, as the system keeps it; empty with errno
// set when the system cannot give it (a path longer than it writes out).
QByteArray ResolvedPath(int folder) {
    QByteArray path(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(("/proc/self/fd/" + QByteArray::number(folder)).constData(), path.data(), path.size());
    if (n >= path.size()) errno = ENAMETOOLONG;
    path.truncate(n >= 0 && n < path.size() ? n : 0);
    return path;
}

}  // namespace

bool MoveToTrash(int folder, const QByteArray& name, const QByteArray& path) {
    struct stat st;
    if (name.isEmpty() || name.contains('/') || !path.startsWith('/')) {
        errno = EINVAL;
        return false;
    }
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (MoveIntoHomeTrash(folder, name, path, st.st_dev)) return true;
    // The volume is the one that holds the item's folder with every link resolved: a folder reached
    // through a link to another file system lies on that one.
    const QByteArray resolved = ResolvedPath(folder);
    return !resolved.isEmpty() && MoveIntoVolumeTrash(folder, name, resolved, st.st_dev);
}

}  // namespace platform
