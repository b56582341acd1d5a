/*
 * Checks the performance report from its raw sources up to its text. Pure functions come first:
 * the formatting, the processor share worked out from two tick samples, and the parsing of /proc
 * text. Whole snapshots follow, where generateReport takes a first sample, waits kSampleGapMs on
 * the clock and then hands the finished report to a callback. The test clock is moved by hand, so
 * a report arrives during advance() and can be checked right after it. Most snapshots read made-up
 * or absent folders; one reads the real /proc/self.
 */
#include "diagnostics/PerformanceMonitor.h"
#include "diagnostics/ProcessStats.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <unistd.h>

namespace {
using Report = PerformanceMonitor::PerformanceReport;
using Ticks = PerformanceMonitor::ThreadTicks;

bool writeFile(const QString& path, const QByteArray& data) {
    // QFile does not create missing folders, and the fixtures lie several levels below the
    // temporary folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A stat line with the given name and user and system ticks.
QByteArray statLine(const QByteArray& name, qint64 user, qint64 system) {
    // The position of the fields matters: user and system ticks are fields 14 and 15 of the line,
    // counting the process number as 1 and the whole parenthesised name as 2.
    return "4242 (" + name + ") S 1 4242 4242 0 -1 4194304 100 0 0 0 " + QByteArray::number(user) + " " +
           QByteArray::number(system) + " 0 0 20 0 3 0 100 1000 200\n";
}
}  // namespace

class TestPerformanceMonitor : public QObject {
    Q_OBJECT
private slots:
    void theReportReadsNineLines() {
        Report report;
        report.cpuUsage = 160.0;
        report.memoryUsageMB = 123.456;
        report.threadCount = 7;
        // 3661.9 s is one hour, one minute and 1.9 s; the fraction is cut, not rounded, which
        // gives 01:01:01.
        report.uptime = 3661.9;
        report.timestamp = QDateTime(QDate(2026, 3, 1), QTime(9, 15), Qt::UTC);
        const QStringList lines = report.formattedReport().split('\n');
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines[0], QString("📊 Performance Report"));
        QCOMPARE(lines[1], QString(21, '-'));
        // The report holds UTC but prints local time in the default locale's short form, so the
        // expected text is built the same way and holds in any time zone.
        QCOMPARE(lines[2], "📅 Date: " + QLocale().toString(report.timestamp.toLocalTime(), QLocale::ShortFormat));
        QCOMPARE(lines[3], QString("⏱️ Uptime: 01:01:01"));
        QCOMPARE(lines[4], QString());
        QCOMPARE(lines[5], QString("🔧 System Stats:"));
        QCOMPARE(lines[6], QString("• CPU Usage: 160.0%"));
        QCOMPARE(lines[7], QString("• Memory: 123.5 MB"));
        QCOMPARE(lines[8], QString("• Threads: 7"));  // and no line feed after it
    }

