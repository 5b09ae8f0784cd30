#include "Thread.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform {
namespace {

namespace ctx = boost::context;
using Clock = std::chrono::steady_clock;

std::size_t stackSize = 1024 * 1024;  // for threads started from now on
// What CheckStack() leaves free: a modal message box shown by a thread takes about 44 KB of its stack.
constexpr std::uintptr_t kStackReserve = 64 * 1024;
constexpr int64_t kTimeSliceNs = 5'000'000;

// The time slice is measured on the coarse monotonic clock: reading it costs a fifth of the precise one,
// which matters at one Yield() per 4096-byte block; its resolution (a few milliseconds) only stretches a
// slice a little.
int64_t CoarseNowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The exceptions being handled, which the C++ runtime keeps per OS thread (the Itanium C++ ABI's
// __cxa_eh_globals). Every fiber keeps its own while another context runs, so a thread may give way
// inside a catch block or a destructor without mixing its exceptions with another thread's.
struct ExceptionState {
    void* caught = nullptr;
    unsigned int uncaught = 0;
};

void SwapExceptionState(ExceptionState& saved) {
    std::swap(*reinterpret_cast<ExceptionState*>(abi::__cxa_get_globals()), saved);
}

// A guarded stack of stackSize that tells its thread the lowest address CheckStack() lets it reach.
class ThreadStack {
public:
    explicit ThreadStack(std::uintptr_t& limit) : limit_(&limit) {}

    ctx::stack_context allocate() {
        ctx::stack_context sc = pages_.allocate();
        *limit_ = reinterpret_cast<std::uintptr_t>(sc.sp) - sc.size + kStackReserve;
        return sc;
    }
    void deallocate(ctx::stack_context& sc) noexcept { pages_.deallocate(sc); }

private:
    std::uintptr_t* limit_;
    ctx::protected_fixedsize_stack pages_{stackSize};
};

int LoopLevel() { return QThread::currentThread()->loopLevel(); }

Thread* running = nullptr;  // the thread whose stack is in use; nullptr on the main context

}  // namespace

struct Thread::Impl {
    ctx::fiber fiber;   // the suspended thread, held by the main context
    ctx::fiber caller;  // the main context, held by the thread while it runs
    int state = NotRunning;
    bool killed = false;
    bool wakeEarly = false;
    Clock::time_point wakeAt;
    int64_t sliceStartNs = 0;
    int loopLevel = 0;  // the event-loop depth at which the main context resumed the thread
    std::uintptr_t stackLimit = 0;
    ExceptionState exceptions;

    bool InOwnEventLoop() const { return LoopLevel() > loopLevel; }

    // The thread has been running for less than its time slice since it was last resumed.
    bool InTimeSlice() const { return CoarseNowNs() - sliceStartNs < kTimeSliceNs; }

    // Not while unwinding: a destructor that gives way must not throw.
    void ThrowIfKilled() const {
        if (killed && std::uncaught_exceptions() == 0) throw ThreadKilled{};
    }

    // On the thread itself: gives way to the main context and stays in `how` until resumed.
    void Park(int how) {
        if (InOwnEventLoop()) return;
        ThrowIfKilled();
        state = how;
        caller = std::move(caller).resume();
        ThrowIfKilled();
    }
};

// Resumes the threads from a zero-interval timer of the event loop, and wakes sleepers from the same
// timer set to the earliest deadline. Lives on the GUI thread as a child of the QCoreApplication; it
// holds every started thread until its fiber has ended.
class Scheduler : public QObject {
public:
    static Scheduler& Get();
    static Scheduler* Existing() { return instance; }
    ~Scheduler() override;

    void Add(std::shared_ptr<Thread> t) {
        live_.push_back(std::move(t));
        Reschedule();
    }
    void MakeReady(Thread& t) {
        t.d->state = Thread::Waiting;
        Reschedule();
    }
    // Main context only: runs `t` until it gives way or ends.
    void Resume(std::shared_ptr<Thread> t);
    void Reschedule();
    int Live() const { return static_cast<int>(live_.size()); }
    bool AnyReady() const {
        return std::any_of(live_.begin(), live_.end(), [](const auto& t) { return t->d->state == Thread::Waiting; });
    }

private:
    explicit Scheduler(QObject* parent);
    void Turn();

    static inline Scheduler* instance = nullptr;
    QTimer timer_;
    std::vector<std::shared_ptr<Thread>> live_;
};

Scheduler& Scheduler::Get() {
    if (!instance) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) throw std::logic_error("platform::Thread needs a QCoreApplication");
        instance = new Scheduler(app);
    }
    return *instance;
}

Scheduler::Scheduler(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { Turn(); });
}

Scheduler::~Scheduler() {
    instance = nullptr;
    // The application is going away: threads still alive are abandoned where they stand. Destroying
    // their fibers would unwind them into windows that are gone, so their objects are never freed.
    for (auto& t : live_) new std::shared_ptr<Thread>(std::move(t));
}

