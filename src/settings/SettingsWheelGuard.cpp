#include "settings/SettingsWheelGuard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWidget>

SettingsWheelGuard::SettingsWheelGuard(QWidget* scope) : QObject(scope), scope_(scope) {
    // On the application: panes and their controls come and go, the guard stays.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool SettingsWheelGuard::isValueControl(const QObject* object) {
    if (qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object)) return true;
    // A scroll bar's wheel is scrolling itself.
    return qobject_cast<const QAbstractSlider*>(object) && !qobject_cast<const QScrollBar*>(object);
}

bool SettingsWheelGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Wheel && type != QEvent::Polish && type != QEvent::Show) return false;
    if (!isValueControl(watched)) return false;
    auto* control = static_cast<QWidget*>(watched);
    if (!scope_->isAncestorOf(control)) return false;
    if (type != QEvent::Wheel) {
        // Drop-downs take the focus from the wheel by default; then the next turn would change them.
        if (control->focusPolicy() == Qt::WheelFocus) control->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (control->hasFocus()) return false;
    // Declined: the application hands the turn on to the control's parents, up to the scrolled page.
    event->ignore();
    return true;
}
