#include "overlay/OverlayTestSupport.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/RoundedWaveformWindow.h"
#include "overlay/WaveformAudioProcessor.h"
#include "recording/SessionStateManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <thread>

using namespace overlay_test;

namespace {
struct RoundedRig {
    TestEnvironment env;
    SessionStateManager sessions;
    RoundedWaveformWindow overlay{env.clock, sessions};
    RoundedRig() { drainMainQueue(); }
    RoundedVisualizerViewModel& model() { return *overlay.viewModel(); }
};
}  // namespace

class TestRoundedOverlay : public QObject {
    Q_OBJECT
private slots:
    void statusMessageTiming_data() {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("a passing message hides after 2.0 s") << false;
        QTest::newRow("a persistent message stays") << true;
    }
    void statusMessageTiming() {
        QFETCH(bool, persistent);
        RoundedRig rig;
        rig.overlay.showStatusMessage("Network Offline", persistent);
        QVERIFY(!rig.overlay.isShowing());  // takes effect after the current event
        drainMainQueue();
        QVERIFY(rig.overlay.isShowing());
        QCOMPARE(rig.model().statusText(), QString("Network Offline"));
        rig.env.clock.advance(1999);
        QVERIFY(rig.overlay.isShowing());
        rig.env.clock.advance(1);
        QCOMPARE(rig.overlay.isShowing(), persistent);
        rig.env.clock.advanceSeconds(60);
        QCOMPARE(rig.overlay.isShowing(), persistent);
        // The session going idle keeps a message up; the delayed hide after key release takes it down.
        auto token = rig.sessions.startActivity(SessionState::processing(QUuid::createUuid(), "Processing..."));
        drainMainQueue();
        rig.overlay.showStatusMessage("Network Offline", persistent);
        drainMainQueue();
        token.reset();
        drainMainQueue();
        QCOMPARE(rig.overlay.isShowing(), true);
        rig.overlay.hideWithDelay(1.5);
        drainMainQueue();
        rig.env.clock.advance(1500);
        QVERIFY(!rig.overlay.isShowing());
    }

    void noSpeechMessageShowsFor1_5Seconds() {
        RoundedRig rig;
        auto token = rig.sessions.startActivity(SessionState::recording(QUuid::createUuid()));
        QTRY_VERIFY(rig.overlay.isShowing());
        token.reset();
        rig.overlay.hide(true);
        rig.overlay.showNoSpeechDetectedMessage();
        drainMainQueue();
        QVERIFY(rig.overlay.isShowing());
        QVERIFY(rig.overlay.isVisibleTarget());
        QCOMPARE(rig.model().statusText(), QString("No Speech Detected"));
        rig.env.clock.advance(1499);
        QVERIFY(rig.overlay.isShowing());
        rig.env.clock.advance(1);
        QVERIFY(!rig.overlay.isShowing());
        QCOMPARE(rig.model().statusText(), QString());
        QCOMPARE(rig.model().mode(), VisualizerMode::idle);
    }

    void hideWithoutForceKeepsOnlyMessages_data() {
        QTest::addColumn<QString>("statusText");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("staysUp");
        QTest::newRow("processing text hides") << "Processing..." << false << false;
        QTest::newRow("thinking text hides") << "Thinking..." << false << false;
        QTest::newRow("no text hides") << "" << false << false;
        QTest::newRow("a message stays") << "No Speech Detected" << false << true;
        QTest::newRow("an error stays") << "Error: Failed to read audio file" << false << true;
        QTest::newRow("forced always hides") << "Recording Cancelled" << true << false;
    }
    void hideWithoutForceKeepsOnlyMessages() {
        QFETCH(QString, statusText);
        QFETCH(bool, force);
        QFETCH(bool, staysUp);
        RoundedRig rig;
        rig.overlay.show(false, false);
        rig.model().setStatusText(statusText);
        rig.overlay.hide(force);
        QCOMPARE(rig.overlay.isShowing(), staysUp);
        QCOMPARE(rig.overlay.isVisibleTarget(), staysUp);
        QCOMPARE(rig.model().statusText(), staysUp ? statusText : QString());
    }

