/*
 * Shows a button that asks its provider for a new menu on each click, takes the menu over and pops
 * it up just below itself.
 */
#include "settings/SettingsMenuButton.h"

#include "model/DesignTokens.h"
#include "model/DropDown.h"

#include <QMenu>
#include <QPainter>

SettingsMenuButton::SettingsMenuButton(QWidget* parent) : QAbstractButton(parent) {
    setFont(Typography::Style::settingsValue());
    AppColors::setTextColor(this, AppColors::primaryText());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SettingsMenuButton::openMenu);
}

// With no provider, or none returned, the earlier menu stays. The old menu is deleted later, as
// its events may still be in progress.
void SettingsMenuButton::openMenu() {
    if (!menuProvider) return;
    QMenu* next = menuProvider();
    if (!next) return;
    if (menu_) menu_->deleteLater();
    menu_ = next;
    // Setting a parent resets the window flags unless they are passed again; without them the menu
    // would lose its popup window type.
    menu_->setParent(this, menu_->windowFlags());
    DropDown::dressMenu(menu_);
    menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
}

// The width ignores the text, so choosing a longer entry does not move the layout.
QSize SettingsMenuButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {kPadX + kTextWidth + 6 + kChevron + kPadX, std::max(metrics.height(), kChevron) + 2 * kPadY};
}

void SettingsMenuButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DropDown::paintFace(p, *this, rect(), text(), QIcon(), isDown());
}
