// When a shown view is brought up to date: at the next turn in the window the user works in,
// a moment later behind another program's, once per burst of changes either way.
#include "model/ViewRefresh.h"
#include "support/EventDrain.h"
#include "support/ManualClock.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QWidget>

namespace {
// A shown view, made the active window or left behind another one, and its refresh count.
struct RefreshRig {
    explicit RefreshRig(bool active, bool withClock = true)
        : refresh(view, withClock ? &clock : nullptr, [this] { ++runs; }) {
        view.resize(200, 100);
        view.show();
        other.resize(200, 100);
        other.show();
        (active ? view : other).activateWindow();
    }
    bool settled() { return testing_support::drainPostedEvents(); }

    ManualClock clock;
    QWidget view;
    QWidget other;
    int runs = 0;
    ViewRefresh refresh;
};
}  // namespace

class TestViewRefresh : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QVERIFY(testing_support::drainPostedEvents()); }

    // Active: the next turn, not inside the request; a burst is one refresh, and the request
    // after it is served too.
    void inTheActiveWindowTheNextTurnOncePerBurst() {
        RefreshRig rig(true);
        QTRY_VERIFY(rig.view.isActiveWindow());
        rig.refresh.request();
        rig.refresh.request();
        QCOMPARE(rig.runs, 0);
        QVERIFY(rig.refresh.pending());
        QVERIFY(rig.settled());
        QCOMPARE(rig.runs, 1);
        QVERIFY(!rig.refresh.pending());
        QCOMPARE(rig.clock.pendingTimers(), 0);

        rig.refresh.request();
        QVERIFY(rig.settled());
        QCOMPARE(rig.runs, 2);
    }

    // Behind another program: exactly the delay after the burst's first request, once, and
    // the next burst waits its own delay.
    void inTheBackgroundTheDelayOncePerBurst() {
        RefreshRig rig(false);
        QTRY_VERIFY(rig.other.isActiveWindow());
        QVERIFY(!rig.view.isActiveWindow());
        rig.refresh.request();
        QVERIFY(rig.settled());
        rig.clock.advance(ViewRefresh::kBackgroundDelayMs - 1);
        rig.refresh.request();
        QVERIFY(rig.settled());
        QCOMPARE(rig.runs, 0);
        QVERIFY(rig.refresh.pending());
        rig.clock.advance(1);
        QVERIFY(rig.settled());
        QCOMPARE(rig.runs, 1);
        QVERIFY(!rig.refresh.pending());
        rig.clock.advance(ViewRefresh::kBackgroundDelayMs * 4);
        QVERIFY(rig.settled());
        QCOMPARE(rig.runs, 1);

        rig.refresh.request();
        rig.clock.advance(ViewRefresh::kBackgroundDelayMs - 1);
        QVERIFY(rig.settled());
        QCOMPARE(rig.runs, 1);
        rig.clock.advance(1);
        QVERIFY(rig.settled());
        QCOMPARE(rig.runs, 2);
    }

    // A refresh waiting for the delay runs at the next turn once the view's window is the active
    // one and asks again, and not a second time when the delay would have ended.
    void aWaitingRefreshComesForwardWhenTheWindowIsActive() {
        RefreshRig rig(false);
        QTRY_VERIFY(!rig.view.isActiveWindow());
        rig.refresh.request();
        QCOMPARE(rig.clock.pendingTimers(), 1);
        rig.view.activateWindow();
        QTRY_VERIFY(rig.view.isActiveWindow());
        rig.refresh.request();
        QCOMPARE(rig.clock.pendingTimers(), 0);
        QVERIFY(rig.settled());
        QCOMPARE(rig.runs, 1);
        rig.clock.advance(ViewRefresh::kBackgroundDelayMs);
        QVERIFY(rig.settled());
        QCOMPARE(rig.runs, 1);
    }

    // Without a clock every refresh comes at the next turn, the window active or not.
    void withoutAClockTheNextTurn() {
        RefreshRig rig(false, false);
        QTRY_VERIFY(!rig.view.isActiveWindow());
        rig.refresh.request();
        QCOMPARE(rig.runs, 0);
        QVERIFY(rig.settled());
        QCOMPARE(rig.runs, 1);
    }
};

WT_TEST(TestViewRefresh)
#include "TestViewRefresh.moc"
