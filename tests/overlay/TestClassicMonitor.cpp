/*
 * Checks the path from an audio buffer to the classic overlay's bars, using buffers of known
 * loudness and a clock moved by hand. The monitor turns a buffer into a level, smooths it and
 * keeps the mode, speech and loading state; the view reads that state to set bar heights, light
 * and icon. Timed steps run only when a test advances the clock, and work posted to the main
 * thread runs in drainMainQueue(). The audio feed is shared by the whole process, so the test that
 * attaches a monitor to it also detaches it.
 */
#include "model/DesignTokens.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformView.h"
#include "overlay/OverlayAudioFeed.h"
#include "overlay/OverlayTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <thread>

using namespace overlay_test;

namespace {
// The classic bar view on its own monitor, shown (the update step runs on the monitor's timer).
struct ViewRig {
    // The order of the members matters: the monitor uses the clock, and the view uses the clock,
    // the monitor and the offline flag.
    TestEnvironment env;
    HorizontalAudioMonitor monitor{env.clock};
    bool offline = false;
    HorizontalWaveformView view{&monitor, env.clock, [this] { return offline; }};
    ViewRig() {
        // A fixed factor of 1 takes the randomness out of the voice step, so bar heights can be
        // calculated exactly.
        view.randomFactor = [] { return 1.0; };
        view.show();
    }
};
}  // namespace

class TestClassicMonitor : public QObject {
    Q_OBJECT
private slots:
    // The expected level is (20 · log10(rms) + 80) / 80, with 0 as the lowest value. For 0.1 that
    // is (-20 + 80) / 80 = 0.75, and for 0.0001 it is (-80 + 80) / 80 = 0. An RMS of 2 is about
    // +6.02 dB and gives about 1.075, since the top is left open.
    void levelOfABuffer_data() {
        QTest::addColumn<float>("rms");
        QTest::addColumn<double>("level");
        QTest::newRow("full scale") << 1.0F << 1.0;
        QTest::newRow("0.1 is three quarters") << 0.1F << 0.75;
        QTest::newRow("0.01 is half") << 0.01F << 0.5;
        QTest::newRow("0.001 is a quarter") << 0.001F << 0.25;
        QTest::newRow("0.0001 is the floor") << 0.0001F << 0.0;
        QTest::newRow("below the floor stays 0") << 0.00001F << 0.0;
        QTest::newRow("silence") << 0.0F << 0.0;
        QTest::newRow("louder than full scale is not capped") << 2.0F << (20 * std::log10(2.0) + 80) / 80;
    }
    // The sine at the end has 1500 · 1024 / 48000 = 32 whole periods in the buffer, so its RMS is
    // the peak divided by √2 with no remainder from a partial period.
    void levelOfABuffer() {
        QFETCH(float, rms);
        QFETCH(double, level);
        const std::optional<float> measured = HorizontalAudioMonitor::levelOf(*constant(rms));
        QVERIFY(measured);
        QVERIFY2(std::abs(*measured - level) < 1e-5, qPrintable(QString::number(*measured)));
        // The RMS of the whole buffer, not of its peak: a sine of peak √2·0.1 has RMS 0.1.
        QVERIFY(std::abs(*HorizontalAudioMonitor::levelOf(*sine(1500, 0.14142136F)) - 0.75F) < 1e-3);
    }

    void buffersWithoutFloatSamplesAreIgnored() {
        TestEnvironment env;
        HorizontalAudioMonitor monitor(env.clock);
        auto integers = std::make_shared<PcmBuffer>(AudioFormat{48000, 1, SampleFormat::int16}, 1024);
        integers->setFrameLength(1024);
        QVERIFY(!HorizontalAudioMonitor::levelOf(*integers));
        monitor.processAudioBuffer(constant(1.0F));
        monitor.processAudioBuffer(integers);
        monitor.processAudioBuffer(nullptr);
        // Only the first buffer counts: 0.7 · 0 + 0.3 · 1 = 0.3. Had the other two been taken as
        // silence, the value would have dropped to 0.21 and then 0.147.
        QCOMPARE(monitor.smoothedLevel(), 0.3);
    }

