/*
 * Drives a hand-stepped clock through ordering, nesting, cancelling and owner deletion, then runs
 * the same kinds of timer on the system clock. Manual time moves when a test advances it, and the
 * due callbacks run before that call returns, so results are compared exactly and at once. The
 * system clock fires from the event loop, so its tests wait with the QTRY macros and leave margins
 * for slow machines. Each test builds its own clock, so no timer carries over into the next.
 */
#include "platform/linux/SystemClock.h"
#include "support/ManualClock.h"
#include "support/TestRegistry.h"

#include <QTest>

class TestManualClock : public QObject {
    Q_OBJECT
private slots:
    void firesDueTimersInTimeOrder() {
        ManualClock clock;
        QStringList fired;
        clock.singleShot(300, nullptr, [&] { fired << QString("c@%1").arg(clock.monotonicMs()); });
        clock.singleShot(100, nullptr, [&] { fired << QString("a@%1").arg(clock.monotonicMs()); });
        clock.singleShot(100, nullptr, [&] { fired << QString("b@%1").arg(clock.monotonicMs()); });
        clock.singleShot(500, nullptr, [&] { fired << "late"; });
        // 99 is one millisecond short of the first two timers. The next 301 reach 400: a and b
        // share the due time 100 and fire in the order they were set, then c at 300 although it
        // was set first. Each callback reads its own due time from the clock, not the 400 where
        // the advance ends.
        clock.advance(99);
        QVERIFY(fired.isEmpty());
        clock.advance(301);
        QCOMPARE(fired, QStringList({"a@100", "b@100", "c@300"}));
        QCOMPARE(clock.monotonicMs(), std::int64_t(400));
        QCOMPARE(clock.pendingTimers(), 1);
    }

    void timersScheduledByTimersFireWithinTheSameAdvance() {
        ManualClock clock;
        QStringList fired;
        clock.singleShot(100, nullptr, [&] {
            fired << "outer";
            // A delay counts from the virtual time of the callback that sets it: 100 + 50 makes
            // 150, and the zero delay fires at 150 too, without waiting for another advance.
            clock.singleShot(50, nullptr, [&] {
                fired << QString("inner@%1").arg(clock.monotonicMs());
                clock.singleShot(0, nullptr, [&] { fired << QString("zero@%1").arg(clock.monotonicMs()); });
            });
            clock.singleShot(500, nullptr, [&] { fired << "beyond"; });
        });
        clock.advance(200);
        QCOMPARE(fired, QStringList({"outer", "inner@150", "zero@150"}));
        // "beyond" was set at 100 and is due at 600, exactly where 200 + 400 ends, so a timer due
        // at the end point still fires.
        clock.advance(400);
        QCOMPARE(fired.last(), QString("beyond"));
    }

    void repeatingTimersAndCancel() {
        ManualClock clock;
        QList<std::int64_t> ticks;
        Clock::TimerId id = clock.repeating(1000, nullptr, [&] { ticks << clock.monotonicMs(); });
        // 3500 holds three whole periods; the fourth tick would come at 4000, after the cancel.
        clock.advance(3500);
        QCOMPARE(ticks, QList<std::int64_t>({1000, 2000, 3000}));
        QVERIFY(clock.isActive(id));
        clock.cancel(id);
        QVERIFY(!clock.isActive(id));
        clock.advance(5000);
        QCOMPARE(ticks.size(), 3);
        clock.cancel(id);  // harmless twice

        // A repeating timer may cancel itself from its own callback.
        int count = 0;
        // Declared ahead of the call because the callback captures it by reference: the id is
        // assigned by the time an advance runs the callback. 100 ms would have room for ten ticks,
        // but the count stays at 2.
        Clock::TimerId self = 0;
        self = clock.repeating(10, nullptr, [&] {
            if (++count == 2) clock.cancel(self);
        });
        clock.advance(100);
        QCOMPARE(count, 2);
    }

