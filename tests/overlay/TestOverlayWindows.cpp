/*
 * Drives a window animator and the classic and rounded waveform windows through their states, then
 * checks timers, window flags, repaint counts, masks, German texts and rendered pictures. Time
 * comes from the environment's clock, which the tests advance by hand, so that steps and frames
 * can be counted exactly. Settings and screen properties go into the environment before the window
 * they concern is built, and drainMainQueue delivers queued state changes before a test relies on
 * them. The picture tests end by rendering the window and counting pixels near an expected colour
 * or brightness.
 */
#include "notify/StatusMessageCapsule.h"
#include "overlay/FramePacer.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformView.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/OverlayTestSupport.h"
#include "overlay/RoundedVisualizerView.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/RoundedWaveformWindow.h"
#include "overlay/WindowAnimator.h"
#include "recording/SessionStateManager.h"
#include "support/EnglishTexts.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace overlay_test;

namespace {
// A failing QVERIFY or QCOMPARE returns only from this helper: the test is marked as failed, but
// the caller goes on with its next statement.
void checkNeverFocused(QWidget* overlay) {
    const Qt::WindowFlags flags = overlay->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(flags.testFlag(Qt::WindowTransparentForInput));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    // Qt::Tool is made of several bits that other window types contain as well, so the type is
    // compared as a whole and not with testFlag.
    QCOMPARE(overlay->windowType(), Qt::Tool);
    // Refusing focus and not being activated on show are separate settings in Qt, and the overlays
    // need both.
    QVERIFY(overlay->testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(overlay->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(overlay->focusPolicy(), Qt::NoFocus);
}

// Sixteen fixed levels between 0 and 1 with the peak, 0.95, in fifth place. Being constant, they
// give the rounded pictures the same bars on each run.
const QList<float> kSpeechLevels{0.12F, 0.3F, 0.55F, 0.85F, 0.95F, 0.78F, 0.6F, 0.66F,
                                 0.5F,  0.52F, 0.4F, 0.34F, 0.25F, 0.18F, 0.12F, 0.08F};
}  // namespace

class TestOverlayWindows : public QObject {
    Q_OBJECT
private slots:
    // With a compositor: a new animation cuts the running one short. What it does not
    // move goes to the old one's end, the old completion hears it was cut short, and an
    // animation that completion starts is cut short in turn: one step timer at most.
    void anInterruptedAnimationLeavesOneTimer() {
        TestEnvironment env;
        env.screenGeometry.compositing = true;
        QWidget window;
        WindowAnimator animator(env.clock, &window);
        animator.setFrame(QRectF(0, 0, 100, 50));
        animator.setAlpha(0);
        // The completions append here by reference, so the list records both which ones ran and in
        // what order.
        QList<QString> ends;
        animator.animate(QRectF(0, 100, 100, 50), 1.0, 100, TimingCurve::linear(), [&](bool finished) {
            ends << (finished ? "slide finished" : "slide cut");
            // As an overlay hides itself from the completion of its show.
            animator.animate(QRectF(0, -100, 100, 50), 0.0, 100, TimingCurve::linear(),
                             [&](bool f) { ends << (f ? "nested finished" : "nested cut"); });
        });
        // Within 50 ms the steps fall at 17 and 34 ms, which leaves the slide about a third done.
        // The check therefore asks only for a place strictly between the two ends.
        env.clock.advance(50);  // steps come once a frame (17 ms at 60 Hz)
        QVERIFY(animator.frame().y() > 0 && animator.frame().y() < 100);
        QCOMPARE(env.clock.pendingTimers(), 1);
        // Only the frame moves now: the fade goes to the end of the one it cut short.
        animator.animate(QRectF(0, 200, 100, 50), std::nullopt, 100, TimingCurve::linear(),
                         [&](bool finished) { ends << (finished ? "move finished" : "move cut"); });
        // Both entries are written inside the animate call above: it cuts the slide, whose
        // completion starts the nested animation, which is cut before the move begins. Nothing has
        // to be advanced on the clock for that.
        QCOMPARE(ends, (QList<QString>{"slide cut", "nested cut"}));
        // The slide was heading for 1.0 and the nested animation for 0.0. Reading 1.0 here would
        // mean that the ends had been applied in the wrong order.
        QCOMPARE(animator.alpha(), 0.0);  // the nested one's end: it was the last to be cut short
        QCOMPARE(env.clock.pendingTimers(), 1);
        // At 17 ms a step, 100 ms are over only at the sixth step, after 102 ms, so 120 is enough
        // to end the move.
        env.clock.advance(120);
        QCOMPARE(animator.frame(), QRectF(0, 200, 100, 50));
        QCOMPARE(ends.last(), QString("move finished"));
        QVERIFY(!animator.isAnimating());
        QCOMPARE(env.clock.pendingTimers(), 0);
        // A completion that starts an animation after a finished one lets it run.
        animator.animate(std::nullopt, 1.0, 100, TimingCurve::linear(), [&](bool) {
            animator.animate(std::nullopt, 0.0, 100, TimingCurve::linear());
        });
        // The sixth step comes at 102 ms and starts the next fade, whose own first step is due at
        // 119. Stopping at 105 therefore catches the alpha at exactly 1.0 with the second fade
        // already running.
        env.clock.advance(105);  // the sixth step ends it
        QCOMPARE(animator.alpha(), 1.0);
        QVERIFY(animator.isAnimating());
        env.clock.advance(120);
        QCOMPARE(animator.alpha(), 0.0);
        QCOMPARE(env.clock.pendingTimers(), 0);
    }

    void overlaysAskNeverToBeFocused() {
        TestEnvironment env;
        SessionStateManager sessions;
        HorizontalWaveformWindow classic(env.clock, sessions);
        RoundedWaveformWindow rounded(env.clock, sessions);
        // The two windows come up in different ways, one through a message and one through show,
        // and the same flags must hold for both.
        classic.showStatusMessage("Network Offline", true);
        rounded.show(false, false);
        checkNeverFocused(classic.window());
        checkNeverFocused(rounded.window());
    }

    // Model changes repaint at most once per frame of the screen.
    void paintingKeepsToTheRefreshRate() {
        TestEnvironment env;
        env.screenGeometry.rate = 50;  // a frame every 20 ms
        SessionStateManager sessions;
        RoundedWaveformWindow overlay(env.clock, sessions);
        // The queued state is delivered before the baseline is taken; arriving later, it could add
        // a repaint that the counts below do not expect.
        drainMainQueue();  // the first state, idle
        overlay.show(false, false);
        const FramePacer& pacer = *overlay.window()->pacer();
        // Five frame lengths go by, so the frames of showing are done and the next change finds
        // the pacer free to paint immediately.
        env.clock.advance(100);
        const int before = pacer.framesPainted();
        overlay.viewModel()->setConfidenceLabel("noise");  // a frame has passed: at once
        QCOMPARE(pacer.framesPainted(), before + 1);
        // Ten changes, from 0.01 to 0.10, arrive within the same frame. They must merge into one
        // repaint that shows the last value, instead of ten.
        for (int i = 0; i < 10; ++i) overlay.viewModel()->setCurrentRMS(0.01F * (i + 1));
        QCOMPARE(pacer.framesPainted(), before + 1);  // the rest waits for the next frame
        QVERIFY(pacer.hasPendingFrame());
        // 19 ms and then 1 ms test both sides of the 20 ms frame: nothing a millisecond early, the
        // pending frame exactly on time.
        env.clock.advance(19);
        QCOMPARE(pacer.framesPainted(), before + 1);
        env.clock.advance(1);
        QCOMPARE(pacer.framesPainted(), before + 2);
        QVERIFY(!pacer.hasPendingFrame());
        // The processing wave, 30 a second, with the bars and the colour moving into it:
        // never more frames than the screen shows.
        overlay.viewModel()->setMode(VisualizerMode::processing);
        env.clock.advance(1000);
        // The 2 takes off the frames already counted, the label's and the merged one. One second
        // at 50 Hz allows 1000 / 20 = 50 frames at most, and a wave of 30 a second must give at
        // least 29, leaving one for where the second begins and ends.
        const int wave = pacer.framesPainted() - before - 2;
        QVERIFY2(wave >= 29 && wave <= 50, qPrintable(QString::number(wave)));
        // Hiding has to drop the pending frame and stop the wave's timer as well, or a hidden
        // overlay would keep waking up.
        overlay.hide(true);
        QVERIFY(!pacer.hasPendingFrame());
        QCOMPARE(env.clock.pendingTimers(), 0);
    }

    void aManagedOverlayStaysOutOfTheTaskBar_data() {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<bool>("kept");
        // An invalid QVariant stands for a setting that is not stored, so this row tests the
        // default behaviour.
        QTest::newRow("above full-screen windows: bypasses the window manager") << QVariant() << false;
        QTest::newRow("managed: kept out of task bar and pager") << QVariant(false) << true;
    }
    void aManagedOverlayStaysOutOfTheTaskBar() {
        QFETCH(QVariant, setting);
        QFETCH(bool, kept);
        TestEnvironment env;
        // Stored before the windows are built, so that they find the value whether they read it on
        // construction or on show.
        if (setting.isValid()) env.defaults->set("showWaveformInFullscreen", setting.toBool());
        SessionStateManager sessions;
        HorizontalWaveformWindow classic(env.clock, sessions);
        RoundedWaveformWindow rounded(env.clock, sessions);
        classic.show(true);
        rounded.show(false, false);
        // QList equality depends on order, so the ids have to be recorded in the order of the two
        // show calls, classic first. Without the managed mode nothing may be recorded.
        const QList<WId> expected = kept ? QList<WId>{classic.window()->winId(), rounded.window()->winId()} : QList<WId>{};
        QCOMPARE(env.screenGeometry.keptOffTaskbar, expected);
    }

    // Without a compositing manager the windows are cut to their shape; with one they blend.
    void shapeFollowsTheCompositor() {
        TestEnvironment env;
        SessionStateManager sessions;
        HorizontalWaveformWindow classic(env.clock, sessions);
        classic.show(true);
        const QRegion mask = classic.window()->mask();
        // x 47 is about the middle of the 95 wide window, so this point lies well inside the box,
        // away from its rounded corners.
        QVERIFY(mask.contains(QPoint(47, 20)));
        QVERIFY(!mask.contains(QPoint(0, 0)));    // the rounded corner
        QVERIFY(!mask.contains(QPoint(47, 55)));  // below the box, no capsule
        classic.startLoadingAnimation(QString("Processing..."));
        // Loading brings out the capsule below the box, so the mask has to be computed again; with
        // the old one the capsule would be cut away.
        QVERIFY(classic.window()->mask().contains(classic.window()->capsuleRect().center().toPoint()));
        env.screenGeometry.compositing = true;
        RoundedWaveformWindow rounded(env.clock, sessions);
        rounded.show(false, false);
        // For a QWidget an empty region means that no mask is set, not that everything is cut off.
        QVERIFY(rounded.window()->mask().isEmpty());
    }

    // The processing state in the German interface: the words beside the bars and in the box
    // are the table's German.
    void processingReadsInGerman() {
        testing_support::German german;
        TestEnvironment env;
        SessionStateManager sessions;
        HorizontalWaveformWindow classic(env.clock, sessions);
        classic.show(true);
        classic.startLoadingAnimation(QString("Processing..."));
        QVERIFY(classic.window()->showsTextInCapsule());
        const QString beside = classic.window()->capsule()->shownText();
        const QStringList english = testing_support::englishTexts({beside});
        QVERIFY2(english.isEmpty(), qPrintable(english.join("\n")));
        // An empty capsule holds no English either and would pass the check above, so there must
        // be some text.
        QVERIFY(!beside.isEmpty());
        // The same words now go into the box in place of the capsule, which is a second way to the
        // screen and needs its own translation check.
        classic.showStatusMessage(QString("Processing..."), true);
        drainMainQueue();
        QCOMPARE(testing_support::englishTexts({classic.window()->boxText()}), QStringList());
    }

    // The position goes into the settings, the state picks the branch that drives the window, and
    // the name labels the picture. In the loading and message rows the text must appear whole.
    void classicPictures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("state");  // recording, loading, message
        QTest::addColumn<QString>("text");
        QTest::newRow("recording") << "ClassicRecording" << "Top Center" << "recording" << "";
        QTest::newRow("loading") << "ClassicProcessing" << "Top Center" << "loading" << "Processing...";
        QTest::newRow("loading at the bottom") << "ClassicProcessingBottom" << "Bottom Center" << "loading"
                                               << "Processing...";
        QTest::newRow("message alone") << "ClassicRecordingCancelled" << "Top Center" << "message"
                                       << "Recording Cancelled";
        QTest::newRow("error alone") << "ClassicError" << "Top Center" << "message" << "Error: Request timed out";
        QTest::newRow("long error alone") << "ClassicLongError" << "Top Center" << "message"
                                          << "Error: Failed to read audio file";
        QTest::newRow("error beside the bars") << "ClassicErrorCapsule" << "Top Center" << "loading"
                                               << "Error: Timeout";
        // A failed transcription's few words, the longest English one and a longer German one.
        QTest::newRow("a failed transcription") << "ClassicServiceNotReachable" << "Top Center" << "message"
                                                << "Service Not Reachable";
        QTest::newRow("a failed transcription, in German") << "ClassicTranscriptionFailedGerman" << "Top Center"
                                                           << "message" << "Transkription fehlgeschlagen";
    }
    void classicPictures() {
        QFETCH(QString, name);
        QFETCH(QString, position);
        QFETCH(QString, state);
        QFETCH(QString, text);
        TestEnvironment env;
        // The position has to be stored before the window is constructed below.
        env.defaults->set("waveform_position", position);
        SessionStateManager sessions;
        HorizontalWaveformWindow overlay(env.clock, sessions);
        drainMainQueue();
        if (state == "message") {
            overlay.showStatusMessage(text, true);
        } else {
            overlay.show(true);
            // A fixed factor replaces the random one, so that the bars come out alike in each run.
            // It is set before any audio arrives.
            overlay.window()->randomFactor = [] { return 0.92; };
            overlay.startElectricEffect(KeyUsed::Kind::functionKey, ProcessingMode::detectIntent, false);
            // Eight buffers with levels from 0.05 to 0.12, 40 ms apart, give the bars a rising
            // history over 320 ms instead of a single value.
            for (int i = 0; i < 8; ++i) {
                overlay.audioMonitor()->processAudioBuffer(constant(0.05F + 0.01F * i));
                env.clock.advance(40);
            }
            overlay.audioMonitor()->updateSpeechDetection(true);
            if (state == "loading") {
                overlay.startLoadingAnimation(text);
                // Twenty ticks of the loading sweep, written with the monitor's own interval so
                // that the number of ticks stays the same if the interval changes.
                env.clock.advance(HorizontalAudioMonitor::kOscillationIntervalMs * 20);
            }
            env.clock.advance(120);
        }
        drainMainQueue();
        HorizontalWaveformView* view = overlay.window();
        QCOMPARE(view->size(), QSize(95, 65));
        const QImage image = shoot(view, name);
        const QRect box = view->boxRect().toAlignedRect();
        if (state == "message") {
            // A message has neither bars nor capsule, so only the fitted text is checked before
            // returning. On failure the lines are joined with '|' to show where the text was
            // broken.
            QVERIFY2(fitsUnclipped(view->fittedText(), text, view->messageArea().size()),
                     qPrintable(view->fittedText().lines.join('|')));
            QVERIFY(brightPixels(image, view->messageArea().toAlignedRect()) > 30);
            return;
        }
        QVERIFY(brightPixels(image, box, 110) > 40);  // the bars or the sweep
        if (state == "recording") {
            QCOMPARE(view->modeIcon(), QString("ϟ"));
            // A strip 14 wide and 12 high in the box's top right corner, where the mode icon is
            // drawn in blue. The glyph is thin and its edges are blended, so a few pixels near the
            // colour are enough.
            QVERIFY(pixelsNear(image, QRect(box.right() - 14, box.top(), 14, 12), QColor(0x44, 0x72, 0xE0), 60) > 2);
            return;
        }
        // The text beside the bars, whole, inside its capsule and the window.
        StatusMessageCapsule* capsule = view->capsule();
        QVERIFY(capsule->isVisible());
        QCOMPARE(capsule->shownText(), text);
        // tightBoundingRect measures the drawn ink and not the advance width. The ink must fit
        // between the paddings on both sides, with 1 pixel allowed for rounding.
        const QRect ink = QFontMetrics(StatusMessageCapsule::textFont()).tightBoundingRect(text);
        QVERIFY(ink.width() <= capsule->width() - 2 * StatusMessageCapsule::kHorizontalPadding + 1);
        QVERIFY(ink.height() <= capsule->height());
        // The capsule's geometry is in the coordinates of its parent, so it is compared with a
        // rectangle of the view's size that starts at 0, 0.
        QVERIFY(QRect(QPoint(0, 0), view->size()).contains(capsule->geometry()));
        QVERIFY(brightPixels(image, capsule->geometry(), 160) > 20);
    }

    // Three styles give three sizes, 210x64, 140x44 and 120x36. The mode travels as an int, and
    // the test casts the enum values in the same way to compare them.
    void roundedPictures_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("monochrome");
        QTest::addColumn<bool>("speech");
        QTest::addColumn<QSize>("size");
        const int rec = int(VisualizerMode::recording);
        QTest::newRow("large") << "RoundedLarge" << "rounded" << rec << "" << false << true << QSize(210, 64);
        QTest::newRow("medium") << "RoundedMedium" << "rounded_medium" << rec << "" << false << true << QSize(140, 44);
        QTest::newRow("small") << "RoundedSmall" << "rounded_small" << rec << "" << false << true << QSize(120, 36);
        QTest::newRow("monochrome, silent") << "RoundedMonochrome" << "rounded" << rec << "" << true << false
                                            << QSize(210, 64);
        QTest::newRow("monochrome, speaking") << "RoundedMonochromeSpeech" << "rounded" << rec << "" << true << true
                                              << QSize(210, 64);
        QTest::newRow("wave") << "RoundedProcessing" << "rounded" << int(VisualizerMode::processing)
                              << "Processing..." << false << false << QSize(210, 64);
        QTest::newRow("no speech") << "RoundedNoSpeech" << "rounded" << int(VisualizerMode::idle)
                                   << "No Speech Detected" << false << false << QSize(210, 64);
        QTest::newRow("no speech, small") << "RoundedNoSpeechSmall" << "rounded_small" << int(VisualizerMode::idle)
                                          << "No Speech Detected" << false << false << QSize(120, 36);
        QTest::newRow("error, medium") << "RoundedErrorMedium" << "rounded_medium" << int(VisualizerMode::idle)
                                       << "Error: Request timed out" << false << false << QSize(140, 44);
    }
    void roundedPictures() {
        QFETCH(QString, name);
        QFETCH(QString, style);
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(bool, monochrome);
        QFETCH(bool, speech);
        QFETCH(QSize, size);
        TestEnvironment env;
        env.defaults->set("waveformStyle", style);
        env.defaults->set("waveformMonochrome", monochrome);
        SessionStateManager sessions;
        RoundedWaveformWindow overlay(env.clock, sessions);
        overlay.setEngineConsumer(nullptr);
        auto token = sessions.startActivity(SessionState::recording(QUuid::createUuid()));
        drainMainQueue();
        RoundedVisualizerViewModel& model = *overlay.viewModel();
        // The levels are set in the silent rows too, so the grey bars of the silent monochrome row
        // come from the missing speech and not from flat levels.
        model.setLevels(kSpeechLevels);
        if (speech) overlay.setSpeechDetected(true);
        drainMainQueue();
        if (mode == int(VisualizerMode::processing)) {
            // The right side is evaluated first: the processing activity starts before the
            // assignment replaces the recording token, so there is no moment between them without
            // an activity.
            token = sessions.startActivity(SessionState::processing(QUuid::createUuid(), text));
            drainMainQueue();
            // Set after draining, so that the queued state change cannot replace the row's text.
            model.setStatusText(text);
        } else if (mode == int(VisualizerMode::idle)) {
            // The recording overlay is hidden first and then comes back through the message call.
            // The error row takes this path as well and differs only in the text put in
            // afterwards.
            overlay.hide(true);
            overlay.showNoSpeechDetectedMessage();
            drainMainQueue();
            model.setStatusText(text);
        }
        // Half a second lets the size, the bars and the colours settle, since the checks below
        // expect final colours and not ones in transition.
        env.clock.advance(500);
        RoundedVisualizerView* view = overlay.window();
        QCOMPARE(view->size(), size);
        QVERIFY(view->isVisible());
        const QImage image = shoot(view, name);
        const QRect row = view->barRowRect().toAlignedRect();
        // A text in the row is not enough, as the view decides whether it shows it. A row whose
        // view shows none goes on to the bar colours below.
        if (!text.isEmpty() && view->shouldShowText()) {
            QVERIFY2(fitsUnclipped(view->fittedText(), text, view->textArea().size()),
                     qPrintable(view->fittedText().lines.join('|')));
            QVERIFY(brightPixels(image, view->textArea().toAlignedRect(), 200) > 30);
            return;
        }
        // Grey is for the silent monochrome case alone: not one cyan pixel may be there. With
        // speech the monochrome row passes on to the cyan check at the end, because speaking
        // brings the colour back.
        if (monochrome && !speech) {
            QVERIFY(pixelsNear(image, row, QColor(230, 230, 230), 30) > 30);  // grey bars
            QCOMPARE(pixelsNear(image, row, QColor(26, 255, 255), 40), 0);
            return;
        }
        if (mode == int(VisualizerMode::processing)) {
            QVERIFY(pixelsNear(image, row, QColor(255, 180, 0), 45) > 30);  // amber
            return;
        }
        // The rows left here are the recording ones in the three sizes and the monochrome one with
        // speech.
        QVERIFY(pixelsNear(image, row, QColor(26, 230, 255), 60) > 30);  // cyan
    }
};

WT_TEST(TestOverlayWindows)
#include "TestOverlayWindows.moc"
