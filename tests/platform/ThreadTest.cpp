/*
 * Checks the cooperative threads of platform::Thread and the CriticalSection they wait on. Each
 * test starts lambdas as thread bodies, then lets the event loop turn in WaitUntil until a state
 * or a flag set by a body shows how far it has come. Bodies and main context share plain variables
 * without locks or atomics, which works only because control changes hands at yield points. Those
 * variables are mostly locals captured by reference, so a test has to see its threads ended before
 * it returns.
 */
#include "CriticalSection.h"
#include "TestEnv.h"
#include "Thread.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using platform::Thread;

namespace {

// Runs a lambda as the thread's body and hands it the thread itself, so that the body can call
// Sleep, Suspend or Kill on its own thread.
class FnThread : public Thread {
public:
    explicit FnThread(std::function<void(FnThread&)> body) : body_(std::move(body)) {}
    bool finished = false;  // the body returned normally

protected:
    void Event_Run() override {
        body_(*this);
        // A kill unwinds through body_ and skips this line, so finished stays false for a killed
        // thread.
        finished = true;
    }

private:
    std::function<void(FnThread&)> body_;
};

// Run() only makes the thread ready. The body takes its first turn later, so a caller in the main
// context can store the returned pointer before a body that captured it by reference reads it.
std::shared_ptr<FnThread> Start(std::function<void(FnThread&)> body) {
    auto t = std::make_shared<FnThread>(std::move(body));
    t->Run();
    return t;
}

bool Ended(const std::shared_ptr<FnThread>& t) { return t->State() == Thread::NotRunning; }

// Sets the flag when its scope is left, also by a kill; this shows that the thread's stack was
// really unwound and not just dropped.
struct Guard {
    bool* destroyed;
    ~Guard() { *destroyed = true; }
};

// Uses at least 1024 bytes of stack a level. The check comes before the assignment, so reached
// holds the last depth that passed it.
void Recurse(int depth, int& reached) {
    platform::CheckStack();
    reached = depth;
    // Volatile, and touched again after the recursive call, so that the compiler can neither drop
    // the array nor turn the recursion into a loop.
    volatile char frame[1024] = {};
    if (depth < 100000) Recurse(depth + 1, reached);
    frame[0] = frame[1];
}

}  // namespace

TEST(Thread, YieldingThreadsInterleaveWithTheEventLoopAndGiveWayOnlyPerTimeSlice) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(1);

    bool workerDone = false;
    long observerRuns = 0;
    auto observer = Start([&](FnThread&) {
        while (!workerDone) {
            ++observerRuns;
            platform::YieldNow();
        }
    });
    long steps = 0, observerRunsDuringWork = 0, ticksDuringWork = 0;
    auto worker = Start([&](FnThread&) {
        const long runs0 = observerRuns;
        const int ticks0 = ticks;
        // Works for at least a million steps and until the observer and the timer have each had
        // three turns. The cap of 50 million ends the loop even if Yield() never gives way, so
        // that the test fails instead of hanging.
        while (steps < 50'000'000 && (steps < 1'000'000 || observerRuns - runs0 < 3 || ticks - ticks0 < 3)) {
            ++steps;
            platform::Yield();
        }
        // Taken before workerDone is set, so that only turns during the work are counted.
        observerRunsDuringWork = observerRuns - runs0;
        ticksDuringWork = ticks - ticks0;
        workerDone = true;
    });
    worker->Run();  // already running: nothing
    // Still two, the observer and the worker: the second Run() has added none.
    EXPECT_EQ(platform::LiveThreadCount(), 2);

    ASSERT_TRUE(WaitUntil([&] { return Ended(worker) && Ended(observer); }));
    EXPECT_TRUE(worker->finished && observer->finished);
    EXPECT_GE(observerRunsDuringWork, 3);
    EXPECT_GE(ticksDuringWork, 3);
    // Yield() gives way only when the time slice is used up, not at every step.
    EXPECT_LT(observerRunsDuringWork, steps / 100);
    EXPECT_EQ(platform::LiveThreadCount(), 0);
}

