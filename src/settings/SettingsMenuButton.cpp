#include "settings/SettingsMenuButton.h"

#include "app/SymbolIcons.h"
#include "model/DesignTokens.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

SettingsMenuButton::SettingsMenuButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(Typography::Style::settingsValue());
    AppColors::setTextColor(this, AppColors::primaryText());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SettingsMenuButton::openMenu);
}

void SettingsMenuButton::openMenu() {
    if (!menuProvider) return;
    QMenu* next = menuProvider();
    if (!next) return;
    if (menu_) menu_->deleteLater();
    menu_ = next;
    menu_->setParent(this, menu_->windowFlags());
    menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
}

QSize SettingsMenuButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {kPadX + kTextWidth + 6 + kChevron + kPadX, std::max(metrics.height(), kChevron) + 2 * kPadY};
}

void SettingsMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    QColor fill = palette().color(QPalette::Base);
    if (isDown()) fill = fill.darker(108);
    p.fillPath(shape, fill);
    p.setPen(AppColors::separator());
    p.drawPath(shape);
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    const QRect textRect(kPadX, 0, kTextWidth, height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, kTextWidth));
    const QImage chevron = SymbolIcons::image(QStringLiteral("chevron.down"), kChevron, AppColors::secondaryText(),
                                              devicePixelRatioF());
    p.drawImage(QRect(width() - kPadX - kChevron, (height() - kChevron) / 2, kChevron, kChevron), chevron);
}
