#include "PrivateMounts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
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

QString PrivateMounts::MountExt4(const QByteArray& folder) {
    // The system folders of mkfs may be missing from the search path of a test run.
    QString mkfs = QStandardPaths::findExecutable("mkfs.ext4");
    if (mkfs.isEmpty()) mkfs = QStandardPaths::findExecutable("mkfs.ext4", {"/usr/sbin", "/sbin"});
    if (mkfs.isEmpty()) return "no mkfs.ext4 (Debian package e2fsprogs)";
    QFile image(QFile::decodeName(path_) + "/ext4-" + QString::number(++images_) + ".img");
    if (!image.open(QIODevice::WriteOnly) || !image.resize(8 << 20)) return "no ext4 image: " + image.errorString();
    image.close();
    // Run from this thread, a program works in its mount namespace.
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(-1)) return program + ": " + process.errorString();
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return program + ": " + QString::fromLocal8Bit(process.readAll()).trimmed();
        return QString();
    };
    // Inodes of 256 bytes, whatever size the system gives those of a small file system, keep times in
    // nanoseconds and the birth time.
    if (QString why = run(mkfs, {"-q", "-F", "-I", "256", image.fileName()}); !why.isEmpty()) return why;
    return run("mount", {"-o", "loop", "-t", "ext4", image.fileName(), QFile::decodeName(folder)});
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
