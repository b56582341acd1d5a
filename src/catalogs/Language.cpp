/*
 * Builds the list of built-in dictation languages and converts language records to and from the
 * JSON of the cache and the service's reply. A static table is turned into sorted records once, on
 * first use, and the reply reader then borrows accents and flags from those records by language
 * code. The cache writer and reader mirror each other, so a record survives the round trip
 * unchanged. Readers are all-or-nothing: one malformed entry rejects the whole document, and the
 * caller gets no value instead of a shortened list. Sorting and hashing follow the same fields
 * that equality and the display name use.
 */
#include "catalogs/Language.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>

// Mixes in the same four fields that operator== compares, so equal accents hash alike. A field
// added to the struct belongs here too.
size_t qHash(const LanguageAccent& accent, size_t seed) noexcept {
    return qHashMulti(seed, accent.name, accent.region, accent.mac_code, accent.flag);
}

size_t qHash(const Language& language, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, language.name);
    seed = combine(seed, language.code);
    // Presence goes in before the content because an absent list and an empty one compare unequal,
    // and without this marker both would leave the seed untouched.
    seed = combine(seed, language.accents ? 1 : 0);
    if (language.accents)
        for (const LanguageAccent& accent : *language.accents) seed = combine(seed, accent);
    seed = combine(seed, language.flag ? 1 : 0);
    if (language.flag) seed = combine(seed, *language.flag);
    return seed;
}

namespace LanguageCatalog {

// Shifts each letter by its distance from 'A' into the regional indicator block: "GB" gives
// U+1F1E6 + 6 and U+1F1E6 + 1, which fonts draw as one flag. The input must be upper-case ASCII
// ending in a null character, as nothing is checked; an empty string gives an empty result.
QString regionFlag(const char* region) {
    QString out;
    for (const char* c = region; *c; ++c) {
        const char32_t symbol = U'\U0001F1E6' + static_cast<char32_t>(*c - 'A');
        // The symbols lie above U+FFFF, so each takes two QChars and a two-letter flag has a
        // size() of 4.
        out += QString::fromUcs4(&symbol, 1);
    }
    return out;
}

// Spells a subdivision flag as a black flag, one tag character per letter and a closing cancel
// tag. "gbwls" becomes seven code points, its 'g' (0x67) mapping to U+E0067. Letters must be lower
// case, the form these sequences are defined in.
QString tagFlag(const char* letters) {
    const char32_t black = U'\U0001F3F4';
    QString out = QString::fromUcs4(&black, 1);
    for (const char* c = letters; *c; ++c) {
        const char32_t tag = U'\U000E0000' + static_cast<char32_t>(*c);
        out += QString::fromUcs4(&tag, 1);
    }
    // The cancel tag ends the sequence; without it the flag is incomplete and may be drawn as a
    // plain black flag.
    const char32_t cancel = U'\U000E007F';
    return out + QString::fromUcs4(&cancel, 1);
}

QJsonObject toJson(const Language& language) {
    QJsonObject o{{"name", language.name}, {"code", language.code}};
    // An empty list is still written, as [], so reading it back gives a present, empty list and
    // the record compares equal to the one saved.
    if (language.accents) {
        QJsonArray accents;
        for (const LanguageAccent& a : *language.accents)
            accents.append(QJsonObject{{"name", a.name}, {"region", a.region}, {"mac_code", a.mac_code}, {"flag", a.flag}});
        o.insert("accents", accents);
    }
    if (language.flag) o.insert("flag", *language.flag);
    return o;
}

QJsonArray toJson(const QList<Language>& languages) {
    QJsonArray array;
    for (const Language& l : languages) array.append(toJson(l));
    return array;
}

namespace {
// A fetched entry keeps the accents and flag of the built-in language with its
// code, so an accent choice survives a fetch.
Language fetchedLanguage(const QString& name, const QString& code) {
    // With an unknown code the accent list is present but empty and there is no flag, so the
    // display name is just the capitalised name.
    Language language{name, code, QList<LanguageAccent>{}, std::nullopt};
    // The match ignores letter case, but the record keeps the name and code as they were fetched.
    if (const Language* builtIn = LanguageCatalog::builtInLanguageWithCode(code)) {
        language.accents = builtIn->accents;
        language.flag = builtIn->flag;
    }
    return language;
}

// Copies a required string member. A missing key reads as undefined, so it fails the same test as
// a number or null, and `out` is left as it was. An empty string is accepted.
bool text(const QJsonObject& o, const char* key, QString& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString()) return false;
    out = v.toString();
    return true;
}
}  // namespace

