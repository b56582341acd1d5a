/*
 * Builds the JSON body of a settings push and cuts the key hints that may go into it. The payload
 * joins the device id, the preferences, the translation settings and, if set, the dictionary into
 * one object, which is then written compactly either for sending or for the log. The two forms
 * differ only in the preferences, where the log form has fewer keys. Counting and cutting of keys
 * share one list of character boundaries, so they agree on what a character is.
 */
#include "account/UserSettingsPayload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTextBoundaryFinder>

namespace {
void putOptional(QJsonObject& o, const char* key, const std::optional<QString>& value) {
    if (value) o.insert(QLatin1String(key), *value);
}

// Returns UTF-16 offsets, starting with 0 and ending with the text's length, so n characters give
// n + 1 entries. A letter, an emoji of two code units and a letter give 0, 1, 3, 4. Empty text
// gives just the 0.
QList<qsizetype> graphemeBoundaries(const QString& text) {
    QList<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1) bounds << finder.position();
    return bounds;
}
}  // namespace

// The plain strings are written even when empty; only the optional ones can be absent. A new
// personal field belongs inside a `forLog` test, or it will show up in the log.
QJsonObject UserPreferences::toJson(bool forLog) const {
    QJsonObject o;
    o.insert("language", language);
    putOptional(o, "language_accent", languageAccent);
    putOptional(o, "accent", accent);
    o.insert("language_code", languageCode);
    o.insert("region", region);
    o.insert("region_code", regionCode);
    o.insert("timezone", timezone);
    o.insert("profession", profession);
    putOptional(o, "specialty", specialty);
    if (!forLog) {
        putOptional(o, "meeting_link", meetingLink);
        putOptional(o, "google_map", googleMap);
        putOptional(o, "address", address);
        putOptional(o, "phone", phone);
        putOptional(o, "miscellaneous", miscellaneous);
        putOptional(o, "email", email);
        putOptional(o, "name", name);
    }
    putOptional(o, "selected_search_provider", selectedSearchProvider);
    o.insert("ai_providers_enabled", aiProvidersEnabled);
    putOptional(o, "selected_ai_provider", selectedAIProvider);
    putOptional(o, "selected_ai_model", selectedAIModel);
    if (!forLog) {
        putOptional(o, "ai_api_key_prefix", aiApiKeyPrefix);
        putOptional(o, "ai_api_key_suffix", aiApiKeySuffix);
    }
    o.insert("system_language", systemLanguage);
    return o;
}

QJsonObject TranslationPreferences::toJson() const {
    QJsonObject o;
    putOptional(o, "target_language", targetLanguage);
    putOptional(o, "tone", tone);
    putOptional(o, "style", style);
    o.insert("enhance_text", enhanceText);
    o.insert("preserve_formatting", preserveFormatting);
    return o;
}

QJsonObject toJson(const DictionarySettings& settings) {
    QJsonArray entries;
    for (const DictionaryEntry& e : settings.entries) {
        QJsonObject o;
        o.insert("index", e.index);
        o.insert("search_terms", QJsonArray::fromStringList(e.searchTerms));
        o.insert("replacement", e.replacement);
        o.insert("is_enabled", e.isEnabled);
        o.insert("spacing_option", e.spacingOption);
        putOptional(o, "type", e.type);
        entries.append(o);
    }
    QJsonObject o;
    o.insert("is_globally_enabled", settings.isGloballyEnabled);
    o.insert("entries", entries);
    return o;
}

QJsonObject UserSettingsPayload::toJsonObject(bool forLog) const {
    QJsonObject o;
    o.insert("device_uuid", deviceUuid);
    o.insert("preferences", preferences.toJson(forLog));
    o.insert("translation", translation.toJson());
    // The leading :: is needed because the member toJson hides the free function of that name in
    // here.
    if (dictionarySettings) o.insert("dictionary_settings", ::toJson(*dictionarySettings));
    return o;
}

QByteArray UserSettingsPayload::toJson() const { return QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact); }

QByteArray UserSettingsPayload::toLogJson() const {
    return QJsonDocument(toJsonObject(true)).toJson(QJsonDocument::Compact);
}

// Less one for the leading 0, so empty text has length 0.
qsizetype perceivedLength(const QString& text) { return graphemeBoundaries(text).size() - 1; }

// With 16 characters the prefix ends at bounds[4] and the suffix starts at bounds[12], which shows
// 8 of 16; with 15 there are no hints. Cutting at boundaries keeps a character of several code
// units whole.
std::optional<KeyHints> keyHintsFor(const QString& key) {
    const QList<qsizetype> bounds = graphemeBoundaries(key);
    const qsizetype count = bounds.size() - 1;
    if (count < 16) return std::nullopt;
    return KeyHints{key.left(bounds[4]), key.mid(bounds[count - 4])};
}
