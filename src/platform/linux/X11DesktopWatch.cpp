/*
 * Turns X events into callbacks on the thread that runs the Qt event loop. Setting a callback goes
 * through ensureConnection, which connects on demand, selects root property changes, checks XInput
 * and attaches a notifier to the socket. When the socket becomes readable, drain empties the event
 * queue and calls the stored callbacks. A broken connection is dropped there, and a later watch
 * call opens a new one.
 */
#include "platform/linux/X11DesktopWatch.h"

#include "platform/linux/X11Connection.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

X11DesktopWatch::~X11DesktopWatch() {
    // The notifier goes first because closing the connection also closes the descriptor it
    // watches.
    delete notifier_;
    notifier_ = nullptr;
    if (connection_) xcb_disconnect(connection_);
}

void X11DesktopWatch::disconnect() {
    if (notifier_) {
        notifier_->setEnabled(false);
        // drain can get here from the notifier's own activated signal, so deleting it directly
        // would destroy the sender while it is still emitting.
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
}

bool X11DesktopWatch::ensureConnection() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    disconnect();
    const std::optional<X11Connection> display = X11Connection::open();
    if (!display) return false;
    connection_ = display->connection;
    root_ = display->root;
    const char name[] = "_NET_ACTIVE_WINDOW";
    if (auto* atom = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name), nullptr)) {
        activeWindowAtom_ = atom->atom;
        std::free(atom);
    }
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection_, &xcb_input_id);
    if (input && input->present) {
        inputOpcode_ = input->major_opcode;
        // The server must be told the client's XInput version before events are selected. 2.0 is
        // refused because it withholds raw events while another client holds a grab; 2.1 and later
        // deliver them.
        auto* version =
            xcb_input_xi_query_version_reply(connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr);
        xinput_ = version && (version->major_version > 2 ||
                              (version->major_version == 2 && version->minor_version >= 1));
        std::free(version);
    }
    xcb_flush(connection_);
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] { drain(); });
    return true;
}

void X11DesktopWatch::watchActiveWindow(std::function<void()> changed) {
    activeChanged_ = std::move(changed);
    if (activeChanged_) ensureConnection();
}

bool X11DesktopWatch::selectButtons(bool on) {
    // The request reads the mask words straight after the header, so bits must follow head
    // directly. The 1 is the mask length in 4-byte units, and a zero mask ends the selection.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, on ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &mask.head));
    const bool ok = !error;
    std::free(error);
    return ok;
}

bool X11DesktopWatch::watchClicks(std::function<void(int button)> pressed) {
    const bool was = bool(pressed_);
    pressed_ = std::move(pressed);
    if (!ensureConnection() || !xinput_) {
        pressed_ = nullptr;
        return false;
    }
    // Only a change between set and empty needs a request; swapping one callback for another keeps
    // the selection.
    if (bool(pressed_) != was && !selectButtons(bool(pressed_))) {
        pressed_ = nullptr;
        return false;
    }
    xcb_flush(connection_);
    return true;
}

void X11DesktopWatch::drain() {
    // Tested on each pass because a callback may call back into this object and drop the
    // connection.
    while (connection_) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection_);
        if (!event) break;
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing.
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            // A copy: the handler may stop the watch.
            if (property->atom == activeWindowAtom_ && activeChanged_) {
                const std::function<void()> handler = activeChanged_;
                handler();
            }
        } else if (type == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            if (generic->extension == inputOpcode_ && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
                if ((raw->detail == 1 || raw->detail == 3) && pressed_) {
                    const std::function<void(int)> handler = pressed_;
                    handler(int(raw->detail));
                }
            }
        }
        std::free(event);
    }
    // A null poll result means either an empty queue or a dead connection; this tells them apart.
    if (connection_ && xcb_connection_has_error(connection_)) disconnect();
}
