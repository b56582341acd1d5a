#include "diagnostics/PerformanceMonitor.h"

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

QStringList taskIds(const QString& processFolder) {
    return QDir(processFolder + QStringLiteral("/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}
}  // namespace

PerformanceMonitor::PerformanceMonitor(Clock& clock, QString processFolder, QString uptimeFile, QObject* parent)
    : QObject(parent), clock_(clock), processFolder_(std::move(processFolder)), uptimeFile_(std::move(uptimeFile)) {}

PerformanceMonitor& PerformanceMonitor::shared() {
    static PerformanceMonitor* instance = new PerformanceMonitor(*Platform::shared().clock);
    return *instance;
}

std::optional<qint64> PerformanceMonitor::ticksFromStat(const QByteArray& stat) {
    // "tid (name) state ppid ...": the name may hold spaces and parentheses, so the
    // fields are counted from its last closing parenthesis; utime and stime are the
    // 14th and 15th fields, the 12th and 13th after the name.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 13) return std::nullopt;
    const auto user = CheckedNumber::fromText<qint64>(QString::fromLatin1(fields[11]));
    const auto system = CheckedNumber::fromText<qint64>(QString::fromLatin1(fields[12]));
    if (!user || !system || *user < 0 || *system < 0) return std::nullopt;
    if (*user > std::numeric_limits<qint64>::max() - *system) return std::nullopt;
    return *user + *system;
}

std::optional<double> PerformanceMonitor::residentMBFromStatus(const QByteArray& status) {
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        const QList<QByteArray> fields = line.mid(6).simplified().split(' ');
        const auto kib = CheckedNumber::fromText<qint64>(QString::fromLatin1(fields.value(0)));
        if (!kib || *kib < 0) return std::nullopt;
        return static_cast<double>(*kib) / 1024.0;
    }
    return std::nullopt;
}

std::optional<double> PerformanceMonitor::uptimeFromText(const QByteArray& text) {
    const QList<QByteArray> fields = text.simplified().split(' ');
    bool ok = false;
    const double seconds = fields.value(0).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

double PerformanceMonitor::cpuPercent(const ThreadTicks& first, const ThreadTicks& second, qint64 elapsedNs,
                                      long ticksPerSecond) {
    if (elapsedNs <= 0 || ticksPerSecond <= 0) return 0;
    double ticks = 0;
    for (auto it = second.constBegin(); it != second.constEnd(); ++it) {
        const qint64 before = first.value(it.key(), 0);
        if (it.value() > before) ticks += static_cast<double>(it.value() - before);
    }
    const double cpuSeconds = ticks / static_cast<double>(ticksPerSecond);
    return cpuSeconds / (static_cast<double>(elapsedNs) / 1e9) * 100.0;
}

PerformanceMonitor::ThreadTicks PerformanceMonitor::sampleThreads() const {
    ThreadTicks ticks;
    for (const QString& id : taskIds(processFolder_)) {
        const auto tid = CheckedNumber::fromText<qint64>(id);
        if (!tid) continue;
        const auto used = ticksFromStat(readSmall(processFolder_ + QStringLiteral("/task/") + id + QStringLiteral("/stat")));
        if (used) ticks.insert(*tid, *used);
    }
    return ticks;
}

int PerformanceMonitor::threadCount() const { return static_cast<int>(taskIds(processFolder_).size()); }

double PerformanceMonitor::memoryUsageMB() const {
    return residentMBFromStatus(readSmall(processFolder_ + QStringLiteral("/status"))).value_or(0.0);
}

double PerformanceMonitor::systemUptime() const { return uptimeFromText(readSmall(uptimeFile_)).value_or(0.0); }

void PerformanceMonitor::generateReport(QObject* context, std::function<void(const PerformanceReport&)> done) {
    // The thread figures change between the two samples; the elapsed time is the
    // real one, since the ticks are real too.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    const ThreadTicks first = sampleThreads();
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    clock_.singleShot(kSampleGapMs, this, [this, timer, first, guard, hasContext, done = std::move(done)] {
        if (hasContext && !guard) return;
        const ThreadTicks second = sampleThreads();
        PerformanceReport report;
        report.cpuUsage = cpuPercent(first, second, timer->nsecsElapsed(), ::sysconf(_SC_CLK_TCK));
        report.memoryUsageMB = memoryUsageMB();
        report.threadCount = threadCount();
        report.uptime = systemUptime();
        report.timestamp = clock_.now();
        done(report);
    });
}

QString PerformanceMonitor::formatDuration(double seconds) {
    const qint64 s = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(seconds) : 0;
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString PerformanceMonitor::PerformanceReport::formattedReport() const {
    const QString date = QLocale().toString(timestamp.toLocalTime(), QLocale::ShortFormat);
    return QStringLiteral("📊 Performance Report\n") + QString(21, QLatin1Char('-')) + QStringLiteral("\n📅 Date: ") +
           date + QStringLiteral("\n⏱️ Uptime: ") + formatDuration(uptime) +
           QStringLiteral("\n\n🔧 System Stats:\n") + QString::asprintf("• CPU Usage: %.1f%%\n", cpuUsage) +
           QString::asprintf("• Memory: %.1f MB\n", memoryUsageMB) + QStringLiteral("• Threads: %1").arg(threadCount);
}
