/*
 * Asks the window manager to activate a window, by a client message to the root window over a
 * private xcb connection. Both public calls lock mutex_, then run ensureConnection(), and only
 * then use connection_, root_ and the atom, which it sets together. The helpers don't lock by
 * themselves.
 */
#include "platform/linux/X11WindowActivation.h"

#include "platform/linux/X11Connection.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

X11WindowActivation::~X11WindowActivation() { disconnect(); }

void X11WindowActivation::disconnect() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    root_ = 0;
}

bool X11WindowActivation::ensureConnection() {
    // A failed xcb connection never recovers, so it is closed and replaced by a new one.
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    disconnect();
    const std::optional<X11Connection> display = X11Connection::open();
    if (!display) return false;
    connection_ = display->connection;
    root_ = display->root;
    const char* name = "_NET_ACTIVE_WINDOW";
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    // The 0 in the request lets the server create an unknown name, so no atom here means that the
    // request itself failed.
    activeWindowAtom_ = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    if (activeWindowAtom_ == XCB_ATOM_NONE) {
        disconnect();
        return false;
    }
    return true;
}

bool X11WindowActivation::exists(quint32 window) {
    if (window == 0) return false;
    xcb_generic_error_t* error = nullptr;
    auto* reply = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), &error);
    // A destroyed window answers BadWindow.
    const bool found = reply && !error;
    // xcb hands over both the reply and the error, to be freed by the caller; freeing null does
    // nothing.
    std::free(reply);
    std::free(error);
    return found;
}

bool X11WindowActivation::windowExists(quint32 window) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureConnection()) return false;
    return exists(window);
}

bool X11WindowActivation::activateWindow(quint32 window) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!ensureConnection() || !exists(window)) return false;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = activeWindowAtom_;
    message.data.data32[0] = 2;  // source: a pager, acting for the user
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = XCB_WINDOW_NONE;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(
        connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    // Waits for the server's verdict, which also flushes the request. True therefore means that
    // the event was accepted, not that the window manager followed it.
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    const bool sent = !error;
    std::free(error);
    return sent;
}
