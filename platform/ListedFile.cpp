/*
 * Moves or deletes a listed file by opening its folder once and doing both the check and the act
 * through that descriptor. Both public calls go through Act(), which opens and closes the folder,
 * and ActIn(), which compares the entry with the listed identity before touching it. A missing
 * folder or name counts as Gone, while other errors pass through Fail().
 */
#include "ListedFile.h"

#include "RegularFile.h"
#include "Trash.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Whether the errno of a look-up says that nothing is at that name (or no folder on its way).
bool Missing(int error) { return error == ENOENT || error == ENOTDIR; }

}  // namespace

// A slash is added only where the folder lacks one: "/" and "a" give "/a", "/tmp" and "a" give
// "/tmp/a".
ListedFile::ListedFile(const QByteArray& folder, const QByteArray& name, FileId id)
    : folder_(folder), name_(name), path_((folder.endsWith('/') ? folder : folder + '/') + name), id_(id) {}

ListedFile::Outcome ListedFile::MoveToTrash() { return Act(Action::Trash); }

ListedFile::Outcome ListedFile::Delete() { return Act(Action::Delete); }

ListedFile::Outcome ListedFile::Fail(Outcome outcome) {
    error_ = errno;
    return outcome;
}

ListedFile::Outcome ListedFile::Act(Action action) {
    error_ = 0;
    if (name_.isEmpty() || !folder_.startsWith('/')) return Outcome::Gone;
    const int folder = OpenFolderPath(AT_FDCWD, folder_);
    if (folder < 0) return Missing(errno) ? Outcome::Gone : Fail(Outcome::Failed);
    // Any errno worth keeping is already in error_ here, so the close below cannot overwrite it.
    const Outcome outcome = ActIn(folder, action);
    ::close(folder);
    return outcome;
}

ListedFile::Outcome ListedFile::ActIn(int folder, Action action) {
    struct statx st;
    if (LookAt(folder, name_.constData(), st) != 0) return Missing(errno) ? Outcome::Gone : Fail(Outcome::Failed);
    if (!S_ISREG(st.stx_mode) || IdOf(st) != id_) return Outcome::Gone;
    if (action == Action::Delete)
        return ::unlinkat(folder, name_.constData(), 0) == 0 ? Outcome::Done : Fail(Outcome::Failed);
    if (::faccessat(folder, ".", W_OK, 0) != 0) return Fail(Outcome::Failed);
    return platform::MoveToTrash(folder, name_, path_) ? Outcome::Done : Fail(Outcome::NoTrash);
}

}  // namespace platform
