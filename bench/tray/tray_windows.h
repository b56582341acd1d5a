// The system tray's windows as the benchmarks' tray watchers see them.
#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace tray {
inline xcb_window_t trayOwner(xcb_connection_t* c, int screen) {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                       nullptr);
    if (!atom) return XCB_NONE;
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    std::free(atom);
    const xcb_window_t window = owner ? owner->owner : XCB_NONE;
    std::free(owner);
    return window;
}

// The windows inside the tray: every window at or below one of the tray client's
// own (the client that owns the tray selection; its panel may sit in a frame of
// the window manager).
inline void trayWindows(xcb_connection_t* c, xcb_window_t top, std::uint32_t trayClient, bool inside,
                 std::set<xcb_window_t>& out, int depth = 0) {
    if (depth > 6) return;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr);
    if (!tree) return;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const std::vector<xcb_window_t> list(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
    const std::uint32_t clientMask = ~xcb_get_setup(c)->resource_id_mask;
    for (xcb_window_t w : list) {
        const bool in = inside || (w & clientMask) == trayClient;
        if (in) out.insert(w);
        trayWindows(c, w, trayClient, in, out, depth + 1);
    }
}

inline std::set<xcb_window_t> trayWindows(xcb_connection_t* c, xcb_window_t root, xcb_window_t owner) {
    std::set<xcb_window_t> all;
    trayWindows(c, root, owner & ~xcb_get_setup(c)->resource_id_mask, false, all);
    return all;
}
}  // namespace tray
