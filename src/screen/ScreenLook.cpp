#include "screen/ScreenLook.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "notify/PermissionRow.h"

#include <QFontDatabase>
#include <QLabel>

namespace ScreenLook {
QFont font(double points, QFont::Weight weight) {
    QFont f = Typography::Style::settingsValue();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}
QFont headline() { return font(13, QFont::DemiBold); }
QFont caption() { return font(10); }
QFont monospaced() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(Typography::Style::settingsValue().pointSizeF() - 1);
    return f;
}
QColor primaryText() { return AppColors::primaryText(); }
QColor secondaryText() { return WindowParts::bodyTextColor(); }
QColor accent() { return PermissionLook::blue(); }

QLabel* label(const QString& text, const QFont& f, const QColor& color, QWidget* parent, bool wrap) {
    QLabel* l = WindowParts::textLabel(text, f, color, parent, Qt::AlignLeft | Qt::AlignVCenter);
    l->setWordWrap(wrap);
    return l;
}
}  // namespace ScreenLook
