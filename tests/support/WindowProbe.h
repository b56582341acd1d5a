#pragma once
// What the X server and the window manager say of windows, for the integration tests
// that check a window of ours never takes the focus and sits where it should.
#include "support/EventDrain.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>

#include <xcb/xcb.h>

namespace window_probe {

// The X server's view of the focus, asked after the window manager has caught up: a
// _NET_REQUEST_FRAME_EXTENTS for a window it does not manage is answered by setting
// _NET_FRAME_EXTENTS on it, and the window manager handles its events in order, so by
// then it has handled the overlays' maps and sent whatever focus change they caused.
struct ServerFocus {
    bool answered = false;
    xcb_window_t input = 0;   // the window holding the keyboard focus
    xcb_window_t active = 0;  // _NET_ACTIVE_WINDOW on the root
};

inline xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

inline ServerFocus focusAfterWindowManager() {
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

inline WindowInfo xwininfo(WId window) {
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

}  // namespace window_probe
