/*
 * Drives the status bar state arbiter through scripted requests and withdrawals on a virtual
 * clock, then compares the displayed state, the listed requests, the draws and the log lines.
 * Because a test moves the clock itself, rate limits, animation frames and timeouts are checked to
 * the millisecond without waiting. Small helpers build the steps, and the rig plays them against
 * an arbiter that draws on a recording sink. Order matters: a step acts after its gap has passed,
 * and a draw list or signal spy has to be emptied or created just before the action it measures.
 */
#include "app/AppConfiguration.h"
#include "recording/SessionStateManager.h"
#include "statusbar/StatusBarIconTarget.h"
#include "statusbar/StatusBarStateManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

// Test data columns carry their values in QVariant, so the type must be known to the meta-type
// system. The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(StatusBarState)

namespace {
using S = StatusBarState;
using Kind = StatusBarState::Kind;

// Takes the arbiter's redraw calls in place of the status item.
struct RedrawSink : StatusBarIconTarget {
    // Draws are appended in order, so `drawn.last()` is the newest picture. A test that counts
    // draws clears the list first or notes its size.
    void updateStatusBarIcon(const StatusBarState& state) override { drawn << state; }
    QList<StatusBarState> drawn;
};

// One step of a scenario: a request, or a withdrawal when `remove` is set.
struct Step {
    BasicStateRequest request;
    bool remove = false;
};
// The request carries no timeout, so time alone does not withdraw it. Tests that need a timeout
// build the request themselves.
Step ask(StatusBarState state, StatePriority priority, const QString& requester) {
    return {BasicStateRequest{state, priority, requester, std::nullopt}, false};
}
// run() reads just the requester id of a withdrawal. The state, priority and timeout are fillers,
// so `low` has no bearing on who wins.
Step withdraw(const QString& requester) { return {BasicStateRequest{{}, StatePriority::low, requester, {}}, true}; }

// An arbiter on virtual time that draws on a sink. Steps are 10 ms apart, past the
// rate interval, unless a test says otherwise.
struct Rig {
    // The sink is attached once the arbiter exists, so `drawn` starts with the first draw after
    // construction.
    Rig() { arbiter.statusBarManager = &sink; }
    // The clock moves before each step, not after it: two steps run at 10 ms and 20 ms. When run()
    // returns, no time has passed since the last step, and the frame and rate tests count their
    // milliseconds from there.
    void run(const QList<Step>& steps, std::int64_t spacingMs = 10) {
        for (const Step& step : steps) {
            env.clock.advance(spacingMs);
            if (step.remove)
                arbiter.removeStateRequest(step.request.requesterId);
            else
                arbiter.requestState(step.request);
        }
    }
    // Keeps the order of requests(), which lists the winner first, so comparing the result checks
    // the ranking as well as who is still listed.
    QStringList requesters() const {
        QStringList ids;
        for (const BasicStateRequest& r : arbiter.requests()) ids << r.requesterId;
        return ids;
    }
    // The order of these members matters. The arbiter takes the clock when it is built and draws
    // on the sink, so both come before it and are destroyed after it.
    TestEnvironment env;
    LogCapture logs;
    RedrawSink sink;
    StatusBarStateManager arbiter{env.clock};
};

// Many scenarios first ask for a normal idle under this name. It is what is left to show once the
// stronger requests are gone.
const QString kInit = QStringLiteral("StatusBarManager-Init");

// The spec of who may follow whom, by kind: row the displayed state, column the
// winner, in the order of `kinds`.
const QList<Kind> kinds{Kind::idle,      Kind::waitingForLongPress, Kind::recording, Kind::transcribing,
                        Kind::handsFree, Kind::intentHandsFree,     Kind::offline,   Kind::offlineRecording};
// Gives one value for each kind in the table. The numbers matter where a kind meets itself: the
// table test then needs a different payload, such as progress 0.5 against the 0 here.
S sample(Kind kind) {
    switch (kind) {
    case Kind::idle: return S::idle();
    case Kind::waitingForLongPress: return S::waitingForLongPress(0);
    case Kind::recording: return S::recording();
    case Kind::transcribing: return S::transcribing();
    case Kind::handsFree: return S::handsFree(120, false);
    case Kind::intentHandsFree: return S::intentHandsFree(120, false);
    case Kind::offline: return S::offline();
    case Kind::offlineRecording: return S::offlineRecording();
    }
    // Reached only by a value outside the cases above. The switch has no default, so a compiler
    // that checks enum switches can point at a kind added later.
    return S::idle();
}
}  // namespace

