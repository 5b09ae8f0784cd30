#pragma once
// For tests of what the program does near the limit of open files: lowers the process's soft limit of open
// files for the object's lifetime, and on request lets no further file be opened at all (files open stay
// usable). Destroyed, it restores the limit.
#include "ReadAhead.h"

#include <QDir>

#include <algorithm>
#include <atomic>
#include <sys/resource.h>

class OpenFileLimit {
public:
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime checks memory through a pipe of its own: with no descriptor left it reports
    // errors that are none. Tests that use up the descriptors skip themselves in a sanitizer build.
    static constexpr bool kUseUpUnsupported = true;
#else
    static constexpr bool kUseUpUnsupported = false;
#endif

    // Leaves `room` descriptors above the highest one open now. The read-ahead's helper threads are all
    // started first: a thread that starts once the descriptors are used up cannot start at all.
    explicit OpenFileLimit(int room) {
        platform::ReadAhead::StartAllHelpersForTesting();
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::System))
            highest = std::max(highest, fd.toInt());
        lowered_ = saved_;
        lowered_.rlim_cur = rlim_t(highest + 1 + room);
        ::setrlimit(RLIMIT_NOFILE, &lowered_);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

    // From now on every open fails with EMFILE, until GiveBack(). Any thread.
    void UseUp() {
        rlimit none = lowered_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_NOFILE, &none);
        usedUp_ = true;
    }
    bool UsedUp() const { return usedUp_; }
    void GiveBack() { ::setrlimit(RLIMIT_NOFILE, &lowered_); }

private:
    rlimit saved_{};
    rlimit lowered_{};
    std::atomic<bool> usedUp_ = false;
};
