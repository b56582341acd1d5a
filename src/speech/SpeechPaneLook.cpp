/*
 * Gives the speech panes their fonts, colours and two kinds of label, so that they follow the
 * shared style tokens. The two label builders differ in how they take colour: a drawn symbol
 * resolves it again at each palette change, while glyphs and text get it once through the label's
 * own palette.
 */
#include "speech/SpeechPaneLook.h"

#include "app/SymbolIcons.h"
#include "model/WindowParts.h"

#include <QLabel>

namespace SpeechPaneLook {
namespace {
QFont sized(const QFont&, int size, QFont::Weight weight) { return Typography::font(size, weight); }
}  // namespace

QFont caption() { return sized(Typography::Style::settingsValue(), 11, Typography::FontWeight::regular); }
QFont headline() { return sized(Typography::Style::settingsLabel(), 13, QFont::DemiBold); }
QFont subheadline() { return sized(Typography::Style::settingsLabel(), 12, Typography::FontWeight::medium); }
QFont body() { return Typography::Style::settingsValue(); }

QColor green() { return AppColors::green(); }
QColor orange() { return AppColors::orange(); }
QColor red() { return AppColors::red(); }
QColor gray() { return AppColors::selectionGrey(); }
QColor blue() { return AppColors::blue(); }

QLabel* symbol(const QString& name, const QString& glyph, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    // The symbol name is also the object name, so the label can be found by it whichever branch
    // fills it.
    if (SymbolIcons::exists(name)) {
        const auto draw = [label, name, size, color] {
            // The colour is resolved inside the lambda, at each drawing; resolved outside, a
            // redraw would repeat the old palette's colour.
            label->setPixmap(SymbolIcons::icon(name, size, AppColors::current(color)).pixmap(size, size));
        };
        draw();
        WindowParts::whenPaletteChanges(label, draw);  // a text colour is drawn again in the new palette
    } else {
        label->setText(glyph);
        QFont f = body();
        // Pixels, replacing the body font's own size, so the glyph is sized in the same unit as
        // the pixmap it stands in for.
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
    // An accent as text takes its readable form. Enabled only: a disabled group keeps the palette's dimmed text.
    const QColor shown = AppColors::accentText(color);
    QPalette p = label->palette();
    p.setColor(QPalette::Active, QPalette::WindowText, shown);
    p.setColor(QPalette::Inactive, QPalette::WindowText, shown);
    label->setPalette(p);
    label->setWordWrap(wrap);
    return label;
}
}  // namespace SpeechPaneLook