    // Ten full-scale buffers after silence, each handed over by the audio thread and
    // again by the recorder's main-thread update: each counts once.
    void eachBufferCountsOnceThroughBothFeeds() {
        TestEnvironment env;
        HorizontalAudioMonitor monitor(env.clock);
        OverlayAudioFeed::shared().setMonitor(&monitor);
        // The shared feed outlives this local monitor. The guard is declared after the monitor, so
        // it detaches it before it is destroyed, even when a check fails.
        const testing_support::ScopeExit signOut([&] { OverlayAudioFeed::shared().clearMonitor(&monitor); });
        // The list holds the same buffer objects for both passes. It also keeps them alive, so a
        // new buffer cannot turn up at the address of an old one.
        QList<PcmBufferRef> buffers;
        for (int i = 0; i < 10; ++i) buffers << constant(1.0F);
        std::thread audio([&] {
            for (const PcmBufferRef& b : buffers) OverlayAudioFeed::shared().deliver(b);
        });
        audio.join();
        for (const PcmBufferRef& b : buffers) monitor.processAudioBuffer(b);
        // Each counted buffer gives new = 0.7 · old + 0.3, so ten of them from 0 give 1 - 0.7^10,
        // about 0.9718. Counting both deliveries would give 1 - 0.7^20, about 0.9992.
        QVERIFY(std::abs(monitor.smoothedLevel() - (1 - std::pow(0.7, 10))) < 1e-9);
        QVERIFY(std::abs(monitor.currentLevel() - 0.9718) < 1e-4);
        // A new buffer with the same samples is a new buffer.
        monitor.processAudioBuffer(constant(1.0F));
        QVERIFY(std::abs(monitor.smoothedLevel() - (1 - std::pow(0.7, 11))) < 1e-9);
    }

    // The shown level and the smoothed level are separate after a reset: the first drops to 0
    // while the second stays at 0.3. The next full-scale buffer therefore gives 0.7 · 0.3 + 0.3 =
    // 0.51; a restarted smoothing would give 0.3 again.
    void levelHoldsZeroAfterAResetUntilTheNextBuffer() {
        TestEnvironment env;
        HorizontalAudioMonitor monitor(env.clock);
        monitor.processAudioBuffer(constant(1.0F));
        QCOMPARE(monitor.currentLevel(), 0.3);
        monitor.forceResetToFresh();
        QCOMPARE(monitor.currentLevel(), 0.0);
        QCOMPARE(monitor.smoothedLevel(), 0.3);  // the smoothing carries on
        monitor.processAudioBuffer(constant(1.0F));
        QVERIFY(std::abs(monitor.currentLevel() - 0.51) < 1e-9);
    }

    void speechIndicatorDebounce() {
        TestEnvironment env;
        HorizontalAudioMonitor monitor(env.clock);
        monitor.updateSpeechDetection(true);
        QVERIFY(monitor.showSpeechIndicator());
        monitor.updateSpeechDetection(false);
        env.clock.advance(400);
        monitor.updateSpeechDetection(true);  // back within 0.5 s: no flicker
        // Goes well past the moment when the first switch-off would have fired, which shows that
        // the return of speech cancelled it.
        env.clock.advance(1000);
        QVERIFY(monitor.showSpeechIndicator());
        monitor.updateSpeechDetection(false);
        monitor.updateSpeechDetection(false);  // already off: no second timer
        QCOMPARE(env.clock.pendingTimers(), 1);
        // Tests both sides of the limit: at 499 ms the indicator is still shown, and one
        // millisecond later it is gone.
        env.clock.advance(499);
        QVERIFY(monitor.showSpeechIndicator());
        env.clock.advance(1);
        QVERIFY(!monitor.showSpeechIndicator());
        // From another thread the call lands on the main thread.
        std::thread other([&] { monitor.updateSpeechDetection(true); });
        other.join();
        // Joining the thread does not run what it posted, so the indicator must still be off until
        // the main queue is drained.
        QVERIFY(!monitor.showSpeechIndicator());
        drainMainQueue();
        QVERIFY(monitor.showSpeechIndicator());
    }

