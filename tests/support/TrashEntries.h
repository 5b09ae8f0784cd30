#pragma once
// Reading back what a move to the Trash left, as a file manager that restores it would.
#include <QByteArray>
#include <QDateTime>

// The bytes of the file at the native path `path` (empty when it cannot be read).
QByteArray ReadFile(const QByteArray& path);

// Puts the entry `entry` of the Trash folder `trash` back where info/<entry>.trashinfo says and removes that
// record; answers the restored file's content. A relative recorded path counts from `top`, the mount point
// of a volume's Trash. The record must have the freedesktop.org form, with a DeletionDate (local time) no
// earlier than `since` and no later than now; anything else fails the test and answers nothing.
QByteArray RestoreFromTrash(const QByteArray& trash, const QByteArray& entry, const QDateTime& since,
                            const QByteArray& top = {});
