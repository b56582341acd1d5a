#pragma once
#include "notify/PermissionService.h"

#include <QWidget>

class PermissionRow;
class QAbstractButton;
class QScrollArea;

// The "Miscellaneous" pane: one row per permission, and buttons that check all of
// them now or forget what the permission service has recorded.
class PermissionsSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListMaxHeight = 400;

    explicit PermissionsSettingsView(PermissionService& service, QWidget* parent = nullptr);

    QList<PermissionRow*> rows() const { return rows_; }
    QAbstractButton* checkAllButton() const { return checkAll_; }
    QAbstractButton* resetAllButton() const { return resetAll_; }
    QScrollArea* list() const { return list_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PermissionService& service_;
    QList<PermissionRow*> rows_;
    QScrollArea* list_ = nullptr;
    QAbstractButton* checkAll_ = nullptr;
    QAbstractButton* resetAll_ = nullptr;
};
