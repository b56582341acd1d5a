#pragma once
#include "model/DropDown.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStringList>
#include <QWidget>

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
    }
    return found;
}
