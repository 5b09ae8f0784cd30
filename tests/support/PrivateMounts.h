#pragma once
// File systems of a test's own: the calling thread (the event thread, where the program's file work runs)
// moves to a mount namespace of its own, whose mounts no other process sees, and gets a tmpfs to work in.
// Needs root, as CI has; a test without it skips itself with Skipped(). Everything mounted goes when the
// object does, and what was on those mounts with it.
#include <QByteArray>
#include <QString>

class PrivateMounts {
public:
    PrivateMounts();
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // Why no mount can be made here (not root, no namespace); empty when they can.
    const QString& Skipped() const { return skipped_; }
    // The test's tmpfs, without a trailing "/".
    const QByteArray& Path() const { return path_; }
    enum class Access { ReadWrite, ReadOnly };
    // Mounts a new tmpfs on the existing folder `folder`, or when `from` is given binds that folder there;
    // read-only when `access` says so. A failure fails the test.
    void Mount(const QByteArray& folder, const QByteArray& from = {}, Access access = Access::ReadWrite);
    // Makes an ext4 file system in an image file on the test's tmpfs and mounts it on the existing folder
    // `folder`, through a loop device that goes with the mount. Returns why it cannot (no mkfs.ext4, no loop
    // device), empty when it is mounted: the test then skips.
    QString MountExt4(const QByteArray& folder);
    // Fills the file system that holds the folder `folder` (a tmpfs of the test's) with a file "fill" there,
    // until not one more byte goes in. A failure fails the test.
    static void Fill(const QByteArray& folder);

private:
    QString skipped_;
    QByteArray path_;
    int images_ = 0;
};
