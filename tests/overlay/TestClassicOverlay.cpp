#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformView.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/OverlayTestSupport.h"
#include "recording/SessionStateManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <thread>

using namespace overlay_test;

namespace {
// One classic overlay on a manual clock and its own session publisher.
struct ClassicRig {
    TestEnvironment env;
    SessionStateManager sessions;
    HorizontalWaveformWindow overlay{env.clock, sessions};
    ClassicRig() { drainMainQueue(); }  // the first session value
};
}  // namespace

class TestClassicOverlay : public QObject {
    Q_OBJECT
private slots:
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
        rig.overlay.showStatusMessage(message, persistent);
        QVERIFY(rig.overlay.isShowing());
        QCOMPARE(rig.overlay.statusText(), message);
        QCOMPARE(rig.overlay.isPersistentMessage(), persistent);
        rig.env.clock.advance(999);
        QVERIFY(rig.overlay.isShowing());
        rig.env.clock.advance(1);
        QCOMPARE(rig.overlay.isShowing(), persistent);
        rig.env.clock.advanceSeconds(60);
        QCOMPARE(rig.overlay.isShowing(), persistent);
    }

    void messageShownAsTheDictationEndsOutlivesIdle_data() {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("a passing message keeps its 1.0 s") << false;
        QTest::newRow("a persistent one stays until the delayed hide") << true;
    }
    void messageShownAsTheDictationEndsOutlivesIdle() {
        QFETCH(bool, persistent);
        ClassicRig rig;
        const QUuid id = QUuid::createUuid();
        auto token = rig.sessions.startActivity(SessionState::recording(id));
        drainMainQueue();
        token = rig.sessions.startActivity(SessionState::processing(id, "Processing..."));
        drainMainQueue();
        rig.overlay.showStatusMessage("Error: Failed to read audio file", persistent);
        token.reset();
        drainMainQueue();
        QVERIFY(rig.overlay.isShowing());
        QVERIFY(!rig.overlay.isLoading());
        rig.env.clock.advance(1000);
        QCOMPARE(rig.overlay.isShowing(), persistent);
        rig.overlay.hideWithDelay(1.5);
        rig.env.clock.advance(1499);
        QCOMPARE(rig.overlay.isShowing(), persistent);
        rig.env.clock.advance(1);
        QVERIFY(!rig.overlay.isShowing());
    }

    void recordingEndedByIdleGoesAway() {
        ClassicRig rig;
        auto token = rig.sessions.startActivity(SessionState::recording(QUuid::createUuid()));
        QTRY_VERIFY(rig.overlay.isShowing());
        token.reset();
        QTRY_VERIFY(!rig.overlay.isShowing());
        QVERIFY(!rig.overlay.isRecording());
    }

    void followsTheSession() {
        ClassicRig rig;
        const QUuid id = QUuid::createUuid();
        auto token = rig.sessions.startActivity(SessionState::recording(id));
        QVERIFY(!rig.overlay.isShowing());  // after the publisher's own turn
        QTRY_VERIFY(rig.overlay.isShowing());
        QVERIFY(rig.overlay.isRecording());
        // A hide that is not forced leaves a recording up.
        rig.overlay.hide(0.05, false);
        QVERIFY(rig.overlay.isShowing());

        token = rig.sessions.startActivity(SessionState::processing(id, "Processing..."));
        QTRY_VERIFY(rig.overlay.isLoading());
        QVERIFY(rig.overlay.isShowing());
        QVERIFY(!rig.overlay.isRecording());
        QCOMPARE(rig.overlay.statusText(), QString("Processing..."));
        QVERIFY(rig.overlay.window()->showsTextInCapsule());

        token.reset();
        QTRY_VERIFY(!rig.overlay.isShowing());
        QVERIFY(!rig.overlay.isLoading());
    }

    void processingWhileHiddenShowsNothing() {
        ClassicRig rig;
        auto token = rig.sessions.startActivity(SessionState::processing(QUuid::createUuid(), "Processing..."));
        drainMainQueue();
        QVERIFY(!rig.overlay.isShowing());
        QVERIFY(!rig.overlay.isLoading());
    }

    void loadingNobodyEndsGoesAfter30Seconds() {
        ClassicRig rig;
        rig.overlay.show(true);
        rig.overlay.startLoadingAnimation(QString("Processing..."));
        rig.env.clock.advance(29'999);
        QVERIFY(rig.overlay.isShowing());
        rig.env.clock.advance(1);
        QVERIFY(!rig.overlay.isShowing());
        QVERIFY(!rig.overlay.isLoading());
    }

    void hideAfterLoadingIgnoresStaleSessionsAndRecordings() {
        ClassicRig rig;
        rig.overlay.show(true);
        rig.overlay.hideAfterLoading(std::nullopt);
        QVERIFY(rig.overlay.isShowing());  // still recording
        rig.overlay.startLoadingAnimation(QString("Processing..."));
        const int session = rig.overlay.currentSessionId();
        rig.overlay.hideAfterLoading(session - 1);
        QVERIFY(rig.overlay.isShowing());
        QVERIFY(rig.overlay.isLoading());
        rig.overlay.hideAfterLoading(session);
        QVERIFY(!rig.overlay.isShowing());
        QVERIFY(!rig.overlay.isLoading());
    }

    void showCancelsAPendingMessageEnd() {
        ClassicRig rig;
        rig.overlay.showStatusMessage("Recording Cancelled", false);
        rig.env.clock.advance(500);
        rig.overlay.show(true);
        QCOMPARE(rig.overlay.statusText(), QString());
        rig.env.clock.advanceSeconds(5);
        QVERIFY(rig.overlay.isShowing());
    }

    void loadingTextArrivesFromAnyThread() {
        ClassicRig rig;
        std::thread worker([&rig] { rig.overlay.updateLoadingText("hello wor"); });
        worker.join();
        QVERIFY(!rig.overlay.isShowing());  // queued for the main thread
        QTRY_COMPARE(rig.overlay.statusText(), QString("hello wor"));
        QVERIFY(rig.overlay.isShowing());
        QVERIFY(rig.overlay.isRecording());
        QVERIFY(rig.overlay.window()->showsTextInCapsule());
    }

    void windowCreationIsAnnounced() {
        QList<HorizontalWaveformWindow*> announced;
        HorizontalWaveformWindow::onWindowCreated = [&announced](HorizontalWaveformWindow* w) { announced << w; };
        {
            ClassicRig rig;
            QVERIFY(!rig.overlay.audioMonitor());
            rig.overlay.showStatusMessage("Network Offline", true);
            QCOMPARE(announced, QList<HorizontalWaveformWindow*>{&rig.overlay});
            QVERIFY(rig.overlay.audioMonitor());
            rig.overlay.showStatusMessage("Network Offline", true);
            QCOMPARE(announced.size(), 1);  // made once
            rig.overlay.close();
            QVERIFY(!rig.overlay.audioMonitor());
            QVERIFY(!rig.overlay.isShowing());
        }
        HorizontalWaveformWindow::onWindowCreated = nullptr;
    }

    void levelIsMeasuredAnywhereAndPublishedOnMain() {
        TestEnvironment env;
        HorizontalAudioMonitor monitor(env.clock);
        QSignalSpy levels(&monitor, &HorizontalAudioMonitor::currentLevelChanged);
        QCOMPARE(HorizontalAudioMonitor::levelOf(*silence()), 0.0);
        QVERIFY(std::abs(HorizontalAudioMonitor::levelOf(*sine(1500, 0.1F)) - 0.71237) < 1e-4);  // rms 0.0707
        std::thread audio([&monitor] {
            for (int i = 0; i < 10; ++i) monitor.processAudioBuffer(sine(1500, 1.4142135F));  // rms 1
        });
        audio.join();
        QCOMPARE(levels.count(), 0);
        QTRY_VERIFY(std::abs(monitor.currentLevel() - (1 - std::pow(0.7, 10))) < 1e-3);
    }

    void speechIndicatorDebounce() {
        TestEnvironment env;
        HorizontalAudioMonitor monitor(env.clock);
        monitor.updateSpeechDetection(true);
        QVERIFY(monitor.showSpeechIndicator());
        monitor.updateSpeechDetection(false);
        env.clock.advance(400);
        monitor.updateSpeechDetection(true);
        env.clock.advance(1000);
        QVERIFY(monitor.showSpeechIndicator());
        monitor.updateSpeechDetection(false);
        monitor.updateSpeechDetection(false);
        QCOMPARE(env.clock.pendingTimers(), 1);
        env.clock.advance(499);
        QVERIFY(monitor.showSpeechIndicator());
        env.clock.advance(1);
        QVERIFY(!monitor.showSpeechIndicator());
    }
};

WT_TEST(TestClassicOverlay)
#include "TestClassicOverlay.moc"
