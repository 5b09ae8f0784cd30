#include "ListAhead.h"

#include <algorithm>
#include <chrono>
#include <pthread.h>

namespace platform {

namespace {
constexpr int kMaxHelpers = 4;
constexpr std::chrono::milliseconds kInHandWait{2};
constexpr int kRefill = 8;  // free slots that wake the helpers
}  // namespace

ListAhead::ListAhead(int helpers) : helperCount_(std::clamp(helpers, 0, kMaxHelpers)) {}

ListAhead::~ListAhead() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    work_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

ListAhead::Listing ListAhead::First(const FolderItem& folder) {
    return Take({}, [&] { return std::make_unique<FileListMBS>(folder); });
}

ListAhead::Listing ListAhead::Sub(const Listing& parent, int i) {
    Place place = parent.place_;
    place.push_back(i);
    return Take(std::move(place),
                [&] { return std::make_unique<FileListMBS>(parent.list_->SubPlace(i), parent.list_->NativePath(i)); });
}

int ListAhead::ReadyCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(jobs_.begin(), jobs_.end(),
                                          [](const auto& job) { return job.second.state == State::Ready; }));
}

ListAhead::Listing ListAhead::Take(Place place, const std::function<std::unique_ptr<FileListMBS>()>& list) {
    Listing taken;
    bool wake = false;
    std::vector<std::unique_ptr<FileListMBS>> passed;  // closed after the lock is let go
    {
        std::unique_lock lock(mutex_);
        // Everything before this folder in walk order lies in sub-trees the walk has left.
        Drop(jobs_.begin(), jobs_.lower_bound(place), passed);
        auto it = jobs_.find(place);
        if (it != jobs_.end() && it->second.state == State::Listing &&
            !listed_.wait_for(lock, kInHandWait, [&] { return it->second.state == State::Ready; })) {
            // Usually less than one listing's time is left, so the walk waits; a helper that the system
            // keeps from running must not hold the walk (and the event loop) up, so past a short wait the
            // walk lists the folder itself and the helper lets its own listing go.
            jobs_.erase(it);
            it = jobs_.end();
        }
        if (it != jobs_.end() && it->second.state == State::Ready) {
            taken.list_ = std::move(it->second.list);  // none when the helper failed: listed below
            --busy_;
        }
        if (it != jobs_.end()) jobs_.erase(it);
        // Helpers waiting for slots are woken once several are free, not at every folder: a wake-up is a
        // system call.
        wake = full_ && busy_ <= kAhead - kRefill;
        if (wake) full_ = false;
    }
    if (wake) work_.notify_all();
    // A snapshot made ahead shows the folder as it was then: one that may be out of date is made again,
    // and the sub-folders queued from it go with it (their indexes are its own).
    if (taken.list_ && !taken.list_->Unchanged()) {
        passed.push_back(std::move(taken.list_));
        std::lock_guard lock(mutex_);
        // The folders below a place follow it in walk order, before its next sibling.
        const auto below = jobs_.upper_bound(place);
        auto end = below;
        while (end != jobs_.end() && end->first.size() > place.size() &&
               std::equal(place.begin(), place.end(), end->first.begin()))
            ++end;
        Drop(below, end, passed);
    }
    if (!taken.list_) {
        taken.list_ = list();
        ThrowIfOutOfDescriptors(taken.list_->Error());
        std::lock_guard lock(mutex_);
        QueueSubfolders(place, *taken.list_);
    }
    taken.place_ = std::move(place);
    return taken;
}

void ListAhead::Drop(Jobs::iterator from, Jobs::iterator to, std::vector<std::unique_ptr<FileListMBS>>& passed) {
    for (auto it = from; it != to; ++it) {
        if (it->second.state == State::Ready) {
            passed.push_back(std::move(it->second.list));
            --busy_;
        }  // a job being listed is let go by its helper when it finds the job gone
    }
    jobs_.erase(from, to);
}

void ListAhead::QueueSubfolders(const Place& place, const FileListMBS& list) {
    if (helperCount_ == 0 || ending_) return;
    try {
        Place sub = place;
        sub.push_back(0);
        for (int i = 0, n = list.Count(); i < n; ++i) {
            if (!list.Directory(i)) continue;
            sub.back() = i;
            jobs_.emplace(sub, Job{State::Queued, list.SubPlace(i), list.NativePath(i), nullptr});
        }
        while (static_cast<int>(helpers_.size()) < helperCount_ && !jobs_.empty()) {
            helpers_.emplace_back([this] {
                ::pthread_setname_np(::pthread_self(), "listahead");  // tells them apart in a profile
                Help();
            });
        }
    } catch (const std::exception&) {
        // Out of memory or threads: a folder left unqueued is listed by the walk when it gets there.
    }
    work_.notify_all();
}

void ListAhead::Help() {
    std::unique_lock lock(mutex_);
    for (;;) {
        auto next = jobs_.end();
        work_.wait(lock, [&] {
            if (ending_) return true;
            if (busy_ >= kAhead) {
                full_ = true;
                return false;
            }
            next = std::find_if(jobs_.begin(), jobs_.end(),
                                [](const auto& job) { return job.second.state == State::Queued; });
            return next != jobs_.end();
        });
        if (ending_) return;
        next->second.state = State::Listing;
        ++busy_;
        const Place place = next->first;
        FileListMBS::Place where = next->second.where;  // keeps the folder it opens in open meanwhile
        const QByteArray path = next->second.path;
        lock.unlock();
        std::unique_ptr<FileListMBS> list;
        try {
            list = std::make_unique<FileListMBS>(where, path);
        } catch (const std::exception&) {
            // Out of memory: the job is handed back without a listing, and the walk lists the folder.
        }
        where = {};
        lock.lock();
        const auto it = jobs_.find(place);
        if (it == jobs_.end() || ending_) {  // passed by the walk meanwhile, or the walk ends
            --busy_;
            lock.unlock();
            list.reset();
            lock.lock();
            continue;
        }
        if (list) QueueSubfolders(place, *list);
        it->second.list = std::move(list);
        it->second.state = State::Ready;
        listed_.notify_all();
    }
}

}  // namespace platform
