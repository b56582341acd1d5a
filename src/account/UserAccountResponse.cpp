/*
 * Turns the bytes of an account reply into typed structs, or into an error that says what was
 * wrong and where. decode() parses the JSON and passes the root object to response(), which walks
 * it with required() and optional(); these pick a member and hand it to an as...() converter. Each
 * level passes its path down, so an error can name the exact place. The first problem throws
 * Failure and ends the walk, so a caller gets a complete record or an error, not a half-filled
 * record. Keys not asked for are ignored.
 */
#include "account/UserAccountResponse.h"

#include "platform/CheckedNumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Both values go to one arg() call, so a key that itself contains "%2" is not expanded again. A
// missing uuid reads "keyNotFound 'uuid' at 'user'".
QString AccountDecodingError::description() const {
    switch (kind) {
    case Kind::keyNotFound: return QStringLiteral("keyNotFound '%1' at '%2'").arg(key, context);
    case Kind::valueNotFound: return QStringLiteral("valueNotFound %1 at '%2'").arg(expectedType, context);
    case Kind::typeMismatch: return QStringLiteral("typeMismatch %1 at '%2'").arg(expectedType, context);
    case Kind::dataCorrupted: break;
    }
    return QStringLiteral("dataCorrupted at '%1'").arg(context);
}

namespace {
using Kind = AccountDecodingError::Kind;

// Thrown only inside decode() and caught there; nothing escapes.
struct Failure {
    AccountDecodingError error;
};

// The root has an empty path, so its members come out as "user" and not ".user".
QString join(const QString& path, const QString& key) { return path.isEmpty() ? key : path + "." + key; }

// The path comes second here but lands in the error's last field, `context`. [[noreturn]] tells
// the compiler that nothing runs after a call, so converters need no return value for the failing
// branch.
[[noreturn]] void fail(Kind kind, const QString& path, QString key = {}, QString type = {}) {
    throw Failure{AccountDecodingError{kind, std::move(key), std::move(type), path}};
}

// Values of one JSON type, with the name a decoding diagnosis shows for it.
QString asString(const QJsonValue& v, const QString& path) {
    // The type must be tested first: toString() gives an empty string for any other type, which
    // would pass as real data.
    if (!v.isString()) fail(Kind::typeMismatch, path, {}, QStringLiteral("String"));
    return v.toString();
}
bool asBool(const QJsonValue& v, const QString& path) {
    if (!v.isBool()) fail(Kind::typeMismatch, path, {}, QStringLiteral("Bool"));
    return v.toBool();
}
// A fraction or a number past 64 bits is no Int64 either: the same mismatch as a string.
qint64 asInt(const QJsonValue& v, const QString& path) {
    const std::optional<qint64> n = CheckedNumber::fromJson<qint64>(v);
    if (!n) fail(Kind::typeMismatch, path, {}, QStringLiteral("Int64"));
    return *n;
}
QJsonObject asObject(const QJsonValue& v, const QString& path) {
    if (!v.isObject()) fail(Kind::typeMismatch, path, {}, QStringLiteral("Dictionary"));
    return v.toObject();
}
QJsonArray asArray(const QJsonValue& v, const QString& path) {
    if (!v.isArray()) fail(Kind::typeMismatch, path, {}, QStringLiteral("Array"));
    return v.toArray();
}
QStringList asStrings(const QJsonValue& v, const QString& path) {
    QStringList out;
    const QJsonArray a = asArray(v, path);
    // The index becomes part of the path. If the second search term of the first dictionary entry
    // is a number, the error names "user.dictionary.entries[0].search_terms[1]".
    for (qsizetype i = 0; i < a.size(); ++i) out << asString(a.at(i), path + QStringLiteral("[%1]").arg(i));
    return out;
}

// Reads a member that must be there and not null. A missing key is reported at the parent with the
// key apart ('uuid' at 'user'), a null at the full path ('user.uuid'). `type` is used for the null
// case alone; a wrong type gets the converter's own name, so "user": null says UserInfo while
// "user": 5 says Dictionary.
template <typename F>
auto required(const QJsonObject& o, const QString& path, const QString& key, const QString& type, F convert) {
    const QString at = join(path, key);
    if (!o.contains(key)) fail(Kind::keyNotFound, path, key);
    const QJsonValue v = o.value(key);
    // Tested before converting, since the converter would report null as a type mismatch.
    if (v.isNull()) fail(Kind::valueNotFound, at, {}, type);
    return convert(v, at);
}

// A member of the wrong type still fails the whole decode; just absence and null are tolerated.
// The return type is spelled out because the two returns have different types, which plain `auto`
// can't deduce.
template <typename F>
auto optional(const QJsonObject& o, const QString& path, const QString& key, F convert)
    -> std::optional<decltype(convert(QJsonValue(), QString()))> {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    return convert(v, join(path, key));
}

// An empty object is valid and leaves every field unset.
APIUserPreferences preferences(const QJsonObject& o, const QString& p) {
    APIUserPreferences r;
    r.name = optional(o, p, "name", asString);
    r.email = optional(o, p, "email", asString);
    r.phone = optional(o, p, "phone", asString);
    r.accent = optional(o, p, "accent", asString);
    r.region = optional(o, p, "region", asString);
    r.address = optional(o, p, "address", asString);
    r.language = optional(o, p, "language", asString);
    r.timezone = optional(o, p, "timezone", asString);
    r.googleMap = optional(o, p, "google_map", asString);
    r.profession = optional(o, p, "profession", asString);
    r.regionCode = optional(o, p, "region_code", asString);
    r.meetingLink = optional(o, p, "meeting_link", asString);
    r.languageCode = optional(o, p, "language_code", asString);
    r.miscellaneous = optional(o, p, "miscellaneous", asString);
    r.languageAccent = optional(o, p, "language_accent", asString);
    r.webhookUrl = optional(o, p, "webhook_url", asString);
    if (auto s = optional(o, p, "webhook_secret", asString)) r.webhookSecret = Secret(*s);
    r.webhookEnabled = optional(o, p, "webhook_enabled", asBool);
    r.webhookEvents = optional(o, p, "webhook_events", asStrings);
    return r;
}

UserDictionary dictionary(const QJsonObject& o, const QString& p) {
    UserDictionary d;
    // The dictionary as a whole may be absent, but once present it must carry both of these
    // members.
    d.isGloballyEnabled = required(o, p, "is_globally_enabled", "Bool", asBool);
    const QJsonArray entries = required(o, p, "entries", "Array", asArray);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString at = join(p, "entries") + QStringLiteral("[%1]").arg(i);
        const QJsonObject e = asObject(entries.at(i), at);
        UserDictionaryEntry entry;
        // Taken from the record and not from the loop position; the list keeps the order of the
        // JSON array.
        entry.index = required(e, at, "index", "Int64", asInt);
        entry.isEnabled = required(e, at, "is_enabled", "Bool", asBool);
        entry.replacement = required(e, at, "replacement", "String", asString);
        entry.searchTerms = required(e, at, "search_terms", "Array", asStrings);
        entry.spacingOption = required(e, at, "spacing_option", "String", asString);
        entry.type = optional(e, at, "type", asString);
        d.entries << entry;
    }
    return d;
}