TEST(Thread, SleepEndsEarlyOnlyWhenAllowedAndNothingElseIsReady) {
    struct Case {
        const char* name;
        int ms;
        bool wakeEarly;
        bool busyNeighbour;
        bool endsEarly;
    };
    // The limit of the wait below is 5000 ms, so in the last case a sleep that ran its full 10000
    // ms would fail the test there.
    const Case cases[] = {
        {"plain sleep", 50, false, false, false},
        {"early wake-up while another thread is ready", 200, true, true, false},
        {"early wake-up on an idle loop", 10000, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 slept = -1;
        auto sleeper = Start([&](FnThread& self) {
            QElapsedTimer clock;
            clock.start();
            self.Sleep(c.ms, c.wakeEarly);
            slept = clock.elapsed();
        });
        // Without busyNeighbour this thread ends on its first turn and leaves the loop idle. With
        // it, it is ready again after every turn, which must hold off the early wake-up.
        auto neighbour = Start([&](FnThread&) {
            while (c.busyNeighbour && !Ended(sleeper)) platform::YieldNow();
        });
        ASSERT_TRUE(WaitUntil([&] { return Ended(sleeper) && Ended(neighbour); }, 5000));
        if (c.endsEarly) EXPECT_LT(slept, c.ms);
        else EXPECT_GE(slept, c.ms);
    }
}

TEST(Thread, KillFromTheMainContextUnwindsTheThreadBeforeReturning) {
    struct Case {
        const char* name;
        int state;  // State() while the thread waits
        std::function<void(FnThread&)> wait;
    };
    // One case for each way of not running. Waiting means ready for a turn, so the last body gives
    // way for ever and can end only by the kill.
    const Case cases[] = {
        {"sleeping", Thread::Sleeping, [](FnThread& self) { self.Sleep(100000); }},
        {"suspended", Thread::Suspended, [](FnThread& self) { self.Suspend(); }},
        {"ready", Thread::Waiting, [](FnThread&) {
             for (;;) platform::YieldNow();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool started = false, unwound = false, ranOn = false, swallowed = false;
        auto t = Start([&](FnThread& self) {
            started = true;
            Guard guard{&unwound};
            // The kill travels as an exception not derived from std::exception, so an ordinary
            // handler like this one must not catch it.
            try {
                c.wait(self);
                ranOn = true;
            } catch (const std::exception&) {
                swallowed = true;
            }
        });
        ASSERT_TRUE(WaitUntil([&] { return started && t->State() == c.state; }));
        t->Kill();
        // Checked with no turn of the event loop in between: called from the main context, Kill()
        // returns only once the target has unwound.
        EXPECT_EQ(t->State(), Thread::NotRunning);
        EXPECT_TRUE(unwound);
        EXPECT_FALSE(ranOn || swallowed || t->finished);
        EXPECT_EQ(platform::LiveThreadCount(), 0);
        t->Kill();  // no longer running: nothing
    }
}

TEST(Thread, KillBeforeTheFirstTurnEndsTheThreadWithoutRunningIt) {
    bool ran = false;
    auto t = std::make_shared<FnThread>([&](FnThread&) { ran = true; });
    t->Kill();  // not started: nothing
    EXPECT_EQ(t->State(), Thread::NotRunning);
    t->Run();
    // Ready but not yet run, so the kill has no stack to unwind and the body must never start.
    EXPECT_EQ(t->State(), Thread::Waiting);
    t->Kill();
    EXPECT_EQ(t->State(), Thread::NotRunning);
    EXPECT_FALSE(ran);
    EXPECT_EQ(platform::LiveThreadCount(), 0);
}

TEST(Thread, CatchAllWithRethrowIfKilledLetsOnlyTheKillThrough) {
    bool otherSwallowed = false, killSwallowed = false;
    auto t = Start([&](FnThread& self) {
        try {
            throw std::runtime_error("disk error");
        } catch (...) {
            // A catch (...) also catches the kill, so this call has to come first in the handler.
            // For the runtime_error it returns and the handler goes on.
            platform::RethrowIfKilled();
            otherSwallowed = true;
        }
        try {
            self.Sleep(100000);
        } catch (...) {
            // Here the exception in hand is the kill, so the call throws it on and the next line
            // is not reached.
            platform::RethrowIfKilled();
            killSwallowed = true;
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return t->State() == Thread::Sleeping; }));
    t->Kill();
    EXPECT_TRUE(otherSwallowed);
    EXPECT_FALSE(killSwallowed || t->finished);
    platform::RethrowIfKilled();  // no exception in hand: nothing
}

TEST(Thread, KillFromInsideAThreadTakesEffectAtTheTargetsNextYieldPoint) {
    bool sleeperUnwound = false, sleeperRanOn = false;
    auto sleeper = Start([&](FnThread& self) {
        Guard guard{&sleeperUnwound};
        self.Sleep(100000);
        sleeperRanOn = true;
    });
    int sleeperStateAfterKill = -1;
    bool ranOnAfterOwnKill = false, ranOnAfterYield = false;
    auto killer = Start([&](FnThread& self) {
        sleeper->Kill();
        sleeperStateAfterKill = sleeper->State();
        // A thread that kills itself is only marked and runs on to its next yield point, here the
        // Yield() below.
        self.Kill();
        ranOnAfterOwnKill = true;
        platform::Yield();
        ranOnAfterYield = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return Ended(sleeper) && Ended(killer); }, 5000));
    EXPECT_EQ(sleeperStateAfterKill, Thread::Waiting);  // marked and made ready, not resumed by another thread
    EXPECT_TRUE(sleeperUnwound);
    EXPECT_FALSE(sleeperRanOn);
    EXPECT_TRUE(ranOnAfterOwnKill);
    EXPECT_FALSE(ranOnAfterYield);
}

TEST(Thread, CheckStackStopsADeepRecursionWithACatchableError) {
    int reached = 0;
    bool caught = false;
    auto t = Start([&](FnThread&) {
        try {
            Recurse(0, reached);
        } catch (const platform::StackOverflowException&) {
            caught = true;
        }
        // After the overflow was caught, the thread must still be able to give way, be resumed and
        // end normally.
        platform::YieldNow();
    });
    ASSERT_TRUE(WaitUntil([&] { return Ended(t); }));
    EXPECT_TRUE(caught);
    EXPECT_TRUE(t->finished);
    EXPECT_GT(reached, 100);
    EXPECT_LT(reached, 1024);  // stopped before the 1 MiB stack ran out
}

TEST(Thread, AThreadsOwnModalLoopRunsWithoutResumingOtherThreads) {
    bool modalDone = false;
    int otherRuns = 0;
    auto other = Start([&](FnThread&) {
        while (!modalDone) {
            ++otherRuns;
            platform::YieldNow();
        }
    });
    // The starting values of otherRunsInLoop and lateRanInLoop are ones the checks reject, so a
    // body that never gets past its loop cannot pass by default.
    int handled = 0, otherRunsInLoop = -1;
    bool lateRan = false, lateRanInLoop = true, ranOnAfterLoop = false;
    std::shared_ptr<FnThread> late;
    auto modal = Start([&](FnThread& self) {
        const int before = otherRuns;
        QEventLoop loop;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // Window code called by the thread's own loop: it may start threads, which wait; a kill
            // only marks the thread, and the yield points return at once.
            if (handled == 0) {
                late = Start([&](FnThread&) { lateRan = true; });
                self.Kill();
            }
            platform::YieldNow();
            // Twenty full sleeps would take 20 seconds; inside the thread's own loop each returns
            // without sleeping.
            self.Sleep(1000);
            if (++handled == 20) loop.quit();
        });
        tick.start(0);
        loop.exec();
        // The difference covers just the time in the loop, since other had its turns before and
        // gets more afterwards.
        otherRunsInLoop = otherRuns - before;
        lateRanInLoop = lateRan;
        modalDone = true;
        // The loop is over, so the kill marked during the first tick takes effect here.
        platform::Yield();
        ranOnAfterLoop = true;
    });
    // late is null until the first tick has started it, hence the test of the pointer before
    // Ended().
    ASSERT_TRUE(WaitUntil([&] { return Ended(modal) && Ended(other) && late && Ended(late); }));
    EXPECT_EQ(handled, 20);
    EXPECT_EQ(otherRunsInLoop, 0);
    EXPECT_FALSE(lateRanInLoop);
    EXPECT_TRUE(lateRan);
    EXPECT_FALSE(ranOnAfterLoop);
    EXPECT_TRUE(other->finished);
}

