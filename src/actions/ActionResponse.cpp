/*
 * Turns the catalogue's JSON into ActionResponse records and back again. decode() parses the body,
 * checks the platform keys, then hands each platform object to readPlatform(), which works down
 * through tables, actions and parameters. The small field readers share one convention: they fill
 * `out` and return true, or leave a reason through fail() and return false, so callers can chain
 * them with || and stop at the first failure. writePlatform(), writeAction() and putOptional()
 * mirror the readers key by key, so a key changed on one side must change on the other.
 */
#include "actions/ActionResponse.h"

#include "platform/CheckedNumber.h"
#include "platform/Log.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
const QString kCategories = QStringLiteral("categories");
const QString kPermissions = QStringLiteral("permissions");
const QString kRequired = QStringLiteral("required");
const QString kOptional = QStringLiteral("optional");

// Words a JSON type for the failure texts. A key that is not in the object yields an Undefined
// value, which leaves the switch and comes out as "nothing".
QString typeName(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a truth value");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// `error` may be null when the caller does not want the reason, as readDefinition() does; the text
// is then dropped. An earlier text is overwritten, not appended to.
void fail(QString* error, const QString& text) {
    if (error) *error = text;
}

// Returns false every time, so that a reader can record the reason and fail in one return
// statement. mismatch() works the same way.
bool missing(const QString& key, QString* error) {
    fail(error, QStringLiteral("keyNotFound: no value for key '%1'").arg(key));
    return false;
}

// For a number under "slug" the text reads: typeMismatch: expected a string for key 'slug' but
// found a number. The three texts go into one arg() call, which fills the places in a single pass,
// so a key that itself contains %3 is not expanded again.
bool mismatch(const QString& key, const char* expected, const QJsonValue& got, QString* error) {
    fail(error, QStringLiteral("typeMismatch: expected %1 for key '%2' but found %3")
                    .arg(QLatin1String(expected), key, typeName(got)));
    return false;
}

// A required string: absent and null both count as missing, while an empty string is accepted as a
// value. `out` is written only on success.
bool readText(const QJsonObject& o, const QString& key, QString* out, QString* error) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return missing(key, error);
    if (!v.isString()) return mismatch(key, "a string", v, error);
    *out = v.toString();
    return true;
}

// Only JSON true and false pass. A 0 or 1 is a number to QJsonValue and is reported as a mismatch,
// not converted.
bool readFlag(const QJsonObject& o, const QString& key, bool* out, QString* error) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return missing(key, error);
    if (!v.isBool()) return mismatch(key, "a truth value", v, error);
    *out = v.toBool();
    return true;
}

// Absent or null: no value. Present with another type: a failure.
bool readOptionalText(const QJsonObject& o, const QString& key, std::optional<QString>* out, QString* error) {
    // Returning true without touching `out` leaves the optional empty, which putOptional() later
    // turns back into an absent key.
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return mismatch(key, "a string", v, error);
    *out = v.toString();
    return true;
}

// Keeps three states apart: absent or null leaves no value, while false is stored as a value of
// its own.
bool readOptionalFlag(const QJsonObject& o, const QString& key, std::optional<bool>* out, QString* error) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isBool()) return mismatch(key, "a truth value", v, error);
    *out = v.toBool();
    return true;
}

// The list is built aside and moved into `out` only once every item has proved to be a string, so
// a failure leaves no partial list. An empty array gives a present but empty list, which is not
// the same as no list.
bool readOptionalTexts(const QJsonObject& o, const QString& key, std::optional<QStringList>* out, QString* error) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isArray()) return mismatch(key, "an array", v, error);
    QStringList list;
    for (const QJsonValue& item : v.toArray()) {
        // One wrong item fails the whole list: ["a", 3] is reported as expecting an array of
        // strings but finding a number.
        if (!item.isString()) return mismatch(key, "an array of strings", item, error);
        list << item.toString();
    }
    *out = std::move(list);
    return true;
}

