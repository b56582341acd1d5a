#pragma once
#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// What the two callouts under the tray icon share: their texts, fonts, colours
// and the accent button.
namespace callout_style {
// The program's accent blue.
inline QColor accent() { return QColor(0x44, 0x72, 0xE0); }
// A fixed text of the callouts through the interface language's table.
QString text(const char* key);
QFont font(const QWidget* widget, int pixelSize, QFont::Weight weight = QFont::Normal);
// The palette's text colour, dimmed for secondary lines.
QColor secondary(const QWidget* widget);
QLabel* label(QWidget* parent, const QString& text, int pixelSize, QFont::Weight weight, bool dimmed,
              const char* objectName);
QPushButton* accentButton(QWidget* parent, const QString& text, int pixelSize, int radius, int verticalPadding,
                          const char* objectName);
}  // namespace callout_style