// Apart from the session test, which wires its own arbiter, the slots work on a fresh rig, so no
// request, timer or log line passes from one test or data row to the next.
class TestStatusBarStateManager : public QObject {
    Q_OBJECT
private slots:
    void winnerIsHighestPriorityThenNewest_data() {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<StatusBarState>("shown");
        // One value serves as request and as expectation, because the comparison covers the
        // payload and not just the kind.
        const auto handsFree = S::handsFree(60, false);
        QTest::newRow("nothing asked shows idle") << QList<Step>{} << S::idle();
        QTest::newRow("higher priority beats a newer lower one")
            << QList<Step>{ask(S::recording(), StatePriority::high, "AudioRecorder"),
                           ask(S::waitingForLongPress(0), StatePriority::normal, "KeyboardMonitor")}
            << S::recording();
        QTest::newRow("critical hands-free beats high recording")
            << QList<Step>{ask(handsFree, StatePriority::critical, "HandsFreeManager"),
                           ask(S::recording(), StatePriority::high, "AudioRecorder")}
            << handsFree;
        // Recording and transcribing are both high, so age decides: transcribing was asked for at
        // 30 ms, recording at 20 ms.
        QTest::newRow("equal priority: the newest wins")
            << QList<Step>{ask(S::idle(), StatePriority::normal, kInit),
                           ask(S::recording(), StatePriority::high, "AudioRecorder"),
                           ask(S::transcribing(), StatePriority::high, "TranscriptionService")}
            << S::transcribing();
        // A requester holds one request at a time. The second ask at 29 replaces the one at 30 and
        // also moves ahead of transcribing, which was asked for in between.
        QTest::newRow("asking again makes a request the newest")
            << QList<Step>{ask(S::handsFree(30, false), StatePriority::high, "HandsFreeManager"),
                           ask(S::transcribing(), StatePriority::high, "TranscriptionService"),
                           ask(S::handsFree(29, false), StatePriority::high, "HandsFreeManager")}
            << S::handsFree(29, false);
        // Recording is withdrawn while transcribing is on display, which changes nothing to see.
        // Withdrawing transcribing then leaves the init idle as the sole request.
        QTest::newRow("withdrawing the winners brings back the normal idle")
            << QList<Step>{ask(S::idle(), StatePriority::normal, kInit),
                           ask(S::recording(), StatePriority::high, "AudioRecorder"),
                           ask(S::transcribing(), StatePriority::high, "TranscriptionService"),
                           withdraw("AudioRecorder"), withdraw("TranscriptionService")}
            << S::idle();
        QTest::newRow("low loses to normal")
            << QList<Step>{ask(S::waitingForLongPress(0), StatePriority::normal, "KeyboardMonitor"),
                           ask(S::offline(), StatePriority::low, "Other")}
            << S::waitingForLongPress(0);
    }
    void winnerIsHighestPriorityThenNewest() {
        QFETCH(QList<Step>, steps);
        QFETCH(StatusBarState, shown);
        Rig rig;
        rig.run(steps);
        // Compared by name first because a failure then prints both names. The next check also
        // covers the payload.
        QCOMPARE(rig.arbiter.currentState().caseName(), shown.caseName());
        QVERIFY(rig.arbiter.currentState() == shown);
        // The first listed request must be the one on display. The row without steps has no
        // request, and first() on an empty list is not allowed.
        if (!rig.arbiter.requests().isEmpty()) QVERIFY(rig.arbiter.requests().first().requestedState == shown);
    }

