#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

// Timing curves of the overlays' animations, as cubic Bézier curves from (0, 0) to (1, 1).
struct TimingCurve {
    double x1, y1, x2, y2;

    static constexpr TimingCurve linear() { return {0, 0, 1, 1}; }
    static constexpr TimingCurve easeIn() { return {0.42, 0, 1, 1}; }
    static constexpr TimingCurve easeOut() { return {0, 0, 0.58, 1}; }
    static constexpr TimingCurve easeInEaseOut() { return {0.42, 0, 0.58, 1}; }

    // Progress of the value at `t` (0 … 1) of the time.
    double at(double t) const {
        t = std::clamp(t, 0.0, 1.0);
        if (x1 == y1 && x2 == y2) return t;
        // Solve x(s) = t for s by bisection (x is monotonic for control x in [0, 1]).
        double lo = 0, hi = 1, s = t;
        for (int i = 0; i < 40; ++i) {
            s = (lo + hi) / 2;
            if (bezier(s, x1, x2) < t) lo = s;
            else hi = s;
        }
        return bezier(s, y1, y2);
    }

private:
    static double bezier(double s, double p1, double p2) {
        const double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    }
};

// One number moving from where it stands to a target over a time, on the Clock's
// milliseconds. A zero duration jumps.
struct Tween {
    double from = 0;
    double to = 0;
    std::int64_t startMs = 0;
    std::int64_t durationMs = 0;
    TimingCurve curve = TimingCurve::linear();

    double valueAt(std::int64_t nowMs) const {
        if (durationMs <= 0 || nowMs >= startMs + durationMs) return to;
        if (nowMs <= startMs) return from;
        const double t = static_cast<double>(nowMs - startMs) / static_cast<double>(durationMs);
        return from + (to - from) * curve.at(t);
    }
    bool isRunningAt(std::int64_t nowMs) const { return durationMs > 0 && nowMs < startMs + durationMs && from != to; }
    std::int64_t endMs() const { return startMs + std::max<std::int64_t>(durationMs, 0); }

    void retarget(double target, std::int64_t nowMs, std::int64_t duration, TimingCurve timing) {
        if (target == to && isRunningAt(nowMs)) return;  // already on its way there
        from = valueAt(nowMs);
        to = target;
        startMs = nowMs;
        durationMs = duration;
        curve = timing;
    }
    void jump(double value) {
        from = to = value;
        durationMs = 0;
    }
};
