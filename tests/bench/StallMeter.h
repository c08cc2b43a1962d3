#pragma once
// The longest stretch in which the window thread ran no timer: a 5 ms timer notes the
// gaps between its ticks while the measured work runs (offscreen or on a display).
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace zelan::bench {

class StallMeter {
public:
    using Clock = std::chrono::steady_clock;

    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start() {
        longest_ = {};
        last_ = Clock::now();
        timer_.start();
    }
    // The longest gap so far, in ms; the meter goes on.
    double longestMs() {
        tick();
        return std::chrono::duration<double, std::milli>(longest_).count();
    }
    double stopMs() {
        const double ms = longestMs();
        timer_.stop();
        return ms;
    }

private:
    void tick() {
        const auto now = Clock::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    Clock::time_point last_;
    Clock::duration longest_{};
};

} // namespace zelan::bench