std::optional<Language> languageFromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    Language language;
    if (!text(o, "name", language.name) || !text(o, "code", language.code)) return std::nullopt;
    const QJsonValue accents = o.value("accents");
    // A missing or null member leaves the optional unset, while [] sets it to an empty list.
    if (!accents.isUndefined() && !accents.isNull()) {
        if (!accents.isArray()) return std::nullopt;
        QList<LanguageAccent> list;
        for (const QJsonValue& item : accents.toArray()) {
            if (!item.isObject()) return std::nullopt;
            const QJsonObject a = item.toObject();
            LanguageAccent accent;
            if (!text(a, "name", accent.name) || !text(a, "region", accent.region) ||
                !text(a, "mac_code", accent.mac_code) || !text(a, "flag", accent.flag))
                return std::nullopt;
            // Accents keep their order in the array, which matters because displayName() takes the
            // first one's flag when the language has none.
            list << accent;
        }
        language.accents = list;
    }
    const QJsonValue flag = o.value("flag");
    if (!flag.isUndefined() && !flag.isNull()) {
        if (!flag.isString()) return std::nullopt;
        language.flag = flag.toString();
    }
    return language;
}

// An empty array is a valid result with no languages, distinct from the missing value given for
// bad JSON, so callers must test for both.
std::optional<QList<Language>> languagesFromJson(const QByteArray& data) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    QList<Language> out;
    for (const QJsonValue& v : doc.array()) {
        auto language = languageFromJson(v);
        if (!language) return std::nullopt;
        out << *language;
    }
    return out;
}

// The reply: an object of name → code, every value a string.
std::optional<QList<Language>> languagesFromReply(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    // Kept in a local because object() returns by value: begin() and end() must come from the same
    // object.
    const QJsonObject object = doc.object();
    QList<Language> out;
    // QJsonObject iterates by sorted key, so the order in which the service wrote its entries is
    // lost; callers sort the result by display name.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString()) return std::nullopt;
        out << fetchedLanguage(it.key(), it.value().toString());
    }
    return out;
}

// Computes each key once, sorts key and record together, then writes the records back. Keys hold
// whole code points because QString's own comparison works on UTF-16 units, which puts surrogate
// pairs before U+E000 to U+FFFF. Composing first makes "é" equal to "e" plus a combining accent.
void sortByDisplayName(QList<Language>& languages) {
    QList<std::pair<QList<uint>, Language>> keyed;
    keyed.reserve(languages.size());
    for (const Language& l : languages)
        keyed.append({l.displayName().normalized(QString::NormalizationForm_C).toUcs4(), l});
    // Compares the keys alone, since Language has no ordering; records with equal keys keep their
    // relative order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (qsizetype i = 0; i < keyed.size(); ++i) languages[i] = keyed[i].second;
}

