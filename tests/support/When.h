#pragma once
// Acting on a cooperative thread's work at a known point of it, for tests.
#include <functional>
#include <memory>

namespace platform {
class Thread;
}

// Does `act` on a cooperative thread of its own at the scheduler's first turn after `reached` holds, or
// nothing when that has not happened within 30 s. Made before the work it watches starts, it acts at a
// known point of that work: a worker that sleeps with early wake-up after each step (as the jobs do after
// each row) gives way to it right after the step that made `reached` true; one that only yields, at the
// end of that time slice. `reached` must be cheap and must not yield. Killed, if it has not acted, when
// destroyed. GUI thread only.
class When {
public:
    When(std::function<bool()> reached, std::function<void()> act);
    ~When();
    When(const When&) = delete;
    When& operator=(const When&) = delete;

    // Runs the event loop until the thread has ended; returns whether it acted.
    bool Wait();

private:
    bool acted_ = false;
    std::shared_ptr<platform::Thread> thread_;
};
