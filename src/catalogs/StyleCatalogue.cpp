/*
 * Turns JSON into style and rule lists and back, with two different tolerances. Stored arrays go
 * through one template pair that drops the elements it cannot read, while a catalogue reply is all
 * or nothing: the first misshapen group or item ends the decode with a message. No state is kept
 * between calls, so the functions can be used in any order. Styles from a reply get new random
 * identifiers, so a caller that wants to keep the old ones has to match them up afterwards.
 */
#include "catalogs/StyleCatalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Decodes a stored array element by element; bad elements are skipped.
template <typename T>
std::optional<QList<T>> decodeList(const std::optional<QByteArray>& data) {
    // No data and unreadable data both give none, whereas a valid `[]` gives an empty list, so a
    // caller can tell the two apart.
    if (!data) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<T> out;
    for (const QJsonValue& v : doc.array())
        if (v.isObject())
            if (auto item = T::fromJson(v.toObject())) out.append(*item);
    return out;
}

template <typename T>
QByteArray encodeList(const QList<T>& list) {
    QJsonArray array;
    for (const T& item : list) array.append(item.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// An absent or null member gives none and leaves `ok` alone; any other value that is not a boolean
// clears it. `ok` is never set back to true, so one flag can gather several reads and be tested
// once after them.
std::optional<bool> optionalBool(const QJsonObject& o, const char* key, bool& ok) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isBool()) ok = false;
    return v.toBool();
}
}  // namespace

namespace StyleCatalogue {

std::optional<QList<Style>> decodeStyles(const std::optional<QByteArray>& data) { return decodeList<Style>(data); }
std::optional<QList<AppTranslationRule>> decodeRules(const std::optional<QByteArray>& data) {
    return decodeList<AppTranslationRule>(data);
}
QByteArray encodeStyles(const QList<Style>& styles) { return encodeList(styles); }
QByteArray encodeRules(const QList<AppTranslationRule>& rules) { return encodeList(rules); }

std::optional<QList<StyleCatalogueGroup>> decodeCatalogue(const QByteArray& body, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<QList<StyleCatalogueGroup>> {
        if (error) *error = why;
        return std::nullopt;
    };
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError) return fail(QStringLiteral("The data is not valid JSON: ") + parse.errorString());
    if (!doc.isObject()) return fail(QStringLiteral("Expected an object of style groups"));
    const QJsonObject root = doc.object();
    QList<StyleCatalogueGroup> groups;
    // QJsonObject walks its members by sorted key, so the groups come out in key order and not in
    // the order of the reply's text.
    for (auto g = root.begin(); g != root.end(); ++g) {
        if (!g.value().isObject()) return fail(QStringLiteral("Group \"%1\" is not an object").arg(g.key()));
        const QJsonObject group = g.value().toObject();
        const QJsonValue label = group.value("label");
        const QJsonValue items = group.value("items");
        if (!label.isString()) return fail(QStringLiteral("Group \"%1\" has no text \"label\"").arg(g.key()));
        if (!items.isArray()) return fail(QStringLiteral("Group \"%1\" has no array \"items\"").arg(g.key()));
        StyleCatalogueGroup out{label.toString(), {}};
        int index = 0;
        for (const QJsonValue& v : items.toArray()) {
            // Counts from zero: the third item of a group is reported as "Item 2".
            const QString where = QStringLiteral("Item %1 of group \"%2\"").arg(index++).arg(g.key());
            if (!v.isObject()) return fail(where + QStringLiteral(" is not an object"));
            const QJsonObject item = v.toObject();
            const QJsonValue name = item.value("label");
            const QJsonValue description = item.value("description");
            const QJsonValue key = item.value("key");
            if (!name.isString()) return fail(where + QStringLiteral(" has no text \"label\""));
            if (!description.isString()) return fail(where + QStringLiteral(" has no text \"description\""));
            if (!key.isUndefined() && !key.isNull() && !key.isString())
                return fail(where + QStringLiteral(" has a \"key\" that is not text"));
            bool ok = true;
            const bool isDefault = optionalBool(item, "is_default", ok).value_or(false);
            const bool translationDefault = optionalBool(item, "isTranslationDefault", ok).value_or(false);
            if (!ok) return fail(where + QStringLiteral(" has a mark that is not a boolean"));
            Style s;
            s.id = QUuid::createUuid();
            s.name = name.toString();
            s.instruction = description.toString();
            // The reply has a single mark for both; it becomes the general and the processing
            // default together.
            s.isDefault = isDefault;
            s.isProcessingDefault = isDefault;
            s.isTranslationDefault = translationDefault;
            // The category is the group's label, not the member name it stands under, so this is
            // the text shown as a heading.
            s.category = out.label;
            if (key.isString()) s.key = key.toString();
            out.items.append(s);
        }
        groups.append(std::move(out));
    }
    return groups;
}
}  // namespace StyleCatalogue