namespace {
struct AccentRow {
    const char* name;
    const char* region;
    const char* macCode;
    const char* flag;
};
// The initializer_list refers to its array without owning it, so rows are read while the table is
// in scope and their text is copied into QStrings.
struct LanguageRow {
    const char* name;
    const char* code;
    const char* flag;  // two letters, or a tag sequence in lower case
    std::initializer_list<AccentRow> accents;
};

QList<Language> makeBuiltIns() {
    const LanguageRow rows[] = {
        {"afrikaans", "af", "ZA", {}},
        {"arabic", "ar", "SA",
         {{"Egyptian Arabic", "Egypt", "ar-EG", "EG"},
          {"Gulf Arabic", "UAE", "ar-AE", "AE"},
          {"Levantine Arabic", "Lebanon", "ar-LB", "LB"},
          {"Maghrebi Arabic", "Morocco", "ar-MA", "MA"},
          {"Modern Standard Arabic", "Standard", "ar-SA", "SA"}}},
        {"armenian", "hy", "AM", {}},
        {"azerbaijani", "az", "AZ", {}},
        {"belarusian", "be", "BY", {}},
        {"bosnian", "bs", "BA", {}},
        {"bulgarian", "bg", "BG", {}},
        {"catalan", "ca", "esct", {}},
        {"chinese", "zh", "CN",
         {{"Mandarin (China)", "China", "zh-CN", "CN"},
          {"Mandarin (Taiwan)", "Taiwan", "zh-TW", "TW"},
          {"Cantonese", "Hong Kong", "zh-HK", "HK"}}},
        {"croatian", "hr", "HR", {}},
        {"czech", "cs", "CZ", {}},
        {"danish", "da", "DK", {}},
        {"dutch", "nl", "NL",
         {{"Dutch (Netherlands)", "Netherlands", "nl-NL", "NL"}, {"Flemish", "Belgium", "nl-BE", "BE"}}},
        {"english", "en", "US",
         {{"American English", "United States", "en-US", "US"},
          {"British English", "United Kingdom", "en-GB", "GB"},
          {"Australian English", "Australia", "en-AU", "AU"},
          {"Canadian English", "Canada", "en-CA", "CA"},
          {"Indian English", "India", "en-IN", "IN"},
          {"South African English", "South Africa", "en-ZA", "ZA"}}},
        {"estonian", "et", "EE", {}},
        {"finnish", "fi", "FI", {}},
        {"french", "fr", "FR",
         {{"French (France)", "France", "fr-FR", "FR"},
          {"Canadian French", "Canada", "fr-CA", "CA"},
          {"Belgian French", "Belgium", "fr-BE", "BE"},
          {"Swiss French", "Switzerland", "fr-CH", "CH"}}},
        {"galician", "gl", "esga", {}},
        {"georgian", "ka", "GE", {}},
        {"german", "de", "DE",
         {{"Standard German", "Germany", "de-DE", "DE"},
          {"Austrian German", "Austria", "de-AT", "AT"},
          {"Swiss German", "Switzerland", "de-CH", "CH"}}},
        {"greek", "el", "GR", {}},
        {"hebrew", "he", "IL", {}},
        {"hindi", "hi", "IN", {}},
        {"hungarian", "hu", "HU", {}},
        {"icelandic", "is", "IS", {}},
        {"indonesian", "id", "ID", {}},
        {"italian", "it", "IT",
         {{"Standard Italian", "Italy", "it-IT", "IT"}, {"Swiss Italian", "Switzerland", "it-CH", "CH"}}},
        {"japanese", "ja", "JP", {}},
        {"kazakh", "kk", "KZ", {}},
        {"korean", "ko", "KR", {}},
        {"latvian", "lv", "LV", {}},
        {"lithuanian", "lt", "LT", {}},
        {"luxembourgish", "lb", "LU", {}},
        {"macedonian", "mk", "MK", {}},
        {"malay", "ms", "MY", {}},
        {"maltese", "mt", "MT", {}},
        {"maori", "mi", "NZ", {}},
        {"marathi", "mr", "IN", {}},
        {"mongolian", "mn", "MN", {}},
        {"nepali", "ne", "NP", {}},
        {"norwegian", "no", "NO",
         {{"Norwegian Bokmål", "Norway", "nb-NO", "NO"}, {"Norwegian Nynorsk", "Norway", "nn-NO", "NO"}}},
        {"persian", "fa", "IR", {}},
        {"polish", "pl", "PL", {}},
        {"portuguese", "pt", "PT",
         {{"Portuguese (Brazil)", "Brazil", "pt-BR", "BR"}, {"Portuguese (Portugal)", "Portugal", "pt-PT", "PT"}}},
        {"romanian", "ro", "RO", {}},
        {"russian", "ru", "RU", {}},
        {"serbian", "sr", "RS", {}},
        {"slovak", "sk", "SK", {}},
        {"slovenian", "sl", "SI", {}},
        {"spanish", "es", "ES",
         {{"Spanish (Spain)", "Spain", "es-ES", "ES"},
          {"Mexican Spanish", "Mexico", "es-MX", "MX"},
          {"Argentinian Spanish", "Argentina", "es-AR", "AR"},
          {"Colombian Spanish", "Colombia", "es-CO", "CO"},
          {"Chilean Spanish", "Chile", "es-CL", "CL"}}},
        {"swahili", "sw", "TZ", {}},
        {"swedish", "sv", "SE", {}},
        {"tagalog", "tl", "PH", {}},
        {"tamil", "ta", "IN", {}},
        {"thai", "th", "TH", {}},
        {"turkish", "tr", "TR", {}},
        {"ukrainian", "uk", "UA", {}},
        {"urdu", "ur", "PK", {}},
        {"uzbek", "uz", "UZ", {}},
        {"vietnamese", "vi", "VN", {}},
        {"welsh", "cy", "gbwls", {}},
    };
    QList<Language> out;
    for (const LanguageRow& row : rows) {
        Language l;
        l.name = QString::fromUtf8(row.name);
        l.code = QString::fromUtf8(row.code);
        // The case of the first letter picks the flag form: "ZA" goes to regionFlag, "esct" to
        // tagFlag. Accent rows skip this test, so their flags must be two upper-case letters.
        const bool tag = row.flag[0] >= 'a' && row.flag[0] <= 'z';
        l.flag = tag ? tagFlag(row.flag) : regionFlag(row.flag);
        QList<LanguageAccent> accents;
        for (const AccentRow& a : row.accents)
            accents << LanguageAccent{QString::fromUtf8(a.name), QString::fromUtf8(a.region), QString::fromUtf8(a.macCode),
                                      regionFlag(a.flag)};
        // Assigned even when empty, so each built-in record has a list and fetchedLanguage()
        // copies a present value.
        l.accents = accents;
        out << l;
    }
    // Sorting here means a new row may go anywhere in the table.
    sortByDisplayName(out);
    return out;
}
}  // namespace

// Built on the first call, which C++ makes safe when several threads arrive together. The list is
// constant afterwards, so references and pointers into it hold for the rest of the run.
const QList<Language>& builtInLanguages() {
    static const QList<Language> languages = makeBuiltIns();
    return languages;
}

// The pointer leads into the static list, so the caller must not delete it; nullptr means no
// built-in language has the code.
const Language* builtInLanguageWithCode(const QString& code) {
    for (const Language& l : builtInLanguages())
        if (l.code.compare(code, Qt::CaseInsensitive) == 0) return &l;
    return nullptr;
}

}  // namespace LanguageCatalog
