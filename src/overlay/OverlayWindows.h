#pragma once
#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

// What the two recording overlays share: a window that floats above everything
// and never takes the keyboard focus (the application being dictated into must
// stay the paste target), placed at the top centre of the primary screen, and
// status text fitted into a fixed box.
namespace OverlayWindows {
// Frameless, always on top, no task-bar entry, never activated or focused.
void makeOverlay(QWidget* window);

// The frame of `size` at the top centre of the primary screen, `topMargin` below
// the top edge (the menu-bar allowance plus the overlay's own margin); with no
// screen the size at the origin.
QRect topCenterFrame(QSize size, int topMargin);

struct FittedText {
    QFont font;
    QStringList lines;  // wrapped at spaces; the words of the text, none lost unless `elided`
    bool elided = false;
};
// Word-wraps `text` into at most `maxLines` lines of `area`, shrinking the font
// from `font` down to `minPixelSize`; only text that fits nowhere is elided.
FittedText fitText(const QString& text, const QFont& font, QSizeF area, int maxLines, int minPixelSize);
}  // namespace OverlayWindows
