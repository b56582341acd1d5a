/*
 * Converts styles and application rules to and from JSON objects. Decoding yields a complete value
 * or none, so a caller never gets a partly filled one. Required members are checked before
 * anything is built; the optional ones of a style report a wrong type through one shared flag,
 * tested at the end.
 */
#include "catalogs/Style.h"

#include <QJsonValue>

namespace {
std::optional<QUuid> uuidOf(const QJsonValue& v) {
    if (!v.isString()) return std::nullopt;
    // Braces and letter case do not matter on reading, but styleUuidText writes the upper-case
    // form without braces, so a decoded identifier may be written back differently.
    const QUuid id = QUuid::fromString(v.toString());
    // A text that is not a UUID gives the null one; a stored null identifier is bad data too.
    if (id.isNull()) return std::nullopt;
    return id;
}

// false in `ok` when the value is present with a wrong type.
bool flagOf(const QJsonObject& o, const char* key, bool fallback, bool& ok) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined()) return fallback;
    // Null counts as a wrong type here, unlike in optionalTextOf. `ok` is only ever lowered, so
    // one test after several calls catches a failure in any of them.
    if (!v.isBool()) {
        ok = false;
        return fallback;
    }
    return v.toBool();
}

std::optional<QString> optionalTextOf(const QJsonObject& o, const char* key, bool& ok) {
    const QJsonValue v = o.value(QLatin1String(key));
    // Absent and null both mean no text, while "" stays a present, empty text.
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) {
        ok = false;
        return std::nullopt;
    }
    return v.toString();
}

QJsonValue optionalJson(const std::optional<QString>& text) {
    // An explicit null keeps the key in the object, and optionalTextOf reads it back as absent.
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}
}  // namespace

QJsonObject Style::toJson() const {
    return {{"id", styleUuidText(id)},
            {"name", name},
            {"instruction", instruction},
            {"isDefault", isDefault},
            {"isProcessingDefault", isProcessingDefault},
            {"isTranslationDefault", isTranslationDefault},
            {"isTranscriptionModeDefault", isTranscriptionModeDefault},
            {"category", optionalJson(category)},
            {"key", optionalJson(key)}};
}

std::optional<Style> Style::fromJson(const QJsonObject& o) {
    const auto id = uuidOf(o.value("id"));
    const QJsonValue name = o.value("name");
    const QJsonValue instruction = o.value("instruction");
    if (!id || !name.isString() || !instruction.isString()) return std::nullopt;
    bool ok = true;
    Style s;
    s.id = *id;
    s.name = name.toString();
    s.instruction = instruction.toString();
    // Must be read before isProcessingDefault, which falls back to it. With only "isDefault": true
    // both become true; an explicit "isProcessingDefault": false stays false.
    s.isDefault = flagOf(o, "isDefault", false, ok);
    // Older lists carry only the general mark, which meant the processing default.
    s.isProcessingDefault = flagOf(o, "isProcessingDefault", s.isDefault, ok);
    s.isTranslationDefault = flagOf(o, "isTranslationDefault", false, ok);
    s.isTranscriptionModeDefault = flagOf(o, "isTranscriptionModeDefault", false, ok);
    s.category = optionalTextOf(o, "category", ok);
    s.key = optionalTextOf(o, "key", ok);
    if (!ok) return std::nullopt;
    return s;
}

QJsonObject AppTranslationRule::toJson() const {
    return {{"id", styleUuidText(id)}, {"appName", appName}, {"bundleID", bundleID}, {"styleID", styleUuidText(styleID)}};
}

std::optional<AppTranslationRule> AppTranslationRule::fromJson(const QJsonObject& o) {
    const auto id = uuidOf(o.value("id"));
    const auto styleID = uuidOf(o.value("styleID"));
    const QJsonValue appName = o.value("appName");
    const QJsonValue bundleID = o.value("bundleID");
    if (!id || !styleID || !appName.isString() || !bundleID.isString()) return std::nullopt;
    // Values are matched to fields by position. appName and bundleID have the same type, so
    // swapping them in the struct would still compile and mix up the two. Whether styleID names an
    // existing style is not checked here.
    return AppTranslationRule{*id, appName.toString(), bundleID.toString(), *styleID};
}