    // Empty key names and invalid variants mean that the setting is not stored at all. The
    // transcription key gives 0 whatever mode is stored, and the processing key gives 1. Right
    // option has a setting of its own, while other keys use the general stored mode.
    void modeOfATriggerKey_data() {
        QTest::addColumn<QString>("transcriptionKey");
        QTest::addColumn<QString>("processingKey");
        QTest::addColumn<QVariant>("rightOptionMode");
        QTest::addColumn<QVariant>("storedMode");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mode");
        const QVariant none;
        QTest::newRow("fn is the transcription key") << "function" << "right_option" << none << none
                                                     << int(KeyUsed::Kind::functionKey) << 0;
        QTest::newRow("the menu key counts as fn") << "function" << "right_option" << none << QVariant(3)
                                                   << int(KeyUsed::Kind::menu) << 0;
        QTest::newRow("absent transcription key is fn") << "" << "" << none << QVariant(2)
                                                        << int(KeyUsed::Kind::functionKey) << 0;
        QTest::newRow("processing key") << "function" << "right_command" << none << none
                                        << int(KeyUsed::Kind::rightCommandKey) << 1;
        // The general mode 3 is stored here but must not be used: without its own setting, right
        // option gives 0.
        QTest::newRow("right option without a stored mode") << "function" << "" << none << QVariant(3)
                                                            << int(KeyUsed::Kind::rightOptionKey) << 0;
        QTest::newRow("right option with its stored mode") << "function" << "" << QVariant(4) << QVariant(3)
                                                           << int(KeyUsed::Kind::rightOptionKey) << 4;
        // The fallbacks differ: an out-of-range value gives 1 for right option, but 0 for a key
        // that uses the general mode, as the 9 below shows.
        QTest::newRow("right option with a mode out of range") << "function" << "" << QVariant(7) << none
                                                               << int(KeyUsed::Kind::rightOptionKey) << 1;
        QTest::newRow("another key takes the stored mode") << "function" << "" << none << QVariant(2)
                                                           << int(KeyUsed::Kind::leftShiftKey) << 2;
        QTest::newRow("another key with a mode out of range") << "function" << "" << none << QVariant(9)
                                                              << int(KeyUsed::Kind::leftShiftKey) << 0;
        QTest::newRow("left control as transcription key") << "left_control" << "" << none << QVariant(3)
                                                           << int(KeyUsed::Kind::leftControlKey) << 0;
        // The function key has no fixed meaning. Once another key is bound to transcription it is
        // treated like any other key and takes the stored mode 3.
        QTest::newRow("fn key when fn is not bound") << "left_control" << "" << none << QVariant(3)
                                                     << int(KeyUsed::Kind::functionKey) << 3;
    }
    void modeOfATriggerKey() {
        QFETCH(QString, transcriptionKey);
        QFETCH(QString, processingKey);
        QFETCH(QVariant, rightOptionMode);
        QFETCH(QVariant, storedMode);
        QFETCH(int, key);
        QFETCH(int, mode);
        TestEnvironment env;
        // Unset values are left out instead of being stored as empty, so the code under test has
        // to use its own defaults.
        if (!transcriptionKey.isEmpty()) env.defaults->set("transcription_mode_key", transcriptionKey);
        if (!processingKey.isEmpty()) env.defaults->set("processing_mode_key", processingKey);
        if (rightOptionMode.isValid()) env.defaults->set("RightOptionProcessingMode", rightOptionMode.toLongLong());
        if (storedMode.isValid()) env.defaults->set("ProcessingMode", storedMode.toLongLong());
        QCOMPARE(int(HorizontalAudioMonitor::determineProcessingModeForKey(KeyUsed(KeyUsed::Kind(key)))), mode);
    }

    void startElectricEffectWaitsForSpeech() {
        TestEnvironment env;
        env.defaults->set("ProcessingMode", qint64(2));
        HorizontalAudioMonitor monitor(env.clock);
        monitor.updateSpeechDetection(true);
        // Left shift is bound to nothing here, so with no mode given the stored 2 decides. The
        // call also takes back the speech indicator that was switched on just before.
        monitor.startElectricEffect(KeyUsed::Kind::leftShiftKey, std::nullopt, true);
        QVERIFY(!monitor.showSpeechIndicator());
        QCOMPARE(monitor.currentProcessingMode(), ProcessingMode::action);  // from the key
        QVERIFY(monitor.isTranslationMode());
        // The function key alone would give mode 0, so this shows that a mode passed in comes
        // before the one derived from the key.
        monitor.startElectricEffect(KeyUsed::Kind::functionKey, ProcessingMode::screenIntelligence, false);
        QCOMPARE(monitor.currentProcessingMode(), ProcessingMode::screenIntelligence);  // given wins
        QVERIFY(!monitor.isTranslationMode());
    }

