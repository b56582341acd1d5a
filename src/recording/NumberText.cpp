/*
 * Formats at the precision of the argument's own type, so 0.1f gives "0.1" and not the longer
 * digits of its double.
 */
#include "recording/NumberText.h"

#include <charconv>
#include <cmath>

namespace {
template <typename T>
QString format(T value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Fixed notation needs under 330 characters even for the smallest double, so the conversion
    // fits.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    QString out = QString::fromLatin1(text, static_cast<int>(result.ptr - text));
    if (!out.contains(QLatin1Char('.'))) out += QStringLiteral(".0");
    return out;
}
}  // namespace

QString NumberText::shortest(double value) { return format(value); }
QString NumberText::shortest(float value) { return format(value); }
