#include "platform/linux/GLibContextThread.h"
#include "support/TestRegistry.h"

#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// Where each part ran.
struct Places {
    std::mutex mutex;
    std::thread::id setUp, task, tearDown;
    void note(std::thread::id& slot) {
        std::lock_guard lock(mutex);
        slot = std::this_thread::get_id();
    }
};

// A thread that never ends would hang the join: on failure it is left behind, not the suite.
auto leaveBehindOnFailure(std::unique_ptr<GLibContextThread>& thread) {
    return qScopeGuard([&thread] {
        if (QTest::currentTestFailed()) (void)thread.release();
    });
}
}  // namespace

// The thread that serves libatspi. Above all a stop is never lost, whenever it
// comes: a lost one leaves the join at exit waiting forever.
class TestGLibContextThread : public QObject {
    Q_OBJECT
private slots:
    void aStopEndsTheThreadWhenEverItComes_data() {
        QTest::addColumn<bool>("duringSetUp");
        QTest::newRow("while it sets up") << true;
        QTest::newRow("while it waits for events") << false;
    }
    void aStopEndsTheThreadWhenEverItComes() {
        QFETCH(bool, duringSetUp);
        Places places;
        std::atomic<bool> settingUp{false}, taskRan{false};
        std::atomic<int> setUps{0}, tearDowns{0};
        std::atomic<GMainContext*> given{nullptr};
        std::latch setUpMayEnd(duringSetUp ? 1 : 0);
        auto thread = std::make_unique<GLibContextThread>(
            [&](GMainContext* context) {
                given = context;
                settingUp = true;
                setUpMayEnd.wait();
                places.note(places.setUp);
                ++setUps;
            },
            [&] {
                places.note(places.tearDown);
                ++tearDowns;
            });
        const auto guard = leaveBehindOnFailure(thread);
        if (duringSetUp) {
            QTRY_VERIFY(settingUp.load());
        } else {
            thread->post([&] {
                places.note(places.task);
                taskRan = true;
            });
            QTRY_VERIFY(taskRan.load());
        }
        thread->requestStop();
        if (duringSetUp) setUpMayEnd.count_down();

        QTRY_VERIFY(thread->finished());
        QCOMPARE(setUps.load(), 1);
        QCOMPARE(tearDowns.load(), 1);
        QCOMPARE(given.load(), thread->context());
        std::lock_guard lock(places.mutex);
        QVERIFY(places.setUp != std::this_thread::get_id());
        QCOMPARE(places.tearDown, places.setUp);
        if (!duringSetUp) QCOMPARE(places.task, places.setUp);
    }

    // A task still waiting at the stop never runs (after the tear-down it would
    // find nothing set up), and what it holds is let go with the thread.
    void aTaskPendingAtTheStopIsDropped() {
        std::latch setUpMayEnd(1);
        auto thread = std::make_unique<GLibContextThread>([&](GMainContext*) { setUpMayEnd.wait(); }, [] {});
        const auto guard = leaveBehindOnFailure(thread);
        std::atomic<bool> ran{false};
        auto held = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = held;
        thread->post([&ran, held = std::move(held)] { ran = true; });
        thread->requestStop();
        setUpMayEnd.count_down();
        QTRY_VERIFY(thread->finished());
        thread.reset();
        QVERIFY(!ran.load());
        QVERIFY(watch.expired());
    }
};

WT_TEST(TestGLibContextThread)
#include "TestGLibContextThread.moc"
