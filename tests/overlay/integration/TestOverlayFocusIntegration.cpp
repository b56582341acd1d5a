/*
 * Runs the waveform overlays against a live X server and asks the server and outside tools such as
 * xprop and xdotool what really happened to focus, keys, clicks and window position. Each test
 * installs its own platform and settings first, starts the text field application that is to keep
 * the focus, and only then creates an overlay window. Changes pass through both the Qt event loop
 * and the window manager, so posted events are drained first and the window's state is then polled
 * with a time limit.
 */
#include "model/WaveformPosition.h"
#include "overlay/HorizontalWaveformView.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedVisualizerView.h"
#include "overlay/RoundedWaveformWindow.h"
#include "platform/linux/QtScreenGeometry.h"
#include "recording/SessionStateManager.h"
#include "support/WindowProbe.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/TextFieldApp.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <poll.h>

#include <xcb/xcb.h>

namespace {
using namespace window_probe;

// Returns the tool's whole output, property name included, or an empty string if it does not
// finish within 10 s, so that a check with contains() then fails instead of hanging.
QString xprop(WId window, const QString& property) {
    QProcess tool;
    tool.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), property});
    if (!tool.waitForFinished(10000)) return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

// A window of this process that records the clicks it gets.
class ClickTarget : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        QWidget::mousePressEvent(event);
    }
};

// Mapping and unmapping go through the window manager after Qt's call has returned, so the state
// is polled for up to 10 s, not read once.
bool waitForViewable(WId window, bool viewable) {
    return TextFieldApp::waitUntil([&] { return xwininfo(window).viewable == viewable; }, 10000);
}
}  // namespace