    // Acceptance: a long dictation still shows transcribing once the recording ends.
    void longDictationShowsTranscribing() {
        Rig rig;
        rig.run({ask(S::idle(), StatePriority::normal, kInit),
                 ask(S::waitingForLongPress(0), StatePriority::normal, "KeyboardMonitor"),
                 ask(S::recording(), StatePriority::high, "AudioRecorder"), withdraw("KeyboardMonitor")});
        QVERIFY(rig.arbiter.currentState() == S::recording());
        // 15 s is past the 10 s after which an animated state counts as stuck, so this also shows
        // that recording is exempt from that stop.
        rig.env.clock.advanceSeconds(15);
        QVERIFY(rig.arbiter.currentState() == S::recording());  // recording may last long
        // Transcribing is asked for before the recorder withdraws. In the other order the idle
        // request would win for a moment between the two calls.
        rig.arbiter.requestTranscribingState("TranscriptionService");
        rig.arbiter.removeStateRequest("AudioRecorder");
        QVERIFY(rig.arbiter.currentState() == S::transcribing());
        // Emptied so that the draws found below can only come from the frame that follows.
        rig.sink.drawn.clear();
        // A frame lasts 33.3 ms at 30 per second, so 34 ms is enough for one.
        rig.env.clock.advance(34);  // the next frame
        QVERIFY(rig.arbiter.currentState() == S::transcribing());
        QVERIFY(!rig.sink.drawn.isEmpty());
        QVERIFY(rig.sink.drawn.last() == S::transcribing());
        // Recording alone ran for about 450 frames. Were those counted towards transcribing, its
        // first frame would already be over the limit of 300 and the stop would strike here.
        QVERIFY(!rig.logs.contains("⚠️ Animation running too long - likely stuck state, stopping"));
        rig.arbiter.removeStateRequest("TranscriptionService");
        QVERIFY(rig.arbiter.currentState() == S::idle());
        QCOMPARE(rig.requesters(), QStringList{kInit});
    }

