#include "model/WindowParts.h"

#include "model/DesignTokens.h"

#include <QCloseEvent>
#include <QLabel>

namespace WindowParts {

QColor bodyTextColor() {
    const QColor a = AppColors::primaryText();
    const QColor b = AppColors::secondaryText();
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                  Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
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
