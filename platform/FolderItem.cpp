/*
 * Answers questions about a path by calling lstat afresh each time, so two answers about one item
 * can disagree if it changes in between. An item stores only its path bytes, trimmed of trailing
 * slashes when made; name, parent and child are worked out from that text without touching the
 * disk. A failed lstat reads as false, 0 or a null date.
 */
#include "FolderItem.h"

#include "NativePath.h"

#include <QDateTime>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool Lstat(const QByteArray& path, struct stat& st) { return ::lstat(path.constData(), &st) == 0; }

// Stops at one character so that "/" stays the root instead of becoming empty.
QByteArray WithoutTrailingSlash(QByteArray path) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return path;
}

QByteArray LastComponent(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

QByteArray& AppFolderOverride() {
    static QByteArray path;
    return path;
}

QByteArray ExecutableFolder() {
    QByteArray exe(4096, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
        if (n < 0) return "/";
        // readlink cuts a long path without an error, so a completely filled buffer counts as cut
        // and is doubled for another try.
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
    // A link to a folder gets no slash, since Directory() looks at the link itself.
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
    // For "/usr" the slash is at 0, and the minimum of 1 keeps "/"; "/usr/lib" gives "/usr".
    return std::make_shared<FolderItem>(path_.left(std::max<qsizetype>(slash, 1)));
}

FolderItemPtr FolderItem::Child(const QString& name) const {
    return std::make_shared<FolderItem>((path_ == "/" ? path_ : path_ + '/') + ToNative(name));
}

FolderItemPtr GetFolderItem(const QString& path) {
    if (path.isEmpty()) return AppFolder();
    if (!path.startsWith('/')) return nullptr;
    return std::make_shared<FolderItem>(ToNative(path));
}

FolderItemPtr AppFolder() {
    // Looked up once, while the override is read on every call, so SetAppFolder also works after
    // the first use.
    static const QByteArray executableFolder = ExecutableFolder();
    const QByteArray& chosen = AppFolderOverride();
    return std::make_shared<FolderItem>(chosen.isEmpty() ? executableFolder : chosen);
}

void SetAppFolder(const QString& path) { AppFolderOverride() = ToNative(path); }

QString LongVersion() { return QStringLiteral(CORVANITE_VERSION); }

}  // namespace platform
