/*
 * Builds a snapshot of a process from procfs text, leaving the parsing to ProcessStats. CPU use
 * needs two moments, so generateReport() samples the threads' ticks, lets a clock timer run,
 * samples again and reads the other figures at that second point. The first sample and its
 * stopwatch travel inside the callback instead of in members, so overlapping requests do not
 * disturb each other.
 */
#include "diagnostics/PerformanceMonitor.h"

#include "diagnostics/ProcessStats.h"
#include "platform/CheckedNumber.h"
#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <cmath>
#include <unistd.h>

namespace {
// procfs files report a size of 0: read to the end, bounded.
QByteArray readSmall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(64 * 1024);
}

// procfs keeps one directory per thread under task, named by thread id. A folder that cannot be
// listed gives an empty list.
QStringList taskIds(const QString& processFolder) {
    return QDir(processFolder + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}
}  // namespace

PerformanceMonitor::PerformanceMonitor(Clock& clock, QString processFolder, QString uptimeFile, QObject* parent)
    : QObject(parent), clock_(clock), processFolder_(std::move(processFolder)), uptimeFile_(std::move(uptimeFile)) {}

PerformanceMonitor& PerformanceMonitor::shared() {
    // Created on first use and never deleted, so its destructor does not run during static
    // destruction at exit.
    static PerformanceMonitor* instance = new PerformanceMonitor(*Platform::shared().clock);
    return *instance;
}

PerformanceMonitor::ThreadTicks PerformanceMonitor::sampleThreads() const {
    ThreadTicks ticks;
    for (const QString& id : taskIds(processFolder_)) {
        const auto tid = CheckedNumber::fromText<qint64>(id);
        if (!tid) continue;
        // A thread may exit between the listing and this read. A stat without usable ticks leaves
        // the thread out of the map instead of entering it as 0.
        const auto used = ProcessStats::ticksFromStat(readSmall(processFolder_ + QStringLiteral("/task/") + id + QStringLiteral("/stat")));
        if (used) ticks.insert(*tid, *used);
    }
    return ticks;
}

int PerformanceMonitor::threadCount() const { return static_cast<int>(taskIds(processFolder_).size()); }

double PerformanceMonitor::memoryUsageMB() const {
    return ProcessStats::residentMBFromStatus(readSmall(processFolder_ + QStringLiteral("/status"))).value_or(0.0);
}

double PerformanceMonitor::systemUptime() const { return ProcessStats::uptimeFromText(readSmall(uptimeFile_)).value_or(0.0); }

void PerformanceMonitor::generateReport(QObject* context, std::function<void(const PerformanceReport&)> done) {
    // The thread figures change between the two samples; the elapsed time is the
    // real one, since the ticks are real too.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const ThreadTicks first = sampleThreads();
    QPointer<QObject> guard(context);
    // A null guard alone cannot tell a context that was destroyed from one that was never given.
    // Without this flag, a caller passing nullptr would get no report.
    const bool hasContext = context != nullptr;
    clock_.singleShot(kSampleGapMs, this, [this, timer, first, guard, hasContext, done = std::move(done)] {
        if (hasContext && !guard) return;
        const ThreadTicks second = sampleThreads();
        PerformanceReport report;
        // sysconf supplies the ticks per second that relate tick counts to time: at 100 a second,
        // 25 ticks used in 250 ms are one fully busy processor. The measured time is passed
        // instead of kSampleGapMs because the timer may fire late.
        report.cpuUsage = ProcessStats::cpuPercent(first, second, timer->nsecsElapsed(), ::sysconf(_SC_CLK_TCK));
        report.memoryUsageMB = memoryUsageMB();
        report.threadCount = threadCount();
        report.uptime = systemUptime();
        report.timestamp = clock_.now();
        done(report);
    });
}

QString PerformanceMonitor::formatDuration(double seconds) {
    // Negative, infinite and NaN input becomes 0, as converting a non-finite double to an integer
    // is undefined. Fractions are dropped: 3725.9 gives 01:02:05.
    const qint64 s = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(seconds) : 0;
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString PerformanceMonitor::PerformanceReport::formattedReport() const {
    // Local time in the default locale's short format, so the text of this line differs between
    // locales.
    const QString date = QLocale().toString(timestamp.toLocalTime(), QLocale::ShortFormat);
    return QStringLiteral("📊 Performance Report\n") + QString(21, QLatin1Char('-')) + QStringLiteral("\n📅 Date: ") +
           date + QStringLiteral("\n⏱️ Uptime: ") + formatDuration(uptime) +
           QStringLiteral("\n\n🔧 System Stats:\n") + QString::asprintf("• CPU Usage: %.1f%%\n", cpuUsage) +
           QString::asprintf("• Memory: %.1f MB\n", memoryUsageMB) + QStringLiteral("• Threads: %1").arg(threadCount);
}
