// Starts a program and prints the milliseconds from just before its start until a
// new window appears inside the system tray (the tray embedded its icon), then
// ends it (its output is dropped). Polls the window tree every half millisecond.
//   tray_embed_timer TIMEOUT_MS PROGRAM [ARGS...]
// Exit 0 with the figure on stdout; 1 when the icon did not come in time.
#include "tray_windows.h"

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
using tray::trayOwner;
using tray::trayWindows;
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
