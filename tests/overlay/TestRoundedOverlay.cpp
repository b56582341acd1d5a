/*
 * Checks the rounded waveform overlay from its inputs, published session states and direct calls,
 * to its outputs: window geometry, view model contents and the on/off reports sent to the engine
 * consumer. Session changes and calls such as showStatusMessage and startRecording take effect
 * when the main queue is drained, while show, hide and showLiveText act at once, so the place of
 * each drainMainQueue() matters. Time comes from the environment's clock, which the tests advance
 * by hand, so delays can be checked to the millisecond on both sides of their end. Each test
 * builds its own RoundedRig.
 */
#include "app/NotificationCenter.h"
#include "model/WaveformPosition.h"
#include "overlay/OverlayTestSupport.h"
#include "overlay/RoundedVisualizerView.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/RoundedWaveformWindow.h"
#include "overlay/WaveformAudioProcessor.h"
#include "recording/SessionStateManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <thread>

using namespace overlay_test;

namespace {
// Member order matters here: members are destroyed in reverse, so the overlay goes first, while
// the clock, the sessions and the engine list that it refers to or reports into still exist.
struct RoundedRig {
    TestEnvironment env;
    SessionStateManager sessions;
    QStringList engine;  // "+RoundedVisualizer" / "-RoundedVisualizer"
    std::unique_ptr<RoundedWaveformWindow> overlay;
    // Settings have to be in place before the overlay is built, because it reads some of them at
    // creation. The setup callback runs after the style is stored and can therefore override it.
    explicit RoundedRig(const QString& style = QStringLiteral("rounded"),
                        const std::function<void(TestEnvironment&)>& setup = {}) {
        env.defaults->set("waveformStyle", style);
        if (setup) setup(env);
        overlay = std::make_unique<RoundedWaveformWindow>(env.clock, sessions);
        // The consumer captures the rig itself, so a rig must stay where it was built. Each report
        // becomes one string, for example "+RoundedVisualizer" when the engine is wanted and
        // "-RoundedVisualizer" when it is not.
        overlay->setEngineConsumer([this](const QString& id, bool active) { engine << (active ? "+" : "-") + id; });
        // Work queued by creation is finished and its engine reports are dropped, so a test sees
        // only what it causes itself.
        drainMainQueue();
        engine.clear();
    }
    RoundedVisualizerViewModel& model() { return *overlay->viewModel(); }
    // The returned token keeps the activity alive, so callers must hold on to it. In "token =
    // rig.publish(...)" the right side runs first: the new activity has started and been delivered
    // before the old token is let go, and the session does not pass through idle in between.
    ActivityTokenRef publish(const SessionState& state) {
        ActivityTokenRef token = sessions.startActivity(state);
        drainMainQueue();
        return token;
    }
};
}  // namespace