    void timersDieWithTheirContext() {
        ManualClock clock;
        int fired = 0;
        auto* context = new QObject;
        clock.singleShot(10, context, [&] { ++fired; });
        clock.repeating(10, context, [&] { ++fired; });
        // The context dies before the timers are due. Zero pending afterwards shows that even the
        // repeating one is removed, not just silenced.
        delete context;
        clock.advance(100);
        QCOMPARE(fired, 0);
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void wallClockFollowsVirtualTime() {
        const QDateTime start(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
        ManualClock clock(start);
        clock.advanceSeconds(90.5);
        QCOMPARE(clock.now(), start.addMSecs(90500));
    }

    // The real clock keeps the promises the manual one stands in for.
    void systemClockRunsOnTheEventLoop() {
        SystemClock clock;
        QStringList order;
        int repeats = 0;
        // Set before the 5 ms timer, so the expected order proves that the due time decides and
        // not the order of the calls.
        const auto late = clock.singleShot(40, nullptr, [&] { order << "40"; });
        clock.singleShot(5, nullptr, [&] { order << "5"; });
        const auto id = clock.repeating(5, nullptr, [&] { ++repeats; });
        auto* context = new QObject;
        clock.singleShot(5, context, [&] { order << "dead context"; });
        // The event loop has not turned since the timer was set, so it cannot have fired before
        // its context is gone.
        delete context;
        const auto cancelled = clock.singleShot(10, nullptr, [&] { order << "cancelled"; });
        clock.cancel(cancelled);
        QVERIFY(!clock.isActive(cancelled));
        QVERIFY(clock.isActive(late));
        const std::int64_t started = clock.monotonicMs();
        QTRY_VERIFY(order.size() == 2 && repeats >= 2);
        QCOMPARE(order, QStringList({"5", "40"}));  // the cancelled and the orphaned one never fired
        QVERIFY(!clock.isActive(late));              // a fired single shot is finished
        // The start is read after the 40 ms timer was set, so slightly less than 40 may be
        // measured.
        QVERIFY(clock.monotonicMs() - started >= 35);
        clock.cancel(id);
        QVERIFY(!clock.isActive(id));
        const int repeatsAtCancel = repeats;
        // A later timer is the witness that the cancelled repeat had its chances.
        bool witness = false;
        clock.singleShot(30, nullptr, [&] { witness = true; });
        QTRY_VERIFY(witness);
        QCOMPARE(repeats, repeatsAtCancel);
        const QDateTime wall = QDateTime::currentDateTimeUtc();
        QVERIFY(qAbs(clock.now().msecsTo(wall)) < 1000);
    }

    // A long-lived context (a window, a service) sees thousands of timers: each one
    // that fires or is cancelled leaves no connection behind on it.
    void endedTimersLeaveNothingOnTheirContext() {
        class Context : public QObject {
        public:
            // receivers() is protected in QObject, so only a subclass can hand the count out.
            int destroyedReceivers() const { return receivers(SIGNAL(destroyed(QObject*))); }
        };
        SystemClock clock;
        Context context;
        const int before = context.destroyedReceivers();
        int fired = 0;
        for (int i = 0; i < 50; ++i) clock.singleShot(0, &context, [&] { ++fired; });
        const auto repeating = clock.repeating(1, &context, [] {});
        const auto cancelled = clock.singleShot(60000, &context, [] {});
        // 50 single shots, one repeating timer and one long one make 52 connections. None has
        // ended yet, as even a zero delay waits for the event loop.
        QCOMPARE(context.destroyedReceivers(), before + 52);
        QTRY_COMPARE(fired, 50);
        // The single shots drop their connections by firing; these two would still hold theirs, so
        // they are cancelled before the count is compared.
        clock.cancel(repeating);
        clock.cancel(cancelled);
        QCOMPARE(context.destroyedReceivers(), before);
    }
};

WT_TEST(TestManualClock)
#include "TestManualClock.moc"
