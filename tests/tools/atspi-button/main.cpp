// A test helper for the private desktop:
//   wt_atspi_button rect TEXT [MINX]  prints "x y width height" (screen) of the first showing
//                                button whose accessible name is TEXT, or starts with TEXT
//                                and a blank (and, given MINX, whose left edge is at MINX or
//                                right of it: a pane's button beside a sidebar row of that
//                                name); exit 1 when there is none
//   wt_atspi_button shown TEXT   the same for an accessible of any role (a label's text)
//   wt_atspi_button close TITLE  asks the window manager to close the window titled TITLE
//                                (_NET_CLOSE_WINDOW); exit 1 when there is none
#include <atspi/atspi.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
bool matches(const std::string& name, const std::string& text) {
    return name == text || (name.size() > text.size() && name.compare(0, text.size(), text) == 0 &&
                            name[text.size()] == ' ');
}

bool showing(AtspiAccessible* node) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    const bool shown = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states) g_object_unref(states);
    return shown;
}

bool anyRole = false;  // "shown": not only buttons

bool find(AtspiAccessible* node, const std::string& text, int depth, AtspiRect* out, int minX) {
    if (!node || depth > 40) return false;
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(node, &error);
    if (error) {
        g_clear_error(&error);
        return false;
    }
    if (anyRole || role == ATSPI_ROLE_PUSH_BUTTON || role == ATSPI_ROLE_TOGGLE_BUTTON) {
        gchar* name = atspi_accessible_get_name(node, &error);
        g_clear_error(&error);
        const bool hit = name && matches(name, text) && showing(node);
        g_free(name);
        if (hit) {
            AtspiComponent* component = atspi_accessible_get_component_iface(node);
            if (component) {
                AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
                g_clear_error(&error);
                g_object_unref(component);
                if (rect && rect->width > 0 && rect->height > 0 && rect->x >= minX) {
                    *out = *rect;
                    g_free(rect);
                    return true;
                }
                g_free(rect);
            }
        }
    }
    const gint count = atspi_accessible_get_child_count(node, &error);
    g_clear_error(&error);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &error);
        g_clear_error(&error);
        const bool found = find(child, text, depth + 1, out, minX);
        if (child) g_object_unref(child);
        if (found) return true;
    }
    return false;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return value;
}

int closeWindow(const std::string& title) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t list = atom(c, "_NET_CLIENT_LIST"), wmName = atom(c, "_NET_WM_NAME"),
                     utf8 = atom(c, "UTF8_STRING"), close = atom(c, "_NET_CLOSE_WINDOW");
    xcb_get_property_reply_t* clients =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    int result = 1;
    if (clients) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(clients));
        const int n = xcb_get_property_value_length(clients) / 4;
        for (int i = 0; i < n && result; ++i) {
            xcb_get_property_reply_t* name =
                xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], wmName, utf8, 0, 1024), nullptr);
            if (name && std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                    size_t(xcb_get_property_value_length(name))) == title) {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = windows[i];
                event.type = close;
                event.data.data32[0] = XCB_CURRENT_TIME;
                event.data.data32[1] = 2;  // from a pager: the user's own request
                xcb_send_event(c, 0, root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                               reinterpret_cast<const char*>(&event));
                // A round trip before leaving: a server that sees our hang-up together with
                // the unread message drops the message with the connection.
                free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
                result = 0;
            }
            free(name);
        }
        free(clients);
    }
    xcb_disconnect(c);
    return result;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[1]) == "rect")) {
        std::fprintf(stderr, "usage: %s rect TEXT [MINX] | shown TEXT | close TITLE\n", argv[0]);
        return 2;
    }
    const std::string command = argv[1], text = argv[2];
    if (command == "close") return closeWindow(text);
    anyRole = command == "shown";
    if (command != "rect" && !anyRole) return 2;
    if (atspi_init() < 0) return 2;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiRect rect{};
    const int minX = argc == 4 ? std::atoi(argv[3]) : -2147483647;
    const bool found = find(desktop, text, 0, &rect, minX);
    if (desktop) g_object_unref(desktop);
    if (!found) return 1;
    std::printf("%d %d %d %d\n", rect.x, rect.y, rect.width, rect.height);
    return 0;
}