// Members are read in a fixed order, so when several are wrong the error names the first one read
// here.
UserAccountResponse response(const QJsonObject& root) {
    UserAccountResponse r;
    const QJsonObject user = required(root, {}, "user", "UserInfo", asObject);
    r.user.uuid = required(user, "user", "uuid", "String", asString);
    r.user.name = required(user, "user", "name", "String", asString);
    r.user.email = required(user, "user", "email", "String", asString);
    r.user.createdAt = required(user, "user", "created_at", "String", asString);
    if (auto o = optional(user, "user", "preferences", asObject)) r.user.preferences = preferences(*o, "user.preferences");
    if (auto o = optional(user, "user", "dictionary", asObject)) r.user.dictionary = dictionary(*o, "user.dictionary");

    const QJsonObject usage = required(root, {}, "usage", "UsageInfo", asObject);
    const QJsonObject all = required(usage, "usage", "all_time", "UsageAllTimeData", asObject);
    const QString ap = "usage.all_time";
    r.usage.allTime.transcriptions = required(all, ap, "transcriptions", "Int64", asInt);
    r.usage.allTime.wordsUsed = required(all, ap, "words_used", "Int64", asInt);
    r.usage.allTime.timeSavedInSeconds = required(all, ap, "time_saved_in_seconds", "Int64", asInt);
    const QJsonObject saved = required(all, ap, "time_saved", "TimeSavedData", asObject);
    const QString sp = ap + ".time_saved";
    r.usage.allTime.timeSaved.seconds = required(saved, sp, "seconds", "Int64", asInt);
    r.usage.allTime.timeSaved.formatted = required(saved, sp, "formatted", "String", asString);
    r.usage.allTime.timeSaved.display = required(saved, sp, "display", "String", asString);

    const QJsonObject reverb = required(root, {}, "reverb", "ReverbInfo", asObject);
    // These are read as text: "port": "443" is accepted, while the number 443 is a type mismatch
    // at 'reverb.port'.
    r.reverb.auth = optional(reverb, "reverb", "auth", asString);
    r.reverb.host = optional(reverb, "reverb", "host", asString);
    r.reverb.port = optional(reverb, "reverb", "port", asString);
    r.reverb.scheme = optional(reverb, "reverb", "scheme", asString);
    r.reverb.status = required(reverb, "reverb", "status", "Bool", asBool);
    return r;
}
}  // namespace

std::variant<UserAccountResponse, AccountDecodingError> UserAccountResponse::decode(const QByteArray& json) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    // Empty input and valid JSON whose root is an array end here too, since response() needs an
    // object.
    if (parse.error != QJsonParseError::NoError || !doc.isObject())
        return AccountDecodingError{Kind::dataCorrupted, {}, {}, QStringLiteral("The given data was not valid JSON.")};
    try {
        return response(doc.object());
    } catch (const Failure& f) {
        return f.error;
    }
}
