/*
 * Turns the raw text of procfs files into numbers, and two samples of thread ticks into a CPU
 * percentage. The parsers answer none for missing, malformed or negative values, so a caller can
 * tell the lack of a reading from zero. ticksFromStat gives the count for one thread, the kind of
 * value cpuPercent compares between its two maps; the functions share no state.
 */
#include "diagnostics/ProcessStats.h"

#include "platform/CheckedNumber.h"

#include <QList>
#include <QString>
#include <cmath>
#include <limits>

namespace ProcessStats {

std::optional<qint64> ticksFromStat(const QByteArray& stat) {
    // "tid (name) state ppid ...": the name may hold spaces and parentheses, so the
    // fields are counted from its last closing parenthesis; utime and stime are the
    // 14th and 15th fields, the 12th and 13th after the name.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    // Index 0 is the state, the line's third field, so field n sits at index n - 3 and utime,
    // field 14, at 11.
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 13) return std::nullopt;
    const auto user = CheckedNumber::fromText<qint64>(QString::fromLatin1(fields[11]));
    const auto system = CheckedNumber::fromText<qint64>(QString::fromLatin1(fields[12]));
    if (!user || !system || *user < 0 || *system < 0) return std::nullopt;
    if (*user > std::numeric_limits<qint64>::max() - *system) return std::nullopt;
    return *user + *system;
}

std::optional<double> residentMBFromStatus(const QByteArray& status) {
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        // Skips the six characters of the label: "VmRSS: 2048 kB" leaves "2048" first, which gives
        // 2.0.
        const QList<QByteArray> fields = line.mid(6).simplified().split(' ');
        const auto kib = CheckedNumber::fromText<qint64>(QString::fromLatin1(fields.value(0)));
        if (!kib || *kib < 0) return std::nullopt;
        return static_cast<double>(*kib) / 1024.0;
    }
    return std::nullopt;
}

std::optional<double> uptimeFromText(const QByteArray& text) {
    const QList<QByteArray> fields = text.simplified().split(' ');
    bool ok = false;
    const double seconds = fields.value(0).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

double cpuPercent(const ThreadTicks& first, const ThreadTicks& second, qint64 elapsedNs, long ticksPerSecond) {
    if (elapsedNs <= 0 || ticksPerSecond <= 0) return 0;
    double ticks = 0;
    for (auto it = second.constBegin(); it != second.constEnd(); ++it) {
        // A thread that ended before the second sample is not counted, and one whose count fell
        // adds nothing.
        const qint64 before = first.value(it.key(), 0);
        if (it.value() > before) ticks += static_cast<double>(it.value() - before);
    }
    const double cpuSeconds = ticks / static_cast<double>(ticksPerSecond);
    // Growth of 50 ticks at 100 per second over 1e9 ns is 0.5 s of 1 s, so 50; several busy
    // threads can pass 100.
    return cpuSeconds / (static_cast<double>(elapsedNs) / 1e9) * 100.0;
}

}  // namespace ProcessStats
