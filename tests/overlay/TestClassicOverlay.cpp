/*
 * Drives the classic waveform overlay through whole scenarios and checks what it shows, where its
 * window sits and which timers are left. State reaches the overlay by two routes: activities
 * started on the session manager, whose changes are queued and need drainMainQueue(), and direct
 * calls such as show(), showStatusMessage() or hide(). Time moves only when a test advances the
 * manual clock, so limits are checked on both sides, one millisecond apart. With compositing on,
 * the window slides in and out and the tests step into the middle of a slide. Without it, show and
 * hide take effect at once. A hidden overlay is expected to leave no pending timer.
 */
#include "app/NotificationCenter.h"
#include "model/WaveformPosition.h"
#include "notify/StatusMessageCapsule.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformView.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/OverlayTestSupport.h"
#include "recording/SessionStateManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkMonitor.h"

#include <QTest>
#include <thread>

using namespace overlay_test;

namespace {
// One classic overlay on a manual clock, a 1440 × 900 screen and its own session publisher.
struct ClassicRig {
    // Member order matters: the overlay is built with references to env.clock and sessions, so it
    // is declared last and destroyed first, while both still exist.
    TestEnvironment env;
    LogCapture logs;
    SessionStateManager sessions;
    std::unique_ptr<HorizontalWaveformWindow> overlay;
    // The setup function changes the environment before the overlay is constructed, so screen,
    // compositing and stored position are in force from the start. Pass a setup for conditions the
    // first placing depends on, and change env later to test a switch.
    explicit ClassicRig(const std::function<void(TestEnvironment&)>& setup = {}) {
        if (setup) setup(env);
        overlay = std::make_unique<HorizontalWaveformWindow>(env.clock, sessions);
        drainMainQueue();  // the first session value
    }
    // Starts an activity and delivers its state to the overlay before returning. The caller must
    // keep the token: the activity lasts as long as the token is held, and releasing it sends the
    // session back to idle after the next drain.
    ActivityTokenRef publish(const SessionState& state) {
        ActivityTokenRef token = sessions.startActivity(state);
        drainMainQueue();
        return token;
    }
    // Only stores the position. The overlay is not told, so its window stays put until something
    // places it again.
    void setPosition(WaveformPosition p) { WaveformPositions::save(p, *env.defaults); }
};
}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. Each test builds its own rig or environment, so tests
// do not depend on their order.
class TestClassicOverlay : public QObject {
    Q_OBJECT
private slots:
    // The two rectangles describe one place in two coordinate systems. "frame" is relative to the
    // screen with y growing upwards from its bottom edge; "window" is Qt's desktop geometry with y
    // growing downwards. For the top centre, x = (1440 - 95) / 2 = 672.5, rounded to 673, and y =
    // 900 - 801 - 65 = 34.
    void framesByPosition_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QRect>("window");
        const QRect mac(0, 0, 1440, 900);
        QTest::newRow("top centre") << mac << "Top Center" << QRectF(672.5, 801, 95, 65) << QRect(673, 34, 95, 65);
        QTest::newRow("top left") << mac << "Top Left" << QRectF(10, 801, 95, 65) << QRect(10, 34, 95, 65);
        QTest::newRow("top right") << mac << "Top Right" << QRectF(1335, 801, 95, 65) << QRect(1335, 34, 95, 65);
        // The vertical centre also falls on a half: (900 - 65) / 2 = 417.5 from either edge, which
        // becomes 418 in whole window pixels.
        QTest::newRow("right centre") << mac << "Right Center" << QRectF(1335, 417.5, 95, 65)
                                      << QRect(1335, 418, 95, 65);
        QTest::newRow("bottom right") << mac << "Bottom Right" << QRectF(1335, 10, 95, 65)
                                      << QRect(1335, 825, 95, 65);
        QTest::newRow("bottom centre") << mac << "Bottom Center" << QRectF(672.5, 10, 95, 65)
                                       << QRect(673, 825, 95, 65);
        QTest::newRow("bottom left") << mac << "Bottom Left" << QRectF(10, 10, 95, 65) << QRect(10, 825, 95, 65);
        QTest::newRow("left centre") << mac << "Left Center" << QRectF(10, 417.5, 95, 65) << QRect(10, 418, 95, 65);
        QTest::newRow("unknown position is top centre") << mac << "Middle" << QRectF(672.5, 801, 95, 65)
                                                        << QRect(673, 34, 95, 65);
        // The 10 margin is kept at another size: x = 1920 - 95 - 10 = 1815, and the window's y =
        // 1080 - 10 - 65 = 1005.
        QTest::newRow("full HD bottom right") << QRect(0, 0, 1920, 1080) << "Bottom Right"
                                              << QRectF(1815, 10, 95, 65) << QRect(1815, 1005, 95, 65);
        // The screen's origin is added only in the conversion to window geometry. The frame stays
        // at 672.5, while the window lands at 1920 + 672.5 = 2592.5, rounded to 2593.
        QTest::newRow("primary screen right of another") << QRect(1920, 0, 1440, 900) << "Top Center"
                                                         << QRectF(672.5, 801, 95, 65) << QRect(2593, 34, 95, 65);
    }
    void framesByPosition() {
        QFETCH(QRect, screen);
        QFETCH(QString, position);
        QFETCH(QRectF, frame);
        QFETCH(QRect, window);
        ClassicRig rig([&](TestEnvironment& env) {
            env.screenGeometry.screen = screen;
            env.defaults->set(WaveformPositions::kDefaultsKey, position);
        });
        // The frame is computed before a window exists, so this checks the calculation alone.
        // After show() the same value must be found in the overlay's frame and, converted, in the
        // real window.
        QCOMPARE(rig.overlay->calculateWindowFrame(), frame);
        rig.overlay->show(true);
        QCOMPARE(rig.overlay->frame(), frame);
        QCOMPARE(rig.overlay->window()->geometry(), window);
        QCOMPARE(rig.overlay->alpha(), 1.0);
    }

    // Changes the stored position while the overlay is visible and again while it is hidden.
    // positionWindow() and updateForNetworkStatus() both have to pick up the new value.
    void positionIsReadAtEveryPlacing() {
        ClassicRig rig;
        rig.overlay->showStatusMessage("Network Offline", true);
        QCOMPARE(rig.overlay->window()->geometry().topLeft(), QPoint(673, 34));
        rig.setPosition(WaveformPosition::bottomLeft);
        rig.overlay->positionWindow();
        QCOMPARE(rig.overlay->window()->geometry().topLeft(), QPoint(10, 825));
        // A hidden window is moved without appearing.
        rig.overlay->hide(0.05, true);
        rig.setPosition(WaveformPosition::topRight);
        rig.overlay->updateForNetworkStatus();
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.overlay->window()->geometry(), QRect(1335, 34, 95, 65));
    }

    // With no screen the frame falls back to the origin at 95 × 40, and show() creates no window.
    // The status text is still recorded, so callers can set a message without first asking whether
    // a screen is present.
    void withoutAScreenNothingShows() {
        ClassicRig rig([](TestEnvironment& env) { env.screenGeometry.screen.reset(); });
        QCOMPARE(rig.overlay->calculateWindowFrame(), QRectF(0, 0, 95, 40));
        rig.overlay->show(true);
        QVERIFY(!rig.overlay->window());
        rig.overlay->showStatusMessage("API Key Required", false);
        QCOMPARE(rig.overlay->statusText(), QString("API Key Required"));
        QVERIFY(!rig.overlay->isShowing());
    }

    // Both rows run through the same clock steps. Only the persistent flag decides whether the
    // overlay is gone at exactly 1000 ms.
    void statusMessageTiming_data() {
        QTest::addColumn<bool>("persistent");
        QTest::addColumn<QString>("message");
        QTest::newRow("a passing message hides after 1.0 s") << false << "Recording Cancelled";
        QTest::newRow("a persistent message stays") << true << "Network Offline";
    }
    void statusMessageTiming() {
        QFETCH(bool, persistent);
        QFETCH(QString, message);
        ClassicRig rig;
        rig.overlay->showStatusMessage(message, persistent);
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.overlay->statusText(), message);
        QCOMPARE(rig.overlay->window()->boxText(), message);  // alone, in place of the bars
        rig.env.clock.advance(999);
        QVERIFY(rig.overlay->isShowing());
        rig.env.clock.advance(1);
        QCOMPARE(rig.overlay->isShowing(), persistent);
        // A further minute shows that a persistent message has no slower timer behind it, and that
        // a passing one does not come back.
        rig.env.clock.advanceSeconds(60);
        QCOMPARE(rig.overlay->isShowing(), persistent);
    }

    // What the recorder shows as a dictation ends keeps its own end when the session returns to idle.
    void messageShownAsTheDictationEndsOutlivesIdle_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("persistent");
        QTest::newRow("a failure stays until the next show") << "Error: Request timed out" << true;
        QTest::newRow("a cancelled recording ends by its own timer") << "Recording Cancelled" << false;
    }
    // The idle state hides an overlay that is still recording, so a message shown just before it
    // must first take the overlay out of that phase. The persistent row goes recording,
    // processing, message, idle; the other skips processing. Both must still be visible after idle
    // has been delivered.
    void messageShownAsTheDictationEndsOutlivesIdle() {
        QFETCH(QString, message);
        QFETCH(bool, persistent);
        ClassicRig rig;
        const QUuid id = QUuid::createUuid();
        auto token = rig.publish(SessionState::recording(id));
        // The new activity starts before the assignment releases the old token, so recording
        // passes to processing with no idle in between.
        if (persistent) token = rig.publish(SessionState::processing(id, "Processing..."));
        rig.overlay->showStatusMessage(message, persistent);
        token.reset();
        drainMainQueue();
        QVERIFY(rig.overlay->isShowing());
        QVERIFY(!rig.overlay->isLoading());
        // The 1.0 s of a passing message counts from showStatusMessage(), not from the idle state.
        // At 999 ms both rows are visible; at 1000 ms only the persistent one is.
        rig.env.clock.advance(999);
        QVERIFY(rig.overlay->isShowing());
        rig.env.clock.advance(1);
        QCOMPARE(rig.overlay->isShowing(), persistent);
        QCOMPARE(rig.overlay->statusText(), message);
        if (!persistent) return;
        // The loading phase it ended takes its time-out with it.
        QVERIFY(!rig.overlay->hasLoadingTimeout());
        rig.env.clock.advance(HorizontalWaveformWindow::kLoadingTimeoutMs);
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.overlay->statusText(), message);
        // The next recording replaces it.
        token = rig.publish(SessionState::recording(QUuid::createUuid()));
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.overlay->statusText(), QString());
        QVERIFY(rig.overlay->window()->boxText().isEmpty());
    }

    // One dictation as the recorder and the session drive it, and nothing left running after.
    void aDictationInOrder() {
        ClassicRig rig;
        const QUuid id = QUuid::createUuid();
        // Started directly instead of through publish(), because the next steps have to run while
        // the recording state is still queued.
        auto token = rig.sessions.startActivity(SessionState::recording(id));
        // Called before the queue is drained, so the mode is set while no window exists. The icon
        // checked further down shows that it was kept until the window appeared.
        rig.overlay->startElectricEffect(KeyUsed::Kind::functionKey, ProcessingMode::detectIntent, false);
        QVERIFY(!rig.overlay->isShowing());  // the state arrives after the publisher's own turn
        drainMainQueue();
        QVERIFY(rig.overlay->isShowing());
        QVERIFY(rig.overlay->isRecording());
        QCOMPARE(rig.overlay->currentSessionId(), 1);
        HorizontalAudioMonitor* monitor = rig.overlay->audioMonitor();
        QVERIFY(monitor->isAnimationTimerRunning());
        // Feeds a steady level and marks speech as detected, then lets 200 ms pass, because the
        // bars grow with the animation timer and not at the moment a buffer arrives.
        for (int i = 0; i < 5; ++i) monitor->processAudioBuffer(constant(0.1F));
        monitor->updateSpeechDetection(true);
        // The mode of this very recording: the monitor existed before the first show.
        QCOMPARE(rig.overlay->window()->modeIcon(), QString("ϟ"));
        rig.env.clock.advance(200);
        QVERIFY(rig.overlay->window()->barHalfHeight(13) > 7);
        // A repeated recording state changes nothing.
        emit rig.sessions.currentStateChanged(SessionState::recording(id));
        drainMainQueue();
        QCOMPARE(rig.overlay->currentSessionId(), 1);

        // Processing turns the visible recording into the loading phase: the text goes into the
        // capsule, not the box, and a time-out starts in case the phase is never ended.
        token = rig.publish(SessionState::processing(id, "Processing..."));
        QVERIFY(rig.overlay->isLoading());
        QVERIFY(!rig.overlay->isRecording());
        QVERIFY(rig.overlay->window()->showsTextInCapsule());
        QCOMPARE(rig.overlay->window()->capsule()->text(), QString("Processing..."));
        QVERIFY(!rig.overlay->window()->capsule()->isError());
        QCOMPARE(rig.overlay->window()->modeIcon(), QString());  // the icon goes with the recording
        QVERIFY(rig.overlay->hasLoadingTimeout());

        token.reset();
        drainMainQueue();
        QVERIFY(!rig.overlay->isShowing());
        QVERIFY(!rig.overlay->isLoading());
        QCOMPARE(rig.env.clock.pendingTimers(), 0);  // a hidden overlay runs no timer
    }

    // Follows a key released without speech. An unforced hide must not take down a running
    // recording, while a forced one must, even though the session still reports recording at that
    // moment.
    void keyReleasedWithoutSpeech() {
        ClassicRig rig;
        auto token = rig.publish(SessionState::recording(QUuid::createUuid()));
        // Clears what was logged during the show, so the log checks below can match only messages
        // from the two hide() calls.
        rig.logs.clear();
        rig.overlay->hide(0.05, false);  // refused while recording
        QVERIFY(rig.overlay->isShowing());
        QVERIFY(rig.logs.contains("⚠️ Attempted to hide waveform during recording - ignoring"));
        rig.overlay->hide(0.05, true);
        QVERIFY(rig.logs.contains("🔴 Force hiding waveform (recording cancelled)"));
        QVERIFY(!rig.overlay->isShowing());
        QVERIFY(!rig.overlay->isRecording());
        // The late ends, the idle state and hideAfterLoading(), reach an overlay that is already
        // hidden. Neither may show it again or start a timer.
        token.reset();
        rig.overlay->hideAfterLoading(std::nullopt);
        drainMainQueue();
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    // Has the animation, the loading time-out and a delayed hide outstanding at once. The forced
    // hide has to cancel them together; a delayed hide left alive could fire five seconds later
    // into a newer recording.
    void aForcedHideWhileLoadingLeavesNothingRunning() {
        ClassicRig rig;
        rig.overlay->show(true);
        rig.overlay->audioMonitor()->updateSpeechDetection(true);
        rig.overlay->startLoadingAnimation(QString("Processing..."));
        rig.overlay->hideWithDelay(5);
        rig.overlay->hide(0.05, true);  // as a style change does
        QVERIFY(!rig.overlay->isShowing());
        QVERIFY(!rig.overlay->isLoading());
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    // Covers a recording that ends without processing or a message. Idle alone is then enough to
    // hide the overlay, without a forced hide.
    void recordingEndedByIdleGoesAway() {
        ClassicRig rig;
        auto token = rig.publish(SessionState::recording(QUuid::createUuid()));
        QVERIFY(rig.overlay->isShowing());
        token.reset();
        drainMainQueue();
        QVERIFY(!rig.overlay->isShowing());
        QVERIFY(!rig.overlay->isRecording());
    }

    // Processing only continues an overlay that is already visible. When it arrives first, not
    // even the window is created.
    void processingWhileHiddenShowsNothing() {
        ClassicRig rig;
        auto token = rig.publish(SessionState::processing(QUuid::createUuid(), "Processing..."));
        QVERIFY(!rig.overlay->isShowing());
        QVERIFY(!rig.overlay->isLoading());
        QVERIFY(!rig.overlay->window());
    }

    void anotherStyleHidesAVisibleOverlay() {
        ClassicRig rig;
        auto token = rig.publish(SessionState::recording(QUuid::createUuid()));
        // Changing the stored style does not hide the overlay by itself. The next session state
        // makes it notice that another style is chosen, and it then hides instead of entering the
        // loading phase.
        rig.env.defaults->set("waveformStyle", QStringLiteral("rounded"));
        token = rig.publish(SessionState::processing(QUuid::createUuid(), "Processing..."));
        QVERIFY(!rig.overlay->isShowing());
        QVERIFY(!rig.overlay->isRecording());
        QVERIFY(!rig.overlay->isLoading());  // nothing else happened
    }

    // The time-out runs from startLoadingAnimation(): the overlay is still loading at 29,999 ms
    // and gone at 30,000 ms.
    void loadingNobodyEndsGoesAfter30Seconds() {
        ClassicRig rig;
        rig.overlay->show(true);
        rig.overlay->startLoadingAnimation(QString("Processing..."));
        rig.env.clock.advance(29'999);
        QVERIFY(rig.overlay->isShowing());
        QVERIFY(rig.overlay->isLoading());
        rig.env.clock.advance(1);
        QVERIFY(!rig.overlay->isShowing());
        QVERIFY(!rig.overlay->isLoading());
    }

    // hideAfterLoading() acts only in the loading phase and only for the current session. Without
    // a number it skips the session check, but it is still refused while recording. A caller that
    // finishes late with an older number, here session - 1, must not hide what belongs to a newer
    // one.
    void hideAfterLoadingIgnoresStaleSessionsAndRecordings() {
        ClassicRig rig;
        rig.overlay->show(true);
        rig.overlay->hideAfterLoading(std::nullopt);
        QVERIFY(rig.overlay->isShowing());  // still recording
        // Loading without a text is allowed; the overlay is then loading but puts nothing in the
        // capsule.
        rig.overlay->startLoadingAnimation(std::nullopt);
        QVERIFY(!rig.overlay->window()->showsTextInCapsule());
        const int session = rig.overlay->currentSessionId();
        rig.overlay->hideAfterLoading(session - 1);
        QVERIFY(rig.overlay->isShowing());
        QVERIFY(rig.overlay->isLoading());
        rig.overlay->hideAfterLoading(session);
        QVERIFY(!rig.overlay->isShowing());
        QVERIFY(!rig.overlay->isLoading());
    }

    // The message would end at 1000 ms. show() at 500 ms has to cancel that timer, or the new
    // recording would vanish half a second later.
    void showCancelsAPendingMessageEnd() {
        ClassicRig rig;
        rig.overlay->showStatusMessage("Recording Cancelled", false);
        rig.env.clock.advance(500);
        rig.overlay->show(true);
        QCOMPARE(rig.overlay->statusText(), QString());
        QVERIFY(!rig.overlay->hasMessageTimer());
        rig.env.clock.advanceSeconds(5);
        QVERIFY(rig.overlay->isShowing());
    }

    void delayedHideAfterAPersistentMessage() {
        ClassicRig rig;
        rig.overlay->showStatusMessage("Network Offline", true);
        QVERIFY(rig.overlay->window()->capsule()->isHidden());
        // The delay is given in seconds and the clock in milliseconds, so 1.5 ends at exactly 1500
        // ms. It also ends a persistent message, which has no timer of its own.
        rig.overlay->hideWithDelay(1.5);
        rig.env.clock.advance(1499);
        QVERIFY(rig.overlay->isShowing());
        rig.env.clock.advance(1);
        QVERIFY(!rig.overlay->isShowing());
    }

    // This message ends the recording phase first and has its own duration, 1200 ms instead of the
    // 1000 ms of an ordinary passing message. Hiding also empties the box, so the text cannot
    // reappear with the next show.
    void noSpeechMessageFor1_2Seconds() {
        ClassicRig rig;
        rig.overlay->show(true);
        rig.overlay->showNoSpeechDetectedMessage();
        QVERIFY(!rig.overlay->isRecording());
        QCOMPARE(rig.overlay->window()->boxText(), QString("No speech detected"));
        rig.env.clock.advance(1199);
        QVERIFY(rig.overlay->isShowing());
        rig.env.clock.advance(1);
        QVERIFY(!rig.overlay->isShowing());
        QVERIFY(rig.overlay->window()->boxText().isEmpty());
    }

    void liveTextArrivesFromAnyThread() {
        ClassicRig rig;
        // join() guarantees that the call has been made before the checks. The overlay is still
        // hidden then, because the change waits in the main queue and runs only when the main
        // thread drains it.
        std::thread worker([&rig] { rig.overlay->updateLoadingText("hello wor"); });
        worker.join();
        QVERIFY(!rig.overlay->isShowing());  // queued for the main thread
        drainMainQueue();
        QVERIFY(rig.overlay->isShowing());
        QVERIFY(rig.overlay->isRecording());
        // The first text shows at once (the show does not wipe it).
        QCOMPARE(rig.overlay->statusText(), QString("hello wor"));
        QVERIFY(rig.overlay->window()->showsTextInCapsule());
        // A second text while the overlay is visible only replaces the capsule's text. Showing
        // again would raise the session number and make the number callers hold out of date.
        rig.overlay->updateLoadingText("hello world");
        drainMainQueue();
        QCOMPARE(rig.overlay->window()->capsule()->text(), QString("hello world"));
        QCOMPARE(rig.overlay->currentSessionId(), 1);  // shown once
    }

    void capsuleSitsOnTheInnerSideOfTheBox_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<bool>("above");
        QTest::newRow("bottom centre: capsule above the box") << "Bottom Center" << true;
        QTest::newRow("bottom left") << "Bottom Left" << true;
        QTest::newRow("top centre: below") << "Top Center" << false;
        QTest::newRow("left centre: below") << "Left Center" << false;
    }
    // The 65 high window holds a 40 high box, and the capsule takes the rest. At the bottom
    // positions the box is pushed down by 65 - 40 = 25; otherwise it starts at 0.
    void capsuleSitsOnTheInnerSideOfTheBox() {
        QFETCH(QString, position);
        QFETCH(bool, above);
        ClassicRig rig([&](TestEnvironment& env) { env.defaults->set(WaveformPositions::kDefaultsKey, position); });
        rig.overlay->show(true);
        rig.overlay->startLoadingAnimation(QString("Error: Request timed out"));
        HorizontalWaveformView* view = rig.overlay->window();
        const QRectF box = view->boxRect();
        const QRectF capsule = view->capsuleRect();
        QCOMPARE(box.height(), 40.0);
        QCOMPARE(box.top(), above ? 25.0 : 0.0);
        QVERIFY(!capsule.isEmpty());
        // Keeps a gap of 4 between box and capsule, with half a pixel of tolerance. Above, the
        // capsule must end by 25 - 4 + 0.5 = 21.5; below, it must start no earlier than 40 + 4 -
        // 0.5 = 43.5.
        if (above) QVERIFY(capsule.bottom() <= box.top() - 4 + 0.5);
        else QVERIFY(capsule.top() >= box.bottom() + 4 - 0.5);
        QVERIFY(QRectF(view->rect()).contains(capsule));
        QVERIFY(view->capsule()->isError());
    }

    // The window is created at the first display, not with the overlay, and the hook fires once
    // for it. close() drops the window and stops the timers, and later session states must not
    // bring it back.
    void windowCreationIsAnnounced() {
        QList<HorizontalWaveformWindow*> announced;
        HorizontalWaveformWindow::onWindowCreated = [&announced](HorizontalWaveformWindow* w) { announced << w; };
        // The hook is static and captures a local list, so it has to be cleared even when a check
        // fails and returns early. Declared after the list and before the rig, it runs once the
        // overlay is gone and while the list still exists.
        const testing_support::ScopeExit restore([] { HorizontalWaveformWindow::onWindowCreated = nullptr; });
        ClassicRig rig;
        QVERIFY(rig.overlay->audioMonitor());  // from the start
        QVERIFY(!rig.overlay->window());
        rig.overlay->showStatusMessage("Network Offline", true);
        QCOMPARE(announced, QList<HorizontalWaveformWindow*>{rig.overlay.get()});
        rig.overlay->showStatusMessage("Network Offline", true);
        QCOMPARE(announced.size(), 1);  // made once
        rig.overlay->close();
        QVERIFY(!rig.overlay->window());
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
        // A state already on its way when it closed does nothing.
        auto token = rig.publish(SessionState::recording(QUuid::createUuid()));
        QVERIFY(!rig.overlay->window());
    }

    // The setting is read again only when the notification is posted. A value that is absent or
    // not a boolean counts as true. The same window pointer is used throughout, so switching kinds
    // must keep the widget, its visibility and its place.
    void fullScreenSettingChoosesTheWindowKind() {
        ClassicRig rig;
        rig.overlay->showStatusMessage("Network Offline", true);
        QWidget* window = rig.overlay->window();
        QVERIFY(OverlayWindows::isAboveFullScreen(window));  // absent counts as true
        rig.env.defaults->set("showWaveformInFullscreen", false);
        QVERIFY(OverlayWindows::isAboveFullScreen(window));  // until the pane says so
        NotificationCenter::shared().post("WaveformFullscreenSettingChanged");
        QVERIFY(!OverlayWindows::isAboveFullScreen(window));
        QVERIFY(window->isVisible());  // shown again as the other kind
        QCOMPARE(window->geometry(), QRect(673, 34, 95, 65));
        rig.env.defaults->set("showWaveformInFullscreen", QStringLiteral("yes"));  // not a boolean
        NotificationCenter::shared().post("WaveformFullscreenSettingChanged");
        QVERIFY(OverlayWindows::isAboveFullScreen(window));
    }

    // With a compositing manager the window slides; the rules that keep a late hide
    // from taking down a new recording then matter.
    void slidesAndTheirRaces() {
        ClassicRig rig([](TestEnvironment& env) {
            env.screenGeometry.compositing = true;
            env.defaults->set(WaveformPositions::kDefaultsKey, QStringLiteral("Bottom Center"));
        });
        // The slide starts below the screen at -100 minus the window's height: -140 for a height
        // of 40. It ends at the normal 65 high frame, so the height changes on the way in.
        rig.overlay->show(true);
        QCOMPARE(rig.overlay->frame().y(), -140.0);  // a new window is 40 high
        QCOMPARE(rig.overlay->alpha(), 0.0);
        rig.env.clock.advance(100);
        QCOMPARE(rig.overlay->frame(), QRectF(672.5, 10, 95, 65));
        QCOMPARE(rig.overlay->alpha(), 1.0);
        QVERIFY(rig.overlay->audioMonitor()->isAnimationTimerRunning());

        rig.overlay->startLoadingAnimation(QString("Processing..."));
        rig.overlay->hideAfterLoading(std::nullopt);
        rig.env.clock.advance(20);  // the slide out is under way
        QVERIFY(rig.overlay->frame().y() < 10);
        // Interrupts the slide-out with a new show. The start is now -100 - 65 = -165, because the
        // existing window keeps its full height. The 200 ms that follow outlast the abandoned
        // hide, whose end must not take the new recording down.
        rig.overlay->show(true);  // a new recording within the hide
        QCOMPARE(rig.overlay->frame().y(), -165.0);  // from off screen, at the window's height now
        rig.env.clock.advance(200);
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.overlay->alpha(), 1.0);
        QCOMPARE(rig.overlay->frame(), QRectF(672.5, 10, 95, 65));

        // A show that is not for a recording ends with a forced hide once it is in.
        rig.overlay->show(false);
        // At 40 ms the 50 ms slide-in is still running. The later step leaves time for it to
        // finish and for the forced hide to complete.
        rig.env.clock.advance(40);
        QVERIFY(rig.overlay->isShowing());
        rig.env.clock.advance(200);
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    // Released without speech within the slide-in, again and again: nothing stays running.
    void quickTapsLeaveNoTimerRunning() {
        ClassicRig rig([](TestEnvironment& env) { env.screenGeometry.compositing = true; });
        for (int tap = 0; tap < 5; ++tap) {
            auto token = rig.publish(SessionState::recording(QUuid::createUuid()));
            QVERIFY(rig.overlay->isShowing());
            rig.env.clock.advance(16);
            rig.overlay->hide(0.05, true);
            token.reset();
            rig.overlay->hideAfterLoading(std::nullopt);
            drainMainQueue();
            rig.env.clock.advance(100);
            QVERIFY(!rig.overlay->isShowing());
            QCOMPARE(rig.env.clock.pendingTimers(), 0);  // a hidden overlay runs no timer
        }
        // Goes past the loading time-out to show that nothing delayed starts a timer again.
        rig.env.clock.advanceSeconds(61);
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    // What arrives within the 50 ms slide-in decides how the overlay ends up.
    void aChangeWithinTheSlideInEndsInItsLook_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("showing");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QString>("text");
        QTest::newRow("processing: the loading phase") << "processing" << true << true << "Processing...";
        QTest::newRow("a message: the message") << "message" << true << false << "API Key Required";
        QTest::newRow("a forced hide: gone") << "hide" << false << false << "";
    }
    // The slide-in's completion must not restore the recording look over a newer change. Each row
    // makes its change at 20 ms and then waits long enough for the remaining animations to end.
    void aChangeWithinTheSlideInEndsInItsLook() {
        QFETCH(QString, change);
        QFETCH(bool, showing);
        QFETCH(bool, loading);
        QFETCH(QString, text);
        ClassicRig rig([](TestEnvironment& env) {
            env.screenGeometry.compositing = true;
            env.defaults->set(WaveformPositions::kDefaultsKey, QStringLiteral("Bottom Center"));
        });
        const QUuid id = QUuid::createUuid();
        auto token = rig.publish(SessionState::recording(id));
        rig.env.clock.advance(20);
        QVERIFY(rig.overlay->alpha() > 0 && rig.overlay->alpha() < 1);  // one step into the slide
        if (change == "processing") token = rig.publish(SessionState::processing(id, "Processing..."));
        else if (change == "message") rig.overlay->showStatusMessage("API Key Required", true);
        else rig.overlay->hide(0.05, true);
        rig.env.clock.advance(500);
        QCOMPARE(rig.overlay->isShowing(), showing);
        QCOMPARE(rig.overlay->isLoading(), loading);
        QCOMPARE(rig.overlay->statusText(), text);
        if (showing) {
            QCOMPARE(rig.overlay->alpha(), 1.0);
            QCOMPARE(rig.overlay->frame(), QRectF(672.5, 10, 95, 65));
            // Checks the real window as well as the overlay's own alpha: a change in the middle of
            // the slide must not leave the widget half transparent.
            QCOMPARE(rig.overlay->window()->windowOpacity(), 1.0);
        } else {
            QCOMPARE(rig.env.clock.pendingTimers(), 0);
        }
    }

    // A message that comes while the previous one slides out takes the window over.
    void aMessageDuringTheSlideOutOfThePreviousShows() {
        ClassicRig rig([](TestEnvironment& env) {
            env.screenGeometry.compositing = true;
            env.defaults->set(WaveformPositions::kDefaultsKey, QStringLiteral("Bottom Center"));
        });
        rig.overlay->showStatusMessage("Network Offline", false);
        rig.env.clock.advance(1050);  // 50 ms into the 0.2 s slide-out
        QVERIFY(rig.overlay->isShowing());
        QVERIFY(rig.overlay->alpha() < 1);
        // Arrives at 1050 ms, so its own end is due at 2050 ms. The first message's slide-out
        // would have finished at 1200 ms and must not hide the window; the check at 1550 ms lies
        // beyond that.
        rig.overlay->showStatusMessage("API Key Required", false);
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.overlay->alpha(), 1.0);
        QCOMPARE(rig.overlay->frame(), QRectF(672.5, 10, 95, 65));
        rig.env.clock.advance(500);
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.overlay->window()->boxText(), QString("API Key Required"));
        QCOMPARE(rig.overlay->frame(), QRectF(672.5, 10, 95, 65));
        // It keeps its own second, then goes.
        rig.env.clock.advance(499);
        QVERIFY(rig.overlay->isShowing());
        // One millisecond reaches the end of the second message's time, and 300 more cover its 0.2
        // s slide-out.
        rig.env.clock.advance(1 + 300);
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    // Built by hand instead of with the rig, because the overlay must get an offline network
    // monitor before its first show. The overlay is declared last and so is destroyed before the
    // monitor it points to.
    void firstWindowWhileOfflineIsTaller() {
        TestEnvironment env;
        env.screenGeometry.compositing = true;
        env.defaults->set(WaveformPositions::kDefaultsKey, QStringLiteral("Bottom Center"));
        HttpSession session(HttpSession::systemConfiguration());
        NetworkMonitor network(*env.defaults, env.clock, session, nullptr, NotificationCenter::shared());
        network.handlePathReport(NetworkPath::Report::unsatisfied);
        drainMainQueue();
        QCOMPARE(network.currentStatus(), NetworkStatus::offline);
        SessionStateManager sessions;
        HorizontalWaveformWindow overlay(env.clock, sessions);
        overlay.setNetworkMonitor(&network);
        drainMainQueue();
        overlay.show(true);
        // By the rule of -100 minus the height, -168 means a window 68 high, where a first window
        // online is 40 high and starts at -140.
        QCOMPARE(overlay.frame().y(), -168.0);
        QVERIFY(overlay.window()->isOffline());
        // Back online: the mode icon is blue again, and an "Offline Mode" text beside the bars goes.
        overlay.startLoadingAnimation(QString("Offline Mode"));
        // Replaces the loading text before the network returns. Coming back online removes only
        // the text "Offline Mode", so this message has to survive.
        overlay.showStatusMessage("Network Offline", true);
        network.handlePathReport(NetworkPath::Report::satisfied);
        drainMainQueue();
        QVERIFY(!overlay.window()->isOffline());
        QCOMPARE(overlay.statusText(), QString("Network Offline"));  // another text stays
        // Sets the text while online and then goes offline, which must leave it alone. Only the
        // following change back to online clears it, and that also ends the loading phase and
        // empties the capsule.
        overlay.startLoadingAnimation(QString("Offline Mode"));
        network.handlePathReport(NetworkPath::Report::unsatisfied);
        drainMainQueue();
        QCOMPARE(overlay.statusText(), QString("Offline Mode"));  // not while offline
        network.handlePathReport(NetworkPath::Report::satisfied);
        drainMainQueue();
        QCOMPARE(overlay.statusText(), QString());
        QVERIFY(!overlay.isLoading());
        QVERIFY(!overlay.window()->showsTextInCapsule());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc file included below must come after the
// class definition, or the slots have no meta-object code.
WT_TEST(TestClassicOverlay)
#include "TestClassicOverlay.moc"