    void loadingSweepRunsOnceEvery2_1Seconds() {
        TestEnvironment env;
        HorizontalAudioMonitor monitor(env.clock);
        monitor.startLoading();
        QVERIFY(monitor.isLoading());
        QVERIFY(monitor.shouldResetWaveform());
        QCOMPARE(monitor.oscillationPhase(), 0.0);
        // Ten steps move the phase by 0.5, which is 0.05 per step. After 125 steps it is 6.25,
        // just below 2π (about 6.283); one more would make 6.30, so it starts again at 0.
        env.clock.advance(HorizontalAudioMonitor::kOscillationIntervalMs * 10);
        QVERIFY(std::abs(monitor.oscillationPhase() - 0.5) < 1e-9);
        // 125 steps stay under 2π, the 126th wraps to 0.
        env.clock.advance(HorizontalAudioMonitor::kOscillationIntervalMs * 115);
        QVERIFY(std::abs(monitor.oscillationPhase() - 6.25) < 1e-9);
        env.clock.advance(HorizontalAudioMonitor::kOscillationIntervalMs);
        QCOMPARE(monitor.oscillationPhase(), 0.0);
        monitor.stopLoading();
        QVERIFY(!monitor.isLoading());
        QVERIFY(!monitor.isOscillating());
        QVERIFY(!monitor.shouldResetWaveform());
        // Both the sweep and whatever else loading started must have released their timers, or
        // they would go on running behind a finished overlay.
        QCOMPARE(env.clock.pendingTimers(), 0);
    }

    void resetToFreshClearsTheDisplayOnly() {
        TestEnvironment env;
        HorizontalAudioMonitor monitor(env.clock);
        monitor.startElectricEffect(KeyUsed::Kind::functionKey, ProcessingMode::detectIntent, true);
        monitor.updateSpeechDetection(true);
        // Leaves a switch-off waiting on its timer, so the reset has a pending debounce to cancel
        // as well as a visible indicator to hide.
        monitor.updateSpeechDetection(false);
        monitor.startLoading();
        monitor.setShowNoSpeechMessage(true);
        monitor.setStatusMessageText("Processing...");
        monitor.setShowStatusMessage(true);
        monitor.setShowWaveformWithStatus(true);
        monitor.forceResetToFresh();
        QVERIFY(!monitor.isLoading());
        QVERIFY(!monitor.isOscillating());
        // Unlike the other display flags this one is on after the reset, because it is the request
        // that tells the view to clear its bars.
        QVERIFY(monitor.shouldResetWaveform());
        QVERIFY(!monitor.showNoSpeechMessage());
        QVERIFY(!monitor.showStatusMessage());
        QVERIFY(!monitor.showWaveformWithStatus());
        QCOMPARE(monitor.statusMessageText(), QString());
        QVERIFY(!monitor.showSpeechIndicator());
        QVERIFY(!monitor.hasPendingSpeechDebounce());
        // The mode and the translation flag belong to the recording and not to the display, so
        // they survive.
        QCOMPARE(monitor.currentProcessingMode(), ProcessingMode::detectIntent);
        QVERIFY(monitor.isTranslationMode());
    }

    void silenceEasesTowardsTheRestingWave() {
        ViewRig rig;
        drainMainQueue();  // the reset request is cleared
        const std::int64_t start = rig.env.clock.monotonicMs();
        rig.env.clock.advance(HorizontalAudioMonitor::kWaveformIntervalMs);  // one step
        // Read after the advance, because the step used the clock's time at that moment and the
        // resting wave moves with time.
        const double t = static_cast<double>(rig.env.clock.now().toMSecsSinceEpoch()) / 1000.0;
        for (int i : {0, 13, 26}) {
            // The resting target lies between 0.2 and 0.5, shifted along the row by the bar's
            // index. One step covers 15 % of the way from 0, so a target of 0.4 gives a bar of
            // 0.06. The bars checked are the two ends and the middle.
            const double target = (std::sin(0.3 * i + 2 * t) * 0.3 + 0.7) * 0.5;
            QVERIFY(std::abs(rig.view.waveformData()[i] - target * 0.15) < 1e-9);
        }
        Q_UNUSED(start);
    }