// Entry reader for readTable(). The name "category" in the mismatch is only a label for the
// message; readTable() adds the entry's real key behind it.
std::optional<CategoryInfo> readCategory(const QJsonValue& value, QString* error) {
    if (!value.isObject()) {
        mismatch(QStringLiteral("category"), "an object", value, error);
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    CategoryInfo c;
    if (!readText(o, QStringLiteral("displayName"), &c.displayName, error) ||
        !readText(o, QStringLiteral("icon"), &c.icon, error))
        return std::nullopt;
    return c;
}

std::optional<PermissionInfo> readPermission(const QJsonValue& value, QString* error) {
    if (!value.isObject()) {
        mismatch(QStringLiteral("permission"), "an object", value, error);
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    PermissionInfo p;
    // The chain stops at the first field that fails, so `error` names that field. The partly
    // filled record is then discarded.
    if (!readText(o, QStringLiteral("displayName"), &p.displayName, error) ||
        !readText(o, QStringLiteral("description"), &p.description, error) ||
        !readOptionalText(o, QStringLiteral("system_permission"), &p.systemPermission, error) ||
        !readText(o, QStringLiteral("settings_path"), &p.settingsPath, error) ||
        !readFlag(o, QStringLiteral("required_for_execution"), &p.requiredForExecution, error) ||
        !readOptionalFlag(o, QStringLiteral("autoRequest"), &p.autoRequest, error))
        return std::nullopt;
    return p;
}

// A table that fails as a whole when one entry fails.
template <typename T, typename ReadEntry>
std::optional<QMap<QString, T>> readTable(const QJsonObject& platform, const QString& key, ReadEntry readEntry,
                                          QString* error) {
    // An absent table and a null one are both reported as missing, and the result is none. An
    // empty object is different: it gives a table with no entries.
    const QJsonValue v = platform.value(key);
    if (v.isUndefined() || v.isNull()) {
        missing(key, error);
        return std::nullopt;
    }
    if (!v.isObject()) {
        mismatch(key, "an object", v, error);
        return std::nullopt;
    }
    QMap<QString, T> table;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Each entry writes its reason to a local text first, so that the place can be added. A
        // category "work" without an icon ends up as: keyNotFound: no value for key 'icon' (in
        // 'categories.work').
        QString why;
        std::optional<T> entry = readEntry(it.value(), &why);
        if (!entry) {
            fail(error, QStringLiteral("%1 (in '%2.%3')").arg(why, key, it.key()));
            return std::nullopt;
        }
        table.insert(it.key(), std::move(*entry));
    }
    return table;
}

// Passes null for every reason because readParameters() drops a definition that fails without
// reporting it. Only "type" is required; the other fields may be absent but must have the right
// type when present.
std::optional<ParameterDefinition> readDefinition(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    ParameterDefinition d;
    if (!readText(o, QStringLiteral("type"), &d.type, nullptr) ||
        !readOptionalText(o, QStringLiteral("validation"), &d.validation, nullptr) ||
        !readOptionalText(o, QStringLiteral("extract_from"), &d.extractFrom, nullptr) ||
        !readOptionalTexts(o, QStringLiteral("options"), &d.options, nullptr) ||
        !readOptionalText(o, QStringLiteral("default"), &d.defaultValue, nullptr))
        return std::nullopt;
    return d;
}

// Sorts one object's keys into two groups: "required" and "optional" are lists of names, and every
// other key is a definition. {"required": ["url"], "url": {"type": "string"}} gives required =
// ["url"] and one definition named "url".
bool readParameters(const QJsonObject& action, std::optional<ActionParameters>* out, QString* error) {
    const QString key = QStringLiteral("parameters");
    const QJsonValue v = action.value(key);
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isObject()) return mismatch(key, "an object", v, error);
    const QJsonObject o = v.toObject();
    ActionParameters p;
    // Unlike a broken definition, a broken list here fails the parameters, and through
    // readAction() the whole action.
    if (!readOptionalTexts(o, kRequired, &p.required, error) || !readOptionalTexts(o, kOptional, &p.optional, error))
        return false;
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.key() == kRequired || it.key() == kOptional) continue;
        // A broken definition goes alone; the action keeps the others.
        if (std::optional<ParameterDefinition> d = readDefinition(it.value())) p.parameterDefinitions.insert(it.key(), *d);
    }
    *out = std::move(p);
    return true;
}

// Accepts an id as an integer or as text and stores text in both cases, so 7 and "7" name the same
// action. A value the integer conversion turns down goes to readText(), which keeps a string and
// reports anything else.
bool readId(const QJsonObject& o, QString* out, QString* error) {
    const QString key = QStringLiteral("id");
    const QJsonValue v = o.value(key);
    if (const std::optional<qint64> n = CheckedNumber::fromJson<qint64>(v)) {
        *out = QString::number(*n);
        return true;
    }
    return readText(o, key, out, error);
}

