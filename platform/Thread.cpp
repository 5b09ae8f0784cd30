#include "Thread.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <boost/context/fiber.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

namespace ctx = boost::context;
using Clock = std::chrono::steady_clock;

std::size_t stackRoom = 1024 * 1024;  // room for a thread's own frames, in threads started from now on
// What CheckStack() leaves free below that room: the "too many nested folders" message box is shown from
// there. A modal message box took 83 KB of a thread's stack on its first use (fonts loaded then), about
// 42 KB later; the reserve is several times the larger figure, for other styles and fonts.
constexpr std::size_t kStackReserve = 384 * 1024;
// Inaccessible pages below every stack. A frame larger than the guard could step over it into the
// neighbouring mapping unnoticed (a stack clash); the guard is many times the largest frames that the
// program and the Qt code it runs on a thread lay out (a few KiB), so an overflow ends in the guard.
constexpr std::size_t kStackGuard = 256 * 1024;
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

// A thread's stack, from the top: the room for its frames, the reserve that CheckStack() keeps free, and
// the guard region. Tells its thread the lowest address CheckStack() lets it reach.
class ThreadStack {
public:
    explicit ThreadStack(std::uintptr_t& limit) : limit_(&limit), room_(RoundToPages(stackRoom)) {}

    ctx::stack_context allocate() {
        const std::size_t size = kStackGuard + kStackReserve + room_;
        void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        if (::mprotect(base, kStackGuard, PROT_NONE) != 0) {
            ::munmap(base, size);
            throw std::bad_alloc();
        }
        const auto low = reinterpret_cast<std::uintptr_t>(base);
        *limit_ = low + kStackGuard + kStackReserve;
        ctx::stack_context sc;
        sc.size = size;
        sc.sp = reinterpret_cast<void*>(low + size);
        return sc;
    }
    void deallocate(ctx::stack_context& sc) noexcept {
        ::munmap(static_cast<char*>(sc.sp) - sc.size, sc.size);
    }

private:
    static std::size_t RoundToPages(std::size_t bytes) {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        return (std::max(bytes, page) + page - 1) / page * page;
    }

    std::uintptr_t* limit_;
    std::size_t room_;
};

int LoopLevel() { return QThread::currentThread()->loopLevel(); }

Thread* running = nullptr;  // the thread whose stack is in use; nullptr on the main context
int64_t resumes = 0;        // how many times the scheduler has resumed a thread

}  // namespace

struct Thread::Impl {
    ctx::fiber fiber;   // the suspended thread, held by the main context
    ctx::fiber caller;  // the main context, held by the thread while it runs
    int state = NotRunning;
    bool killed = false;
    bool wakeEarly = false;
    Clock::time_point wakeAt;
    // While set, a Waiting or Sleeping thread is blocked until it holds (or, sleeping, until wakeAt).
    std::function<bool()> wakeWhen;
    int64_t sliceStartNs = 0;
    int loopLevel = 0;  // the event-loop depth at which the main context resumed the thread
    std::uintptr_t stackLimit = 0;
    ExceptionState exceptions;

    bool InOwnEventLoop() const { return LoopLevel() > loopLevel; }

    // The scheduler may resume the thread now.
    bool Ready() const { return state == Thread::Waiting && !wakeWhen; }
    // The thread is blocked on a condition that holds now.
    bool Woken() const {
        return (state == Thread::Waiting || state == Thread::Sleeping) && wakeWhen && wakeWhen();
    }
    void MakeReady() {
        state = Thread::Waiting;
        wakeWhen = nullptr;
    }

    // The thread has been running for less than its time slice since it was last resumed.
    bool InTimeSlice() const { return CoarseNowNs() - sliceStartNs < kTimeSliceNs; }

    // Not while unwinding: a destructor that gives way must not throw.
    void ThrowIfKilled() const {
        if (killed && std::uncaught_exceptions() == 0) throw ThreadKilled{};
    }

    // On the thread itself: gives way to the main context and stays in `how` until resumed; with `until`,
    // blocked until it holds.
    void Park(int how, std::function<bool()> until = {}) {
        if (InOwnEventLoop()) return;
        ThrowIfKilled();
        state = how;
        wakeWhen = std::move(until);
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
        t.d->MakeReady();
        Reschedule();
    }
    // Main context only: runs `t` until it gives way or ends.
    void Resume(std::shared_ptr<Thread> t);
    void Reschedule();
    int Live() const { return static_cast<int>(live_.size()); }
    bool AnyReady() const {
        return std::any_of(live_.begin(), live_.end(), [](const auto& t) { return t->d->Ready() || t->d->Woken(); });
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
    d.wakeWhen = nullptr;
    ++resumes;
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
        if ((d.state == Thread::Sleeping && d.wakeAt <= now) || d.Woken()) d.MakeReady();
        anyReady = anyReady || d.Ready();
    }
    // The event loop has gone round once with no thread ready: the sleeps that may end early end now.
    if (!anyReady) {
        for (const auto& t : live_)
            if (t->d->state == Thread::Sleeping && t->d->wakeEarly) t->d->MakeReady();
    }
    const auto round = live_;
    for (const auto& t : round)
        if (t->d->Ready()) Resume(t);
    Reschedule();
}

void Scheduler::Reschedule() {
    bool turnNow = false;
    std::optional<Clock::time_point> earliest;
    for (const auto& t : live_) {
        const Thread::Impl& d = *t->d;
        if (d.Ready() || d.Woken() || (d.state == Thread::Sleeping && d.wakeEarly)) turnNow = true;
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

void Thread::SleepUntil(int ms, std::function<bool()> woken) {
    if (this != running) throw std::logic_error("Thread::SleepUntil: a thread can only put itself to sleep");
    d->wakeAt = Clock::now() + std::chrono::milliseconds(ms);
    d->wakeEarly = false;
    d->Park(Sleeping, std::move(woken));
}

void Thread::Kill() {
    if (d->state == NotRunning) return;
    d->killed = true;
    Scheduler& scheduler = Scheduler::Get();
    if (running) {
        if (d->state != Running) scheduler.MakeReady(*this);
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

void Thread::WaitUntil(std::function<bool()> free) { running->d->Park(Waiting, std::move(free)); }

void Thread::WakeBlocked() {
    if (Scheduler* scheduler = Scheduler::Existing()) scheduler->Reschedule();
}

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

void SleepUntilDone(Thread& self, const std::function<bool()>& done) {
    constexpr int kPollMs = 5;  // how long a finished piece of work may wait to be noticed, at most
    while (!done()) self.SleepUntil(kPollMs, done);
}

void SetStackSizeForTesting(std::size_t bytes) { stackRoom = bytes; }

int LiveThreadCount() {
    Scheduler* scheduler = Scheduler::Existing();
    return scheduler ? scheduler->Live() : 0;
}

int64_t ThreadResumeCount() { return resumes; }

}  // namespace platform
