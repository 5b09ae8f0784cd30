#pragma once
// The longest time the event loop goes without a turn while it runs: a zero-interval timer fires once per
// turn, and the gap between two firings is how long the loop was held up (by a worker's time slices,
// painting, or anything else). Main thread only; the loop must turn for it to measure.
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace bench {

class EventLoopGap {
public:
    // `onTurn` (optional) runs at every turn with the nanoseconds since Start, after the gap is counted.
    explicit EventLoopGap(std::function<void(qint64 elapsedNs)> onTurn = {});
    void Start();
    // Stops measuring; the longest gap since Start, in milliseconds.
    double StopMs();

private:
    std::function<void(qint64)> onTurn_;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastTurn_ = 0;
    qint64 max_ = 0;
};

}  // namespace bench
