#pragma once
#include <optional>

#include <xcb/xcb.h>

// A new connection to the display named by $DISPLAY, with the root window of its
// default screen. None without $DISPLAY (xcb would guess a display of its own)
// or when the server does not answer. The caller owns the connection.
struct X11Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    int screen = 0;  // the default screen's number

    static std::optional<X11Connection> open();
};
