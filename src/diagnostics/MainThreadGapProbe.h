#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <vector>

// Opt-in measurement of how long the main thread goes without serving its event
// loop: a 5 ms timer notes the monotonic time of every tick, and the longest
// intervals between ticks are the main thread's gaps. Off unless the environment
// names a file (WISPERTAIL_GAP_PROBE=<path>); at quit the ticks go there, one
// monotonic millisecond figure a line (the clock the benchmarks' own marks use),
// and one log line names the worst gaps.
class MainThreadGapProbe final : public QObject {
    Q_OBJECT
public:
    static inline const char* kEnvironmentVariable = "WISPERTAIL_GAP_PROBE";
    static constexpr int kTickMs = 5;

    struct Gap {
        double atMs = 0;      // where the gap ended, from the probe's start
        double lengthMs = 0;  // the interval between two ticks
        bool operator==(const Gap&) const = default;
    };

    // A running probe when the environment asks for one, else nullptr.
    static MainThreadGapProbe* startFromEnvironment(QObject* parent);
    MainThreadGapProbe(QString outputPath, QObject* parent);

    // The `count` longest intervals between successive times (nanoseconds), longest
    // first; ties keep the earlier one first.
    static std::vector<Gap> worstGaps(const std::vector<std::int64_t>& ticksNs, int count);
    static QString summary(const std::vector<Gap>& worst);

    // Writes the ticks and logs the summary; later calls do nothing.
    void finish();

private:
    static std::int64_t nowNs();
    QString outputPath_;
    QTimer timer_;
    std::vector<std::int64_t> ticksNs_;
    bool finished_ = false;
};