    void durationsReadAsHoursMinutesSeconds_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("fractions are cut") << 3661.9 << "01:01:01";
        QTest::newRow("just under a minute") << 59.999 << "00:00:59";
        // 360000 s is 100 hours; the hours neither wrap at a day nor lose their third digit.
        QTest::newRow("hours past two digits") << 360000.0 << "100:00:00";
        QTest::newRow("nothing") << 0.0 << "00:00:00";
    }
    void durationsReadAsHoursMinutesSeconds() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(PerformanceMonitor::formatDuration(seconds), text);
    }

    void cpuIsTheTickGrowthOverTheGap_data() {
        QTest::addColumn<Ticks>("first");
        QTest::addColumn<Ticks>("second");
        QTest::addColumn<qint64>("elapsedNs");
        QTest::addColumn<double>("percent");
        // 100 ticks a second: 20 ticks are 0.2 s of processor time.
        QTest::newRow("two busy threads pass 100%") << Ticks{{1, 10}, {2, 0}} << Ticks{{1, 30}, {2, 20}}
                                                    << qint64(250'000'000) << 160.0;
        // Only thread 1 grew: 20 ticks at 100 a second are 0.2 s, and 0.2 s over a gap of 0.25 s
        // is 80%.
        QTest::newRow("an idle thread adds nothing") << Ticks{{1, 10}, {2, 50}} << Ticks{{1, 30}, {2, 50}}
                                                     << qint64(250'000'000) << 80.0;
        // Thread 9 has no first sample, so its growth is counted from zero: 5 ticks are 0.05 s,
        // which is 10% of 0.5 s.
        QTest::newRow("a thread new in the second sample counts whole") << Ticks{{1, 10}} << Ticks{{1, 10}, {9, 5}}
                                                                        << qint64(500'000'000) << 10.0;
        // Thread 2 is skipped. Taking its 99 ticks off the 5 that thread 1 gained would make the
        // total negative.
        QTest::newRow("a thread gone by the second sample counts nothing") << Ticks{{1, 10}, {2, 99}} << Ticks{{1, 15}}
                                                                           << qint64(500'000'000) << 10.0;
        // A zero gap has to give 0, since the growth of 20 ticks cannot be divided by it.
        QTest::newRow("no time passed") << Ticks{{1, 10}} << Ticks{{1, 30}} << qint64(0) << 0.0;
    }
    void cpuIsTheTickGrowthOverTheGap() {
        QFETCH(Ticks, first);
        QFETCH(Ticks, second);
        QFETCH(qint64, elapsedNs);
        QFETCH(double, percent);
        QCOMPARE(ProcessStats::cpuPercent(first, second, elapsedNs, 100), percent);
    }

    void procFilesParse_data() {
        QTest::addColumn<QByteArray>("stat");
        QTest::addColumn<qint64>("ticks");  // -1: refused
        QTest::newRow("user plus system") << statLine("wispertail", 31, 11) << qint64(42);
        // A thread name may itself contain parentheses, so the name ends at the last closing one.
        // Stopping at the first would shift the later fields.
        QTest::newRow("a name with spaces and parentheses") << statLine("a) b (c", 5, 6) << qint64(11);
        QTest::newRow("cut short") << QByteArray("4242 (x) S 1 2 3") << qint64(-1);
        QTest::newRow("no name") << QByteArray("4242 x S 1 2 3 4 5 6 7 8 9 10 11 12 13") << qint64(-1);
        // The replaced text is the user tick field with what follows it. The new number is 2^63,
        // one more than a qint64 can hold, and must be refused rather than wrapped.
        QTest::newRow("a value past 64 bits") << statLine("x", 1, 0).replace(" 1 0 0 0 20", " 9223372036854775808 0 0 0 20")
                                              << qint64(-1);
    }
    void procFilesParse() {
        QFETCH(QByteArray, stat);
        QFETCH(qint64, ticks);
        const std::optional<qint64> parsed = ProcessStats::ticksFromStat(stat);
        // Tick counts are not negative, so -1 can stand for a refused line without hiding a real
        // result.
        QCOMPARE(parsed.value_or(-1), ticks);
    }

    void statusAndUptimeParse() {
        // 126464 kB divided by 1024 is exactly 123.5 MB.
        QCOMPARE(ProcessStats::residentMBFromStatus("Name:\tx\nVmRSS:\t  126464 kB\nThreads:\t3\n"),
                 std::optional<double>(123.5));
        QCOMPARE(ProcessStats::residentMBFromStatus("Name:\tx\n"), std::optional<double>());
        // Only a whole number of kB is accepted; a fraction gives no value instead of a truncated
        // one.
        QCOMPARE(ProcessStats::residentMBFromStatus("VmRSS:\t1.5 kB\n"), std::optional<double>());
        QCOMPARE(ProcessStats::uptimeFromText("3661.90 12345.67\n"), std::optional<double>(3661.9));
        QCOMPARE(ProcessStats::uptimeFromText("soon"), std::optional<double>());
    }

    // The whole snapshot from a process folder: the second sample comes from the
    // clock, so nothing waits, and a gone receiver gets nothing.
    void aReportIsTakenFromTheProcessFolder() {
        TestEnvironment env;
        const QString proc = env.dir.filePath("proc/self");
        const QString uptime = env.dir.filePath("proc/uptime");
        QVERIFY(writeFile(proc + "/status", "Name:\twispertail\nVmRSS:\t126464 kB\n"));
        QVERIFY(writeFile(proc + "/task/4242/stat", statLine("wispertail", 10, 5)));
        QVERIFY(writeFile(proc + "/task/4243/stat", statLine("worker", 0, 0)));
        // An unreadable stat file adds no ticks, but its folder still counts as a thread, hence
        // the count of 3 below.
        QVERIFY(writeFile(proc + "/task/4244/stat", "broken"));
        QVERIFY(writeFile(uptime, "3661.9 100.0\n"));
        PerformanceMonitor monitor(env.clock, proc, uptime);

        std::optional<Report> got;
        QObject receiver;
        monitor.generateReport(&receiver, [&got](const Report& r) { got = r; });
        // One millisecond short of the gap nothing may have been delivered; the next advance
        // completes it.
        env.clock.advance(PerformanceMonitor::kSampleGapMs - 1);
        QVERIFY(!got);
        env.clock.advance(1);
        QVERIFY(got);
        QCOMPARE(got->threadCount, 3);
        QCOMPARE(got->memoryUsageMB, 123.5);
        QCOMPARE(got->uptime, 3661.9);
        QCOMPARE(got->cpuUsage, 0.0);  // the fixture's threads did not run
        // The report carries the time of the second sample, not of the call to generateReport.
        QCOMPARE(got->timestamp, env.clock.now());
        QVERIFY(got->formattedReport().endsWith("• Threads: 3"));

        auto* gone = new QObject;
        std::optional<Report> late;
        monitor.generateReport(gone, [&late](const Report& r) { late = r; });
        // The receiver goes while the second sample is still due, so the callback must be dropped
        // with it. The callback writes to a local of the test, which is why its lifetime matters.
        delete gone;
        env.clock.advance(PerformanceMonitor::kSampleGapMs);
        QVERIFY(!late);
    }

    void aMissingProcessFolderGivesZeros() {
        TestEnvironment env;
        PerformanceMonitor monitor(env.clock, env.dir.filePath("nothing"), env.dir.filePath("nothing/uptime"));
        std::optional<Report> got;
        // A null receiver means no lifetime to follow, unlike a deleted one: the report is still
        // delivered.
        monitor.generateReport(nullptr, [&got](const Report& r) { got = r; });
        env.clock.advance(PerformanceMonitor::kSampleGapMs);
        QVERIFY(got);
        QCOMPARE(got->threadCount, 0);
        QCOMPARE(got->memoryUsageMB, 0.0);
        QCOMPARE(got->cpuUsage, 0.0);
        QCOMPARE(got->uptime, 0.0);
    }

    // The real process: its own threads and memory, read from /proc/self.
    void theRealProcessReadsSensibly() {
        TestEnvironment env;
        PerformanceMonitor monitor(env.clock);
        std::optional<Report> got;
        monitor.generateReport(nullptr, [&got](const Report& r) { got = r; });
        // The gap is jumped, not waited for, so the real processor share is not predictable and is
        // only checked for not being negative.
        env.clock.advance(PerformanceMonitor::kSampleGapMs);
        QVERIFY(got);
        QVERIFY(got->threadCount >= 1);
        QVERIFY(got->memoryUsageMB > 1.0);
        QVERIFY(got->uptime > 0.0);
        QVERIFY(got->cpuUsage >= 0.0);
        // Linux keeps one folder per thread here. The two counts are read one after the other, so
        // they agree only while no thread starts or ends in between.
        QCOMPARE(monitor.threadCount(), static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()));
    }
};

WT_TEST(TestPerformanceMonitor)
#include "TestPerformanceMonitor.moc"