void Scheduler::Resume(std::shared_ptr<Thread> t) {
    Thread::Impl& d = *t->d;
    d.state = Thread::Running;
    d.loopLevel = LoopLevel();
    d.sliceStartNs = CoarseNowNs();
    running = t.get();
    SwapExceptionState(d.exceptions);
    d.fiber = std::move(d.fiber).resume();
    SwapExceptionState(d.exceptions);
    running = nullptr;
    if (!d.fiber) {
        d.state = Thread::NotRunning;
        std::erase(live_, t);
    }
}

void Scheduler::Turn() {
    if (running) return;  // a thread's own modal loop; rescheduled when that thread gives way
    const auto now = Clock::now();
    bool anyReady = false;
    for (const auto& t : live_) {
        Thread::Impl& d = *t->d;
        if (d.state == Thread::Sleeping && d.wakeAt <= now) d.state = Thread::Waiting;
        anyReady = anyReady || d.state == Thread::Waiting;
    }
    // The event loop has gone round once with no thread ready: the sleeps that may end early end now.
    if (!anyReady) {
        for (const auto& t : live_)
            if (t->d->state == Thread::Sleeping && t->d->wakeEarly) t->d->state = Thread::Waiting;
    }
    const auto round = live_;
    for (const auto& t : round)
        if (t->d->state == Thread::Waiting) Resume(t);
    Reschedule();
}

void Scheduler::Reschedule() {
    bool turnNow = false;
    std::optional<Clock::time_point> earliest;
    for (const auto& t : live_) {
        const Thread::Impl& d = *t->d;
        if (d.state == Thread::Waiting || (d.state == Thread::Sleeping && d.wakeEarly)) turnNow = true;
        else if (d.state == Thread::Sleeping && (!earliest || d.wakeAt < *earliest)) earliest = d.wakeAt;
    }
    if (turnNow) {
        if (!timer_.isActive() || timer_.interval() != 0) timer_.start(0);
    } else if (earliest) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*earliest - Clock::now());
        timer_.start(std::max(wait, std::chrono::milliseconds(0)));
    } else {
        timer_.stop();
    }
}

Thread::Thread() : d(std::make_unique<Impl>()) {}

Thread::~Thread() = default;

void Thread::Run() {
    if (d->state != NotRunning) return;
    std::shared_ptr<Thread> self = shared_from_this();
    Scheduler& scheduler = Scheduler::Get();
    d->killed = false;
    d->fiber = ctx::fiber(std::allocator_arg, ThreadStack(d->stackLimit), [this](ctx::fiber&& caller) {
        d->caller = std::move(caller);
        try {
            if (!d->killed) Event_Run();
        } catch (const ctx::detail::forced_unwind&) {
            throw;  // Boost.Context's own unwinding of a fiber being destroyed
        } catch (...) {
            // Killed, or an error of the body: either way the thread ends here.
        }
        return std::move(d->caller);
    });
    d->state = Waiting;
    scheduler.Add(std::move(self));
}

void Thread::Sleep(int ms, bool wakeEarly) {
    if (this != running) throw std::logic_error("Thread::Sleep: a thread can only put itself to sleep");
    // A sleep that may end early ends at once while the time slice lasts and no other thread is ready:
    // the event loop gets its turn when the slice is used up, as with Yield().
    if (wakeEarly && !d->killed && d->InTimeSlice() && !Scheduler::Get().AnyReady())
        return;
    d->wakeAt = Clock::now() + std::chrono::milliseconds(ms);
    d->wakeEarly = wakeEarly;
    d->Park(Sleeping);
}

void Thread::Kill() {
    if (d->state == NotRunning) return;
    d->killed = true;
    Scheduler& scheduler = Scheduler::Get();
    if (running) {
        if (d->state == Sleeping || d->state == Suspended) scheduler.MakeReady(*this);
        return;
    }
    scheduler.Resume(shared_from_this());
    scheduler.Reschedule();
}

void Thread::Suspend() {
    if (this == running) d->Park(Suspended);
    else if (d->state == Waiting || d->state == Sleeping) d->state = Suspended;
}

void Thread::Resume() {
    if (d->state == Suspended || d->state == Sleeping) Scheduler::Get().MakeReady(*this);
}

int Thread::State() const { return d->state; }

Thread* Thread::Current() { return running; }

bool Thread::CanGiveWay() { return running && !running->d->InOwnEventLoop(); }

void Yield() {
    if (!running) return;
    Thread::Impl& d = *running->d;
    if (!d.killed && d.InTimeSlice()) return;
    d.Park(Thread::Waiting);
}

void YieldNow() {
    if (running) running->d->Park(Thread::Waiting);
}

void CheckStack() {
    if (!running) return;
    char here = 0;
    if (reinterpret_cast<std::uintptr_t>(&here) < running->d->stackLimit) throw StackOverflowException{};
}

void RethrowIfKilled() {
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const ThreadKilled&) {
            throw;
        } catch (...) {
        }
    }
}

void SetStackSizeForTesting(std::size_t bytes) { stackSize = bytes; }

int LiveThreadCount() {
    Scheduler* scheduler = Scheduler::Existing();
    return scheduler ? scheduler->Live() : 0;
}

}  // namespace platform