// Has no failure result of its own: what cannot be read is left out and the rest is kept. The
// reasons for the two tables go only to the log, not to the caller of decode().
std::optional<PlatformActions> readPlatform(const QJsonObject& o) {
    PlatformActions p;
    QString why;
    p.categories = readTable<CategoryInfo>(o, kCategories, readCategory, &why);
    if (p.categories)
        Log::line(QStringLiteral("📦 Successfully decoded %1 categories").arg(p.categories->size()));
    else
        Log::line(QStringLiteral("❌ Failed to decode categories: ") + why);
    // `why` is shared by both tables; clearing it keeps a categories failure out of the
    // permissions message.
    why.clear();
    p.permissions = readTable<PermissionInfo>(o, kPermissions, readPermission, &why);
    if (p.permissions)
        Log::line(QStringLiteral("📦 Successfully decoded %1 permissions").arg(p.permissions->size()));
    else
        Log::line(QStringLiteral("❌ Failed to decode permissions: ") + why);
    for (auto it = o.begin(); it != o.end(); ++it) {
        // The two tables sit beside the action lists in the same object, so their keys are passed
        // over here. Any other key is taken as a category, whether or not `categories` describes
        // it.
        if (it.key() == kCategories || it.key() == kPermissions) continue;
        // A value that is not a list is skipped without a log line, so an unfamiliar extra key
        // does not disturb the platform.
        if (!it.value().isArray()) continue;
        QList<Action> actions;
        bool ok = true;
        for (const QJsonValue& item : it.value().toArray()) {
            // No reason is requested here. With three actions of which the second fails, the third
            // is not read and the category is not stored, not even with the first.
            std::optional<Action> a = ActionCatalogueJson::readAction(item);
            if (!a) {
                ok = false;
                break;
            }
            actions << std::move(*a);
        }
        if (!ok) continue;
        Log::line(QStringLiteral("📦 Decoded category '%1' with %2 actions").arg(it.key()).arg(actions.size()));
        // An empty array reaches this point too and is kept as a category with no actions.
        p.actionsByCategory.insert(it.key(), std::move(actions));
    }
    Log::line(QStringLiteral("📦 Total categories decoded: %1").arg(p.actionsByCategory.size()));
    return p;
}

// A field without a value is left out instead of written as null. The readers treat both alike, so
// the optional comes back empty either way.
void putOptional(QJsonObject& o, const char* key, const std::optional<QString>& v) {
    if (v) o.insert(QLatin1String(key), *v);
}
void putOptional(QJsonObject& o, const char* key, const std::optional<bool>& v) {
    if (v) o.insert(QLatin1String(key), *v);
}
// A present but empty list is written as [], so it reads back as present.
void putOptional(QJsonObject& o, const char* key, const std::optional<QStringList>& v) {
    if (v) o.insert(QLatin1String(key), QJsonArray::fromStringList(*v));
}

QJsonObject writePlatform(const PlatformActions& p) {
    QJsonObject o;
    // None and empty stay distinct: no table writes no key, an empty table writes {}.
    if (p.categories) {
        QJsonObject table;
        for (auto it = p.categories->begin(); it != p.categories->end(); ++it)
            table.insert(it.key(), QJsonObject{{"displayName", it->displayName}, {"icon", it->icon}});
        o.insert(kCategories, table);
    }
    if (p.permissions) {
        QJsonObject table;
        for (auto it = p.permissions->begin(); it != p.permissions->end(); ++it) {
            QJsonObject e{{"displayName", it->displayName},
                          {"description", it->description},
                          {"settings_path", it->settingsPath},
                          {"required_for_execution", it->requiredForExecution}};
            putOptional(e, "system_permission", it->systemPermission);
            putOptional(e, "autoRequest", it->autoRequest);
            table.insert(it.key(), e);
        }
        o.insert(kPermissions, table);
    }
    for (auto it = p.actionsByCategory.begin(); it != p.actionsByCategory.end(); ++it) {
        // A category named like a reserved key could not be read back as actions.
        if (it.key() == kCategories || it.key() == kPermissions) continue;
        // A category without actions is still written as [], so it is there again after reading.
        QJsonArray list;
        for (const Action& a : *it) list.append(ActionCatalogueJson::writeAction(a));
        o.insert(it.key(), list);
    }
    return o;
}

// The order must match the member arrays in decode() and toJson(), which pair key and member by
// index. A new platform needs an entry in all three places and a higher loop bound.
const char* const kPlatformKeys[] = {"mac", "windows", "ios", "android"};
}  // namespace

