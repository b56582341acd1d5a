#pragma once
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// What the wizard's step screens share: their fonts and colours (from the style
// tokens) and the filled button.
namespace OnboardingStepStyle {
QFont stepFont(qreal pointSize, QFont::Weight weight = QFont::Normal);
QColor accentBlue();  // the retry and Validate fill (sRGB 0, 0.5, 1)
QColor successGreen();
QColor errorRed();
QColor idleGrey();  // a filled button while it waits
// A label in the style tokens' font and colour, word-wrapped and centred.
QLabel* text(const QString& text, const QFont& font, const QColor& color, QWidget* parent, const char* name);
// A flat button filled with `fill`, white text, 8-point corners, 24 by 12 points of inner space.
QPushButton* filledButton(const QString& title, const QColor& fill, QWidget* parent, const char* name);
// `padded` false: for a button of fixed size, which centres its text itself. With the keyboard
// focus it shows a ring in the text colour inside its rounded shape.
void setFill(QPushButton* button, const QColor& fill, bool padded = true, int radius = 8);
// The symbol as a label of `size` points; an empty label when the symbol does not exist.
QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent);
}  // namespace OnboardingStepStyle
