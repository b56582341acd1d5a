/*
 * Connects to the X server and steps through its screens to the default one, closing the
 * connection again if that screen is missing.
 */
#include "platform/linux/X11Connection.h"

#include <cstdlib>

std::optional<X11Connection> X11Connection::open() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        // xcb reports a failed connect through an error object, which still has to be released.
        if (c) xcb_disconnect(c);
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    return X11Connection{c, screens.data->root, screenNumber};
}
