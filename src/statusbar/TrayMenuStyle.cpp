/*
 * Redraws the check box of tickable menu entries and leaves other drawing to the desktop style.
 * dress() puts one shared style object on a menu and on the submenus it has at that moment, so a
 * submenu added later needs another call.
 */
#include "statusbar/TrayMenuStyle.h"

#include "model/DesignTokens.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace {
class CheckBoxMenuStyle : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // A null widget also fails the cast, so anything not known to be inside a menu takes the
        // base drawing.
        if (element != PE_IndicatorCheckBox || !qobject_cast<const QMenu*>(widget))
            return QProxyStyle::drawPrimitive(element, option, painter, widget);
        const QPalette& palette = option->palette;
        const bool enabled = option->state & State_Enabled;
        // The inset keeps the outline inside the option's rectangle: a 13 by 13 rectangle gives a
        // 10 by 10 box, whose tick turns at 4.2, 7.2 from its corner.
        const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The outline at the secondary text's contrast, so the box reads on either palette.
        painter->setPen(QPen(AppColors::color(enabled ? AppColors::Role::secondaryText : AppColors::Role::disabledText,
                                              palette),
                             1.0));
        painter->setBrush(AppColors::color(AppColors::Role::field, palette));
        painter->drawRoundedRect(box, 2.5, 2.5);
        if (option->state & State_On) {
            QPainterPath tick;
            tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(AppColors::color(enabled ? AppColors::Role::primaryText : AppColors::Role::disabledText,
                                                  palette),
                                 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->drawPath(tick);
        }
        painter->restore();
    }
};
}  // namespace

void TrayMenuStyle::dress(QMenu* menu) {
    if (!menu) return;
    // setStyle() takes no ownership, so the application is the parent; the QPointer turns null
    // once it deletes the style.
    static QPointer<CheckBoxMenuStyle> style;
    if (!style) {
        style = new CheckBoxMenuStyle;
        style->setParent(qApp);
    }
    menu->setStyle(style);
    // A widget's style does not pass to its children, hence the loop.
    for (QMenu* submenu : menu->findChildren<QMenu*>()) submenu->setStyle(style);
}
