#pragma once
// A 1 ms timer on the main thread that records the largest gap between its ticks:
// whatever blocks the main loop shows as a gap that long.
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

class MainLoopGaps {
public:
    MainLoopGaps() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            largestMs_ = std::max(largestMs_, clock_.restart());
            ++ticks_;
        });
        clock_.start();
        timer_.start();
    }
    qint64 largestGapMs() const { return std::max(largestMs_, clock_.elapsed()); }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 largestMs_ = 0;
    int ticks_ = 0;
};
