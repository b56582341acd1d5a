// Waits for a new window inside the system tray (a program's icon embedded) and
// prints the monotonic clock's milliseconds at that moment, the clock a
// benchmark's own marks use. Prints "ready" once it has seen the tray as it was,
// so the program is started after that. Polls the window tree every half millisecond.
//   tray_embed_watch TIMEOUT_MS
// Exit 0 with the figure on stdout; 1 when no icon came in time.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
xcb_window_t trayOwner(xcb_connection_t* c, int screen) {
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

// Every window at or below one of the tray client's own (its panel may sit in a
// frame of the window manager).
void trayWindows(xcb_connection_t* c, xcb_window_t top, std::uint32_t trayClient, bool inside,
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

std::set<xcb_window_t> trayWindows(xcb_connection_t* c, xcb_window_t root, xcb_window_t owner) {
    std::set<xcb_window_t> all;
    trayWindows(c, root, owner & ~xcb_get_setup(c)->resource_id_mask, false, all);
    return all;
}

double monotonicMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TIMEOUT_MS\n", argv[0]);
        return 2;
    }
    const double timeoutMs = std::atof(argv[1]);
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no display\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen; ++i) xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const xcb_window_t owner = trayOwner(c, screen);
    if (owner == XCB_NONE) {
        std::fprintf(stderr, "no system tray\n");
        return 2;
    }
    const std::set<xcb_window_t> before = trayWindows(c, root, owner);
    std::printf("ready\n");
    std::fflush(stdout);
    const double start = monotonicMs();
    while (monotonicMs() - start < timeoutMs) {
        for (xcb_window_t w : trayWindows(c, root, owner))
            if (!before.count(w)) {
                std::printf("%.3f\n", monotonicMs());
                xcb_disconnect(c);
                return 0;
            }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    xcb_disconnect(c);
    return 1;
}
