#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformView.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/OverlayTestSupport.h"
#include "overlay/RoundedVisualizerView.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/RoundedWaveformWindow.h"
#include "recording/SessionStateManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace overlay_test;

namespace {
void checkNeverFocused(QWidget* overlay) {
    const Qt::WindowFlags flags = overlay->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QCOMPARE(overlay->windowType(), Qt::Tool);
    QVERIFY(overlay->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(overlay->focusPolicy(), Qt::NoFocus);
}
}  // namespace

class TestOverlayWindows : public QObject {
    Q_OBJECT
private slots:
    // Whether the window manager then leaves the focus alone is checked under a
    // real X server (integration); the offscreen platform activates every window.
    void overlaysAskNeverToBeFocused() {
        TestEnvironment env;
        SessionStateManager sessions;
        HorizontalWaveformWindow classic(env.clock, sessions);
        RoundedWaveformWindow rounded(env.clock, sessions);
        classic.showStatusMessage("Network Offline", true);
        rounded.show(false, false);
        checkNeverFocused(classic.window());
        checkNeverFocused(rounded.window());
    }

    void windowsSitAtTheTopCentre() {
        TestEnvironment env;
        SessionStateManager sessions;
        HorizontalWaveformWindow classic(env.clock, sessions);
        RoundedWaveformWindow rounded(env.clock, sessions);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(classic.calculateWindowFrame(), QRect(screen.x() + (screen.width() - 95) / 2, screen.y() + 34, 95, 65));
        QCOMPARE(rounded.calculateWindowFrame(),
                 QRect(screen.x() + (screen.width() - 210) / 2, screen.y() + 44, 210, 64));
    }

    void classicRendersReadableText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("loading");
        QTest::newRow("cancelled") << "classic-recording-cancelled" << "Recording Cancelled" << false;
        QTest::newRow("offline") << "classic-network-offline" << "Network Offline" << false;
        QTest::newRow("error") << "classic-error" << "Error: Failed to read audio file" << false;
        QTest::newRow("processing") << "classic-processing" << "Processing..." << true;
        QTest::newRow("recording") << "classic-recording" << "" << false;
    }
    void classicRendersReadableText() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, loading);
        TestEnvironment env;
        SessionStateManager sessions;
        HorizontalWaveformWindow overlay(env.clock, sessions);
        drainMainQueue();
        if (loading) {
            overlay.show(true);
            overlay.startLoadingAnimation(text);
        } else if (!text.isEmpty()) {
            overlay.showStatusMessage(text, true);
        } else {
            overlay.show(true);
            overlay.startElectricEffect(KeyUsed::Kind::functionKey, ProcessingMode::transcribeOnly, false);
            for (int i = 0; i < 6; ++i) overlay.audioMonitor()->processAudioBuffer(sine(300, 0.3F));
            overlay.audioMonitor()->updateSpeechDetection(true);
            drainMainQueue();
        }
        HorizontalWaveformView* view = overlay.window();
        QCOMPARE(view->size(), QSize(95, 65));
        const QImage image = renderToScreens(view, name);
        const QRectF area = loading ? HorizontalWaveformView::capsuleArea().adjusted(8, 2, -8, -2)
                                    : HorizontalWaveformView::messageArea();
        if (text.isEmpty()) {
            QVERIFY(view->fittedText().lines.isEmpty());
            QVERIFY(brightPixels(image, QRect(0, 0, 95, 40), 110) > 60);  // the bars
            return;
        }
        QVERIFY2(fitsUnclipped(view->fittedText(), text, area.size()), qPrintable(view->fittedText().lines.join('|')));
        QVERIFY(brightPixels(image, area.toAlignedRect()) > 30);
    }

    void roundedRendersReadableText_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::newRow("no speech") << "rounded-no-speech" << "No Speech Detected" << int(VisualizerMode::idle);
        QTest::newRow("error") << "rounded-error" << "Error: Audio file is empty or corrupted"
                               << int(VisualizerMode::idle);
        QTest::newRow("recording") << "rounded-recording" << "" << int(VisualizerMode::recording);
        QTest::newRow("processing") << "rounded-processing" << "" << int(VisualizerMode::processing);
    }
    void roundedRendersReadableText() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, mode);
        TestEnvironment env;
        SessionStateManager sessions;
        RoundedWaveformWindow overlay(env.clock, sessions);
        drainMainQueue();
        overlay.show(mode == int(VisualizerMode::recording), false);
        RoundedVisualizerViewModel& model = *overlay.viewModel();
        model.setMode(static_cast<VisualizerMode>(mode));
        model.setStatusText(text);
        if (mode == int(VisualizerMode::recording))
            model.setLevels({0.1F, 0.25F, 0.5F, 0.8F, 0.95F, 0.7F, 0.55F, 0.6F, 0.45F, 0.5F, 0.35F, 0.3F, 0.2F, 0.15F,
                             0.1F, 0.05F});
        env.clock.advance(120);
        RoundedVisualizerView* view = overlay.window();
        QCOMPARE(view->size(), QSize(210, 64));
        const QImage image = renderToScreens(view, name);
        if (text.isEmpty()) {
            QVERIFY(view->fittedText().lines.isEmpty());
            return;
        }
        QVERIFY2(fitsUnclipped(view->fittedText(), text, view->textArea().size()),
                 qPrintable(view->fittedText().lines.join('|')));
        QVERIFY(brightPixels(image, view->textArea().toAlignedRect()) > 30);
    }
};

WT_TEST(TestOverlayWindows)
#include "TestOverlayWindows.moc"
