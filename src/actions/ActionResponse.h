#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The service's catalogue of voice actions (GET /api/actions) and the records it is
// read into. The reader is tolerant part by part: a bad categories or permissions
// table empties only that table, a bad action drops its whole category, a bad
// parameter definition drops only itself. The same format, written back by
// encode(), is the device's cache of the catalogue.

struct CategoryInfo {
    QString displayName;
    QString icon;  // a symbol name shown with the category
    friend bool operator==(const CategoryInfo&, const CategoryInfo&) = default;
};

struct PermissionInfo {
    QString displayName;
    QString description;
    std::optional<QString> systemPermission;
    QString settingsPath;
    bool requiredForExecution = false;
    std::optional<bool> autoRequest;
    friend bool operator==(const PermissionInfo&, const PermissionInfo&) = default;
};

struct ParameterDefinition {
    QString type;
    std::optional<QString> validation;   // "url", "email"
    std::optional<QString> extractFrom;  // "speech"
    std::optional<QStringList> options;
    std::optional<QString> defaultValue;  // JSON key "default"
    friend bool operator==(const ParameterDefinition&, const ParameterDefinition&) = default;
};

struct ActionParameters {
    std::optional<QStringList> required;
    std::optional<QStringList> optional;
    QMap<QString, ParameterDefinition> parameterDefinitions;  // every other key
    friend bool operator==(const ActionParameters&, const ActionParameters&) = default;
};

struct Action {
    QString id;  // a JSON integer becomes its decimal text
    QString slug;
    QString name;
    QString trigger;
    QString description;
    QString executionType;  // "shell", "applescript", "nsworkspace"
    QString script;
    std::optional<ActionParameters> parameters;
    std::optional<QStringList> permissionsRequired;
    bool enabled = false;
    bool userConfigurable = false;
    std::optional<QString> successMessage;
    std::optional<QString> errorFallback;
    friend bool operator==(const Action&, const Action&) = default;
};

struct PlatformActions {
    std::optional<QMap<QString, CategoryInfo>> categories;     // none: absent or unreadable
    std::optional<QMap<QString, PermissionInfo>> permissions;  // none: absent or unreadable
    QMap<QString, QList<Action>> actionsByCategory;            // every other key
    friend bool operator==(const PlatformActions&, const PlatformActions&) = default;
};

struct ActionResponse {
    std::optional<PlatformActions> mac;
    std::optional<PlatformActions> windows;
    std::optional<PlatformActions> ios;
    std::optional<PlatformActions> android;
    friend bool operator==(const ActionResponse&, const ActionResponse&) = default;

    // The whole reply or the cached data. Fails only when the body is not a JSON
    // object or a platform is present but not an object; `error` then says why.
    // Logs one line per table and category read, as the catalogue's diagnostics.
    static std::optional<ActionResponse> decode(const QByteArray& body, QString* error = nullptr);
    // The cache form: optional fields without a value left out, `id` always a string.
    QByteArray encode() const;
    QJsonObject toJson() const;
};

namespace ActionCatalogueJson {
// One action object; none (with the reason) when any field fails.
std::optional<Action> readAction(const QJsonValue& value, QString* error = nullptr);
QJsonObject writeAction(const Action& action);
}  // namespace ActionCatalogueJson
