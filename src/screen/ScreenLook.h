#pragma once
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Fonts and colours of the screen-intelligence windows, all taken from the shared
// style tokens so they follow the palette (light or dark).
namespace ScreenLook {
QFont font(double points, QFont::Weight weight = QFont::Normal);
QFont headline();  // a section's heading
QFont caption();   // small notes
QFont monospaced();
QColor primaryText();
QColor secondaryText();
QColor accent();
// A label in the font and colour, word-wrapped unless `wrap` is false.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap = true);
}  // namespace ScreenLook
