#pragma once
#include "model/DesignTokens.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Fonts and colours the speech panes share, all derived from the style tokens.
namespace SpeechPaneLook {
QFont caption();    // 11 pt
QFont headline();   // 13 pt, semibold
QFont subheadline(); // 12 pt, medium
QFont body();       // the settings value font

// The system's named colours, as the other panes draw them.
QColor green();
QColor orange();
QColor red();
QColor gray();
QColor blue();

// The symbol in `color`, or the glyph in that colour where the symbol is not drawn.
QLabel* symbol(const QString& name, const QString& glyph, const QColor& color, int size, QWidget* parent = nullptr);
// A label in the font and colour; word-wrapped when asked.
QLabel* text(const QString& text, const QFont& font, const QColor& color, bool wrap = false, QWidget* parent = nullptr);
}  // namespace SpeechPaneLook
