#pragma once
#include "model/DesignTokens.h"
#include "model/DropDown.h"
#include "model/ToggleSwitch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

// A push button whose face the platform's style draws: neither the shared one, nor flat, nor a
// segment of the shared segmented control, nor given a face by a style sheet (its own or an ancestor's).
inline bool isPlatformFace(const QPushButton* button) {
    if (button->inherits("PushButton") || button->isFlat() || !button->isVisibleTo(button->window())) return false;
    if (!button->styleSheet().isEmpty()) return false;
    for (const QWidget* w = button->parentWidget(); w; w = w->parentWidget())
        if (w->styleSheet().contains(QLatin1String("QPushButton")) || w->inherits("WindowParts::SegmentedControl"))
            return false;
    return true;
}

// The controls under `root` that the platform's style draws where the panes have a shared
// one: check boxes (the switch or the check-box toggle stands there) and drop-downs other
// than DropDown. Each as its class and its object name or text; empty when there are none.
inline QStringList platformLookControls(const QWidget* root) {
    QStringList found;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (const auto* box = qobject_cast<const QCheckBox*>(w))
            found << QStringLiteral("check box '%1'").arg(box->objectName().isEmpty() ? box->text() : box->objectName());
        else if (const auto* combo = qobject_cast<const QComboBox*>(w); combo && !qobject_cast<const DropDown*>(w))
            found << QStringLiteral("platform drop-down '%1'")
                         .arg(combo->objectName().isEmpty() ? combo->currentText() : combo->objectName());
        else if (const auto* button = qobject_cast<const QPushButton*>(w); button && isPlatformFace(button))
            found << QStringLiteral("platform push button '%1'")
                         .arg(button->text().isEmpty() ? button->objectName() : button->text());
    }
    return found;
}

// The switches under `root` tinted other than the one switch colour, by name.
inline QStringList offColourSwitches(const QWidget* root) {
    QStringList found;
    for (const ToggleSwitch* s : root->findChildren<ToggleSwitch*>())
        if (s->tint() != AppColors::blue())
            found << QStringLiteral("switch '%1' in %2").arg(s->accessibleName().isEmpty() ? s->text() : s->accessibleName(),
                                                            s->tint().name());
    return found;
}
