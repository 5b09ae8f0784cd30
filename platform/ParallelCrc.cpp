#include "ParallelCrc.h"

#include "Crc32.h"
#include "HelperThreads.h"
#include "Thread.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <zlib.h>

namespace platform {

namespace {

constexpr size_t kBlock = 4096;
// A helper's reads: small enough that the chunk is still in its processor's cache when it sums it.
constexpr size_t kChunk = 512 * 1024;
// How long the caller waits for a region by spinning before it sleeps. From the page cache a region takes
// a fraction of a millisecond, and a sleep a few milliseconds; this short a spin keeps the event loop
// waiting no longer than a time slice does.
constexpr auto kSpin = std::chrono::milliseconds(2);

// Waits until `done` holds.
void WaitFor(const std::atomic<bool>& done) {
    const auto isDone = [&done] { return done.load(std::memory_order_acquire); };
    const auto spinEnd = std::chrono::steady_clock::now() + kSpin;
    while (!isDone())
        if (std::chrono::steady_clock::now() >= spinEnd) break;
    if (isDone()) return;
    if (Thread* self = Thread::Current()) {
        // The scheduler looks at a sleeper's condition only at its turns, which come at the sleep's end
        // when nothing else runs: sleeps of a millisecond, so that a region a busy machine has delayed is
        // taken soon after it is done.
        while (!isDone()) self->SleepUntil(1, isDone);
    } else {
        done.wait(false, std::memory_order_acquire);  // the main context blocks, as a read does
    }
}

}  // namespace

ParallelCrc::ParallelCrc(LongBinaryStream& stream) : stream_(stream) {
    if (!stream.Unread() || stream.Length() < kLeast || HelperThreadCount() == 0) return;
    // Whole blocks only: the stream reads the last part of a block itself, with whatever the file has
    // gained since the open, so that the blocks come as they would if it read everything.
    length_ = stream.Length() / int64_t(kBlock) * int64_t(kBlock);
    count_ = size_t((length_ + kRegion - 1) / kRegion);
    regions_ = std::make_unique<Region[]>(count_);
    const size_t helpers = std::min(size_t(HelperThreadCount()), count_);
    try {
        while (helpers_.size() < helpers) helpers_.emplace_back([this] { Help(); });
    } catch (const std::system_error&) {
        // No more threads for now: those started sum every region; with none, the caller reads alone.
        if (helpers_.empty()) count_ = 0;
    }
}

ParallelCrc::~ParallelCrc() {
    stop_ = true;
    for (std::thread& helper : helpers_) helper.join();
}

void ParallelCrc::Help() {
    const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
    for (size_t index; !stop_.load(std::memory_order_relaxed) && (index = nextToSum_++) < count_;)
        Sum(index, buffer.get(), false);
}

void ParallelCrc::Sum(size_t index, unsigned char* buffer, bool yielding) {
    Region& region = regions_[index];
    const int64_t start = int64_t(index) * kRegion;
    const int64_t want = std::min(kRegion, length_ - start);
    int64_t got = 0;
    int32_t crc = 0;
    while (got < want && !stop_.load(std::memory_order_relaxed)) {
        const ssize_t n = stream_.ReadAt(buffer, size_t(std::min<int64_t>(kChunk, want - got)), start + got);
        if (n <= 0) {
            region.error = n < 0;
            break;
        }
        for (size_t at = 0; at < size_t(n); at += kBlock)
            crc = Crc32_MemoryBlock(buffer, at, std::min(kBlock, size_t(n) - at), crc);
        got += n;
        if (yielding) Yield();  // a region read from a slow disk takes a while
    }
    region.length = got;
    region.crc = crc;
    region.done.store(true, std::memory_order_release);
    region.done.notify_all();
}

void ParallelCrc::TakeRegion() {
    const size_t index = taken_++;
    const Region& region = regions_[index];
    // What no helper has begun (none has started yet, or the machine is too busy to run them), the caller
    // sums itself rather than wait for it.
    if (size_t unclaimed = index; nextToSum_.compare_exchange_strong(unclaimed, index + 1)) {
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<unsigned char[]>(kChunk);
        Sum(index, buffer_.get(), true);
    } else {
        WaitFor(region.done);
    }
    if (region.error) {
        error_ = ended_ = true;
        return;
    }
    crc_ = int32_t(crc32_combine(uint32_t(crc_), uint32_t(region.crc), z_off_t(region.length)));
    summedEnd_ += region.length;
    // A region that came short met the file's end, which has moved since the open: the data ends there.
    if (summedEnd_ < std::min(length_, int64_t(taken_) * kRegion))
        ended_ = true;
    else if (taken_ == count_)
        stream_.Skip(length_);
}

size_t ParallelCrc::Next(size_t size) {
    while (pos_ == summedEnd_ && taken_ < count_ && !ended_) TakeRegion();
    if (pos_ < summedEnd_) {
        const size_t n = size_t(std::min(int64_t(size), summedEnd_ - pos_));
        pos_ += int64_t(n);
        return n;
    }
    if (ended_) return 0;
    const unsigned char* block = nullptr;
    const size_t n = stream_.NextBlock(block, size);
    if (n > 0) crc_ = Crc32_MemoryBlock(block, 0, n, crc_);
    return n;
}

}  // namespace platform
