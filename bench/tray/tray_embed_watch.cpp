// Waits for a new window inside the system tray (a program's icon embedded) and
// prints the monotonic clock's milliseconds at that moment, the clock a
// benchmark's own marks use. Prints "ready" once it has seen the tray as it was,
// so the program is started after that. Polls the window tree every half millisecond.
//   tray_embed_watch TIMEOUT_MS
// Exit 0 with the figure on stdout; 1 when no icon came in time.
#include "tray_windows.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {
using tray::trayOwner;
using tray::trayWindows;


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
