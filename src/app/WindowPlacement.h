#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

class QWidget;

// Where a window opens that belongs to another one (the History window and the hotkey capture
// to the settings window): centred over that window while it is on screen, else centred on the
// screen, and never partly outside the screen's free area.
namespace WindowPlacement {
// The top-left of a frame of `frame` size centred over `over` when given, else over `area`,
// then moved wholly inside `area` (its top-left on the area's when it is the larger).
QPoint centred(QSize frame, const std::optional<QRect>& over, const QRect& area);

// Moves the hidden `window` there: over `over`'s frame when that is visible, inside the free area
// of the screen under its centre; else on the screen under the pointer (else the primary one).
// Without a screen the window stays where it is.
void centre(QWidget* window, QWidget* over);
}  // namespace WindowPlacement
