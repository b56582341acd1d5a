// Starts a program and prints the milliseconds from just before its start until a
// new window appears inside the system tray (the tray embedded its icon), then
// ends it (its output is dropped). Polls the window tree every half millisecond.
//   tray_embed_timer TIMEOUT_MS PROGRAM [ARGS...]
// Exit 0 with the figure on stdout; 1 when the icon did not come in time.
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

// The windows inside the tray: every window at or below one of the tray client's
// own (the client that owns the tray selection; its panel may sit in a frame of
// the window manager).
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
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TIMEOUT_MS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const long timeoutMs = std::atol(argv[1]);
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

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The figure alone on stdout: the program's own output goes nowhere.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[2], argv + 2);
        std::perror("exec");
        _exit(127);
    }
    int rc = 1;
    while (true) {
        const std::set<xcb_window_t> now = trayWindows(c, root, owner);
        bool added = false;
        for (xcb_window_t w : now) added = added || !before.count(w);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (added) {
            std::printf("%.1f\n", ms);
            rc = 0;
            break;
        }
        if (ms > static_cast<double>(timeoutMs) || waitpid(child, nullptr, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(child, SIGTERM);
    for (int i = 0; i < 200 && waitpid(child, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // Let the tray drop the icon before the next run measures.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    xcb_disconnect(c);
    return rc;
}
