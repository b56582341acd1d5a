/*
 * Tries whether an X display can be reached by opening a throwaway connection to it and closing it
 * again, and words the reason when it can't. The call without arguments reads the two environment
 * variables and leaves the decision to the other one.
 */
#include "platform/linux/X11Session.h"

#include <xcb/xcb.h>

namespace X11Session {
std::optional<QString> problem() {
    return problem(qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("WAYLAND_DISPLAY"));
}

std::optional<QString> problem(const QString& display, const QString& waylandDisplay) {
    if (display.isEmpty()) {
        if (!waylandDisplay.isEmpty())
            return QStringLiteral(
                "Wispertail needs an X11 desktop session (this Wayland session has no XWayland: DISPLAY is not set)");
        return QStringLiteral("Wispertail needs an X11 desktop session (DISPLAY is not set)");
    }
    // The display name is always given: with none, xcb would pick one of its own.
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    // xcb_connect returns an object even when connecting failed, so its error state has to be
    // asked, and it must be disconnected in either case to be freed.
    const bool reachable = connection && !xcb_connection_has_error(connection);
    if (connection) xcb_disconnect(connection);
    if (!reachable)
        return QStringLiteral("Wispertail needs an X11 desktop session (cannot open display %1)").arg(display);
    return std::nullopt;
}
}  // namespace X11Session
