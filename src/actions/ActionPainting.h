#pragma once
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QLabel;
class QPainter;
class QWidget;

// Drawing shared by the actions page's rows and sheets: the few symbols they use,
// the switch, and the small rounded badges.
namespace ActionPainting {
// The system colours the page uses.
QColor systemBlue();
QColor systemGreen();
QColor systemRed();
QColor systemOrange();
QColor systemGray();
QColor systemPurple();
QColor systemYellow();
QColor withAlpha(QColor color, qreal alpha);
// `from` to `to` at `t` (0..1).
QColor blend(const QColor& from, const QColor& to, qreal t);

QFont uiFont(qreal pointSize, QFont::Weight weight = QFont::Normal, bool monospaced = false);

// A symbol by name ("info.circle", "checkmark.circle.fill", ...), drawn in `rect`.
// Names without a drawing of their own use the bundle's symbol file, else a dot.
void drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);
// The symbol as a picture, for labels.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color);

// The switch: the shared switch's pill (ToggleSwitch::paintPill) at 90 %, for rows that paint it.
inline constexpr qreal kSwitchWidth = 38 * 0.9;
inline constexpr qreal kSwitchHeight = 22 * 0.9;
void drawSwitch(QPainter& painter, const QRectF& rect, bool on, bool enabled);
// A label that shows its text as plain text, never as markup.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent);
}  // namespace ActionPainting
