#include "statusbar/StatusBarStateManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// One step of a scenario: a request, or a withdrawal when `remove` is set.
struct Step {
    BasicStateRequest request;
    bool remove = false;
};
Step ask(StatusBarState state, StatePriority priority, const QString& requester) {
    return {BasicStateRequest{state, priority, requester, std::nullopt}, false};
}
Step withdraw(const QString& requester) { return {BasicStateRequest{{}, StatePriority::low, requester, {}}, true}; }

void run(StatusBarStateManager& manager, const QList<Step>& steps) {
    for (const Step& step : steps) {
        if (step.remove)
            manager.removeStateRequest(step.request.requesterId);
        else
            manager.requestState(step.request);
    }
}
}  // namespace

class TestStatusBarStateManager : public QObject {
    Q_OBJECT
private slots:
    void winnerIsHighestPriorityThenNewest_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<StatusBarState>("shown");
        const auto recording = StatusBarState::recording();
        const auto transcribing = StatusBarState::transcribing();
        const auto waiting = StatusBarState::waitingForLongPress(0);
        const auto handsFree = StatusBarState::handsFree(60, false);
        QTest::newRow("nothing asked shows idle") << QList<Step>{} << StatusBarState::idle();
        QTest::newRow("higher priority beats a newer lower one")
            << QList<Step>{ask(recording, StatePriority::high, "AudioRecorder"),
                           ask(waiting, StatePriority::normal, "KeyboardMonitor")}
            << recording;
        QTest::newRow("critical hands-free beats high recording")
            << QList<Step>{ask(handsFree, StatePriority::critical, "HandsFreeManager"),
                           ask(recording, StatePriority::high, "AudioRecorder")}
            << handsFree;
        QTest::newRow("equal priority: the newest wins")
            << QList<Step>{ask(StatusBarState::idle(), StatePriority::normal, "StatusBarManager-Init"),
                           ask(recording, StatePriority::high, "AudioRecorder"),
                           ask(transcribing, StatePriority::high, "TranscriptionService")}
            << transcribing;
        QTest::newRow("asking again makes a request the newest")
            << QList<Step>{ask(recording, StatePriority::high, "AudioRecorder"),
                           ask(transcribing, StatePriority::high, "TranscriptionService"),
                           ask(recording, StatePriority::high, "AudioRecorder")}
            << recording;
        QTest::newRow("withdrawing the winner brings back the next")
            << QList<Step>{ask(StatusBarState::idle(), StatePriority::normal, "StatusBarManager-Init"),
                           ask(recording, StatePriority::high, "AudioRecorder"),
                           ask(transcribing, StatePriority::high, "TranscriptionService"),
                           withdraw("AudioRecorder"), withdraw("TranscriptionService")}
            << StatusBarState::idle();
        QTest::newRow("low loses to everything")
            << QList<Step>{ask(waiting, StatePriority::normal, "KeyboardMonitor"),
                           ask(StatusBarState::offline(), StatePriority::low, "Other")}
            << waiting;
    }
    void winnerIsHighestPriorityThenNewest() {
        QFETCH(QList<Step>, steps);
        QFETCH(StatusBarState, shown);
        TestEnvironment env;
        StatusBarStateManager manager(env.clock);
        run(manager, steps);
        QCOMPARE(manager.currentState().caseName(), shown.caseName());
        QVERIFY(manager.currentState() == shown);
        if (!manager.requests().isEmpty()) QVERIFY(manager.requests().first().requestedState == shown);
    }

    void sameRequesterReplacesItsRequest() {
        TestEnvironment env;
        StatusBarStateManager manager(env.clock);
        QSignalSpy changes(&manager, &StatusBarStateManager::stateChanged);
        manager.requestIdleState(StatePriority::normal, "StatusBarManager-Init");
        manager.requestState({StatusBarState::recording(), StatePriority::high, "AudioRecorder", std::nullopt});
        QVERIFY(manager.currentState() == StatusBarState::recording());
        manager.requestIdleState(StatePriority::low, "AudioRecorder");
        QVERIFY(manager.currentState() == StatusBarState::idle());
        QCOMPARE(manager.requests().size(), 2);
        manager.requestTranscribingState("AudioRecorder");
        QCOMPARE(manager.requests().size(), 2);
        const BasicStateRequest winner = manager.requests().first();
        QVERIFY(winner.requestedState == StatusBarState::transcribing());
        QCOMPARE(winner.priority, StatePriority::high);
        QCOMPARE(winner.requesterId, QString("AudioRecorder"));
        QVERIFY(!winner.timeout);
        // idle (no change) -> recording -> idle -> transcribing
        QCOMPARE(changes.count(), 3);
        QVERIFY(changes.last().at(0).value<StatusBarState>() == StatusBarState::transcribing());
    }

    void timeoutWithdrawsTheRequest() {
        TestEnvironment env;
        StatusBarStateManager manager(env.clock);
        manager.requestIdleState(StatePriority::normal, "StatusBarManager-Init");
        manager.requestState({StatusBarState::handsFree(5, false), StatePriority::critical, "HandsFreeManager", 2.0});
        env.clock.advance(1999);
        QCOMPARE(manager.currentState().kind(), StatusBarState::Kind::handsFree);
        env.clock.advance(1);
        QVERIFY(manager.currentState() == StatusBarState::idle());
        QCOMPARE(manager.requests().size(), 1);
    }

    void replacedRequestNeverTimesOut() {
        TestEnvironment env;
        StatusBarStateManager manager(env.clock);
        manager.requestState({StatusBarState::handsFree(5, false), StatePriority::critical, "HandsFreeManager", 1.0});
        env.clock.advance(500);
        manager.requestState({StatusBarState::handsFree(4, false), StatePriority::critical, "HandsFreeManager", 1.0});
        env.clock.advance(999);
        QCOMPARE(manager.currentState().kind(), StatusBarState::Kind::handsFree);
        manager.requestState({StatusBarState::recording(), StatePriority::critical, "HandsFreeManager", std::nullopt});
        env.clock.advance(10'000);
        QVERIFY(manager.currentState() == StatusBarState::recording());
        QCOMPARE(env.clock.pendingTimers(), 0);
    }

    void removingAnUnknownRequesterIsIgnored() {
        TestEnvironment env;
        StatusBarStateManager manager(env.clock);
        manager.requestState({StatusBarState::recording(), StatePriority::high, "AudioRecorder", std::nullopt});
        QSignalSpy changes(&manager, &StatusBarStateManager::stateChanged);
        LogCapture logs;
        manager.removeStateRequest("TranscriptionService");
        QVERIFY(manager.currentState() == StatusBarState::recording());
        QCOMPARE(manager.requests().size(), 1);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(logs.lines, QStringList{"📊 Removing state request from: TranscriptionService"});
    }
};

WT_TEST(TestStatusBarStateManager)
#include "TestStatusBarStateManager.moc"
