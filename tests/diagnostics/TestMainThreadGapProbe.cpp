/*
 * Checks how main-thread tick times become a ranking of gaps, a one-line summary and a file of
 * ticks. The ranking and the summary are static calls with fixed input, so their results are
 * compared exactly. The probe itself runs on the real monotonic clock, so its test only asks that
 * the first written tick is recent. That test also sets an environment variable, which is shared
 * by the whole process, and clears it before and after starting the probe.
 */
#include "diagnostics/MainThreadGapProbe.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using Gap = MainThreadGapProbe::Gap;
Q_DECLARE_METATYPE(std::vector<std::int64_t>)
Q_DECLARE_METATYPE(std::vector<Gap>)

namespace {
std::vector<std::int64_t> ms(std::initializer_list<double> values) {
    std::vector<std::int64_t> out;
    // Ticks are in nanoseconds while gaps are expected in milliseconds: 105 here becomes
    // 105000000.
    for (double v : values) out.push_back(static_cast<std::int64_t>(v * 1e6));
    return out;
}
}  // namespace

class TestMainThreadGapProbe : public QObject {
    Q_OBJECT
private slots:
    // Gaps are the intervals between successive ticks, placed where they ended.
    void worstGaps_data() {
        QTest::addColumn<std::vector<std::int64_t>>("ticks");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::vector<Gap>>("expected");
        QTest::newRow("no interval yet") << ms({100}) << 3 << std::vector<Gap>{};
        // The intervals are 5, 60, 5 and 80 ms, ending 5, 65, 70 and 150 ms after the first tick
        // at 100, so the top two are {150, 80} and {65, 60}.
        QTest::newRow("longest first, placed from the first tick")
            << ms({100, 105, 165, 170, 250}) << 2 << std::vector<Gap>{{150, 80}, {65, 60}};
        QTest::newRow("fewer intervals than asked") << ms({0, 5, 12}) << 5 << std::vector<Gap>{{12, 7}, {5, 5}};
        QTest::newRow("a tie keeps the earlier first") << ms({0, 30, 60, 65}) << 2 << std::vector<Gap>{{30, 30}, {60, 30}};
    }
    void worstGaps() {
        QFETCH(std::vector<std::int64_t>, ticks);
        QFETCH(int, count);
        QFETCH(std::vector<Gap>, expected);
        const std::vector<Gap> got = MainThreadGapProbe::worstGaps(ticks, count);
        // QCOMPARE leaves the test on a mismatch, so the loop below cannot index past the end of
        // expected.
        QCOMPARE(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].atMs, expected[i].atMs);
            QCOMPARE(got[i].lengthMs, expected[i].lengthMs);
        }
    }

    void theSummaryNamesTheWorst() {
        QCOMPARE(MainThreadGapProbe::summary({{150, 80}, {65.4, 60.25}}),
                 QString("⏱️ Main-thread gaps: longest 80.0 ms; worst: 80.0 ms at +150 ms, 60.3 ms at +65 ms"));
        QCOMPARE(MainThreadGapProbe::summary({}), QString("⏱️ Main-thread gaps: no ticks measured"));
    }

    // Off unless asked for; asked for, it writes each tick's time at the end, on the
    // monotonic clock the benchmarks' own marks use.
    void theProbeIsOptInAndWritesItsTicks() {
        qunsetenv(MainThreadGapProbe::kEnvironmentVariable);
        QCOMPARE(MainThreadGapProbe::startFromEnvironment(this), nullptr);
        QTemporaryDir dir;
        const QString path = dir.filePath("ticks.txt");
        qputenv(MainThreadGapProbe::kEnvironmentVariable, path.toUtf8());
        std::unique_ptr<MainThreadGapProbe> probe(MainThreadGapProbe::startFromEnvironment(nullptr));
        // The path must have been taken at the start, because finish() still has to write there
        // with the variable gone.
        qunsetenv(MainThreadGapProbe::kEnvironmentVariable);
        QVERIFY(probe);
        QVERIFY(!QFile::exists(path));  // nothing written while it runs
        probe->finish();
        const double now =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        QVERIFY(!lines.isEmpty());
        bool ok = false;
        const double first = lines.front().toDouble(&ok);
        QVERIFY(ok);
        QVERIFY2(first <= now && now - first < 60000, qPrintable(QString::number(now - first)));
        file.close();
        // With the file removed, a second write by finish() would show as a new file.
        QVERIFY(QFile::remove(path));
        probe->finish();  // once only
        QVERIFY(!QFile::exists(path));
    }
};

WT_TEST(TestMainThreadGapProbe)
#include "TestMainThreadGapProbe.moc"
