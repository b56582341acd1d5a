#pragma once

// How the program ends: the tray's Quit, a termination signal (logout, Ctrl+C, SIGTERM)
// and a relaunch all come here. Every event loop is left, also one that an alert or the
// start-up waits in, and no window is closed on the way: a window's close is the user's
// word (the wizard's close completes setup), never the program's, and no window can
// refuse. The windows go with the process. Main thread only.
namespace ProgramQuit {
void request(int code = 0);
// True once request() ran: an event loop started afterwards must not run (main() skips
// its exec, a loop asked to leave before it started would be forgotten).
bool requested();
int exitCode();
}  // namespace ProgramQuit
