#pragma once
#include "diagnostics/ProcessStats.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// A snapshot of the running process for the debug pane: CPU summed over its
// threads, resident memory, thread count and the machine's uptime, read from a
// process folder of procfs (/proc/self, or a test's copy of one).
class PerformanceMonitor : public QObject {
    Q_OBJECT
public:
    // The CPU figure compares two samples this far apart.
    static constexpr std::int64_t kSampleGapMs = 250;

    struct PerformanceReport {
        double cpuUsage = 0;       // percent of one processor; above 100 with several busy threads
        double memoryUsageMB = 0;  // resident, in MiB; 0 when unreadable
        int threadCount = 0;       // 0 when the threads cannot be listed
        double uptime = 0;         // seconds since the machine started
        QDateTime timestamp;
        // Nine lines, the last without a line feed.
        QString formattedReport() const;
    };

    using ThreadTicks = ProcessStats::ThreadTicks;

    PerformanceMonitor(Clock& clock, QString processFolder = QStringLiteral("/proc/self"),
                       QString uptimeFile = QStringLiteral("/proc/uptime"), QObject* parent = nullptr);
    static PerformanceMonitor& shared();

    // Samples now and again kSampleGapMs later on the clock, then hands the report
    // to `done` on the main thread, unless `context` is gone. Never waits.
    void generateReport(QObject* context, std::function<void(const PerformanceReport&)> done);

    // "%02d:%02d:%02d" of the whole seconds; the hours may run past two digits.
    static QString formatDuration(double seconds);
    ThreadTicks sampleThreads() const;
    int threadCount() const;
    double memoryUsageMB() const;
    double systemUptime() const;

private:
    Clock& clock_;
    QString processFolder_;
    QString uptimeFile_;
};
