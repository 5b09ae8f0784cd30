/*
 * The section is free exactly when count_ is 0; owner_ is only compared while the count is above
 * 0.
 */
#include "CriticalSection.h"

#include "Thread.h"

#include <stdexcept>

namespace platform {
namespace {

const char mainContext = 0;  // stands for the main context as an owner

const void* Self() {
    if (Thread* t = Thread::Current()) return t;
    return &mainContext;
}

}  // namespace

void CriticalSection::Enter() {
    while (!TryEnter()) {
        if (!Thread::CanGiveWay())
            throw std::logic_error("CriticalSection::Enter: held by a thread, and this context cannot wait");
        // Being woken does not grant the section: another context may enter first, so the loop
        // tries again.
        Thread::WaitUntil([this] { return count_ == 0; });
    }
}

void CriticalSection::Leave() {
    // Two Enters need two Leaves: the count goes 2, 1, 0.
    if (count_ > 0 && owner_ == Self() && --count_ == 0) {
        owner_ = nullptr;
        if (!Thread::Current()) Thread::WakeBlocked();
    }
}

bool CriticalSection::TryEnter() {
    const void* self = Self();
    if (count_ > 0 && owner_ != self) return false;
    owner_ = self;
    ++count_;
    return true;
}

}  // namespace platform
