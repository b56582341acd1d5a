#include "overlay/HorizontalWaveformView.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedVisualizerView.h"
#include "overlay/RoundedWaveformWindow.h"
#include "recording/SessionStateManager.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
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
}  // namespace

// Under a real X server and window manager: the application being dictated
// into keeps the focus while the overlays come and go.
class TestOverlayFocusIntegration : public QObject {
    Q_OBJECT
private slots:
    void dictationTargetKeepsTheFocus() {
        TestEnvironment env;
        SessionStateManager sessions;
        QWidget editor;
        auto* field = new QLineEdit(&editor);
        (new QVBoxLayout(&editor))->addWidget(field);
        editor.resize(320, 90);
        editor.show();
        editor.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);

        HorizontalWaveformWindow classic(env.clock, sessions);
        RoundedWaveformWindow rounded(env.clock, sessions);
        QCoreApplication::processEvents();
        auto token = sessions.startActivity(SessionState::recording(QUuid::createUuid()));
        QTRY_VERIFY(classic.isShowing() && rounded.isShowing());
        QVERIFY(QTest::qWaitForWindowExposed(classic.window()));
        QVERIFY(QTest::qWaitForWindowExposed(rounded.window()));
        const auto editorWindow = static_cast<xcb_window_t>(editor.winId());
        ServerFocus focus = focusAfterWindowManager();
        QVERIFY(focus.answered);
        QCOMPARE(focus.input, editorWindow);
        QCOMPARE(focus.active, editorWindow);
        QCOMPARE(QApplication::focusWidget(), field);

        classic.showStatusMessage("Network Offline", true);
        rounded.showStatusMessage("Network Offline", true);
        QTRY_COMPARE(rounded.window()->isVisible(), true);
        QVERIFY(QTest::qWaitForWindowExposed(rounded.window()));
        focus = focusAfterWindowManager();
        QVERIFY(focus.answered);
        QCOMPARE(focus.input, editorWindow);
        QCOMPARE(focus.active, editorWindow);

        // Keys typed on the desktop still reach the field.
        QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", "ok"}), 0);
        QTRY_COMPARE(field->text(), QString("ok"));
    }
};

WT_TEST(TestOverlayFocusIntegration)
#include "TestOverlayFocusIntegration.moc"