    void followsTheSession() {
        RoundedRig rig;
        const QUuid id = QUuid::createUuid();
        auto token = rig.sessions.startActivity(SessionState::recording(id));
        QTRY_VERIFY(rig.overlay.isShowing());
        QCOMPARE(rig.model().mode(), VisualizerMode::recording);
        token = rig.sessions.startActivity(SessionState::processing(id, "Processing..."));
        QTRY_COMPARE(rig.model().mode(), VisualizerMode::processing);
        QVERIFY(rig.overlay.isShowing());
        token.reset();
        QTRY_VERIFY(!rig.overlay.isShowing());
        QCOMPARE(rig.model().mode(), VisualizerMode::idle);
    }

    void aNewRecordingIsNotTakenDownByAnOldMessage() {
        RoundedRig rig;
        rig.overlay.showStatusMessage("Recording Cancelled", false);
        drainMainQueue();
        rig.env.clock.advance(1000);
        auto token = rig.sessions.startActivity(SessionState::recording(QUuid::createUuid()));
        drainMainQueue();
        rig.env.clock.advanceSeconds(5);
        QVERIFY(rig.overlay.isShowing());
        QCOMPARE(rig.model().statusText(), QString());
    }

    void recorderCallsLandOnTheMainQueue() {
        RoundedRig rig;
        rig.overlay.show(false, false);
        rig.model().setStatusText("No Speech Detected");
        std::thread caller([&rig] {
            rig.overlay.startRecording();
            rig.overlay.setSpeechDetected(true);
            rig.overlay.updateConfidence("speech", 0.0123F);
        });
        caller.join();
        QCOMPARE(rig.model().mode(), VisualizerMode::idle);
        QTRY_COMPARE(rig.model().confidenceLabel(), QString("speech"));
        QCOMPARE(rig.model().currentRMS(), 0.0123F);
        QVERIFY(rig.model().isRecordingMode());
        QVERIFY(rig.model().isSpeechDetected());
        QCOMPARE(rig.model().statusText(), QString());
    }

    void processorThrottlesBuffers() {
        TestEnvironment env;
        WaveformAudioProcessor processor(env.clock);
        QSignalSpy updates(&processor, &WaveformAudioProcessor::levelsUpdated);
        processor.process(silence());  // within 16 ms of creation
        env.clock.advance(20);
        processor.process(silence());
        env.clock.advance(10);
        processor.process(silence());  // 10 ms after the last one
        env.clock.advance(10);
        processor.process(silence());
        processor.process(silence(1023));  // accepted by the throttle, too short to analyse
        processor.waitForQueuedAnalyses();
        QTRY_COMPARE(updates.count(), 2);
        drainMainQueue();
        QCOMPARE(updates.count(), 2);
    }

    void processorBandsFollowTheSpectrumAndDecay() {
        TestEnvironment env;
        WaveformAudioProcessor processor(env.clock);
        QList<float> delivered;
        processor.onLevelsUpdated = [&delivered](const QList<float>& levels) { delivered = levels; };
        const auto feed = [&](const PcmBufferRef& buffer) {
            env.clock.advance(20);
            processor.process(buffer);
            processor.waitForQueuedAnalyses();
            drainMainQueue();
        };
        feed(silence(4096));
        QCOMPARE(delivered, QList<float>(16, 0.005F));
        // Bin 3 at 48 kHz lies in band 0 (bins 2 to 4).
        feed(sine(3 * 48000.0 / 1024, 0.5F));
        QCOMPARE(processor.bands(), delivered);
        QCOMPARE(delivered.size(), 16);
        QCOMPARE(delivered.at(0), 1.0F);
        QVERIFY(delivered.at(15) < 0.05F);
        feed(silence());
        QVERIFY(std::abs(delivered.at(0) - 0.78F) < 1e-6);
        feed(silence());
        QVERIFY(std::abs(delivered.at(0) - 0.6084F) < 1e-6);
    }

    void bandEdgesFollowThePowerLaw() {
        const auto& edges = WaveformAudioProcessor::bandEdges();
        QCOMPARE(edges[0].firstBin, 2);
        QCOMPARE(edges[0].binCount, 3);
        QCOMPARE(edges[8].firstBin, 35);
        QCOMPARE(edges[8].binCount, 7);
        QCOMPARE(edges[15].firstBin, 74);
        QCOMPARE(edges[15].binCount, 6);
    }
};

WT_TEST(TestRoundedOverlay)
#include "TestRoundedOverlay.moc"
