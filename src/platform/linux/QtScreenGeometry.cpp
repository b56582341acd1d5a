/*
 * Reports the primary screen, visible panels, compositing and refresh rate, and sets window
 * manager hints on the program's windows. Screen sizes and the rate come from Qt; the rest uses an
 * X11 connection of its own, opened in the constructor together with the atoms the other methods
 * need. Since the toolkit talks to the server on another connection, the methods that change a
 * window end with a round trip: its reply shows that the server has handled the requests sent
 * before it. Without an X11 connection the Qt-based answers still work.
 */
#include "platform/linux/QtScreenGeometry.h"

#include "platform/linux/X11Connection.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <string>

namespace {
// Creates the atom if the server does not know it yet, so XCB_ATOM_NONE means the request failed,
// not that the window manager lacks the feature. Each call waits for its reply.
xcb_atom_t intern(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}
}  // namespace

QtScreenGeometry::QtScreenGeometry() {
    const std::optional<X11Connection> x11 = X11Connection::open();
    // The X11 methods below test connection_ before they use it; without one they return an empty
    // list or false, or do nothing.
    if (!x11) return;
    connection_ = x11->connection;
    root_ = x11->root;
    wmState_ = intern(connection_, "_NET_WM_STATE");
    skipTaskbar_ = intern(connection_, "_NET_WM_STATE_SKIP_TASKBAR");
    skipPager_ = intern(connection_, "_NET_WM_STATE_SKIP_PAGER");
    wmDesktop_ = intern(connection_, "_NET_WM_DESKTOP");
    wmWindowType_ = intern(connection_, "_NET_WM_WINDOW_TYPE");
    notificationType_ = intern(connection_, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    utilityType_ = intern(connection_, "_NET_WM_WINDOW_TYPE_UTILITY");
    dockType_ = intern(connection_, "_NET_WM_WINDOW_TYPE_DOCK");
    clientList_ = intern(connection_, "_NET_CLIENT_LIST");
    // The selection of the default screen; xcb numbers it as $DISPLAY does.
    int screenNumber = 0;
    const char* display = std::getenv("DISPLAY");
    if (display) {
        const std::string text(display);
        const auto dot = text.rfind('.');
        // Only a dot after the colon separates the screen number: ":0.1" gives 1, while ":0" and
        // "my.host:0" give 0.
        if (dot != std::string::npos && text.find(':') < dot) screenNumber = std::atoi(text.c_str() + dot + 1);
    }
    // A compositor owns the selection named after its screen, so screen 1 gives _NET_WM_CM_S1.
    // isCompositing() looks for that owner.
    compositorSelection_ = intern(connection_, "_NET_WM_CM_S" + std::to_string(screenNumber));
}

QtScreenGeometry::~QtScreenGeometry() {
    if (connection_) xcb_disconnect(connection_);
}

std::optional<QRect> QtScreenGeometry::primaryScreen() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->geometry();
}

// Unlike primaryScreen(), this leaves out space reserved by the window manager, such as panels.
std::optional<QRect> QtScreenGeometry::primaryScreenAvailable() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

// Gathers candidate windows from the window manager's client list and the root's children, then
// keeps those that are docks and viewable. A window may vanish between two requests; its replies
// are then null and it is skipped. Each reply is freed here, and free() accepts null.
QList<QRect> QtScreenGeometry::panels() const {
    QList<QRect> frames;
    if (!connection_ || dockType_ == XCB_ATOM_NONE) return frames;
    QList<xcb_window_t> windows;
    if (clientList_ != XCB_ATOM_NONE) {
        auto* list = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, root_, clientList_, XCB_ATOM_WINDOW, 0, 4096), nullptr);
        // A missing property comes back with format 0, so the check also covers a window manager
        // that keeps no client list.
        if (list && list->format == 32) {
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
            // The length is in bytes and an id takes four: 16 bytes are 4 windows.
            const int count = xcb_get_property_value_length(list) / 4;
            for (int i = 0; i < count; ++i) windows << ids[i];
        }
        std::free(list);
    }
    // A panel the window manager does not manage sits among the root's children.
    if (auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr)) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        // A window that is managed but not reparented is in both lists; the check keeps its panel
        // from being reported twice.
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            if (!windows.contains(children[i])) windows << children[i];
        std::free(tree);
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // X11 reports device pixels, while the frames returned are in Qt's scaled units. At a ratio of
    // 2, a 3840 x 64 panel at y 2096 becomes 1920 x 32 at y 1048.
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    for (const xcb_window_t window : windows) {
        auto* type = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, wmWindowType_, XCB_ATOM_ATOM, 0, 16), nullptr);
        bool dock = false;
        if (type && type->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(type));
            // A window may list several types in order of preference; a dock anywhere among the
            // first 16 counts.
            for (int i = 0; i < xcb_get_property_value_length(type) / 4; ++i) dock = dock || atoms[i] == dockType_;
        }
        std::free(type);
        if (!dock) continue;
        auto* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        // Viewable means that the window and all its ancestors are mapped, so a panel inside a
        // hidden parent is left out.
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) continue;
        auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        // The geometry's own position is relative to the parent, which may be a window manager
        // frame. Translating the window's corner (0, 0) to the root gives the position on the
        // screen.
        auto* origin = xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0),
                                                       nullptr);
        if (geometry && origin)
            frames << QRect(qRound(origin->dst_x / ratio), qRound(origin->dst_y / ratio), qRound(geometry->width / ratio),
                            qRound(geometry->height / ratio));
        std::free(geometry);
        std::free(origin);
    }
    return frames;
}

