#pragma once

// Routes libav's own messages (libavcodec, libavformat, libswresample) into the
// program's log instead of the terminal: warnings and errors become one
// "⚠️ libav: " line each, anything chattier is dropped.
namespace LibavLog {
// Called by every entry point that uses libav; the first call installs the
// handler, later ones do nothing. Thread-safe.
void install();
}  // namespace LibavLog
