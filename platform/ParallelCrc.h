#pragma once
// The CRC-32 of a stream's data, taken block by block in order. A large file's data, in whole blocks up to
// the length it had when it was opened, is cut into regions that a few helper OS threads each read and sum
// on their own processor (one processor cannot both copy the data out of the page cache and sum it as fast
// as a plain read copies it; and data read on one processor and summed on another crosses between their
// caches, which costs more than it saves). The caller still goes through the blocks one after the other:
// a block is handed out once its region is summed (by the caller itself when no helper has begun it yet),
// and the regions' sums are joined in order. The rest of the file (the last part of a block, and what the
// file has gained since the open) the stream reads on as usual; a small file, or any file on a machine of
// one processor, is read and summed by the caller alone.
//
// Owner: the caller's thread, which creates the object, takes the blocks and destroys it; the destructor
// stops the helpers and waits for the reads they have in hand. The stream must outlive the object and is
// not read, moved or closed by anyone else meanwhile. Helpers read the file only, never Qt objects.
#include "LongBinaryStream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

class ParallelCrc {
public:
    // Files from this length on are summed by helpers, in regions of kRegion bytes (the last one shorter).
    static constexpr int64_t kLeast = int64_t(16) << 20;
    static constexpr int64_t kRegion = int64_t(4) << 20;

    explicit ParallelCrc(LongBinaryStream& stream);
    ~ParallelCrc();
    ParallelCrc(const ParallelCrc&) = delete;
    ParallelCrc& operator=(const ParallelCrc&) = delete;

    // Takes the next block of up to `size` bytes of the data and adds it to the CRC; gives its length, 0
    // at the end of the data or on an error. Waits for a block's region while a helper sums it: on a
    // cooperative thread by sleeping, so that the event loop runs meanwhile.
    size_t Next(size_t size);

    // The CRC of the blocks taken so far (the standard CRC-32, as Crc32_MemoryBlock continues it).
    int32_t Crc() const { return crc_; }
    // True once a read failed, here or on a helper: the CRC is then not the data's.
    bool ReadError() const { return error_ || stream_.ReadError(); }

private:
    struct Region {
        std::atomic<bool> done = false;
        bool error = false;   // these three are written before `done`
        int64_t length = 0;   // the bytes it gave: short when the file ended inside it
        int32_t crc = 0;
    };

    void Help();
    // Reads and sums region `index`; `yielding` on the caller's thread only, which then yields after
    // every read.
    void Sum(size_t index, unsigned char* buffer, bool yielding);
    // Waits for the next region and adds it; ends the regions at one that failed or came short.
    void TakeRegion();

    LongBinaryStream& stream_;
    int64_t length_ = 0;                       // the data the regions cover: whole blocks
    std::unique_ptr<Region[]> regions_;
    size_t count_ = 0;
    std::atomic<size_t> nextToSum_ = 0;        // the first region no helper has begun
    std::atomic<bool> stop_ = false;
    std::vector<std::thread> helpers_;
    std::unique_ptr<unsigned char[]> buffer_;  // for the regions the caller sums itself

    int32_t crc_ = 0;
    bool error_ = false;
    bool ended_ = false;                       // the data ended inside the regions: no more blocks
    size_t taken_ = 0;                         // regions added to the CRC
    int64_t pos_ = 0;                          // the regions' bytes handed out as blocks
    int64_t summedEnd_ = 0;                    // the end of the regions taken
};

}  // namespace platform