namespace ActionCatalogueJson {
// Every field is read strictly, including the optional ones when they are present. The action
// comes back complete or not at all, since readPlatform() gives up the category on none.
std::optional<Action> readAction(const QJsonValue& value, QString* error) {
    if (!value.isObject()) {
        mismatch(QStringLiteral("action"), "an object", value, error);
        return std::nullopt;
    }
    const QJsonObject o = value.toObject();
    Action a;
    if (!readId(o, &a.id, error) || !readText(o, QStringLiteral("slug"), &a.slug, error) ||
        !readText(o, QStringLiteral("name"), &a.name, error) ||
        !readText(o, QStringLiteral("trigger"), &a.trigger, error) ||
        !readText(o, QStringLiteral("description"), &a.description, error) ||
        !readText(o, QStringLiteral("execution_type"), &a.executionType, error) ||
        !readText(o, QStringLiteral("script"), &a.script, error) || !readParameters(o, &a.parameters, error) ||
        !readOptionalTexts(o, QStringLiteral("permissions_required"), &a.permissionsRequired, error) ||
        !readFlag(o, QStringLiteral("enabled"), &a.enabled, error) ||
        !readFlag(o, QStringLiteral("user_configurable"), &a.userConfigurable, error) ||
        !readOptionalText(o, QStringLiteral("success_message"), &a.successMessage, error) ||
        !readOptionalText(o, QStringLiteral("error_fallback"), &a.errorFallback, error))
        return std::nullopt;
    return a;
}

QJsonObject writeAction(const Action& a) {
    // The id goes out as a string even if it arrived as a number; readId() takes it back to the
    // same text.
    QJsonObject o{{"id", a.id},
                  {"slug", a.slug},
                  {"name", a.name},
                  {"trigger", a.trigger},
                  {"description", a.description},
                  {"execution_type", a.executionType},
                  {"script", a.script},
                  {"enabled", a.enabled},
                  {"user_configurable", a.userConfigurable}};
    // Parameters that are present but empty are written as {}, so readAction() finds them present
    // again.
    if (a.parameters) {
        QJsonObject p;
        putOptional(p, "required", a.parameters->required);
        putOptional(p, "optional", a.parameters->optional);
        for (auto it = a.parameters->parameterDefinitions.begin(); it != a.parameters->parameterDefinitions.end();
             ++it) {
            // A definition under one of these names would replace the list written just above, and
            // readParameters() would then fail on an object where it expects an array.
            if (it.key() == kRequired || it.key() == kOptional) continue;
            QJsonObject d{{"type", it->type}};
            putOptional(d, "validation", it->validation);
            putOptional(d, "extract_from", it->extractFrom);
            putOptional(d, "options", it->options);
            putOptional(d, "default", it->defaultValue);
            p.insert(it.key(), d);
        }
        o.insert("parameters", p);
    }
    putOptional(o, "permissions_required", a.permissionsRequired);
    putOptional(o, "success_message", a.successMessage);
    putOptional(o, "error_fallback", a.errorFallback);
    return o;
}
}  // namespace ActionCatalogueJson

std::optional<ActionResponse> ActionResponse::decode(const QByteArray& body, QString* error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    // An empty body ends here as well, since it is not valid JSON. The offset in the message
    // counts bytes into `body`.
    if (parseError.error != QJsonParseError::NoError) {
        fail(error, QStringLiteral("dataCorrupted: the data is not valid JSON (%1 at offset %2)")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
        return std::nullopt;
    }
    if (!doc.isObject()) {
        fail(error, QStringLiteral("typeMismatch: expected an object for the reply but found %1")
                        .arg(doc.isArray() ? QStringLiteral("an array") : QStringLiteral("something else")));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    // Every platform must be an object before any is read: the reply fails as a whole.
    for (const char* key : kPlatformKeys) {
        const QJsonValue v = root.value(QLatin1String(key));
        // {"mac": {}, "ios": []} is refused here because of "ios", before anything of "mac" has
        // been read or logged. Absent and null platforms pass and simply stay without a value.
        if (!v.isUndefined() && !v.isNull() && !v.isObject()) {
            mismatch(QLatin1String(key), "an object", v, error);
            return std::nullopt;
        }
    }
    ActionResponse r;
    std::optional<PlatformActions>* platforms[] = {&r.mac, &r.windows, &r.ios, &r.android};
    for (int i = 0; i < 4; ++i) {
        // After the check above a value is an object, null or absent. An empty object still gives
        // a present PlatformActions, with both tables missing and no categories. A root of {}
        // therefore decodes successfully with no platform set.
        const QJsonValue v = root.value(QLatin1String(kPlatformKeys[i]));
        if (v.isObject()) *platforms[i] = readPlatform(v.toObject());
    }
    return r;
}

QJsonObject ActionResponse::toJson() const {
    QJsonObject o;
    // Same order as kPlatformKeys. A platform without a value gets no key, so decode() finds it
    // absent again.
    const std::optional<PlatformActions>* platforms[] = {&mac, &windows, &ios, &android};
    for (int i = 0; i < 4; ++i)
        if (*platforms[i]) o.insert(QLatin1String(kPlatformKeys[i]), writePlatform(**platforms[i]));
    return o;
}

QByteArray ActionResponse::encode() const { return QJsonDocument(toJson()).toJson(QJsonDocument::Compact); }
