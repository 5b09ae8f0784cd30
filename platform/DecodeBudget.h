#pragma once
// The work one picture decode may do: about a second of processor time on the thread that decodes, and
// none once whoever asked for the picture has cancelled it. The decoders ask Spent() as they go (libjpeg's
// progress hook, each image row, each read of the data) and end with no picture once it holds, so a file
// made to be slow (a progressive JPEG that repeats a scan hundreds of times) costs that second and no more.
// Processor time rather than the clock: a loaded machine does not cut short a photograph that decodes
// in a fraction of the budget. Made and asked on the decoding thread; the cancel flag is set on any thread.
#include <atomic>
#include <cstdint>

namespace platform {

class DecodeBudget {
public:
    static constexpr int64_t kWorkNs = 1'000'000'000;

    // Counts the calling thread's processor time from now on. `cancelled`, when given, ends the decode
    // once it is set; it must outlive the budget.
    explicit DecodeBudget(const std::atomic<bool>* cancelled = nullptr);

    // True once the decode is cancelled or its time is used up (and from then on). A system call at most.
    bool Spent() const;

private:
    const std::atomic<bool>* cancelled_;
    int64_t endNs_;           // the thread's processor time at which the budget is spent
    mutable bool spent_ = false;
};

}  // namespace platform
