/*
 * Turns the service's tone reply into an ordered list of groups, and writes that list to a cache
 * that reads back in the same order. The reply is an object keyed by group, the cache an array,
 * because an array preserves the order. Both readers share one group reader and are all or
 * nothing: a single bad group or tone gives none, with a message if the caller passed a place for
 * it.
 */
#include "catalogs/ToneCatalog.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {
// Decides both the order and which groups are kept: a reply with "creative", "general" and "other"
// gives general, creative.
const QStringList kGroupOrder{"general", "professional", "informal", "emotional", "creative"};

// On failure `out` keeps its old value. Empty text counts as present.
bool readString(const QJsonObject& o, const char* name, QString* out, QString* error) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isString()) {
        if (error) *error = QStringLiteral("The data couldn't be read because \"%1\" is missing or not text.").arg(name);
        return false;
    }
    *out = v.toString();
    return true;
}

// {"label": ..., "items": [...]}; `withKey` also reads an optional "key".
std::optional<ToneGroup> readGroup(const QJsonValue& value, bool withKey, QString* error) {
    if (!value.isObject()) {
        if (error) *error = QStringLiteral("The data couldn't be read because a tone group is not an object.");
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    ToneGroup group;
    if (!readString(o, "label", &group.label, error)) return std::nullopt;
    // A key that is absent or not text is no error; the group is then returned without one.
    if (withKey && o.value("key").isString()) group.key = o.value("key").toString();
    const QJsonValue items = o.value("items");
    if (!items.isArray()) {
        if (error) *error = QStringLiteral("The data couldn't be read because \"items\" is missing or not a list.");
        return std::nullopt;
    }
    for (const QJsonValue& itemValue : items.toArray()) {
        if (!itemValue.isObject()) {
            if (error) *error = QStringLiteral("The data couldn't be read because a tone is not an object.");
            return std::nullopt;
        }
        const QJsonObject io = itemValue.toObject();
        ToneItem item;
        // Stops at the first field that fails, so the message names that one even when several are
        // missing.
        if (!readString(io, "key", &item.key, error) || !readString(io, "label", &item.label, error) ||
            !readString(io, "description", &item.description, error))
            return std::nullopt;
        group.items << item;
    }
    return group;
}
}  // namespace

namespace ToneCatalog {

std::optional<QList<ToneGroup>> parseReply(const QByteArray& body, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        if (error) *error = QStringLiteral("The data couldn't be read because it isn't in the correct format.");
        return std::nullopt;
    }
    const QJsonObject reply = doc.object();
    // Every member must decode, even one under a key that is then dropped.
    QHash<QString, ToneGroup> byKey;
    for (auto it = reply.begin(); it != reply.end(); ++it) {
        auto group = readGroup(it.value(), false, error);
        if (!group) return std::nullopt;
        // The key is the member's name in the reply, since the group was read with `withKey`
        // false.
        group->key = it.key();
        byKey.insert(it.key(), *group);
    }
    QList<ToneGroup> ordered;
    // A listed group that the reply lacks is skipped without an error, so `{}` gives an empty list
    // and not none.
    for (const QString& key : kGroupOrder)
        if (byKey.contains(key)) ordered << byKey.value(key);
    return ordered;
}

QByteArray encodeCache(const QList<ToneGroup>& groups) {
    QJsonArray array;
    for (const ToneGroup& g : groups) {
        QJsonArray items;
        for (const ToneItem& i : g.items)
            items.append(QJsonObject{{"key", i.key}, {"label", i.label}, {"description", i.description}});
        // The key is stored too, so restored groups stay distinct; readers without it ignore it.
        array.append(QJsonObject{{"key", g.key}, {"label", g.label}, {"items", items}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<ToneGroup>> decodeCache(const QByteArray& data, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isArray()) {
        if (error) *error = QStringLiteral("The data couldn't be read because it isn't in the correct format.");
        return std::nullopt;
    }
    QList<ToneGroup> groups;
    // The stored order is taken as it stands, and keys are neither filtered nor sorted again as
    // they are for a reply.
    for (const QJsonValue& v : doc.array()) {
        auto group = readGroup(v, true, error);
        if (!group) return std::nullopt;
        groups << *group;
    }
    return groups;
}
}  // namespace ToneCatalog
