#pragma once
#include <QColor>
#include <QFont>
#include <QString>

// Colour from a hexadecimal text: "#RGB", "RRGGBB" or "AARRGGBB" (alpha first);
// any other length gives an almost invisible, almost black colour.
QColor colorFromHex(const QString& hex);

namespace Typography {
namespace FontWeight {
inline constexpr QFont::Weight regular = QFont::Normal;
inline constexpr QFont::Weight medium = QFont::Medium;
}  // namespace FontWeight
namespace Style {
const QFont& settingsLabel();  // 13 pt, medium
const QFont& settingsValue();  // 14 pt, regular
}  // namespace Style
}  // namespace Typography

namespace AppColors {
// The palette's adaptive text colours, so light and dark themes both read well.
QColor primaryText();
QColor secondaryText();
}  // namespace AppColors
