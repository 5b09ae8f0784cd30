#include "PrivateMounts.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

PrivateMounts::PrivateMounts() {
    if (::geteuid() != 0) {
        skipped_ = "mounts need root";
        return;
    }
    // A thread that leaves its namespace takes only itself along; mounts made after it are not propagated
    // back once its copy of / is private.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        skipped_ = QString("no private mount namespace: ") + std::strerror(errno);
        return;
    }
    path_ = QFile::encodeName(QDir::tempPath()) + "/corvanite-mount-" + QByteArray::number(::getpid());
    if (::mkdir(path_.constData(), 0700) != 0) {
        skipped_ = QString("no mount point: ") + std::strerror(errno);
        path_.clear();
        return;
    }
    Mount(path_);
}

PrivateMounts::~PrivateMounts() {
    if (path_.isEmpty()) return;
    ::umount2(path_.constData(), MNT_DETACH);  // the mounts under it go too
    ::rmdir(path_.constData());
}

void PrivateMounts::Mount(const QByteArray& folder, const QByteArray& from, Access access) {
    const unsigned long readOnly = access == Access::ReadOnly ? MS_RDONLY : 0;
    int done = from.isEmpty() ? ::mount("tmpfs", folder.constData(), "tmpfs", readOnly, "size=16m")
                              : ::mount(from.constData(), folder.constData(), nullptr, MS_BIND, nullptr);
    // A bind mount takes its own flags only when it is mounted again.
    if (done == 0 && !from.isEmpty() && readOnly)
        done = ::mount(nullptr, folder.constData(), nullptr, MS_REMOUNT | MS_BIND | readOnly, nullptr);
    if (done != 0) ADD_FAILURE() << "cannot mount on " << folder.constData() << ": " << std::strerror(errno);
}

void PrivateMounts::Fill(const QByteArray& folder) {
    const int fd = ::open((folder + "/fill").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const QByteArray block(64 * 1024, 'x');
    ssize_t written = fd < 0 ? -1 : 0;
    for (size_t size = block.size(); written >= 0 && size > 0;) {
        written = ::write(fd, block.constData(), size);
        if (written < 0 && errno == ENOSPC) {
            written = 0;
            size /= 2;  // the last pages, then the last bytes
        }
    }
    if (written < 0) ADD_FAILURE() << "cannot fill " << folder.constData() << ": " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
}