    void voiceDrivesTheCentreAndTheOuterBarsCarryIt() {
        ViewRig rig;
        drainMainQueue();
        // A timer step in between would move the bars outwards once more and spoil the values
        // calculated below.
        rig.monitor.stopAnimationTimer();  // the steps are taken by hand here
        rig.monitor.processAudioBuffer(constant(0.1F));  // level 0.225 after smoothing
        const double level = rig.monitor.currentLevel();
        QVERIFY(level >= 0.005);
        rig.view.updateWaveform();
        const std::array<double, 27> d = rig.view.waveformData();
        // Centre 13 before smoothing: max(4 L, 0.5) = 0.9; five away 0.9 / 6; outside 0.
        std::array<double, 27> expected{};
        const double peak = std::min(std::max(4 * level, 0.5), 1.0);
        // The peak falls off in a straight line from the centre: 0.9 at bar 13, 0.75 beside it and
        // 0.15 at bars 8 and 18.
        for (int k = -5; k <= 5; ++k) expected[13 + k] = peak * (1 - std::abs(k) / 6.0);
        // Smooths in place from left to right, so the left neighbour is already smoothed and the
        // right one is not. Bar 7 becomes 0.2 · 0.15 = 0.03, and bar 8 then becomes 0.2 · 0.03 +
        // 0.6 · 0.15 + 0.2 · 0.3 = 0.156. A separate output array would give other numbers. The
        // two end bars are left as they are.
        for (int i = 1; i <= 25; ++i) expected[i] = 0.2 * expected[i - 1] + 0.6 * expected[i] + 0.2 * expected[i + 1];
        for (int i = 0; i < 27; ++i) QVERIFY2(std::abs(d[i] - expected[i]) < 1e-9, qPrintable(QString::number(i)));
        // The next step moves what the centre showed outwards, 5 % less.
        const double before19 = d[18];
        // Before smoothing, bar 19 takes the old bar 18 and bar 20 the old bar 19, both times
        // 0.95. The smoothing then reads the new bar 18 on the left, so the expected value mixes
        // heights from both steps.
        rig.view.updateWaveform();
        QVERIFY(std::abs(rig.view.waveformData()[19] -
                         (0.2 * rig.view.waveformData()[18] + 0.6 * before19 * 0.95 + 0.2 * d[19] * 0.95)) < 1e-9);
        // Bars reach their height within one step (40 ms, linear).
        rig.env.clock.advance(40);
        // A value of 1 stands for a half height of 14 points. With the monitor's timer stopped,
        // advancing 40 ms finishes the animation without starting another waveform step.
        QVERIFY(std::abs(rig.view.barHalfHeight(13) - rig.view.waveformData()[13] * 14) < 1e-9);
    }

    void voiceStepUsesAFactorBetween0_8And1() {
        ViewRig rig;
        drainMainQueue();
        QList<double> draws;
        // Counts the draws as well as fixing them, so the test can tell one draw for each of bars
        // 8 to 18 from a single draw shared by the whole row.
        rig.view.randomFactor = [&draws] {
            draws << 0.8;
            return 0.8;
        };
        rig.monitor.processAudioBuffer(constant(1.0F));
        rig.view.updateWaveform();
        QCOMPARE(draws.size(), 11);  // one per centre bar
        // The real factor stays in its range.
        HorizontalWaveformView real(&rig.monitor, rig.env.clock, [] { return false; });
        // The default factor is random, so its range is sampled many times; both ends are allowed.
        for (int i = 0; i < 200; ++i) {
            const double r = real.randomFactor();
            QVERIFY(r >= 0.8 && r <= 1.0);
        }
    }

    void loadingCollapsesEveryBarAndSweepsTheLight() {
        ViewRig rig;
        rig.monitor.startLoading();
        rig.env.clock.advance(100);  // the 0.1 s collapse
        for (int i : {0, 13, 26}) QCOMPARE(rig.view.barHalfHeight(i), 2.0);  // 2 + 2 + 2 points
        // Phase 0 puts the light on the middle bar; π/2 on the right end.
        HorizontalAudioMonitor still(rig.env.clock);
        // This view sits on a monitor that is not loading yet, so its phase is still 0 and the
        // opacity can be asked for directly without showing it.
        HorizontalWaveformView view(&still, rig.env.clock, [] { return false; });
        QVERIFY(std::abs(view.calculateLoadingOpacity(13) - 0.6) < 1e-9);
        QVERIFY(std::abs(view.calculateLoadingOpacity(0) - 0.1) < 1e-9);
        QVERIFY(std::abs(view.calculateLoadingOpacity(26) - 0.1) < 1e-9);  // half the row away, exactly
        // Bar 7 is at 7 / 26, about 0.269 of the row, so 0.231 from the light. The opacity is (1 -
        // 2 · 0.231) · 0.5 + 0.1, about 0.369. Light fades to the base of 0.1 at half a row's
        // distance.
        QVERIFY(std::abs(view.calculateLoadingOpacity(7) - (1 - 2 * std::abs(7.0 / 26 - 0.5)) * 0.5 - 0.1) < 1e-9);
        still.startLoading();
        rig.env.clock.advance(HorizontalAudioMonitor::kOscillationIntervalMs * 31);  // phase 1.55
        // Turns the phase into a position from 0 to 1 along the row. At phase 1.55 it is about
        // 0.9999, nearly the right end, so bar 26 comes close to the full 0.6.
        const double w = std::sin(1.55) * 0.5 + 0.5;
        QVERIFY(std::abs(view.calculateLoadingOpacity(26) - ((1 - std::min(2 * (1 - w), 1.0)) * 0.5 + 0.1)) < 1e-9);
        QVERIFY(view.calculateLoadingOpacity(26) > 0.59);
    }