TEST(Thread, ThreadsGivingWayInsideCatchBlocksKeepTheirOwnExceptions) {
    int seen[2] = {-1, -1};
    std::vector<std::shared_ptr<FnThread>> threads;
    for (int id : {0, 1}) {
        // id is captured by value because the loop variable is gone by the time the body runs.
        threads.push_back(Start([&seen, id](FnThread&) {
            try {
                throw id;
            } catch (int) {
                // Giving way here puts both threads inside their catch blocks at the same time.
                for (int i = 0; i < 3; ++i) platform::YieldNow();
                try {
                    // A bare throw takes the exception that the C++ runtime holds as current.
                    // Unless that state is kept for each thread across switches, one thread could
                    // get the other's number.
                    throw;
                } catch (int v) {
                    seen[id] = v;
                }
            }
        }));
    }
    ASSERT_TRUE(WaitUntil([&] { return Ended(threads[0]) && Ended(threads[1]); }));
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 1);
    EXPECT_FALSE(std::current_exception());
}

TEST(CriticalSection, ASecondThreadWaitsWhileTheFirstHoldsItAcrossYields) {
    platform::CriticalSection cs;
    std::vector<std::string> log;
    bool release = false;
    auto first = Start([&](FnThread&) {
        cs.Enter();
        // The holder may enter again, and each Enter() needs its own Leave().
        cs.Enter();
        log.push_back("first in");
        cs.Leave();  // still held once
        while (!release) platform::YieldNow();
        log.push_back("first out");
        cs.Leave();
    });
    auto second = Start([&](FnThread&) {
        cs.Enter();
        log.push_back("second in");
        cs.Leave();
    });
    ASSERT_TRUE(WaitUntil([&] { return !log.empty(); }));
    // A thread blocked on the section reports Waiting, the same state as one that is ready.
    EXPECT_EQ(second->State(), Thread::Waiting);
    EXPECT_FALSE(cs.TryEnter());
    // The main context cannot wait for a thread, as it is what turns the event loop that lets the
    // holder go on; so Enter() throws there instead of blocking.
    EXPECT_THROW(cs.Enter(), std::logic_error);
    cs.Leave();  // not the holder: nothing
    release = true;
    ASSERT_TRUE(WaitUntil([&] { return Ended(first) && Ended(second); }));
    // The order proves that the inner Leave() did not let the second thread in.
    EXPECT_EQ(log, (std::vector<std::string>{"first in", "first out", "second in"}));
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
}

