#pragma once
// The freedesktop.org Trash, on native byte paths (Qt's QFile::moveToTrash decodes a path to text, which
// loses bytes that are not UTF-8, and looks for a volume's Trash along the literal path).
#include <QByteArray>

namespace platform {

// Moves the entry `name` (one component) of the open folder `folder` (a descriptor, O_PATH will do) into a
// Trash: the entry itself, file, link or folder, never what a link there points to. `path` is the entry's
// absolute native path as the user knows it. The Trash is the user's own ($XDG_DATA_HOME/Trash, which may
// be a link to a folder of the user's) when it takes the item, else the Trash of the mount that holds the
// folder with every link resolved, as /proc/self/mountinfo tells it ($top/.Trash/$uid under a sticky
// $top/.Trash that is no link, else $top/.Trash-$uid). A Trash folder is used only when it is a folder of
// the user's; an entry already in a Trash is never replaced. The record in info/ names `path` (the user's
// own Trash) or the resolved path from the mount point (a volume's), so the item can be put back from it
// byte for byte.
// Returns false with errno set when no Trash took the item (the cause of the last Trash tried, e.g. ENOSPC
// when its disk is full); it is then where it was. Any thread; it waits on nothing but the file system.
bool MoveToTrash(int folder, const QByteArray& name, const QByteArray& path);

}  // namespace platform
