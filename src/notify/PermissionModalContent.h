#pragma once
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// What a requester puts under "permissionContent" in a permission modal's context:
// every text of the modal, its settings address and its callbacks.
struct PermissionModalContent {
    QString permissionType;
    QString title;
    QString description;
    QStringList instructions;
    std::optional<QString> settingsURL;  // a settings address of the permission service or an http(s) page
    QString iconName;
    std::function<void()> onGrant;
    std::function<void()> onDismiss;
};
Q_DECLARE_METATYPE(PermissionModalContent)