// Asks the server on each call, so a compositor started or stopped meanwhile is noticed.
bool QtScreenGeometry::isCompositing() const {
    if (!connection_ || compositorSelection_ == XCB_ATOM_NONE) return false;
    auto* reply =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, compositorSelection_), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

// Falls back to 60 when there is no screen or the reported rate is below 1, so callers can divide
// by the result.
double QtScreenGeometry::refreshRate() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double rate = screen ? screen->refreshRate() : 0.0;
    return rate >= 1.0 ? rate : 60.0;
}

// The way depends on the map state: before mapping, the client writes the state property itself;
// afterwards the window manager owns it and has to be asked by message. If the attributes cannot
// be read, the window is treated as unmapped.
void QtScreenGeometry::keepOutOfTaskbarAndPager(WId window) {
    if (!connection_ || wmState_ == XCB_ATOM_NONE || !window) return;
    const auto id = static_cast<xcb_window_t>(window);
    auto* attributes = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, id), nullptr);
    const bool mapped = attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(attributes);
    if (!mapped) {
        // About to be mapped: the toolkit merges the states it finds with its own.
        const xcb_atom_t states[] = {skipTaskbar_, skipPager_};
        // Appending keeps states already set on the window, which a replace would drop.
        xcb_change_property(connection_, XCB_PROP_MODE_APPEND, id, wmState_, XCB_ATOM_ATOM, 32, 2, states);
    } else {
        // The EWMH request for a mapped window: add both states, asked by a normal application.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = wmState_;
        message.data.data32[0] = 1;
        message.data.data32[1] = skipTaskbar_;
        message.data.data32[2] = skipPager_;
        message.data.data32[3] = 1;
        // The message goes to the root window with these masks because that is where a window
        // manager listens for such requests.
        xcb_send_event(connection_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    // Done at the server before the toolkit's own connection maps the window.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// Meant to be called before the window is shown, since window managers read the type when it is
// mapped. The wmDesktop_ test matches the one in showOnEveryDesktop(), so that call does not
// return early and its closing round trip covers the type change too.
void QtScreenGeometry::presentAsNotification(WId window) {
    if (!connection_ || wmDesktop_ == XCB_ATOM_NONE || wmWindowType_ == XCB_ATOM_NONE || !window) return;
    const auto id = static_cast<xcb_window_t>(window);
    // The toolkit wrote its own window type when it made the window; that must reach the
    // server before ours replaces it.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t* toolkit = x11->connection()) xcb_flush(toolkit);
    // A utility window where the window manager knows no notifications.
    const xcb_atom_t types[] = {notificationType_, utilityType_};
    // The list is in order of preference: a window manager takes the first type it knows.
    // Replacing drops the toolkit's type, which would otherwise stay ahead of these.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, wmWindowType_, XCB_ATOM_ATOM, 32, 2, types);
    showOnEveryDesktop(window);
}

// Writes the desktop property and also sends the request, so the caller need not know whether the
// window is mapped yet.
void QtScreenGeometry::showOnEveryDesktop(WId window) {
    if (!connection_ || wmDesktop_ == XCB_ATOM_NONE || !window) return;
    const auto id = static_cast<xcb_window_t>(window);
    // The toolkit may still hold the window's creation in its output buffer. Without the flush,
    // the change below could name a window the server does not know.
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        if (xcb_connection_t* toolkit = x11->connection()) xcb_flush(toolkit);
    constexpr std::uint32_t kEveryDesktop = 0xFFFFFFFF;
    // What the window manager reads when it takes the window on...
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, wmDesktop_, XCB_ATOM_CARDINAL, 32, 1, &kEveryDesktop);
    // ...and the request for a window it manages already (ignored for one it does not).
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = wmDesktop_;
    message.data.data32[0] = kEveryDesktop;
    message.data.data32[1] = 1;  // asked by a normal application
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    // Done at the server before the toolkit's own connection maps the window.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}
