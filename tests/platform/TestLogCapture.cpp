// The tests' log capture is read on the main thread while workers log into it.
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

class TestLogCapture : public QObject {
    Q_OBJECT
private slots:
    void readsWhileWorkersLogSeeWholeLinesInOrder() {
        constexpr int kWorkers = 4;
        constexpr int kLinesEach = 3000;
        LogCapture logs;
        std::atomic<int> running{kWorkers};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) {
            workers.emplace_back([w, &running] {
                for (int n = 0; n < kLinesEach; ++n) Log::line(QStringLiteral("w%1 %2").arg(w).arg(n));
                --running;
            });
        }
        qsizetype seen = 0;
        int reads = 0;
        while (running > 0 || seen < kWorkers * kLinesEach) {
            const QStringList snapshot = logs.lines();
            QVERIFY(snapshot.size() >= seen);  // lines are only added
            seen = snapshot.size();
            if (!snapshot.isEmpty()) QVERIFY2(snapshot.last().startsWith('w'), qPrintable(snapshot.last()));
            logs.anyStartsWith(QStringLiteral("w9"));
            ++reads;
        }
        for (std::thread& t : workers) t.join();
        QVERIFY(reads > 0);

        // Every line arrived once, each worker's in the order it logged them.
        std::vector<int> next(kWorkers, 0);
        for (const QString& line : logs.lines()) {
            const QStringList parts = line.mid(1).split(' ');
            QCOMPARE(parts.size(), 2);
            const int w = parts[0].toInt();
            QVERIFY(w >= 0 && w < kWorkers);
            QCOMPARE(parts[1].toInt(), next[w]++);
        }
        QCOMPARE(next, std::vector<int>(kWorkers, kLinesEach));
    }

    // A worker's line is there once the worker is done, without the event loop turning.
    void aWorkersLineIsThereWithoutTheEventLoop() {
        LogCapture logs;
        std::thread([] { Log::line(QStringLiteral("✅ done on a worker")); }).join();
        QVERIFY(logs.contains(QStringLiteral("✅ done on a worker")));
        QCOMPARE(logs.lines(), QStringList{QStringLiteral("✅ done on a worker")});
        logs.clear();
        QVERIFY(logs.lines().isEmpty());
    }
};

WT_TEST(TestLogCapture)
#include "TestLogCapture.moc"
