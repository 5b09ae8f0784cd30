#include "FolderItem.h"

#include "NativePath.h"

#include <QDateTime>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool Lstat(const QByteArray& path, struct stat& st) { return ::lstat(path.constData(), &st) == 0; }

QByteArray WithoutTrailingSlash(QByteArray path) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return path;
}

QByteArray LastComponent(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// mkdir -p with mode 0700 for the folders it makes. One call when the folder is there already.
bool MakePath(const QByteArray& path) {
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) return true;
    if (errno != ENOENT) return false;
    for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1))
        if (::mkdir(path.left(slash).constData(), 0700) != 0 && errno != EEXIST) return false;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

// The freedesktop.org Trash, on native bytes (Qt's QFile::moveToTrash decodes the path to text, which loses
// bytes that are not UTF-8). The item goes to <trash>/files/<name>; <trash>/info/<name>.trashinfo records its
// original place and the deletion time. Returns false with errno set when the move did not happen.
bool MoveInto(const QByteArray& path, const QByteArray& trash, const QByteArray& recordedPath) {
    const QByteArray files = trash + "/files";
    const QByteArray info = trash + "/info";
    if (!MakePath(files) || !MakePath(info)) return false;
    struct stat st;
    if (!Lstat(trash, st) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        errno = EACCES;
        return false;
    }

    const QByteArray record = "[Trash Info]\nPath=" + recordedPath.toPercentEncoding("/") + "\nDeletionDate=" +
                              QDateTime::currentDateTime().toString("yyyy-MM-ddTHH:mm:ss").toLatin1() + "\n";
    // Room for ".trashinfo" and a number within the file system's name limit.
    const QByteArray base = LastComponent(path).left(200);
    for (int n = 1;; ++n) {
        const QByteArray name = n == 1 ? base : base + '.' + QByteArray::number(n);
        const QByteArray infoPath = info + '/' + name + ".trashinfo";
        // Creating the info file exclusively reserves the name against other programs trashing at once.
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = ::write(fd, record.constData(), record.size()) == record.size();
        ::close(fd);
        const QByteArray target = files + '/' + name;
        const bool taken = Lstat(target, st);  // an entry of files/ that lost its info file
        if (written && !taken && ::rename(path.constData(), target.constData()) == 0) return true;
        const int error = written ? errno : EIO;
        ::unlink(infoPath.constData());
        if (written && taken) continue;
        errno = error;
        return false;
    }
}

QByteArray HomeTrash() {
    QByteArray data = qgetenv("XDG_DATA_HOME");
    if (!data.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/')) return {};
        data = home + "/.local/share";
    }
    return WithoutTrailingSlash(data) + "/Trash";
}

// The top folder of the mount that holds `path` (whose device is `device`).
QByteArray MountTop(const QByteArray& path, dev_t device) {
    QByteArray top = path;
    while (top != "/") {
        const QByteArray up = top.left(std::max<qsizetype>(top.lastIndexOf('/'), 1));
        struct stat st;
        if (!Lstat(up, st) || st.st_dev != device) break;
        top = up;
    }
    return top;
}

// The trash of another file system: $top/.Trash/$uid when the administrator made a sticky, real
// $top/.Trash, else $top/.Trash-$uid. The recorded path is relative to $top, so the Trash still works
// when the volume is mounted elsewhere.
bool MoveIntoVolumeTrash(const QByteArray& path, dev_t device) {
    const QByteArray top = MountTop(path, device);
    const QByteArray prefix = top == "/" ? top : top + '/';
    const QByteArray relative = path.mid(prefix.size());
    const QByteArray uid = QByteArray::number(::geteuid());
    struct stat st;
    const QByteArray shared = prefix + ".Trash";
    if (Lstat(shared, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        MoveInto(path, shared + '/' + uid, relative))
        return true;
    return MoveInto(path, prefix + ".Trash-" + uid, relative);
}

QByteArray& AppFolderOverride() {
    static QByteArray path;
    return path;
}

QByteArray ExecutableFolder() {
    QByteArray exe(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
        if (n < 0) return "/";
        if (n < exe.size()) {
            exe.truncate(n);
            break;
        }
        exe.resize(exe.size() * 2);
    }
    const qsizetype slash = exe.lastIndexOf('/');
    return slash > 0 ? exe.left(slash) : "/";
}

}  // namespace

FolderItem::FolderItem(QByteArray nativePath) : path_(WithoutTrailingSlash(std::move(nativePath))) {}

QString FolderItem::AbsolutePath() const {
    QString path = FromNative(path_);
    if (Directory() && !path.endsWith('/')) path += '/';
    return path;
}

QString FolderItem::Name() const { return FromNative(LastComponent(path_)); }

bool FolderItem::Exists() const {
    struct stat st;
    return Lstat(path_, st);
}

bool FolderItem::Directory() const {
    struct stat st;
    return Lstat(path_, st) && S_ISDIR(st.st_mode);
}

bool FolderItem::IsSymlink() const {
    struct stat st;
    return Lstat(path_, st) && S_ISLNK(st.st_mode);
}

bool FolderItem::Visible() const { return !LastComponent(path_).startsWith('.'); }

int64_t FolderItem::Length() const {
    struct stat st;
    return Lstat(path_, st) && S_ISREG(st.st_mode) ? st.st_size : 0;
}

int64_t FolderItem::PhysicalLength() const {
    struct stat st;
    return Lstat(path_, st) && S_ISREG(st.st_mode) ? int64_t(st.st_blocks) * 512 : 0;
}

QDateTime FolderItem::ModificationDate() const {
    struct stat st;
    return Lstat(path_, st) ? QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec) : QDateTime();
}

FolderItemPtr FolderItem::Parent() const {
    const qsizetype slash = path_.lastIndexOf('/');
    if (slash < 0 || path_ == "/") return nullptr;
    return std::make_shared<FolderItem>(path_.left(std::max<qsizetype>(slash, 1)));
}

FolderItemPtr FolderItem::Child(const QString& name) const {
    return std::make_shared<FolderItem>((path_ == "/" ? path_ : path_ + '/') + ToNative(name));
}

bool FolderItem::Delete() {
    struct stat st;
    if (!Lstat(path_, st)) return false;
    return (S_ISDIR(st.st_mode) ? ::rmdir(path_.constData()) : ::unlink(path_.constData())) == 0;
}

bool FolderItem::MoveToTrash() {
    struct stat st;
    if (!path_.startsWith('/') || path_ == "/" || !Lstat(path_, st)) return false;
    const QByteArray home = HomeTrash();
    if (!home.isEmpty() && MoveInto(path_, home, path_)) return true;
    return (home.isEmpty() || errno == EXDEV) && MoveIntoVolumeTrash(path_, st.st_dev);
}

FolderItemPtr GetFolderItem(const QString& path) {
    if (path.isEmpty()) return AppFolder();
    if (!path.startsWith('/')) return nullptr;
    return std::make_shared<FolderItem>(ToNative(path));
}

FolderItemPtr AppFolder() {
    static const QByteArray executableFolder = ExecutableFolder();
    const QByteArray& chosen = AppFolderOverride();
    return std::make_shared<FolderItem>(chosen.isEmpty() ? executableFolder : chosen);
}

void SetAppFolder(const QString& path) { AppFolderOverride() = ToNative(path); }

QString LongVersion() { return QStringLiteral(CORVANITE_VERSION); }

}  // namespace platform
