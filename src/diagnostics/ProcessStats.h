#pragma once
#include <QByteArray>
#include <QMap>
#include <optional>

// The parsers of the procfs files the performance report reads, and its CPU
// arithmetic: pure functions of the files' bytes.
namespace ProcessStats {

// CPU ticks (user plus system) of each thread, by thread id.
using ThreadTicks = QMap<qint64, qint64>;

// utime + stime of one task/<tid>/stat line; none when it does not parse.
std::optional<qint64> ticksFromStat(const QByteArray& stat);
// VmRSS of a status file in MiB; none without the line.
std::optional<double> residentMBFromStatus(const QByteArray& status);
// The first number of /proc/uptime; none when it does not parse.
std::optional<double> uptimeFromText(const QByteArray& text);
// Percent of one processor used between two samples `elapsedNs` apart: each
// thread's growth in ticks, a thread new in the second sample with all of its
// ticks. 0 without elapsed time or ticks per second.
double cpuPercent(const ThreadTicks& first, const ThreadTicks& second, qint64 elapsedNs, long ticksPerSecond);

}  // namespace ProcessStats
