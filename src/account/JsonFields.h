#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Field readers for the service's small replies: false when the field has the wrong type.
namespace JsonFields {
inline bool requiredText(const QJsonObject& o, const char* key, QString& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}
// Absent and null are both "not given"; any other non-text fails.
inline bool optionalText(const QJsonObject& o, const char* key, std::optional<QString>& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}
inline bool requiredBool(const QJsonObject& o, const char* key, bool& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) return false;
    out = v.toBool();
    return true;
}
}  // namespace JsonFields
