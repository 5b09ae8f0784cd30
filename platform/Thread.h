#pragma once
// Cooperative threads that run on the GUI thread, interleaved with the Qt event loop.
//
// Every Thread is a fiber (Boost.Context) resumed by the scheduler from the main context only. A thread
// runs until it yields, sleeps, waits or ends; window code and workers therefore never race, and a worker
// may write widgets directly. Switching is cheap but going through the event loop is not, so Yield()
// gives way only when the thread's time slice (a few milliseconds) is used up.
//
// Two ways to pause, for two purposes. A thread that works between pauses (a folder walk) sleeps with
// early wake-up and so runs at full speed while nothing else wants the processor. A thread that waits for
// something another thread gives (the write token) or that may come later (a file that cannot be opened
// yet) sleeps until a condition holds or its time is up: it is not resumed in between, so a waiting
// program uses no processor time.
//
// Kill() ends a thread by throwing ThreadKilled at its current (or next) yield point; destructors run
// while it unwinds. ThreadKilled is deliberately not a std::exception: a worker's
// `catch (const std::exception&)` never swallows it. Code that must catch everything uses
// `catch (...)` only together with platform::RethrowIfKilled().
//
// A thread that shows a modal dialog runs that dialog's event loop on its own stack; meanwhile no other
// thread runs, and the yield points (Yield, YieldNow, Sleep, Suspend of itself) return at once, since
// the event handlers that this loop calls are window code. The thread gives way again after the dialog.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace platform {

// Raised at a yield point of a thread that has been killed. Not derived from std::exception.
struct ThreadKilled {};

// Raised by CheckStack() when the current fiber's stack is nearly used up (a folder walk too deep).
struct StackOverflowException {};

class Thread : public std::enable_shared_from_this<Thread> {
public:
    // Values of State(). The numbers are fixed: windows test State() against 4 (NotRunning). A thread
    // blocked on a CriticalSection is Waiting, as is one ready to run.
    enum : int { Running = 0, Waiting = 1, Suspended = 2, Sleeping = 3, NotRunning = 4 };

    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread: Event_Run() begins at the scheduler's next turn. The scheduler keeps the object
    // alive (shared ownership) until Event_Run has returned, so a caller may drop its reference at once.
    // Run() on a thread that is already running does nothing. The object must be owned by a shared_ptr.
    void Run();

    // Sleeps the calling thread, which must be this thread (std::logic_error otherwise), for `ms`
    // milliseconds. With wakeEarly the sleep ends as soon as no other thread is ready and the event loop
    // has nothing to do; while the thread's time slice lasts and no other thread is ready, it returns at
    // once, like Yield(). Early wake-up is for a thread that does work between its sleeps: a loop that
    // only retries would spin a processor with it, and sleeps with SleepUntil() (or a plain Sleep).
    // Throws ThreadKilled when the thread is killed meanwhile.
    void Sleep(int ms, bool wakeEarly = false);

    // Sleeps the calling thread (as Sleep) for `ms` milliseconds or until `woken()` holds, whichever comes
    // first. The scheduler tests `woken` at each of its turns without resuming the thread, so the sleeper
    // runs again at the first turn after another thread (or an event handler) has made it true, and costs
    // nothing before. Resume() and Kill() end the sleep as well. `woken` must be cheap and must not yield.
    void SleepUntil(int ms, std::function<bool()> woken);

    // Ends the thread by unwinding it from its yield point. Called from the main context (an event
    // handler), the unwinding happens before Kill() returns; called from inside a thread, at the target's
    // next resume (a sleeping or suspended target is made ready for it). Killing a thread that is not
    // running does nothing. A yield point reached while unwinding (in a destructor) does not throw again
    // but gives way as usual, so such a destructor may finish after Kill() has returned.
    void Kill();

    // Suspend() of the calling thread gives way until another context calls Resume(); of another thread,
    // keeps it from being scheduled. Resume() makes a suspended or sleeping thread ready again.
    void Suspend();
    void Resume();

    int State() const;

    // The thread that is running now, or nullptr on the main context.
    static Thread* Current();

protected:
    // The thread's body. An exception other than ThreadKilled that escapes it ends the thread silently.
    virtual void Event_Run() = 0;

private:
    friend class Scheduler;
    friend class CriticalSection;
    friend void Yield();
    friend void YieldNow();
    friend void CheckStack();
    // Whether the calling context can wait by yielding: a thread outside an event loop of its own.
    static bool CanGiveWay();
    // Blocks the calling thread (State() Waiting) until `free()` holds, tested at the scheduler's turns.
    // Only where CanGiveWay() holds.
    static void WaitUntil(std::function<bool()> free);
    // Has the scheduler test the blocked threads' conditions soon: after a change made by the main
    // context, which no turn of the scheduler follows by itself.
    static void WakeBlocked();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// A thread whose body is a function: for a window's short job that must give way, such as reading a file
// that may take long. The function runs on the thread's own stack; what it captures must outlive the run or
// the thread must be killed first.
class FunctionThread : public Thread {
public:
    explicit FunctionThread(std::function<void()> body) : body_(std::move(body)) {}

protected:
    void Event_Run() override { body_(); }

private:
    std::function<void()> body_;
};

// Gives way to the event loop and the other threads when the current thread's time slice is used up;
// does nothing on the main context. Throws ThreadKilled when the current thread has been killed.
void Yield();

// Gives way now, whatever is left of the time slice (for loops that wait on something).
void YieldNow();

// Throws StackOverflowException when the current thread has less than a safe reserve of stack left.
// Does nothing on the main context.
void CheckStack();

// Rethrows the exception being handled when it is a ThreadKilled. For use first thing inside `catch (...)`.
void RethrowIfKilled();

// Sleeps the calling thread `self` until `done` holds, for work that another OS thread does for it (a
// commit, a checkpoint): the event loop and the other threads run meanwhile, and the sleeper looks again
// every few milliseconds at the latest. `done` must be cheap. Throws ThreadKilled when killed meanwhile.
void SleepUntilDone(Thread& self, const std::function<bool()>& done);

// For tests and benchmarks: the number of threads that have been started and not yet ended, and the
// number of times the scheduler has resumed a thread since the program started (a waiting thread that
// is resumed often is spinning).
int LiveThreadCount();
int64_t ThreadResumeCount();

// For tests: the room for a thread's own frames in threads started from now on (1 MiB otherwise), so
// that a folder walk too deep for it can be shown with a tree that the file system allows. Every stack
// also has the reserve that CheckStack() keeps free below that room, and a guard region below both.
void SetStackSizeForTesting(std::size_t bytes);

}  // namespace platform
