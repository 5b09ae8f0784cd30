#include "ReadAhead.h"

#include "FileList.h"
#include "HelperThreads.h"

#include <QThreadPool>

#include <algorithm>
#include <array>
#include <atomic>
#include <latch>
#include <memory>
#include <optional>

namespace platform {

namespace {

// At most kWindow files are opened ahead of the reader, each up to kLongest bytes long and read whole at
// once: a longer file is left to the reader (its reading costs far more than its opening), so that no
// descriptor is held ahead and the memory stays bounded (a folder walk holds one sequence per level).
constexpr size_t kWindow = 16;
constexpr int64_t kLongest = 256 * 1024;
constexpr size_t kFilesPerHelper = 4;           // helpers are started when this many files per helper wait

// One file of the window. The reader writes the name and then sets Queued; whoever moves Queued to Claimed
// opens the file; a helper then leaves the stream in the slot (none for a long file) and sets Done.
enum SlotState : int { Empty, Queued, Claimed, Done };

struct Slot {
    std::atomic<int> state = Empty;
    QByteArray name;
    std::optional<LongBinaryStream> stream;
};

// The helpers' threads, shared by every sequence; idle threads end after a while. A plain pool of OS
// threads spared the event dispatcher each Qt thread makes at its start (which needs a descriptor), but
// cost a third of the folder import's speed.
struct Pool : QThreadPool {
    Pool() { setMaxThreadCount(std::max(1, HelperThreadCount())); }
    static Pool& Get() {
        static Pool pool;
        return pool;
    }
};

}  // namespace

void ReadAhead::StartAllHelpersForTesting() {
    Pool& pool = Pool::Get();
    const int threads = pool.maxThreadCount();
    // Each task waits until all have begun, so each has a thread of its own. The latches outlive the tasks.
    auto allRunning = std::make_shared<std::latch>(threads);
    auto allDone = std::make_shared<std::latch>(threads);
    for (int k = 0; k < threads; ++k) {
        pool.start([allRunning, allDone] {
            allRunning->arrive_and_wait();
            allDone->count_down();
        });
    }
    allDone->wait();
}

// Lives as long as its owner or a helper task needs it, whichever is longer.
struct ReadAhead::Shared {
    int folderFd = -1;
    std::array<Slot, kWindow> window;  // file k in window[k % kWindow]
    std::atomic<size_t> published = 0;  // files [0, published) have their names in their slots
    std::atomic<size_t> nextClaim = 0;  // the first file no helper has looked at
    std::atomic<int> helpers = 0;       // helper tasks started and not ended
    std::atomic<int> inHand = 0;        // helpers past their look at `stop` that may still use folderFd
    std::atomic<bool> stop = false;

    // A helper task: opens files until none is waiting or the owner has gone.
    void Help() {
        bool more = true;
        while (more) {
            ++inHand;
            more = !stop && OpenOne();
            if (--inHand == 0 && stop) inHand.notify_all();
        }
        --helpers;
    }

    // Opens the next file that nobody has begun; false when there is none.
    bool OpenOne() {
        size_t k = nextClaim.load();
        do {
            if (k >= published.load()) return false;
        } while (!nextClaim.compare_exchange_weak(k, k + 1));
        // The slot may hold a later file by now, when the reader has opened file k itself: then that file
        // is the one opened here.
        Slot& slot = window[k % kWindow];
        int queued = Queued;
        if (!slot.state.compare_exchange_strong(queued, Claimed)) return true;
        slot.stream.emplace(folderFd, slot.name);
        if (slot.stream->Length() <= kLongest) slot.stream->ReadFirstChunk();
        else slot.stream.reset();
        slot.state.store(Done);
        slot.state.notify_one();
        return true;
    }
};

ReadAhead::ReadAhead(int folderFd, size_t count, NameOf nameOf)
    : shared_(std::make_shared<Shared>()), nameOf_(std::move(nameOf)), count_(count) {
    shared_->folderFd = folderFd;
    Publish();
    StartHelpers();
}

ReadAhead::~ReadAhead() {
    // The owner closes the folder after this: no helper may be opening a file in it then.
    Shared& s = *shared_;
    s.stop = true;
    for (int n; (n = s.inHand.load()) != 0;) s.inHand.wait(n);
    // No helper touches the window any more: what was opened and not taken is closed now.
    for (Slot& slot : s.window) slot.stream.reset();
}

LongBinaryStream ReadAhead::Next() {
    Shared& s = *shared_;
    if (taken_ >= count_) return LongBinaryStream(s.folderFd, QByteArray());
    Slot& slot = s.window[taken_ % kWindow];
    ++taken_;
    int state = Queued;
    if (!slot.state.compare_exchange_strong(state, Claimed)) {
        // A helper has it in hand: opening a file takes microseconds, and opening it here would block this
        // thread as long.
        while (state != Done) {
            slot.state.wait(state);
            state = slot.state.load();
        }
    }
    // What no helper began or opened, the reader opens itself; so it does what a helper could not open
    // for lack of descriptors, which the helpers' own open files may have used up for a moment.
    std::optional<LongBinaryStream> stream = std::move(slot.stream);
    slot.stream.reset();
    if (!stream || OutOfDescriptors(stream->OpenError())) stream.emplace(s.folderFd, slot.name);
    slot.state.store(Empty);
    Publish();
    StartHelpers();
    return std::move(*stream);
}

void ReadAhead::Publish() {
    Shared& s = *shared_;
    size_t next = s.published.load();
    for (const size_t end = std::min(count_, taken_ + kWindow); next < end; ++next) {
        Slot& slot = s.window[next % kWindow];
        slot.name = nameOf_(next);
        slot.state.store(Queued);
    }
    s.published.store(next);
}

void ReadAhead::StartHelpers() {
    Shared& s = *shared_;
    const size_t waiting = s.published.load() - s.nextClaim.load();  // nextClaim never passes published
    const int wanted = std::min(HelperThreadCount(), static_cast<int>(waiting / kFilesPerHelper));
    for (int n = s.helpers.load(); n < wanted; ++n) {
        ++s.helpers;
        Pool::Get().start([shared = shared_] { shared->Help(); });
    }
}

}  // namespace platform
