/*
 * Builds the labels and accent buttons of the callouts and supplies their texts, fonts and
 * colours. The two builders take sizes and object names from the caller and return child widgets
 * of the given parent. Colours and type come from the shared design tokens, so the widget passed
 * to font() and secondary() does not affect the result.
 */
#include "statusbar/CalloutStyle.h"

#include "model/DesignTokens.h"

#include "app/LocalizationService.h"

#include <QLabel>
#include <QPushButton>

namespace callout_style {

QString text(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

QFont font(const QWidget*, int pixelSize, QFont::Weight weight) { return Typography::font(pixelSize, weight); }

QColor secondary(const QWidget*) { return AppColors::secondaryText(); }

QLabel* label(QWidget* parent, const QString& text, int pixelSize, QFont::Weight weight, bool dimmed,
              const char* objectName) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(objectName));
    l->setFont(font(parent, pixelSize, weight));
    if (dimmed) {
        // Changes a copy of the label's own palette, so an undimmed label keeps its inherited text
        // colour.
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, secondary(parent));
        l->setPalette(p);
    }
    return l;
}

QPushButton* accentButton(QWidget* parent, const QString& text, int pixelSize, int radius, int verticalPadding,
                          const char* objectName) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // A callout never takes the keyboard from the application being dictated into.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Typography::font(pixelSize, Typography::FontWeight::semibold));
    // The accent deepened just enough for white text at 4.5:1.
    const QColor fill = AppColors::buttonFill(accent());
    // The four arg() calls fill %1 to %4 in turn. darker(120) divides the brightness by 1.2 for
    // the pressed state, so a value of 180 becomes 150.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: %2px;"
                                         " padding: %3px 14px; }"
                                         " QPushButton:pressed { background: %4; }")
                              .arg(fill.name())
                              .arg(radius)
                              .arg(verticalPadding)
                              .arg(fill.darker(120).name()));
    return button;
}

}  // namespace callout_style
