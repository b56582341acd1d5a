// The about reply's parser, apart from the service so it builds on its own.
#include "account/AboutService.h"
#include "account/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
using JsonFields::optionalText;
using JsonFields::requiredText;
}  // namespace

// All or nothing: one missing or mistyped required member, at whatever depth, rejects the whole
// reply, so a caller never sees a half-filled AboutInfo.
std::optional<AboutInfo> AboutInfo::decode(const QByteArray& json) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Valid JSON whose top level is an array is refused too.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    AboutInfo info;
    if (!requiredText(o, "title", info.title) || !requiredText(o, "version", info.version) ||
        !requiredText(o, "description", info.description))
        return std::nullopt;
    // The object itself is required although its three members are optional: "links": {} passes, a
    // missing "links" does not.
    const QJsonValue links = o.value(QLatin1String("links"));
    if (!links.isObject()) return std::nullopt;
    const QJsonObject l = links.toObject();
    if (!optionalText(l, "website", info.links.website) || !optionalText(l, "documentation", info.links.documentation) ||
        !optionalText(l, "github", info.links.github))
        return std::nullopt;
    // An empty array is accepted and gives no entries; a missing member reads as undefined and
    // fails here.
    const QJsonValue changelog = o.value(QLatin1String("changelog"));
    if (!changelog.isArray()) return std::nullopt;
    for (const QJsonValue& e : changelog.toArray()) {
        if (!e.isObject()) return std::nullopt;
        ChangelogEntry entry;
        if (!requiredText(e.toObject(), "version", entry.version)) return std::nullopt;
        const QJsonValue logs = e.toObject().value(QLatin1String("logs"));
        if (!logs.isArray()) return std::nullopt;
        for (const QJsonValue& line : logs.toArray()) {
            // Tested first because toString() would turn a number into a null string and hide the
            // wrong type.
            if (!line.isString()) return std::nullopt;
            entry.logs << line.toString();
        }
        info.changelog << entry;
    }
    return info;
}