    void modeIcon_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("translation");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("colour");
        // The translation flag is looked at before the mode: mode 1 would otherwise show the
        // processing sign. The last row is the reverse case, where mode 3 without the flag gets
        // the plain dot.
        QTest::newRow("translation wins") << 1 << true << false << "globe" << "#4472e0";
        QTest::newRow("processing") << 1 << false << false << "ϟ" << "#4472e0";
        QTest::newRow("screen intelligence") << 4 << false << false << "viewfinder" << "#4472e0";
        QTest::newRow("action") << 2 << false << false << "gearshape.fill" << "#4472e0";
        QTest::newRow("action offline is grey") << 2 << false << true << "gearshape.fill" << "#8e8e93";
        QTest::newRow("transcription offline") << 0 << false << true << "⊘" << "#ff3b30";
        QTest::newRow("transcription online") << 0 << false << false << "dot" << "#4472e0";
        QTest::newRow("translation mode value without the flag") << 3 << false << false << "dot" << "#4472e0";
    }
    void modeIcon() {
        QFETCH(int, mode);
        QFETCH(bool, translation);
        QFETCH(bool, offline);
        QFETCH(QString, icon);
        QFETCH(QString, colour);
        ViewRig rig;
        rig.offline = offline;
        // The rig showed the view before the offline flag was set. Hiding and showing it again
        // makes it pick up the new value.
        rig.view.hide();
        rig.view.show();  // reads the network again
        rig.monitor.startElectricEffect(KeyUsed::Kind::functionKey, ProcessingMode(mode), translation);
        // Starting the effect hides the speech indicator, and without it there is no icon whatever
        // the mode.
        QCOMPARE(rig.view.modeIcon(), QString());  // waits for speech
        rig.monitor.updateSpeechDetection(true);
        QCOMPARE(rig.view.modeIcon(), icon);
        QCOMPARE(rig.view.modeIconColor().name(), colour);
    }

    void colourFromHexText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("argb");
        QTest::newRow("#FFF") << "#FFF" << "#ffffffff";
        QTest::newRow("FFFFFF") << "FFFFFF" << "#ffffffff";
        QTest::newRow("eight digits are alpha first") << "80FF0000" << "#80ff0000";
        // An unsupported length gives the fixed parts alpha 1, red 1, green 1 and blue 0, which is
        // almost transparent and neither black nor an invalid colour.
        QTest::newRow("five digits fall back") << "#12345" << "#01010100";
        QTest::newRow("accent blue with spaces around") << "  4472E0 \n" << "#ff4472e0";
        // The prefix is counted, so the text has six characters and is read as a colour without
        // alpha. Its value 0x1234 fills only the lower digits, which leaves red at 00.
        QTest::newRow("a 0x prefix is notation, its length counts") << "0x1234" << "#ff001234";
        // Each digit is doubled, which is the same as multiplying by 17: 3 becomes 0x33, 6 becomes
        // 0x66 and 9 becomes 0x99.
        QTest::newRow("three digits") << "#369" << "#ff336699";
    }
    void colourFromHexText() {
        QFETCH(QString, text);
        QFETCH(QString, argb);
        // The form with alpha is compared because the plain colour name would leave it out and
        // hide a wrong alpha.
        QCOMPARE(colorFromHex(text).name(QColor::HexArgb), argb);
        QCOMPARE(colorFromHex(text).spec(), QColor::Rgb);
    }
};

WT_TEST(TestClassicMonitor)
#include "TestClassicMonitor.moc"