class TestRoundedOverlay : public QObject {
    Q_OBJECT
private slots:
    void framesBySizeAndPosition_data() {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("position");
        // The two rectangles use opposite vertical axes: frame counts y upwards from the bottom of
        // the screen, window counts it downwards from the top as Qt does. For the large top centre
        // case x is (1440 - 210) / 2 = 615, and the frame's y of 792 becomes 900 - 792 - 64 = 44.
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QRect>("window");
        const QRect mac(0, 0, 1440, 900);
        const QRect hd(0, 0, 1920, 1080);
        QTest::newRow("large top centre") << mac << "rounded" << "Top Center" << QRectF(615, 792, 210, 64)
                                          << QRect(615, 44, 210, 64);
        // The right margin is 20, so x is 1920 - 140 - 20 = 1760. The bottom margin is 60, which
        // Qt's axis turns into 1080 - 60 - 44 = 976.
        QTest::newRow("medium bottom right, full HD") << hd << "rounded_medium" << "Bottom Right"
                                                      << QRectF(1760, 60, 140, 44) << QRect(1760, 976, 140, 44);
        QTest::newRow("small top left") << mac << "rounded_small" << "Top Left" << QRectF(20, 820, 120, 36)
                                        << QRect(20, 44, 120, 36);
        // A vertically centred window has the same y on both axes: (900 - 64) / 2 = 418. These
        // rows alone would not notice a missing flip.
        QTest::newRow("large right centre") << mac << "rounded" << "Right Center" << QRectF(1210, 418, 210, 64)
                                            << QRect(1210, 418, 210, 64);
        QTest::newRow("medium left centre") << mac << "rounded_medium" << "Left Center" << QRectF(20, 428, 140, 44)
                                            << QRect(20, 428, 140, 44);
        QTest::newRow("small bottom centre") << mac << "rounded_small" << "Bottom Center" << QRectF(660, 60, 120, 36)
                                             << QRect(660, 804, 120, 36);
        QTest::newRow("large bottom left") << mac << "rounded" << "Bottom Left" << QRectF(20, 60, 210, 64)
                                           << QRect(20, 776, 210, 64);
        // A style that starts with "rounded" but has an unlisted suffix still shows the overlay,
        // at the large 210 by 64.
        QTest::newRow("another rounded value is large") << mac << "rounded_huge" << "Top Right"
                                                        << QRectF(1210, 792, 210, 64) << QRect(1210, 44, 210, 64);
    }
    void framesBySizeAndPosition() {
        QFETCH(QRect, screen);
        QFETCH(QString, style);
        QFETCH(QString, position);
        QFETCH(QRectF, frame);
        QFETCH(QRect, window);
        RoundedRig rig(style, [&](TestEnvironment& env) {
            env.screenGeometry.screen = screen;
            env.defaults->set(WaveformPositions::kDefaultsKey, position);
        });
        auto token = rig.publish(SessionState::recording(QUuid::createUuid()));
        // The frame is the calculated value on the upward axis; the window geometry further down
        // proves that it was also converted and applied.
        QCOMPARE(rig.overlay->calculateWindowFrame(), frame);
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.overlay->window()->geometry(), window);
        QCOMPARE(rig.overlay->window()->size(), window.size());
    }

    void withoutAScreen() {
        // With no screen there is nothing to place the window on, and the frame comes back as a
        // null rectangle instead of one based on a guessed screen size.
        RoundedRig rig("rounded", [](TestEnvironment& env) { env.screenGeometry.screen.reset(); });
        QCOMPARE(rig.overlay->calculateWindowFrame(), QRectF());
    }

    void sizeFollowsTheStyleAtTheNextState() {
        RoundedRig rig("rounded");
        auto token = rig.publish(SessionState::recording(QUuid::createUuid()));
        QCOMPARE(rig.overlay->window()->size(), QSize(210, 64));
        rig.env.defaults->set("waveformStyle", QStringLiteral("rounded_small"));
        // Changing the setting does not resize anything by itself; the new style is picked up when
        // this state is delivered. The resized window is also placed again: x = 660 puts its
        // centre at 660 + 60 = 720, the middle of a 1440 wide screen.
        token = rig.publish(SessionState::processing(QUuid::createUuid(), "Processing..."));
        QCOMPARE(rig.model().size(), VisualizerSize::small);
        QCOMPARE(rig.overlay->window()->size(), QSize(120, 36));
        QCOMPARE(rig.overlay->window()->geometry(), QRect(660, 44, 120, 36));
        // Classic while it is up: it goes.
        rig.env.defaults->set("waveformStyle", QStringLiteral("classic"));
        token = rig.publish(SessionState::recording(QUuid::createUuid()));
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.model().mode(), VisualizerMode::idle);  // and nothing else happened
    }

    void statusMessageTiming_data() {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("a passing message hides after 2.0 s") << false;
        QTest::newRow("a persistent message stays") << true;
    }
    void statusMessageTiming() {
        // Both rows share the steps up to 60 s; after the early return only the persistent message
        // goes on, since the passing one is already gone.
        QFETCH(bool, persistent);
        RoundedRig rig;
        rig.overlay->showStatusMessage("Network Offline", persistent);
        QVERIFY(!rig.overlay->isShowing());  // takes effect after the current event
        drainMainQueue();
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.engine, QStringList{"-RoundedVisualizer"});  // no audio for a message
        QCOMPARE(rig.model().statusText(), QString("Network Offline"));
        // The 2.0 s run from the drain that showed the message, so 1999 ms is the last moment at
        // which a passing message must still be up.
        rig.env.clock.advance(1999);
        QVERIFY(rig.overlay->isShowing());
        rig.env.clock.advance(1);
        QCOMPARE(rig.overlay->isShowing(), persistent);
        rig.env.clock.advanceSeconds(60);
        QCOMPARE(rig.overlay->isShowing(), persistent);
        if (!persistent) return;
        // The session going idle keeps it up; the delayed hide after key release takes it down.
        auto token = rig.publish(SessionState::processing(QUuid::createUuid(), "Processing..."));
        // The message is shown again because the processing state came after it. Without this the
        // text at the end of the session could be "Processing...", which an unforced hide does not
        // keep.
        rig.overlay->showStatusMessage("Network Offline", true);
        drainMainQueue();
        token.reset();
        drainMainQueue();
        QVERIFY(rig.overlay->isShowing());
        // The delay starts when the queued call is drained, so 1499 + 1 ms are counted from there.
        // Unlike the session going idle, this hide does take a persistent message down.
        rig.overlay->hideWithDelay(1.5);
        drainMainQueue();
        rig.env.clock.advance(1499);
        QVERIFY(rig.overlay->isShowing());
        rig.env.clock.advance(1);
        QVERIFY(!rig.overlay->isShowing());
    }

    // "Recording Cancelled" and a recording a second later: the message's delayed hide
    // must not take the recording down.
    void aNewRecordingOutlivesTheDelayedHideOfAnOldMessage_data() {
        QTest::addColumn<bool>("byState");
        QTest::newRow("the recording state shows it") << true;
        QTest::newRow("the recorder's startRecording") << false;
    }
    void aNewRecordingOutlivesTheDelayedHideOfAnOldMessage() {
        QFETCH(bool, byState);
        RoundedRig rig;
        rig.overlay->showStatusMessage("Recording Cancelled", false);
        drainMainQueue();
        rig.env.clock.advance(1000);
        // The token lives to the end of the test, so the recording is still going on when the old
        // hide falls due. In the other row the token is empty and no session state is involved:
        // startRecording alone must be enough to protect the overlay.
        auto token = byState ? rig.publish(SessionState::recording(QUuid::createUuid())) : ActivityTokenRef();
        if (!byState) {
            rig.overlay->startRecording();
            drainMainQueue();
        }
        // The message's own hide was due at 2000 ms. The clock is now at 1000 + 2000 = 3000 ms, so
        // a hide that had not been cancelled would have run by now.
        rig.env.clock.advance(2000);  // 3 s after the message
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.model().mode(), VisualizerMode::recording);
        QCOMPARE(rig.model().statusText(), QString());
    }

    void hideWithoutForceKeepsOnlyMessages_data() {
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("staysUp");
        QTest::newRow("processing text hides") << "Processing..." << false << false;
        QTest::newRow("thinking text hides") << "Thinking..." << false << false;
        QTest::newRow("no text hides") << "" << false << false;
        QTest::newRow("a message stays") << "No Speech Detected" << false << true;
        QTest::newRow("an error stays") << "Error: Request timed out" << false << true;
        QTest::newRow("forced always hides") << "Recording Cancelled" << true << false;
    }
    // An unforced hide decides by the status text. Empty, "Processing..." and "Thinking..." only
    // describe work in progress and go; other text is something the user should read and stays
    // until a forced or delayed hide.
    void hideWithoutForceKeepsOnlyMessages() {
        QFETCH(QString, statusText);
        QFETCH(bool, force);
        QFETCH(bool, staysUp);
        RoundedRig rig;
        rig.overlay->show(false, true);
        rig.model().setStatusText(statusText);
        // Levels other than zero make a reset visible: they must survive when the overlay stays
        // and drop to zero when it goes.
        rig.model().setLevels(QList<float>(16, 0.5F));
        // Showing the overlay may already have reported to the engine; only the report made by
        // hide is wanted below.
        rig.engine.clear();
        rig.overlay->hide(force);
        // There is no drain before these checks, so hide must finish its work before it returns. A
        // hide that is refused leaves text, levels and engine untouched; one that goes through
        // resets all of them.
        QCOMPARE(rig.overlay->isShowing(), staysUp);
        QCOMPARE(rig.overlay->isVisibleTarget(), staysUp);
        QCOMPARE(rig.model().statusText(), staysUp ? statusText : QString());
        QCOMPARE(rig.model().levels(), QList<float>(16, staysUp ? 0.5F : 0.0F));
        QCOMPARE(rig.engine, staysUp ? QStringList() : QStringList{"-RoundedVisualizer"});
    }

    void noSpeechMessageShowsFor1_5Seconds() {
        RoundedRig rig;
        auto token = rig.publish(SessionState::recording(QUuid::createUuid()));
        QCOMPARE(rig.engine, QStringList{"+RoundedVisualizer"});
        // Ending the session is deliberately not drained here. Whatever the ending activity queues
        // is handled in the same drain as the message, and the message has to be up after it.
        token.reset();
        rig.overlay->hide(true);
        rig.overlay->showNoSpeechDetectedMessage();
        drainMainQueue();
        QVERIFY(rig.overlay->isShowing());
        QVERIFY(rig.overlay->isVisibleTarget());
        QCOMPARE(rig.model().statusText(), QString("No Speech Detected"));
        // The message is shown with the recording mode already left, so no live bars run behind
        // it.
        QCOMPARE(rig.model().mode(), VisualizerMode::idle);
        rig.env.clock.advance(1499);
        QVERIFY(rig.overlay->isShowing());
        rig.env.clock.advance(1);
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.model().statusText(), QString());
        QCOMPARE(rig.env.clock.pendingTimers(), 0);  // a hidden overlay runs no timer
    }

    void speechClearsTheNoSpeechText() {
        RoundedRig rig;
        rig.overlay->show(false, false);
        rig.overlay->showNoSpeechDetectedMessage();
        drainMainQueue();
        // Hearing speech makes the message obsolete: the text is cleared and its 1.5 s hide no
        // longer applies, otherwise the overlay would vanish while someone is talking.
        rig.overlay->setSpeechDetected(true);
        drainMainQueue();
        QCOMPARE(rig.model().statusText(), QString());
        QVERIFY(rig.model().isSpeechDetected());
        rig.env.clock.advance(1500);
        QVERIFY(rig.overlay->isShowing());  // until the next hide
    }

    void followsTheSession() {
        RoundedRig rig;
        const QUuid id = QUuid::createUuid();
        auto token = rig.publish(SessionState::recording(id));
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.model().mode(), VisualizerMode::recording);
        QCOMPARE(rig.engine, QStringList{"+RoundedVisualizer"});
        token = rig.publish(SessionState::processing(id, "Processing..."));
        QCOMPARE(rig.model().mode(), VisualizerMode::processing);
        QVERIFY(rig.model().isAnimating());
        QVERIFY(rig.overlay->isShowing());
        // The engine is released as soon as processing begins, not when the overlay hides, since
        // the wave shown then needs no audio.
        QCOMPARE(rig.engine, (QStringList{"+RoundedVisualizer", "-RoundedVisualizer"}));
        token.reset();
        drainMainQueue();
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.model().mode(), VisualizerMode::idle);
        // No timer left means that the repeating timer of the processing wave was stopped as well.
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    // The recogniser decodes on a worker: its last partial can land after processing began.
    void aLatePartialTextDoesNotKeepTheOverlayUp() {
        RoundedRig rig;
        const QUuid id = QUuid::createUuid();
        auto token = rig.publish(SessionState::recording(id));
        token = rig.publish(SessionState::processing(id, "Processing..."));
        // Live text is neither empty nor "Processing...", so judged by its wording alone the idle
        // hide would treat it as a message and keep the overlay up for good. The overlay has to
        // tell live text from messages by how it was set.
        rig.overlay->showLiveText("hello world");
        QCOMPARE(rig.model().statusText(), QString("hello world"));
        token.reset();
        drainMainQueue();
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.model().statusText(), QString());
        // One after the dictation ended reaches nothing.
        rig.overlay->showLiveText("hello world again");
        // The long step would run any timer that the late text had started; it must neither bring
        // the overlay back nor leave text behind for the next dictation.
        rig.env.clock.advanceSeconds(600);
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.model().statusText(), QString());
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
        // A message shown over the live text still keeps the overlay up.
        token = rig.publish(SessionState::recording(QUuid::createUuid()));
        rig.overlay->showLiveText("hello");
        // The message replaces the live text and must also end its treatment as live text, so that
        // the idle hide respects the message again.
        rig.overlay->showStatusMessage("Network Offline", true);
        drainMainQueue();
        token.reset();
        drainMainQueue();
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.model().statusText(), QString("Network Offline"));
    }

    void anErrorShowsOnlyOnAVisibleOverlay() {
        RoundedRig rig;
        SessionState::ErrorState error{QUuid::createUuid(), "Service unavailable", 503};
        auto token = rig.publish(SessionState::error(error));
        QVERIFY(!rig.overlay->isShowing());  // never brings it up by itself
        QCOMPARE(rig.model().statusText(), QString());
        // Lets the 2.0 s of the first error run out, so that nothing delayed from it can reach the
        // second part.
        rig.env.clock.advance(2000);
        token = rig.publish(SessionState::recording(QUuid::createUuid()));
        token = rig.publish(SessionState::error(error));
        // Only the message is shown; the code 503 does not appear in the text.
        QCOMPARE(rig.model().statusText(), QString("Service unavailable"));
        rig.env.clock.advance(1999);
        QVERIFY(rig.overlay->isShowing());
        rig.env.clock.advance(1);
        QVERIFY(!rig.overlay->isShowing());
        // Replaced within 2.0 s: its delayed clear does nothing.
        token = rig.publish(SessionState::recording(QUuid::createUuid()));
        token = rig.publish(SessionState::error(error));
        rig.env.clock.advance(1000);
        token = rig.publish(SessionState::recording(QUuid::createUuid()));
        // This is 2000 ms after the error, just when its delayed clear would fall due, but the
        // recording that replaced it at 1000 ms owns the overlay now.
        rig.env.clock.advance(1000);
        QVERIFY(rig.overlay->isShowing());
    }

    void recorderCallsLandOnTheMainQueueInOrder() {
        RoundedRig rig;
        rig.overlay->show(false, false);
        rig.model().setStatusText("No Speech Detected");
        // These calls come from a thread other than the one that owns the model. They may only
        // queue their work, in call order, and the join makes sure that all of them are queued
        // before the test looks.
        std::thread caller([&rig] {
            rig.overlay->startRecording();
            rig.overlay->setSpeechDetected(true);
            rig.overlay->updateConfidence("speech", 0.0123F);
            rig.overlay->setSpeechDetected(false);
        });
        caller.join();
        // Still idle after the join, which shows that startRecording did not touch the model from
        // the calling thread.
        QCOMPARE(rig.model().mode(), VisualizerMode::idle);
        drainMainQueue();
        QCOMPARE(rig.model().confidenceLabel(), QString("speech"));
        QCOMPARE(rig.model().currentRMS(), 0.0123F);
        QVERIFY(rig.model().isRecordingMode());
        QVERIFY(!rig.model().isSpeechDetected());  // the last call wins
        QCOMPARE(rig.model().statusText(), QString());
    }

    void levelsOfTheProcessorReachTheModel() {
        RoundedRig rig;
        rig.env.clock.advance(20);
        rig.overlay->audioProcessor()->process(binSine(3, 0.5F));
        // The analysis does not finish inside process(), so it is waited for first; only then is
        // its result on the main queue for the drain to deliver. In the reverse order the drain
        // could find nothing.
        rig.overlay->audioProcessor()->waitForQueuedAnalyses();
        drainMainQueue();
        QCOMPARE(rig.model().levels().at(0), 1.0F);
    }

    void styleSettingsReachTheModel() {
        RoundedRig rig("rounded", [](TestEnvironment& env) { env.defaults->set("waveformColorTheme", QStringLiteral("pink")); });
        QCOMPARE(rig.model().themeColor(), QString("pink"));  // read at creation
        QVERIFY(!rig.model().isMonochrome());
        rig.env.defaults->set("waveformMonochrome", true);
        rig.env.defaults->set("waveformMonochromeStyle", QStringLiteral("slate"));
        rig.env.defaults->set("waveformAnimationStyle", QStringLiteral("leftToRight"));
        QVERIFY(!rig.model().isMonochrome());  // on the main queue
        // One drain delivers the three changes made above.
        drainMainQueue();
        QVERIFY(rig.model().isMonochrome());
        QCOMPARE(rig.model().monochromeStyle(), QString("slate"));
        QCOMPARE(rig.model().animationStyle(), QString("leftToRight"));
        // Removing the key falls back to the default theme, cyan, and does not keep the last
        // value.
        rig.env.defaults->remove("waveformColorTheme");
        drainMainQueue();
        QCOMPARE(rig.model().themeColor(), QString("cyan"));
    }

    void fullScreenSettingChoosesTheWindowKind() {
        RoundedRig rig;
        rig.overlay->show(false, false);
        QVERIFY(OverlayWindows::isAboveFullScreen(rig.overlay->window()));
        rig.env.defaults->set("showWaveformInFullscreen", false);
        // The window kind changes within post(), as no drain follows before the check. The overlay
        // is visible at that moment and must remain so.
        NotificationCenter::shared().post("WaveformFullscreenSettingChanged");
        QVERIFY(!OverlayWindows::isAboveFullScreen(rig.overlay->window()));
        QVERIFY(rig.overlay->isShowing());
    }

    // With a compositing manager the overlay fades; a show during the fade-out keeps it.
    void aShowDuringTheFadeOutKeepsTheOverlay() {
        RoundedRig rig("rounded", [](TestEnvironment& env) { env.screenGeometry.compositing = true; });
        rig.overlay->show(false, false);
        // Longer than the fade-in, so the hide below starts from full opacity.
        rig.env.clock.advance(300);
        QCOMPARE(rig.overlay->alpha(), 1.0);
        rig.model().setLevels(QList<float>(16, 0.5F));
        rig.overlay->hide(false);
        rig.env.clock.advance(100);
        // An opacity strictly between the ends proves that the fade-out is under way when show is
        // called.
        QVERIFY(rig.overlay->alpha() < 1.0 && rig.overlay->alpha() > 0.0);
        rig.overlay->show(true, true);
        // Long enough for both the new fade-in and the end of the abandoned fade-out, 400 ms after
        // the hide. If that end still ran, it would order the window out and zero the levels.
        rig.env.clock.advance(300);
        QVERIFY(rig.overlay->isShowing());
        QCOMPARE(rig.overlay->alpha(), 1.0);
        QCOMPARE(rig.model().levels(), QList<float>(16, 0.5F));  // not reset
        // A hide left alone fades and then orders out.
        rig.overlay->hide(false);
        rig.env.clock.advance(199);
        QVERIFY(rig.overlay->isShowing());
        // The fade-out takes about 200 ms: the window is still there at 199 ms and must be gone at
        // 219 ms. The levels are reset only at that end.
        rig.env.clock.advance(20);
        QVERIFY(!rig.overlay->isShowing());
        QCOMPARE(rig.model().levels(), QList<float>(16, 0.0F));
    }

    void closeLetsGoOfEverything() {
        RoundedRig rig;
        auto token = rig.publish(SessionState::recording(QUuid::createUuid()));
        rig.overlay->showNoSpeechDetectedMessage();
        drainMainQueue();
        rig.engine.clear();
        // Closing happens with the session still recording, because the token is held, and with
        // the message's 1.5 s hide pending. Both have to be dropped, and the engine is told to
        // stop.
        rig.overlay->close();
        QVERIFY(!rig.overlay->window());
        QCOMPARE(rig.engine, QStringList{"-RoundedVisualizer"});
        QVERIFY(!rig.overlay->hasPendingTimers());
        // The call may still be queued after close, but draining it must not create the window
        // again.
        rig.overlay->showStatusMessage("Network Offline", true);  // a call on a closed overlay
        drainMainQueue();
        QVERIFY(!rig.overlay->window());
    }
};

// The include below brings in the meta-object code that Qt's moc generates; a Q_OBJECT class
// defined in a source file needs it there in order to link.
WT_TEST(TestRoundedOverlay)
#include "TestRoundedOverlay.moc"
