/*
 * Measures each timer firing against the one before and keeps the largest difference between Start
 * and StopMs.
 */
#include "EventLoopGap.h"

#include <algorithm>

namespace bench {

EventLoopGap::EventLoopGap(std::function<void(qint64)> onTurn) : onTurn_(std::move(onTurn)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        const qint64 now = clock_.nsecsElapsed();
        max_ = std::max(max_, now - lastTurn_);
        lastTurn_ = now;
        if (onTurn_) onTurn_(now);
    });
}

void EventLoopGap::Start() {
    // Zeroed with the clock's restart, so the first gap runs from Start itself.
    lastTurn_ = max_ = 0;
    clock_.start();
    timer_.start();
}

double EventLoopGap::StopMs() {
    timer_.stop();
    return double(max_) / 1e6;
}

}  // namespace bench
