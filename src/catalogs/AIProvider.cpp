/*
 * Converts AI provider lists between JSON and the program's own structs, in two formats that
 * cannot stand in for each other. A service reply is an object read by decodeReply, which derives
 * model labels from bare identifiers and sorts the result; the stored copy is an array written by
 * encodeCache and read by decodeCache, which keep labels and order as they are. Both decoders are
 * all or nothing: one malformed provider or model rejects the whole input.
 */
#include "catalogs/AIProvider.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace {
// Each word begins upper case and continues lower case; anything that is not a
// letter (hyphen, digit, dot) ends a word.
QString capitalizedWords(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool inWord = false;
    // Going by code point keeps a letter outside the 16-bit range whole instead of splitting it
    // into two surrogates.
    for (const uint c : text.toUcs4()) {
        const bool letter = QChar::isLetter(c);
        // In "1.5-pro" the hyphen ends a word, so the p is raised and the result is "1.5-Pro".
        // Later letters are lowered, so "GPT" would become "Gpt".
        const char32_t mapped = !letter ? char32_t(c) : inWord ? QChar::toLower(c) : QChar::toTitleCase(c);
        out += QString::fromUcs4(&mapped, 1);
        inWord = letter;
    }
    return out;
}

// A missing key reads as undefined and fails like a wrong type, leaving `out` untouched. An empty
// string is accepted.
bool readText(const QJsonObject& o, const char* key, QString& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}

std::optional<AIModel> modelFromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    AIModel m;
    if (!readText(o, "id", m.id) || !readText(o, "name", m.name) || !readText(o, "displayName", m.displayName))
        return std::nullopt;
    return m;
}
}  // namespace

AIModel AIModel::fromIdentifier(const QString& id) { return AIModel{id, id, AIProviders::modelDisplayName(id)}; }

// The sign-in field is stored as "authMethod", while the service's reply calls it "auth_method".
// Renaming a key here makes fromJson reject copies that are already stored.
QJsonObject AIProvider::toJson() const {
    QJsonArray list;
    for (const AIModel& m : models)
        list.append(QJsonObject{{"id", m.id}, {"name", m.name}, {"displayName", m.displayName}});
    return QJsonObject{{"id", id},         {"name", name},           {"displayName", displayName},
                       {"endpoint", endpoint}, {"authMethod", authMethod}, {"models", list}};
}

std::optional<AIProvider> AIProvider::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    AIProvider p;
    if (!readText(o, "id", p.id) || !readText(o, "name", p.name) || !readText(o, "displayName", p.displayName) ||
        !readText(o, "endpoint", p.endpoint) || !readText(o, "authMethod", p.authMethod))
        return std::nullopt;
    const QJsonValue models = o.value(QLatin1String("models"));
    if (!models.isArray()) return std::nullopt;
    // An empty array is accepted and gives a provider without models.
    for (const QJsonValue& m : models.toArray()) {
        auto model = modelFromJson(m);
        if (!model) return std::nullopt;
        p.models << *model;
    }
    return p;
}

namespace AIProviders {

QString modelDisplayName(const QString& identifier) {
    // The tests are case-sensitive and the first match wins. "gpt-4o" becomes "GPT-4O" and keeps
    // its hyphen, while "GPT-4o" misses this test and ends at the last line as "Gpt 4O".
    if (identifier.contains(QLatin1String("gpt"))) return identifier.toUpper();
    if (identifier.contains(QLatin1String("gemini")) || identifier.contains(QLatin1String("claude")))
        return capitalizedWords(identifier).replace(u'-', u' ');
    // The rest of the identifier is dropped, so "whisper-1" is labelled just "Whisper".
    if (identifier.contains(QLatin1String("whisper"))) return QStringLiteral("Whisper");
    return capitalizedWords(identifier).replace(u'-', u' ');
}

void sortByDisplayName(QList<AIProvider>& providers) {
    QList<std::pair<QList<uint>, AIProvider>> keyed;
    keyed.reserve(providers.size());
    // The composed code points serve only as the sort key; the display name itself stays as it
    // was. Comparing them is case-sensitive, so "Zeta" comes before "alpha".
    for (AIProvider& p : providers) keyed.append({p.displayName.normalized(QString::NormalizationForm_C).toUcs4(), p});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    providers.clear();
    for (auto& k : keyed) providers << std::move(k.second);
}

std::optional<QList<AIProvider>> decodeReply(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject root = doc.object();
    QList<AIProvider> out;
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.value().isObject()) return std::nullopt;
        const QJsonObject o = it.value().toObject();
        AIProvider p;
        // The object's key serves as both id and name; the reply's "name" field is the display
        // name. An empty object gives an empty list rather than none, so callers must test for
        // both.
        p.id = it.key();
        p.name = it.key();
        if (!readText(o, "name", p.displayName) || !readText(o, "endpoint", p.endpoint) ||
            !readText(o, "auth_method", p.authMethod))
            return std::nullopt;
        const QJsonValue models = o.value(QLatin1String("models"));
        if (!models.isArray()) return std::nullopt;
        for (const QJsonValue& m : models.toArray()) {
            if (!m.isString()) return std::nullopt;
            p.models << AIModel::fromIdentifier(m.toString());
        }
        out << p;
    }
    sortByDisplayName(out);
    return out;
}

QByteArray encodeCache(const QList<AIProvider>& providers) {
    QJsonArray list;
    for (const AIProvider& p : providers) list.append(p.toJson());
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

std::optional<QList<AIProvider>> decodeCache(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    // An empty array decodes to an empty list, not to none.
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<AIProvider> out;
    for (const QJsonValue& v : doc.array()) {
        auto p = AIProvider::fromJson(v);
        if (!p) return std::nullopt;
        out << *p;
    }
    return out;
}

QList<AIProvider> builtInProviders() {
    auto models = [](std::initializer_list<const char*> ids) {
        QList<AIModel> out;
        for (const char* id : ids) out << AIModel::fromIdentifier(QString::fromLatin1(id));
        return out;
    };
    // This list is returned in the order written here, without sortByDisplayName. Labels come from
    // the same rule as for fetched models.
    return {
        AIProvider{"openai", "openai", "OpenAI", kOpenAIModelsEndpoint, "Bearer YOUR_API_KEY",
                   models({"gpt-4o", "gpt-4o-mini", "gpt-4-turbo", "whisper-1"})},
        AIProvider{"gemini", "gemini", "Google Gemini", kGeminiModelsEndpoint, "key=YOUR_API_KEY",
                   models({"gemini-1.5-pro", "gemini-1.5-flash", "gemini-pro"})},
    };
}
}  // namespace AIProviders
