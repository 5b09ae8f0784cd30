/*
 * Fixes an end point on the thread's processor clock at construction, which each check compares
 * with the clock's current reading.
 */
#include "DecodeBudget.h"

#include <ctime>

namespace platform {

namespace {
int64_t ThreadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}
}  // namespace

DecodeBudget::DecodeBudget(const std::atomic<bool>* cancelled) : cancelled_(cancelled), endNs_(ThreadCpuNs() + kWorkNs) {}

bool DecodeBudget::Spent() const {
    // A true answer is kept, and a set cancel flag spares the clock call.
    if (!spent_) spent_ = (cancelled_ && cancelled_->load(std::memory_order_relaxed)) || ThreadCpuNs() >= endNs_;
    return spent_;
}

}  // namespace platform