TEST(Thread, SleepUntilWaitsWithoutBeingResumedAndEndsWhenItsConditionIsMade) {
    // While the main context holds on, the waiter tries at its 100 ms steps and is resumed for nothing else.
    // Three tries take 200 to 300 ms; one that sleeps only for its condition never makes them, and the bound
    // on the wait leaves more than a second for a machine that pauses the test.
    bool given = false;
    int tries = 0;
    auto waiter = Start([&](FnThread& self) {
        while (!given) {
            ++tries;
            self.SleepUntil(100, [&] { return given; });
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return tries > 0; }));
    const int triesBefore = tries;
    const int64_t resumesBefore = platform::ThreadResumeCount();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitUntil([&] { return tries >= triesBefore + 3; }, 2000));
    // Counting may begin in the middle of a step, so three tries cover at least two whole steps,
    // 200 ms; the bound leaves some room below that.
    EXPECT_GE(clock.elapsed(), 150);
    // One resume for each try: the waiter was not woken in between just to look at its condition.
    EXPECT_EQ(platform::ThreadResumeCount() - resumesBefore, tries - triesBefore);

    // Given by another thread, the condition ends a long sleep at once.
    given = true;
    ASSERT_TRUE(WaitUntil([&] { return Ended(waiter); }));
    given = false;
    tries = 0;
    auto longWaiter = Start([&](FnThread& self) {
        ++tries;
        self.SleepUntil(60'000, [&] { return given; });
    });
    auto giver = Start([&](FnThread& self) {
        self.Sleep(50);
        given = true;
    });
    // The limit is far below the 60 seconds of the sleep, so the wait succeeds only if the
    // condition ends it.
    ASSERT_TRUE(WaitUntil([&] { return Ended(longWaiter) && Ended(giver); }, 5000));
    EXPECT_EQ(tries, 1);
}

TEST(CriticalSection, AThreadBlockedOnItIsNotResumedAndEntersOnceTheMainContextLeaves) {
    platform::CriticalSection cs;
    ASSERT_TRUE(cs.TryEnter());  // held by the main context across event-loop turns
    bool entered = false;
    auto waiter = Start([&](FnThread&) {
        cs.Enter();
        entered = true;
        cs.Leave();
    });
    ASSERT_TRUE(WaitUntil([&] { return platform::ThreadResumeCount() > 0; }));
    const int64_t resumesBefore = platform::ThreadResumeCount();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitUntil([&] { return clock.hasExpired(300); }));
    // In 300 ms of event-loop turns the blocked thread was not resumed once, so waiting on the
    // section does not poll.
    EXPECT_EQ(platform::ThreadResumeCount(), resumesBefore);
    EXPECT_EQ(waiter->State(), Thread::Waiting);
    EXPECT_FALSE(entered);
    cs.Leave();  // nothing else turns the scheduler: leaving must wake the waiter
    ASSERT_TRUE(WaitUntil([&] { return Ended(waiter); }, 5000));
    EXPECT_TRUE(entered);
}
