#include "model/WaveformPosition.h"
#include "overlay/HorizontalWaveformView.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedVisualizerView.h"
#include "overlay/RoundedWaveformWindow.h"
#include "platform/linux/QtScreenGeometry.h"
#include "recording/SessionStateManager.h"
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
// The X server's view of the focus, asked after the window manager has caught up: a
// _NET_REQUEST_FRAME_EXTENTS for a window it does not manage is answered by setting
// _NET_FRAME_EXTENTS on it, and the window manager handles its events in order, so by
// then it has handled the overlays' maps and sent whatever focus change they caused.
struct ServerFocus {
    bool answered = false;
    xcb_window_t input = 0;   // the window holding the keyboard focus
    xcb_window_t active = 0;  // _NET_ACTIVE_WINDOW on the root
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

ServerFocus focusAfterWindowManager() {
    ServerFocus result;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    const testing_support::ScopeExit disconnect([c] { xcb_disconnect(c); });
    if (xcb_connection_has_error(c)) return result;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    const xcb_atom_t activeAtom = atom(c, "_NET_ACTIVE_WINDOW");

    const xcb_window_t probe = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = probe;
    message.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);

    const QDeadlineTimer deadline(10000);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!result.answered && !deadline.hasExpired()) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
                reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == extents)
                result.answered = true;
            std::free(event);
        }
        if (!result.answered) ::poll(&fd, 1, static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    xcb_destroy_window(c, probe);
    if (auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)) {
        result.input = focus->focus;
        std::free(focus);
    }
    auto* active = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, activeAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (active && xcb_get_property_value_length(active) == 4)
        result.active = *static_cast<const xcb_window_t*>(xcb_get_property_value(active));
    std::free(active);
    return result;
}

// What xwininfo reports of a window: where it is on the root, and whether it is mapped.
struct WindowInfo {
    QRect geometry;
    bool viewable = false;
};

WindowInfo xwininfo(WId window) {
    QProcess tool;
    tool.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    WindowInfo info;
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return info;
    const QString out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    const auto field = [&out](const char* name) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)));
        return re.match(out).captured(1).toInt();
    };
    info.geometry = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                          field("Height"));
    info.viewable = out.contains(QLatin1String("Map State: IsViewable"));
    return info;
}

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
        Platform::install(env.platform);
        env.defaults->set("waveformStyle", style);
        env.defaults->set(WaveformPositions::kDefaultsKey, position);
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
        QCOMPARE(expected.y(), primary.y() + primary.height() - qRound(frame.y() + frame.height()));

        // The application being dictated into keeps the focus, and its keys.
        const auto target = static_cast<xcb_window_t>(app.window());
        ServerFocus focus = focusAfterWindowManager();
        QVERIFY(focus.answered);
        QCOMPARE(focus.active, target);
        QVERIFY(focus.input != static_cast<xcb_window_t>(overlay->winId()));
        QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", "ok"}), 0);
        QVERIFY(app.waitForText("ok"));

        token = sessions.startActivity(SessionState::processing(id, "Processing..."));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(xwininfo(overlay->winId()).viewable);
        focus = focusAfterWindowManager();
        QCOMPARE(focus.active, target);

        // A click on the overlay reaches the window under it.
        ClickTarget under;
        under.setWindowFlags(Qt::FramelessWindowHint);
        under.setGeometry(expected.adjusted(-20, -20, 20, 20));
        under.show();
        QVERIFY(QTest::qWaitForWindowExposed(&under));
        overlay->raise();
        QVERIFY(testing_support::drainPostedEvents());
        const QPoint centre = expected.center();
        QCOMPARE(QProcess::execute("xdotool", {"mousemove", "--sync", QString::number(centre.x()),
                                               QString::number(centre.y()), "click", "1"}),
                 0);
        QVERIFY(TextFieldApp::waitUntil([&] { return under.presses > 0; }, 5000));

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
        classic.showStatusMessage("Network Offline", true);
        QWidget* overlay = classic.window();
        QVERIFY(waitForViewable(overlay->winId(), true));
        QString states;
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
