#pragma once
#include <QString>
#include <optional>

// Whether the program can run in this session. It needs an X11 display (a plain
// X session or XWayland); asked before the application object exists.
namespace X11Session {
// None when the display of $DISPLAY answers, else a one-line reason.
std::optional<QString> problem();
// The same for explicit values; an empty value stands for an unset variable.
std::optional<QString> problem(const QString& display, const QString& waylandDisplay);
}  // namespace X11Session
