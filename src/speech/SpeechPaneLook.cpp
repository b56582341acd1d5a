#include "speech/SpeechPaneLook.h"

#include "app/SymbolIcons.h"

#include <QLabel>

namespace SpeechPaneLook {
namespace {
QFont sized(const QFont& base, int points, QFont::Weight weight) {
    QFont f = base;
    f.setPointSize(points);
    f.setWeight(weight);
    return f;
}
}  // namespace

QFont caption() { return sized(Typography::Style::settingsValue(), 11, Typography::FontWeight::regular); }
QFont headline() { return sized(Typography::Style::settingsLabel(), 13, QFont::DemiBold); }
QFont subheadline() { return sized(Typography::Style::settingsLabel(), 12, Typography::FontWeight::medium); }
QFont body() { return Typography::Style::settingsValue(); }

QColor green() { return colorFromHex(QStringLiteral("#28A745")); }
QColor orange() { return colorFromHex(QStringLiteral("#FF9500")); }
QColor red() { return colorFromHex(QStringLiteral("#FF3B30")); }
QColor gray() { return colorFromHex(QStringLiteral("#8E8E93")); }
QColor blue() { return colorFromHex(QStringLiteral("#007AFF")); }

QLabel* symbol(const QString& name, const QString& glyph, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    if (SymbolIcons::exists(name)) {
        label->setPixmap(SymbolIcons::icon(name, size, color).pixmap(size, size));
    } else {
        label->setText(glyph);
        QFont f = body();
        f.setPixelSize(size);
        label->setFont(f);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, color);
        label->setPalette(p);
    }
    return label;
}

QLabel* text(const QString& value, const QFont& font, const QColor& color, bool wrap, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setFont(font);
    // Enabled only: a disabled group keeps the palette's dimmed text.
    QPalette p = label->palette();
    p.setColor(QPalette::Active, QPalette::WindowText, color);
    p.setColor(QPalette::Inactive, QPalette::WindowText, color);
    label->setPalette(p);
    label->setWordWrap(wrap);
    return label;
}
}  // namespace SpeechPaneLook
