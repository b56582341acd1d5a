/*
 * Builds the wave view and the microphone panel directly and reads back their geometry, state and
 * pixels. Each panel test creates a TestEnvironment before the indicator and changes its screen
 * geometry first, because the panel's place, and whether there is a panel at all, are settled
 * during construction. After that, state goes in through updateState and is read from the
 * microphone view inside the panel's window.
 */
#include "overlay/FloatingMicIndicator.h"
#include "overlay/MicrophoneView.h"
#include "overlay/OverlayTestSupport.h"
#include "overlay/WaveAnimationView.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QTest>

using namespace overlay_test;

// Qt Test runs each private slot as a test case on one object. The class has no fields, so nothing
// carries over from one slot to the next.
class TestFloatingMicIndicator : public QObject {
    Q_OBJECT
private slots:
    void waveBarsFillTheWidth() {
        // The capture has to exist before the view, since the message is logged while the view is
        // constructed.
        LogCapture logs;
        WaveAnimationView wave;
        QVERIFY(logs.contains("🌊 WaveAnimationView initialized"));
        wave.resize(80, 40);
        QCOMPARE(wave.fillColor(), WaveAnimationView::idleGray);
        // Five bars of 13.6 and four gaps of 3 make 68 + 12 = 80, the whole width; each bar starts
        // 16.6 after the one before, and the last ends at 66.4 + 13.6 = 80.
        const double xs[] = {0, 16.6, 33.2, 49.8, 66.4};
        const double hs[] = {8, 16, 24, 16, 8};
        for (int i = 0; i < 5; ++i) {
            const QRectF bar = wave.barRect(i);
            QVERIFY2(std::abs(bar.x() - xs[i]) < 1e-9, qPrintable(QString::number(bar.x())));
            QVERIFY(std::abs(bar.width() - 13.6) < 1e-9);
            QVERIFY(std::abs(bar.height() - hs[i]) < 1e-9);
            QVERIFY(std::abs(bar.center().y() - 20) < 1e-9);
        }
        const QImage image = shoot(&wave, QStringLiteral("WaveAnimationView"));
        // The area overlaps the middle bar, which spans x 33.2 to 46.8 and y 8 to 32, so only part
        // of it has to be grey.
        QVERIFY(pixelsNear(image, QRect(30, 10, 10, 20), QColor(124, 134, 144), 30) > 20);  // grey over the desktop
    }

    void panelSitsJustBeyondTheRightEdge() {
        TestEnvironment env;
        env.screenGeometry.available = QRect(0, 25, 1440, 875);  // a panel at the top
        LogCapture logs;
        FloatingMicIndicator indicator;
        QVERIFY(logs.contains("🔊 AudioLevelMonitor initialized (engine setup deferred)"));
        // The frame's y leaves out the 25 of the top panel: (875 - 90) / 2 = 392.5. The window's y
        // includes it: 25 + 392.5 = 417.5, rounded to 418.
        QCOMPARE(indicator.frame(), QRectF(1440, 392.5, 80, 90));
        QVERIFY(indicator.window());
        QCOMPARE(indicator.window()->geometry(), QRect(1440, 418, 80, 90));
        QVERIFY(indicator.window()->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(!indicator.window()->isVisible());  // nothing brings it up
        QCOMPARE(indicator.currentState(), FloatingMicState::hidden);
        QCOMPARE(indicator.currentInputSource(), QString("mic"));
        QVERIFY(!indicator.useExternalAudioLevel());
        // QCOMPARE needs both sides to have one type, and the cast also yields the address of the
        // indicator's delegate base.
        QCOMPARE(indicator.audioLevelMonitor()->delegate, static_cast<AudioLevelMonitorDelegate*>(&indicator));
        QCOMPARE(indicator.audioLevelMonitor()->adaptiveThreshold(), 0.02F);
        QCOMPARE(AudioLevelMonitor::maxCalibrationSamples, 120);
    }

    void withoutAScreenThereIsNoPanel() {
        TestEnvironment env;
        env.screenGeometry.screen.reset();
        FloatingMicIndicator indicator;
        QVERIFY(!indicator.window());
        QVERIFY(!indicator.microphoneView());
        indicator.updateState(StatusBarState::recording(), true);  // harmless
        QVERIFY(indicator.audioLevelMonitor());
    }

    void showsTheStatusIconLarge() {
        TestEnvironment env;
        FloatingMicIndicator indicator;
        indicator.updateState(StatusBarState::recording(), true);
        MicrophoneView* view = indicator.microphoneView();
        QCOMPARE(view->currentState(), StatusBarState::recording());
        QVERIFY(view->isSpeechDetected());
        QCOMPARE(view->visualizerImageView()->size(), QSize(64, 64));
        QVERIFY(!view->visualizerImageView()->pixmap().isNull());
        QVERIFY(view->systemAudioLabel()->isHidden());
        QCOMPARE(view->systemAudioLabel()->text(), QString("SYSTEM AUDIO"));
        indicator.window()->resize(80, 90);
        QCOMPARE(view->visualizerImageView()->geometry().center(), view->rect().center());
        const QImage image = shoot(indicator.window(), QStringLiteral("FloatingMicIndicator"));
        // The image is counted in device pixels, so dividing by the ratio gives the widget's own
        // size on a dense screen too.
        QCOMPARE(image.size() / image.devicePixelRatio(), QSize(80, 90));
    }
};

WT_TEST(TestFloatingMicIndicator)
#include "TestFloatingMicIndicator.moc"
