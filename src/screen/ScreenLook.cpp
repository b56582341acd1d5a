/*
 * Supplies fonts, colours and labels by asking the shared style sources on each call and keeping
 * nothing, so a colour a caller has stored stays as it was when fetched.
 */
#include "screen/ScreenLook.h"

#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "notify/PermissionRow.h"

#include <QLabel>

namespace ScreenLook {
QFont font(double size, QFont::Weight weight) { return Typography::font(size, weight); }
QFont headline() { return font(13, QFont::DemiBold); }
QFont caption() { return font(10); }
QFont monospaced() { return Typography::monospaced(13); }
QColor primaryText() { return AppColors::primaryText(); }
QColor secondaryText() { return WindowParts::bodyTextColor(); }
QColor accent() { return PermissionLook::blue(); }

// Wrapping is set after creation, so it overrides whatever textLabel chose.
QLabel* label(const QString& text, const QFont& f, const QColor& color, QWidget* parent, bool wrap) {
    QLabel* l = WindowParts::textLabel(text, f, color, parent, Qt::AlignLeft | Qt::AlignVCenter);
    l->setWordWrap(wrap);
    return l;
}
}  // namespace ScreenLook