    // A state that is not meant to last is cleared after 300 frames of its own.
    void safetyStopClearsAStuckState_data() {
        // The rows differ in whether the displayed kind may last. The 900 of the hands-free rows
        // is a payload value, not a time that the test waits for.
        QTest::addColumn<StatusBarState>("state");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("waiting") << S::waitingForLongPress(0) << true;
        QTest::newRow("transcribing") << S::transcribing() << true;
        QTest::newRow("recording stays") << S::recording() << false;
        QTest::newRow("hands-free stays") << S::handsFree(900, false) << false;
        QTest::newRow("intent hands-free stays") << S::intentHandsFree(900, false) << false;
    }
    void safetyStopClearsAStuckState() {
        QFETCH(StatusBarState, state);
        QFETCH(bool, cleared);
        Rig rig;
        // The high request is the last step, so its animation starts at the moment run() returns
        // and the frame times below count from zero.
        rig.run({ask(S::idle(), StatePriority::normal, kInit), ask(state, StatePriority::high, "Stuck")});
        QVERIFY(rig.arbiter.isAnimating());
        // Frame k falls at k/30 s: the 300th at 10 s is allowed, the 301st is not.
        rig.env.clock.advance(10'000);
        QCOMPARE(rig.arbiter.animationStep(), 300);
        QVERIFY(rig.arbiter.currentState() == state);
        // Frame 301 is due at 301/30 s, or 10,033 ms in whole milliseconds, so 33 ms more just
        // reaches it.
        rig.env.clock.advance(33);
        if (!cleared) {
            QVERIFY(rig.arbiter.currentState() == state);
            // An exempt state keeps its request, and the idle below it stays listed too.
            QCOMPARE(rig.requesters(), (QStringList{"Stuck", kInit}));
            return;
        }
        QVERIFY(rig.logs.contains("⚠️ Animation running too long - likely stuck state, stopping"));
        QVERIFY(rig.arbiter.currentState() == S::idle());
        // The stop drops the whole list, the init idle included, and puts one request of its own
        // in its place. The stuck requester therefore cannot win again unless it asks anew.
        QCOMPARE(rig.requesters(), QStringList{"StatusBarManager-Safety"});
        QVERIFY(!rig.arbiter.isAnimating());
    }

    void framesComeThirtyTimesASecondWhileAnimated() {
        Rig rig;
        rig.run({ask(S::recording(), StatePriority::high, "AudioRecorder")});
        QVERIFY(rig.logs.contains("🎬 Animation started by StatusBarStateManager (30fps)"));
        // The change to recording was itself drawn, so the list is emptied before frames are
        // counted.
        rig.sink.drawn.clear();
        rig.env.clock.advance(1000);
        // Frames fall at k/30 s, so the 30th lands exactly on the 1000 ms mark and is still
        // included.
        QCOMPARE(rig.sink.drawn.size(), 30);
        for (const StatusBarState& s : rig.sink.drawn) QVERIFY(s == S::recording());
        // A resting state stops the clock and draws once.
        rig.run({withdraw("AudioRecorder")});
        QVERIFY(rig.logs.contains("🛑 Animation stopped by StatusBarStateManager"));
        QVERIFY(!rig.arbiter.isAnimating());
        rig.sink.drawn.clear();
        rig.env.clock.advance(1000);
        QVERIFY(rig.sink.drawn.isEmpty());
        // No frame timer and no held change may be left behind once the display rests.
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    // Every cell of the transition table, against the arbiter's rule.
    void transitionTable_data() {
        // A row has one letter per column: 'y' for allowed, 'n' for refused, '=' for a kind
        // without payload meeting itself, which is no change at all. In the waiting row "yyynyyyy"
        // the 'n' at index 3 says that transcribing may not follow waiting.
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("row");
        // Columns: idle waiting recording transcribing handsFree intentHandsFree offline offlineRecording.
        const QStringList rows{"=yyyyyyy", "yyynyyyy", "yn=yyyyy", "ynn=yyyy",
                               "ynyyyyyy", "ynyyyyyy", "ynnnyy=y", "ynnnyyy="};
        // `rows` and `kinds` run in step: a new kind needs a new row here and one more letter in
        // each existing row.
        for (int i = 0; i < kinds.size(); ++i)
            QTest::newRow(qPrintable(sample(kinds[i]).caseName())) << i << rows[i];
    }
    void transitionTable() {
        QFETCH(int, from);
        QFETCH(QString, row);
        for (int to = 0; to < kinds.size(); ++to) {
            if (row[to] == '=') continue;
            S winner = sample(kinds[to]);
            // Another payload of the same kind is a change.
            if (from == to) winner = kinds[to] == Kind::waitingForLongPress ? S::waitingForLongPress(0.5) : S::handsFree(60, false);
            // The rule is a static function, so no arbiter, clock or request takes part. The
            // message names the pair because one data row covers a whole line of the table.
            QVERIFY2(StatusBarStateManager::isValidTransition(sample(kinds[from]), winner) == (row[to] == 'y'),
                     qPrintable(sample(kinds[from]).caseName() + " -> " + winner.caseName()));
        }
    }

    // Acceptance: waiting on display, transcribing wins: refused, logged, kept until allowed.
    void refusedTransitionKeepsTheDisplay() {
        Rig rig;
        rig.run({ask(S::idle(), StatePriority::normal, kInit),
                 ask(S::waitingForLongPress(0), StatePriority::normal, "KeyboardMonitor")});
        // Waiting is animated, but the next step comes 10 ms later, well before a frame is due at
        // 33 ms. An unchanged count therefore means that the refusal drew nothing.
        const int drawn = static_cast<int>(rig.sink.drawn.size());
        rig.run({ask(S::transcribing(), StatePriority::high, "TranscriptionService")});
        QVERIFY(rig.arbiter.currentState() == S::waitingForLongPress(0));
        QVERIFY(rig.logs.contains("⚠️ Invalid state transition from waitingForLongPress(progress: 0) to transcribing - blocking"));
        QCOMPARE(rig.sink.drawn.size(), drawn);
        // A refused winner still leads the list: the refusal concerns the display, not the
        // request.
        QCOMPARE(rig.requesters(), (QStringList{"TranscriptionService", "KeyboardMonitor", kInit}));
        // Releasing the key leaves transcribing the winner, still refused from waiting.
        rig.run({withdraw("KeyboardMonitor")});
        QVERIFY(rig.arbiter.currentState() == S::waitingForLongPress(0));
        // Withdrawing it lets the normal idle win, which is always allowed.
        rig.run({withdraw("TranscriptionService")});
        QVERIFY(rig.arbiter.currentState() == S::idle());
        QVERIFY(rig.sink.drawn.last() == S::idle());
    }

    // Resting states come at most every 5 ms; a held change comes when the 5 ms are over.
    void rateRule_data() {
        // The new state is asked for as critical and so outranks the recording in each row. What
        // remains to decide is whether it shows at once or is held.
        QTest::addColumn<StatusBarState>("next");
        QTest::addColumn<std::int64_t>("afterMs");
        QTest::addColumn<bool>("immediately");
        QTest::newRow("idle at 4 ms waits") << S::idle() << std::int64_t(4) << false;
        QTest::newRow("idle at 5 ms passes") << S::idle() << std::int64_t(5) << true;
        QTest::newRow("hands-free at 4 ms waits") << S::handsFree(10, false) << std::int64_t(4) << false;
        // Transcribing and offline recording are not resting states, so they pass even with no
        // time gone since the last change.
        QTest::newRow("transcribing at 0 ms passes") << S::transcribing() << std::int64_t(0) << true;
        QTest::newRow("offline recording at 0 ms passes") << S::offlineRecording() << std::int64_t(0) << true;
    }
    void rateRule() {
        QFETCH(StatusBarState, next);
        QFETCH(std::int64_t, afterMs);
        QFETCH(bool, immediately);
        Rig rig;
        // Puts recording on display at the moment run() returns, which is where the 5 ms interval
        // begins.
        rig.run({ask(S::recording(), StatePriority::high, "AudioRecorder")});
        rig.env.clock.advance(afterMs);
        rig.arbiter.requestState({next, StatePriority::critical, "Next", std::nullopt});
        QCOMPARE(rig.arbiter.currentState() == next, immediately);
        if (immediately) return;
        QVERIFY(rig.arbiter.currentState() == S::recording());
        // Nothing else happens, yet the change comes when the interval ends.
        rig.env.clock.advance(5 - afterMs - 1);
        // The held rows ask at 4 ms, so the advance above is 5 - 4 - 1 = 0 and the clock still
        // stands at 4 ms. The next millisecond completes the interval.
        QVERIFY(rig.arbiter.currentState() == S::recording());
        rig.env.clock.advance(1);
        QVERIFY(rig.arbiter.currentState() == next);
        QVERIFY(rig.sink.drawn.last() == next);
    }

    // A key tapped within 5 ms returns to idle instead of leaving waiting on display.
    void quickTapEndsInIdle() {
        Rig rig;
        rig.run({ask(S::idle(), StatePriority::normal, kInit),
                 ask(S::waitingForLongPress(0), StatePriority::normal, "KeyboardMonitor")});
        rig.env.clock.advance(2);
        // Withdrawn 2 ms after waiting came on display. Idle wins at once but is held, and the 3
        // ms below complete the interval.
        rig.arbiter.removeStateRequest("KeyboardMonitor");
        QVERIFY(rig.arbiter.currentState() == S::waitingForLongPress(0));
        rig.env.clock.advance(3);
        QVERIFY(rig.arbiter.currentState() == S::idle());
        QVERIFY(!rig.arbiter.isAnimating());
    }

    void timeoutWithdrawsOnlyItsOwnRequest() {
        Rig rig;
        rig.run({ask(S::idle(), StatePriority::normal, kInit)});
        // The last field is the timeout in seconds: 2.0 ends the request at 2000 ms, which the
        // advances of 1999 and 1 enclose.
        rig.arbiter.requestState({S::handsFree(5, false), StatePriority::critical, "HandsFreeManager", 2.0});
        rig.env.clock.advance(1999);
        QCOMPARE(rig.arbiter.currentState().kind(), Kind::handsFree);
        rig.env.clock.advance(1);
        QVERIFY(rig.arbiter.currentState() == S::idle());
        QCOMPARE(rig.requesters(), QStringList{kInit});

        // A newer request of the same requester outlives the older one's timeout.
        rig.arbiter.requestState({S::handsFree(5, false), StatePriority::critical, "HandsFreeManager", 1.0});
        rig.env.clock.advance(500);
        // Asked again at 500 ms with a full second of its own, so it is due at 1500 ms. After 999
        // ms more the first timeout, due at 1000 ms, has passed without effect.
        rig.arbiter.requestState({S::handsFree(4, false), StatePriority::critical, "HandsFreeManager", 1.0});
        rig.env.clock.advance(999);
        QCOMPARE(rig.arbiter.currentState().kind(), Kind::handsFree);
        // Replaces the request 1 ms before it would expire, this time without a timeout. Were the
        // old timer still live, it would withdraw the recording during the next 10 s.
        rig.arbiter.requestState({S::recording(), StatePriority::critical, "HandsFreeManager", std::nullopt});
        rig.env.clock.advance(10'000);
        QVERIFY(rig.arbiter.currentState() == S::recording());
        QCOMPARE(rig.requesters(), (QStringList{"HandsFreeManager", kInit}));
    }

    void historyKeepsTheLastTenReplacedStates() {
        Rig rig;
        QList<Step> steps;
        // Eleven displayed changes between two hands-free countdown values.
        for (int i = 0; i < 11; ++i) steps << ask(S::handsFree(100 - i, false), StatePriority::critical, "HandsFreeManager");
        rig.run(steps);
        // Eleven changes replace idle and the values 100 to 91. Value 90 is still on display and
        // so not in the history, and the limit of ten pushes out idle.
        QCOMPARE(rig.arbiter.stateHistory().size(), 10);
        // The first replaced state (idle) has gone; the oldest left is the first countdown value.
        QVERIFY(rig.arbiter.stateHistory().first() == S::handsFree(100, false));
        QVERIFY(rig.arbiter.stateHistory().last() == S::handsFree(91, false));
    }

    void sessionStateIsFollowed() {
        TestEnvironment env;
        SessionStateManager sessions;
        // The session manager is declared before the arbiter that follows it, so it is still there
        // when the arbiter is destroyed.
        StatusBarStateManager arbiter(env.clock, &sessions);
        // The first value (idle) withdraws a request that does not exist.
        QVERIFY(arbiter.requests().isEmpty());
        env.clock.advance(10);
        // The returned token keeps the activity going, so it has to be held in a variable for as
        // long as the state is to last.
        ActivityTokenRef recording = sessions.startActivity(SessionState::recording(QUuid::createUuid()));
        QCOMPARE(arbiter.requests().size(), 1);
        QCOMPARE(arbiter.requests().first().requesterId, QStringLiteral("SessionManager_Sync"));
        QCOMPARE(arbiter.requests().first().priority, StatePriority::high);
        QVERIFY(arbiter.currentState() == S::recording());
        env.clock.advance(10);
        ActivityTokenRef processing = sessions.startActivity(SessionState::processing(QUuid::createUuid(), "Processing..."));
        QVERIFY(arbiter.currentState() == S::transcribing());
        // Processing reuses the requester id of the recording, so it replaces that request instead
        // of adding a second.
        QCOMPARE(arbiter.requests().size(), 1);
        env.clock.advance(10);
        // The recording token is still held here, yet releasing the processing one gives idle: the
        // newer activity had taken the place of the recording.
        processing.reset();  // back to idle
        QVERIFY(arbiter.requests().isEmpty());
        QVERIFY(arbiter.currentState() == S::idle());
        env.clock.advance(10);
        recording = sessions.startActivity(SessionState::recording(QUuid::createUuid()));
        env.clock.advance(10);
        // An error session asks for nothing, and it also withdraws the request that the recording
        // had made.
        ActivityTokenRef failed = sessions.startActivity(SessionState::error({QUuid::createUuid(), "boom", 1}));
        QVERIFY(arbiter.requests().isEmpty());
    }

    void stuckRecorderGuard() {
        Rig rig;
        // The idle is low and the recording high, so by rank alone recording would stay. An idle
        // from the recorder itself is treated as proof that the other request is stale.
        rig.run({ask(S::recording(), StatePriority::high, "KeyboardMonitor"), ask(S::idle(), StatePriority::low, "AudioRecorder")});
        QVERIFY(rig.logs.contains(
            "🚨 STATE VALIDATION: AudioRecorder idle overrides KeyboardMonitor recording - clearing stuck state"));
        QVERIFY(rig.arbiter.currentState() == S::idle());
        rig.env.clock.advance(99);
        // The display changes at once, while the overridden request stays listed until 100 ms have
        // passed.
        QVERIFY(rig.requesters().contains("KeyboardMonitor"));
        rig.env.clock.advance(1);
        QCOMPARE(rig.requesters(), QStringList{"AudioRecorder"});
    }

    void clearLeavesOnlyTheNextRequest() {
        Rig rig;
        rig.run({ask(S::idle(), StatePriority::normal, kInit),
                 {BasicStateRequest{S::handsFree(60, false), StatePriority::critical, "HandsFreeManager", 61.0}, false},
                 ask(S::recording(), StatePriority::high, "AudioRecorder")});
        // Clearing is followed directly by a new request, with no time between them. Hands-free
        // came on display 10 ms earlier, so the idle is not held by the rate rule.
        rig.arbiter.clearAllStates();
        rig.arbiter.requestIdleState(StatePriority::normal, "StatusBarManager-Timeout");
        QCOMPARE(rig.requesters(), QStringList{"StatusBarManager-Timeout"});
        QVERIFY(rig.arbiter.currentState() == S::idle());
        // The hands-free timeout went with its request.
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    void removalIsLoggedAndDecidesAgain() {
        Rig rig;
        rig.run({ask(S::recording(), StatePriority::high, "AudioRecorder")});
        // Created after the recording is on display, so it counts just what the removal causes.
        QSignalSpy changes(&rig.arbiter, &StatusBarStateManager::currentStateChanged);
        rig.logs.clear();
        rig.arbiter.removeStateRequest("TranscriptionService");
        QVERIFY(rig.arbiter.currentState() == S::recording());
        QCOMPARE(changes.count(), 0);
        // Compares the whole log, so the removal of an unknown requester leaves its own line and
        // nothing more.
        QCOMPARE(rig.logs.lines(), QStringList{"📊 Removing state request from: TranscriptionService"});
    }

    void debugLinesOnlyWithDebugOptions() {
        for (const bool debug : {false, true}) {
            Rig rig;
            if (debug) {
                // Both values have to be stored before the first request, because the line about
                // the state change is written while that request is handled.
                rig.env.defaults->set("context_email", "dev@example.com");
                rig.env.defaults->set(AppConfiguration::kDebugAddressKey, "dev@example.com");
            }
            rig.run({ask(S::recording(), StatePriority::high, "AudioRecorder")});
            rig.arbiter.debugCurrentState();
            QCOMPARE(rig.logs.contains("📊 State changing from idle to recording"), debug);
            QCOMPARE(rig.logs.contains("📊 Current state: recording, 1 active requests"), debug);
            QCOMPARE(rig.logs.contains("   - AudioRecorder: recording (high)"), debug);
        }
    }
};

// The class with Q_OBJECT lives in a .cpp file, so the moc output is included below. Without it
// the meta-object code would be missing and the slots could not be found.
WT_TEST(TestStatusBarStateManager)
#include "TestStatusBarStateManager.moc"
