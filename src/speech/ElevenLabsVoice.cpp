/*
 * Converts voices and models between JSON and their structs, and holds the fixed list of models on
 * offer. Parsing is strict about the keys it knows and ignores others; the shared read helpers
 * report a bad value as false, which fromJson turns into no result. The same voice conversion
 * serves the vendor's reply and the local cache, so a change of keys affects both.
 */
#include "speech/ElevenLabsVoice.h"

namespace {
// false when the key holds something that is neither a string nor null.
bool readOptional(const QJsonObject& o, const char* key, std::optional<QString>& into) {
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key reads as undefined; like null, it leaves the target unset and counts as
    // success.
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return false;
    into = v.toString();
    return true;
}
bool readRequired(const QJsonObject& o, const char* key, QString& into) {
    const QJsonValue v = o.value(QLatin1String(key));
    // Missing, null and non-string values all fail here, but an empty string is accepted.
    if (!v.isString()) return false;
    into = v.toString();
    return true;
}
void writeOptional(QJsonObject& o, const char* key, const std::optional<QString>& value) {
    // Leaving the key out matches readOptional, so a voice written and read back compares equal to
    // the original.
    if (value) o.insert(QLatin1String(key), *value);
}
}  // namespace

std::optional<ElevenLabsVoice> ElevenLabsVoice::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    ElevenLabsVoice v;
    if (!readRequired(o, "voice_id", v.voice_id) || !readRequired(o, "name", v.name) ||
        !readOptional(o, "category", v.category) || !readOptional(o, "preview_url", v.preview_url))
        return std::nullopt;
    return v;
}

QJsonObject ElevenLabsVoice::toJson() const {
    QJsonObject o{{QStringLiteral("voice_id"), voice_id}, {QStringLiteral("name"), name}};
    writeOptional(o, "category", category);
    writeOptional(o, "preview_url", preview_url);
    return o;
}

std::optional<QList<ElevenLabsVoice>> ElevenLabsVoice::listFromJson(const QJsonValue& value) {
    if (!value.isArray()) return std::nullopt;
    QList<ElevenLabsVoice> voices;
    // An empty array skips the loop and gives an empty list, which callers must tell apart from
    // the "none" of a bad one.
    for (const QJsonValue& item : value.toArray()) {
        const auto voice = fromJson(item);
        if (!voice) return std::nullopt;
        voices.append(*voice);
    }
    return voices;
}

QJsonArray ElevenLabsVoice::listToJson(const QList<ElevenLabsVoice>& voices) {
    QJsonArray array;
    for (const ElevenLabsVoice& v : voices) array.append(v.toJson());
    return array;
}

std::optional<ElevenLabsModel> ElevenLabsModel::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    ElevenLabsModel m;
    if (!readRequired(o, "model_id", m.model_id) || !readRequired(o, "name", m.name) ||
        !readOptional(o, "description", m.description))
        return std::nullopt;
    return m;
}

QJsonObject ElevenLabsModel::toJson() const {
    QJsonObject o{{QStringLiteral("model_id"), model_id}, {QStringLiteral("name"), name}};
    writeOptional(o, "description", description);
    return o;
}

const QList<ElevenLabsModel>& ElevenLabsModel::offered() {
    // Built once on first call, so the returned reference stays valid for later callers.
    static const QList<ElevenLabsModel> models = {
        {QStringLiteral("eleven_multilingual_v2"), QStringLiteral("Eleven Multilingual v2"),
         QStringLiteral("Best for multiple languages")},
        {QStringLiteral("eleven_turbo_v2_5"), QStringLiteral("Eleven Turbo v2.5"),
         QStringLiteral("Low latency, high quality")},
        {QStringLiteral("eleven_monolingual_v1"), QStringLiteral("Eleven Monolingual v1"),
         QStringLiteral("English only, reliable")},
        {QStringLiteral("eleven_multilingual_v1"), QStringLiteral("Eleven Multilingual v1"),
         QStringLiteral("Legacy multilingual")},
    };
    return models;
}