// Under a real X server and window manager: the application being dictated into keeps
// the focus and its keys while the overlays come and go, clicks go through them, and
// they sit where the position setting says.
class TestOverlayFocusIntegration : public QObject {
    Q_OBJECT
private slots:
    void dictationTargetKeepsTheFocus_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("position");
        QTest::newRow("classic, top centre") << "classic" << "Top Center";
        QTest::newRow("classic, bottom right") << "classic" << "Bottom Right";
        QTest::newRow("rounded medium, bottom right") << "rounded_medium" << "Bottom Right";
        QTest::newRow("rounded, left centre") << "rounded" << "Left Center";
    }
    void dictationTargetKeepsTheFocus() {
        QFETCH(QString, style);
        QFETCH(QString, position);
        TestEnvironment env;
        QtScreenGeometry screen;
        env.platform.screenGeometry = &screen;
        // Platform, style and position are set before the windows are constructed, so that they
        // are in force from the start.
        Platform::install(env.platform);
        env.defaults->set("waveformStyle", style);
        env.defaults->set(WaveformPositions::kDefaultsKey, position);
        // Covers both rounded and rounded_medium.
        const bool rounded = style.startsWith("rounded");

        TextFieldApp app;
        QVERIFY(app.start());
        SessionStateManager sessions;
        std::unique_ptr<HorizontalWaveformWindow> classic;
        std::unique_ptr<RoundedWaveformWindow> round;
        if (rounded) {
            round = std::make_unique<RoundedWaveformWindow>(env.clock, sessions);
            round->setEngineConsumer(nullptr);
        } else {
            classic = std::make_unique<HorizontalWaveformWindow>(env.clock, sessions);
        }
        QVERIFY(testing_support::drainPostedEvents());

        // A dictation's states bring the overlay up and take it down.
        const QUuid id = QUuid::createUuid();
        auto token = sessions.startActivity(SessionState::recording(id));
        QVERIFY(testing_support::drainPostedEvents());
        QWidget* overlay = rounded ? static_cast<QWidget*>(round->window()) : classic->window();
        QVERIFY(overlay);
        QVERIFY(waitForViewable(overlay->winId(), true));

        // Where the setting says, converted from the bottom-left arithmetic once.
        const QRectF frame = rounded ? round->calculateWindowFrame() : classic->calculateWindowFrame();
        const QRect expected = screen.toWindowSystem(frame);
        const WindowInfo info = xwininfo(overlay->winId());
        QCOMPARE(info.geometry, expected);
        const QRect primary = QGuiApplication::primaryScreen()->geometry();
        // Flips the y axis independently of toWindowSystem(): on a primary screen of height 1080
        // at y 0, a frame at y 20 with height 100 has its top at 1080 - 120 = 960.
        QCOMPARE(expected.y(), primary.y() + primary.height() - qRound(frame.y() + frame.height()));

        // The application being dictated into keeps the focus, and its keys.
        const auto target = static_cast<xcb_window_t>(app.window());
        ServerFocus focus = focusAfterWindowManager();
        QVERIFY(focus.answered);
        QCOMPARE(focus.active, target);
        // The input focus may rest on a child of the active window, so it is only required not to
        // be the overlay.
        QVERIFY(focus.input != static_cast<xcb_window_t>(overlay->winId()));
        // No window is named to xdotool, so the keys go wherever the server's focus is; the text
        // arriving in the application shows that it was there.
        QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", "ok"}), 0);
        QVERIFY(app.waitForText("ok"));

        // The new activity is started before the assignment drops the recording token, so there is
        // no moment without an activity in which the overlay could go away.
        token = sessions.startActivity(SessionState::processing(id, "Processing..."));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(xwininfo(overlay->winId()).viewable);
        focus = focusAfterWindowManager();
        QCOMPARE(focus.active, target);

        // A click on the overlay reaches the window under it.
        ClickTarget under;
        under.setWindowFlags(Qt::FramelessWindowHint);
        // The target reaches 20 pixels beyond the overlay on each side, so the overlay's centre
        // lies well inside it.
        under.setGeometry(expected.adjusted(-20, -20, 20, 20));
        under.show();
        QVERIFY(QTest::qWaitForWindowExposed(&under));
        // The newly shown target may lie on top; without raising the overlay the click could hit
        // the target directly and prove nothing about passing through.
        overlay->raise();
        QVERIFY(testing_support::drainPostedEvents());
        const QPoint centre = expected.center();
        // The sync option holds the click back until the pointer has moved.
        QCOMPARE(QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(centre.x()),
                                               QString::number(centre.y()), "click", "1"}),
                 0);
        QVERIFY(TextFieldApp::waitUntil([&] { return under.presses > 0; }, 5000));

        // Dropping the token ends the activity, which must take the overlay off the screen again.
        token.reset();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(waitForViewable(overlay->winId(), false));
    }

    // Not above full-screen windows: a managed window of the current desktop that the
    // task bar and pager leave out, still never focused.
    void managedWhenNotAboveFullScreen() {
        TestEnvironment env;
        QtScreenGeometry screen;
        env.platform.screenGeometry = &screen;
        Platform::install(env.platform);
        env.defaults->set("showWaveformInFullscreen", false);
        TextFieldApp app;
        QVERIFY(app.start());
        SessionStateManager sessions;
        HorizontalWaveformWindow classic(env.clock, sessions);
        QVERIFY(testing_support::drainPostedEvents());
        // No dictation runs here; a status message alone brings the overlay up.
        classic.showStatusMessage("Network Offline", true);
        QWidget* overlay = classic.window();
        QVERIFY(waitForViewable(overlay->winId(), true));
        QString states;
        // The result is not checked here: on a timeout, states keeps the last answer and the
        // checks below print it.
        TextFieldApp::waitUntil([&] {
            states = xprop(overlay->winId(), "_NET_WM_STATE");
            return states.contains("_NET_WM_STATE_SKIP_PAGER");
        }, 5000);
        QVERIFY2(states.contains("_NET_WM_STATE_SKIP_TASKBAR"), qPrintable(states));
        QVERIFY2(states.contains("_NET_WM_STATE_SKIP_PAGER"), qPrintable(states));
        QVERIFY2(states.contains("_NET_WM_STATE_ABOVE"), qPrintable(states));
        ServerFocus focus = focusAfterWindowManager();
        QCOMPARE(focus.active, static_cast<xcb_window_t>(app.window()));
        QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", "hi"}), 0);
        QVERIFY(app.waitForText("hi"));
    }
};

WT_TEST(TestOverlayFocusIntegration)
#include "TestOverlayFocusIntegration.moc"
