#pragma once
// A file as a folder listing saw it: the native path of its folder, its name there and its identity. It
// acts on that file only. Its folder is opened as a path (a long one too), following the links on its way;
// the name is looked at inside that folder without following it, and only a regular file with the listed
// identity is moved or deleted, by the same folder descriptor, so that the look and the act name one entry.
// A name that holds another file now (one put in its place, one made anew in the listed file's inode, a
// folder, a pipe, a link, or the file of another folder that a link now leads to) is left alone, and so is
// the listed file rewritten since. Any thread; it waits on nothing but the file system.
#include "FileId.h"

#include <QByteArray>

namespace platform {

class ListedFile {
public:
    enum class Outcome {
        Done,     // the file left its place: into a Trash, or deleted for good
        Gone,     // the name holds the listed file no more: nothing was touched
        NoTrash,  // no Trash took the file (Error() says why); it is where it was, and a delete may remove it
        Failed,   // the file is where it was and cannot leave it (Error() says why: its folder cannot change)
    };

    // `folder` is absolute and may end with "/"; another `folder`, or an empty `name`, names no file.
    ListedFile(const QByteArray& folder, const QByteArray& name, FileId id);

    // Moves the file into a Trash (MoveToTrash, Trash.h). A file whose folder cannot change (a read-only
    // file system, no write permission) is Failed at once: no Trash and no delete can take it from there.
    Outcome MoveToTrash();
    // Deletes the file for good.
    Outcome Delete();
    // The errno behind the last NoTrash or Failed; 0 otherwise.
    int Error() const { return error_; }

private:
    enum class Action { Trash, Delete };
    Outcome Act(Action action);
    Outcome ActIn(int folder, Action action);
    Outcome Fail(Outcome outcome);  // keeps errno as Error()

    QByteArray folder_;
    QByteArray name_;
    QByteArray path_;
    FileId id_;
    int error_ = 0;
};

}  // namespace platform
