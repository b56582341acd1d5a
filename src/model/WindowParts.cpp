#include "model/WindowParts.h"

#include "model/DesignTokens.h"

#include <QCloseEvent>
#include <QLabel>

namespace WindowParts {

QColor bodyTextColor() { return AppColors::secondaryText(); }

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    AppColors::setTextColor(label, color);
    return label;
}

void ClosingWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (!event->isAccepted()) return;
    // Gone from the screen before anyone is told (Qt would hide it just after).
    hide();
    if (onClose) onClose();
}

}  // namespace WindowParts
