#pragma once
#include "notify/PermissionModalContent.h"

#include <QWidget>

class ModalStateManager;
class PermissionService;
class QAbstractButton;
struct ModalContext;

// The full permission modal: every text, the steps and the settings address come
// from the requester. It asks nothing of the desktop itself.
class UnifiedPermissionModal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 380;

    UnifiedPermissionModal(PermissionModalContent content, PermissionService& service, ModalStateManager& manager,
                           QWidget* parent = nullptr);
    QAbstractButton* openSettingsButton() const { return openSettings_; }
    QAbstractButton* notNowButton() const { return notNow_; }
    QAbstractButton* closeButton() const { return close_; }

private:
    void decline();
    void grant();

    PermissionModalContent content_;
    PermissionService& service_;
    ModalStateManager& manager_;
    QAbstractButton* openSettings_ = nullptr;
    QAbstractButton* notNow_ = nullptr;
    QAbstractButton* close_ = nullptr;
};

// The short permission modal built from a permission key alone.
class FallbackPermissionModal : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 280;

    struct PermissionInfo {
        QString title;
        QString description;
        QString icon;
        QString settingsURL;  // a settings address; empty: none on this desktop
    };
    static PermissionInfo permissionInfo(const QString& key);

    FallbackPermissionModal(QString permissionType, PermissionService& service, ModalStateManager& manager,
                            QWidget* parent = nullptr);
    QAbstractButton* openSettingsButton() const { return openSettings_; }

private:
    QString permissionType_;
    QAbstractButton* openSettings_ = nullptr;
};

// The view for a request of type `permission`: the full modal when its context holds
// a PermissionModalContent under "permissionContent", else the short one for the
// key that remains of its id without "permission-".
QWidget* routePermissionModal(const ModalContext& modal, PermissionService& service, ModalStateManager& manager,
                              QWidget* parent = nullptr);
