#include "onboarding/OnboardingStepStyle.h"

#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"

#include <QLabel>
#include <QPushButton>

namespace OnboardingStepStyle {
QFont stepFont(qreal size, QFont::Weight weight) { return Typography::font(size, weight); }

QColor accentBlue() { return AppColors::blue(); }
QColor successGreen() { return AppColors::green(); }
QColor errorRed() { return AppColors::red(); }
QColor idleGrey() { return AppColors::selectionGrey(); }

QLabel* text(const QString& value, const QFont& f, const QColor& color, QWidget* parent, const char* name) {
    // An accent as text takes its readable form.
    QLabel* label = WindowParts::textLabel(value, f, AppColors::accentText(color), parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

void setFill(QPushButton* button, const QColor& fill, bool padded, int radius) {
    const QColor shown = AppColors::buttonFill(fill);
    const QColor pressed = shown.darker(115);
    // The keyboard focus is a ring inside the rounded shape: the style's own focus frame is the
    // widget's square rectangle, which shows around the corners. The border is always there, in
    // the fill's colour while unfocused, so the size does not change with the focus.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %5; border: 2px solid %1;"
                                         " border-radius: %4px; padding: %3; outline: none; }"
                                         "QPushButton:pressed { background: %2; border-color: %2; }"
                                         "QPushButton:focus { border-color: %5; }")
                              .arg(shown.name(), pressed.name(),
                                   padded ? QStringLiteral("10px 22px") : QStringLiteral("0px"),
                                   QString::number(radius), AppColors::onAccent().name()));
}

QPushButton* filledButton(const QString& title, const QColor& fill, QWidget* parent, const char* name) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QLatin1String(name));
    button->setFlat(true);
    button->setFont(stepFont(14, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    setFill(button, fill);
    return button;
}

QLabel* symbol(const QString& name, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    const QIcon icon = SymbolIcons::icon(name, size, color);
    if (!icon.isNull()) label->setPixmap(icon.pixmap(size, size));
    label->setVisible(!icon.isNull());
    // A text colour is drawn again in the desktop's new palette.
    WindowParts::whenPaletteChanges(label, [label, name, size, color] {
        const QIcon now = SymbolIcons::icon(name, size, AppColors::current(color));
        if (!now.isNull()) label->setPixmap(now.pixmap(size, size));
    });
    return label;
}
}  // namespace OnboardingStepStyle
