#include "model/DesignTokens.h"

#include <QGuiApplication>
#include <QPalette>

QColor colorFromHex(const QString& hex) {
    // Trim everything that is not a letter or a digit from both ends.
    qsizetype begin = 0;
    qsizetype end = hex.size();
    while (begin < end && !hex.at(begin).isLetterOrNumber()) ++begin;
    while (end > begin && !hex.at(end - 1).isLetterOrNumber()) --end;
    const QString trimmed = hex.mid(begin, end - begin);

    // Scan hexadecimal digits up to the first other character; a "0x" in front is
    // part of the number's notation, not of its digits (the length still counts it).
    quint64 v = 0;
    qsizetype at = 0;
    if (trimmed.size() > 2 && trimmed.at(0) == QLatin1Char('0') &&
        (trimmed.at(1) == QLatin1Char('x') || trimmed.at(1) == QLatin1Char('X')))
        at = 2;
    for (; at < trimmed.size(); ++at) {
        const QChar c = trimmed.at(at);
        const int digit = c.unicode() > 127 ? -1 : int(QStringLiteral("0123456789abcdef").indexOf(c.toLower()));
        if (digit < 0) break;
        v = (v << 4) | quint64(digit);
    }

    int a = 255, r = 0, g = 0, b = 0;
    switch (trimmed.size()) {
    case 3:
        r = int(v >> 8) * 17;
        g = int((v >> 4) & 0xF) * 17;
        b = int(v & 0xF) * 17;
        break;
    case 6:
        r = int(v >> 16);
        g = int((v >> 8) & 0xFF);
        b = int(v & 0xFF);
        break;
    case 8:
        a = int(v >> 24);
        r = int((v >> 16) & 0xFF);
        g = int((v >> 8) & 0xFF);
        b = int(v & 0xFF);
        break;
    default:
        a = 1;
        r = 1;
        g = 1;
        b = 0;
        break;
    }
    return QColor::fromRgbF(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f);
}

namespace Typography::Style {
const QFont& settingsLabel() {
    static const QFont font = [] {
        QFont f = QGuiApplication::font();
        f.setPointSizeF(13);
        f.setWeight(FontWeight::medium);
        return f;
    }();
    return font;
}

const QFont& settingsValue() {
    static const QFont font = [] {
        QFont f = QGuiApplication::font();
        f.setPointSizeF(14);
        f.setWeight(FontWeight::regular);
        return f;
    }();
    return font;
}
}  // namespace Typography::Style

namespace AppColors {
QColor primaryText() { return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText); }

QColor secondaryText() { return QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText); }
}  // namespace AppColors
