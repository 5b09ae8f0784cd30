#pragma once
// Folder listings made ahead of a depth-first walk, on a few helper OS threads, so that the walk finds a
// sub-folder's snapshot ready when it gets there. Listing is mostly system calls (readdir and one stat per
// entry), which a walk on the GUI thread would otherwise make one after the other.
//
// The walk asks for each folder's snapshot in its own order: First() for the folder it starts with, then
// Sub(parent, i) for entry i of a listing it holds, a folder. Every listing made, by a helper or by the
// walk itself, queues its sub-folders in walk order; helpers list the earliest queued folders, at most
// kAhead snapshots ahead. The walk takes a folder's ready snapshot, waits for the one a helper has in hand,
// or lists the folder itself when no helper has started on it (or the helper does not finish within a
// couple of milliseconds: a busy system must not stall the walk; that helper's listing is let go).
// Snapshots the walk has passed by (a folder it did not enter after an error or a stop) are dropped as it
// goes on.
//
// A snapshot shows the folder as it is when the walk gets there: one made ahead is looked at through the
// folder it holds, and the walk lists the folder again when it has been deleted or changed since (or the
// snapshot cannot tell, or its listing failed). A sub-folder is opened by its name inside its parent,
// never through a symbolic link that has taken its place. When the process has no descriptor left for the
// walk's own listing, First() and Sub() throw std::system_error (ThrowIfOutOfDescriptors).
//
// Thread: one walk per object, on one thread (the GUI thread). The destructor waits for the listings the
// helpers have in hand and closes every snapshot that was not taken, so a walk that ends early (a stop, a
// kill unwinding it) leaves no helper running and no folder open.
#include "FileList.h"
#include "FolderItem.h"
#include "HelperThreads.h"

#include <QByteArray>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class ListAhead {
public:
    // Snapshots ready or being made at once: each may hold its folder open (FileListMBS).
    static constexpr int kAhead = 12;

    // One folder's snapshot as the walk holds it, with its place in the walk.
    class Listing {
    public:
        const FileListMBS& operator*() const { return *list_; }
        const FileListMBS* operator->() const { return list_.get(); }

    private:
        friend class ListAhead;
        std::unique_ptr<FileListMBS> list_;
        std::vector<int> place_;  // entry indexes from the first folder down to this one
    };

    // `helpers` OS threads list ahead; 0 lists every folder when the walk asks for it.
    explicit ListAhead(int helpers = HelperThreadCount());
    ~ListAhead();
    ListAhead(const ListAhead&) = delete;
    ListAhead& operator=(const ListAhead&) = delete;

    // How a walk's step gets the snapshot of the folder it is about to walk: First() or Sub(), called inside
    // the step, after its stack check.
    using Source = std::function<Listing()>;

    // The snapshot of the folder the walk starts with.
    Listing First(const FolderItem& folder);
    // The snapshot of entry `i` of `parent`, a folder (parent->Directory(i)).
    Listing Sub(const Listing& parent, int i);

    // For tests: the snapshots made ahead and not yet taken or dropped.
    int ReadyCount() const;

private:
    enum class State { Queued, Listing, Ready };
    struct Job {
        State state = State::Queued;
        FileListMBS::Place where;
        QByteArray path;
        std::unique_ptr<FileListMBS> list;
    };
    using Place = std::vector<int>;

    // The snapshot at `place` in the walk, made ahead or else by `list` now.
    Listing Take(Place place, const std::function<std::unique_ptr<FileListMBS>()>& list);
    using Jobs = std::map<Place, Job>;
    // Drops the jobs [from, to); the snapshots ready among them go into `passed`, to be closed after the
    // lock is let go. Called with mutex_ held.
    void Drop(Jobs::iterator from, Jobs::iterator to, std::vector<std::unique_ptr<FileListMBS>>& passed);
    // Queues the sub-folders of `list`, found at `place`. Called with mutex_ held.
    void QueueSubfolders(const Place& place, const FileListMBS& list);
    void Help();

    mutable std::mutex mutex_;
    std::condition_variable work_;    // a folder was queued, a slot freed or the walk ends
    std::condition_variable listed_;  // a helper finished a listing
    Jobs jobs_;                       // in walk order
    int busy_ = 0;                    // jobs listing or ready
    bool full_ = false;               // helpers wait for free slots
    bool ending_ = false;
    int helperCount_;
    std::vector<std::thread> helpers_;  // started when the first folder is queued
};

}  // namespace platform
