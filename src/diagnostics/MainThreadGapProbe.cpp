/*
 * Records a steady-clock reading on each timer tick, so a blocked event loop shows up as a long
 * interval between neighbouring readings. Ticking begins in the constructor and nothing is
 * analysed while it runs. finish() stops the timer, passes the collected readings through
 * worstGaps() and summary() for the log, then writes them all out.
 */
#include "diagnostics/MainThreadGapProbe.h"

#include "platform/Log.h"

#include <QSaveFile>

#include <algorithm>
#include <chrono>

MainThreadGapProbe* MainThreadGapProbe::startFromEnvironment(QObject* parent) {
    const QString path = qEnvironmentVariable(kEnvironmentVariable);
    if (path.isEmpty()) return nullptr;
    return new MainThreadGapProbe(path, parent);
}

MainThreadGapProbe::MainThreadGapProbe(QString outputPath, QObject* parent)
    : QObject(parent), outputPath_(std::move(outputPath)) {
    // An hour of ticks without growing, so the probe adds no allocation of its own to what it measures.
    ticksNs_.reserve(static_cast<std::size_t>(3600 * 1000 / kTickMs));
    // This reading is the origin for every atMs, and it makes the wait for the first timeout count
    // as an interval too.
    ticksNs_.push_back(nowNs());
    // Real time, not the program's Clock: what is measured is the event loop itself.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { ticksNs_.push_back(nowNs()); });
    timer_.start();
}

std::int64_t MainThreadGapProbe::nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each interval is placed at its later tick. Ticks at 0, 5, 40 and 45 ms with a count of 2 give 35
// ms at +40, then 5 ms at +5. Fewer than two ticks or a count below 1 give an empty list.
std::vector<MainThreadGapProbe::Gap> MainThreadGapProbe::worstGaps(const std::vector<std::int64_t>& ticksNs,
                                                                   int count) {
    std::vector<Gap> gaps;
    if (ticksNs.size() < 2 || count <= 0) return gaps;
    gaps.reserve(ticksNs.size() - 1);
    for (std::size_t i = 1; i < ticksNs.size(); ++i)
        gaps.push_back({static_cast<double>(ticksNs[i] - ticksNs.front()) / 1e6,
                        static_cast<double>(ticksNs[i] - ticksNs[i - 1]) / 1e6});
    // The clamp keeps partial_sort's middle iterator inside the vector when more gaps are
    // requested than exist.
    const std::size_t keep = std::min(gaps.size(), static_cast<std::size_t>(count));
    std::partial_sort(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(keep), gaps.end(),
                      [](const Gap& a, const Gap& b) {
                          // partial_sort is not stable, so ties need the end time to come out in a
                          // fixed order.
                          return a.lengthMs != b.lengthMs ? a.lengthMs > b.lengthMs : a.atMs < b.atMs;
                      });
    gaps.resize(keep);
    return gaps;
}

// Expects the order worstGaps() returns: the first element is reported as the longest.
QString MainThreadGapProbe::summary(const std::vector<Gap>& worst) {
    if (worst.empty()) return QStringLiteral("⏱️ Main-thread gaps: no ticks measured");
    QStringList parts;
    for (const Gap& g : worst)
        parts << QStringLiteral("%1 ms at +%2 ms").arg(g.lengthMs, 0, 'f', 1).arg(g.atMs, 0, 'f', 0);
    return QStringLiteral("⏱️ Main-thread gaps: longest %1 ms; worst: %2")
        .arg(worst.front().lengthMs, 0, 'f', 1)
        .arg(parts.join(QStringLiteral(", ")));
}

void MainThreadGapProbe::finish() {
    if (finished_) return;
    // Set before the work, so a failed write is not tried again by a later call.
    finished_ = true;
    timer_.stop();
    Log::line(summary(worstGaps(ticksNs_, 5)));
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier file as it
    // was.
    QSaveFile file(outputPath_);
    if (!file.open(QIODevice::WriteOnly)) {
        Log::line(QStringLiteral("⚠️ Main-thread gap probe: cannot write %1: %2").arg(outputPath_, file.errorString()));
        return;
    }
    QByteArray text;
    text.reserve(static_cast<qsizetype>(ticksNs_.size() * 16));
    for (const std::int64_t t : ticksNs_) text += QByteArray::number(static_cast<double>(t) / 1e6, 'f', 3) + '\n';
    file.write(text);
    // commit() also reports errors from the preceding write(), whose own result is therefore not
    // examined.
    if (!file.commit())
        Log::line(QStringLiteral("⚠️ Main-thread gap probe: cannot write %1: %2").arg(outputPath_, file.errorString()));
}
