#pragma once
#include "notify/PermissionService.h"

#include <QString>
#include <QWidget>

class PermissionButton;
class QAbstractButton;
class QLabel;
class QStackedWidget;

// The notice a pane shows in place of its settings while a permission is missing:
// a large symbol, a title and an explanation, "Open Settings" (the desktop's
// settings for the permission) and a check button that asks again. While the
// answer is still being found the check button spins and cannot be pressed.
class SettingsPermissionGate : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString symbol;
        QColor symbolColor;
        QString title;
        QString description;
        QString openTooltip;
        QString checkText;
        QString checkingText;  // empty: the check text
        QString checkTooltip;
    };
    SettingsPermissionGate(PermissionService& service, PermissionService::PermissionType type, Texts texts,
                           QWidget* parent = nullptr);

    QAbstractButton* openButton() const;
    QAbstractButton* checkButton() const;
    bool isChecking() const;

private:
    void refresh();

    PermissionService& service_;
    PermissionService::PermissionType type_;
    Texts texts_;
    PermissionButton* open_ = nullptr;
    PermissionButton* check_ = nullptr;
    QWidget* spinner_ = nullptr;
};
