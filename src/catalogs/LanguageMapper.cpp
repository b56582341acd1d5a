/*
 * Turns a stored language or accent name into a record with the upload code and an ordered list of
 * recogniser locales, then matches that list against what the recogniser offers. Names are looked
 * up in the service's catalogue, or in the built-in list when there is no service. Accents are
 * tried before languages because an accent fixes a more precise code and locale. The order of the
 * locales carries meaning throughout: the first is the primary one, and matching tries them from
 * the front. The two tables are filled in the constructor and only read afterwards.
 */
#include "catalogs/LanguageMapper.h"

#include "catalogs/Language.h"
#include "catalogs/LanguageService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QLocale>

namespace {
// Lower-cases everything, then raises a letter at the start or right after a space. Other
// characters do not start a word: "MANDARIN (CHINA)" becomes "Mandarin (china)", since the bracket
// uses up the start.
QString capitalisedWords(const QString& name) {
    QString out = name.toLower();
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter()) c = c.toUpper();
        start = c.isSpace();
    }
    return out;
}

// Changes the separator only; letter case stays, so comparisons must ignore it themselves.
QString normalisedLocale(const QString& locale) {
    QString out = locale;
    out.replace(QLatin1Char('_'), QLatin1Char('-'));
    return out;
}

// The language subtag of a locale identifier ("en" of "en_US").
QString languagePart(const QString& locale) {
    return normalisedLocale(locale).section(QLatin1Char('-'), 0, 0);
}

// Gives an empty string when the system reports no real language. systemLanguageFor() turns that
// into English.
QString systemLanguageCode() {
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C || system.language() == QLocale::AnyLanguage) return {};
    return QLocale::languageToCode(system.language(), QLocale::ISO639Part1);
}
}  // namespace

// Keeps the settings by reference and the catalogue and recogniser as plain pointers without
// owning them, so all three must outlive the mapper. An empty function selects the QLocale lookup
// above.
LanguageMapper::LanguageMapper(Defaults& defaults, const LanguageService* catalogue, const SpeechRecognizer* recognizer,
                               std::function<QString()> systemLanguageCodeSource)
    : defaults_(defaults),
      catalogue_(catalogue),
      recognizer_(recognizer),
      systemLanguageCode_(systemLanguageCodeSource ? std::move(systemLanguageCodeSource) : systemLanguageCode) {
    // Taken from the built-in accents, not the live catalogue, and keyed by their exact spelling.
    // An accent known only to the catalogue falls back to its own mac_code on lookup.
    for (const ::Language& language : LanguageCatalog::builtInLanguages())
        for (const LanguageAccent& accent : language.accents.value_or(QList<LanguageAccent>{}))
            accentToLocale_.insert(accent.name, accent.mac_code);
    // Keys are lower-case catalogue names. Within a row the first locale becomes the primary one
    // and the rest follow in order of preference, so reordering a row changes which locale is
    // picked. A language without a row uses its bare code.
    baseToLocales_ = {
        {"english", {"en-US", "en-GB", "en-AU", "en-CA", "en-IN", "en-NZ", "en-IE", "en-SG", "en-ZA"}},
        {"spanish", {"es-ES", "es-MX", "es-US", "es-419", "es-AR", "es-CO", "es-CL", "es-PE", "es-EC", "es-VE"}},
        {"french", {"fr-FR", "fr-CA", "fr-BE", "fr-CH"}},
        {"german", {"de-DE", "de-AT", "de-CH"}},
        {"italian", {"it-IT", "it-CH"}},
        {"portuguese", {"pt-BR", "pt-PT"}},
        {"russian", {"ru-RU"}},
        {"chinese", {"zh-CN", "zh-TW", "zh-HK"}},
        {"japanese", {"ja-JP"}},
        {"korean", {"ko-KR"}},
        {"arabic", {"ar-SA", "ar-EG", "ar-AE", "ar-LB", "ar-MA"}},
        {"dutch", {"nl-NL", "nl-BE"}},
        {"norwegian", {"nb-NO", "nn-NO"}},
        {"swedish", {"sv-SE"}},
        {"danish", {"da-DK"}},
        {"finnish", {"fi-FI"}},
        {"polish", {"pl-PL"}},
        {"turkish", {"tr-TR"}},
        {"hindi", {"hi-IN", "hi-Latn"}},
        {"hebrew", {"he-IL"}},
        {"thai", {"th-TH"}},
        {"czech", {"cs-CZ"}},
        {"hungarian", {"hu-HU"}},
        {"romanian", {"ro-RO"}},
        {"ukrainian", {"uk-UA"}},
        {"vietnamese", {"vi-VN"}},
        {"indonesian", {"id-ID"}},
        {"malay", {"ms-MY"}},
        {"bulgarian", {"bg-BG"}},
        {"slovak", {"sk-SK"}},
        {"croatian", {"hr-HR"}},
        {"catalan", {"ca-ES"}},
    };
}

// The recogniser pointer is read once, on the first call, so the platform must have it in place by
// then.
LanguageMapper& LanguageMapper::shared() {
    static LanguageMapper instance(Defaults::shared(), &LanguageService::shared(), Platform::shared().speechRecognizer);
    return instance;
}

bool LanguageMapper::sameLocale(const QString& a, const QString& b) {
    return normalisedLocale(a).compare(normalisedLocale(b), Qt::CaseInsensitive) == 0;
}

QList<::Language> LanguageMapper::catalogue() const {
    return catalogue_ ? catalogue_->availableLanguages() : LanguageCatalog::builtInLanguages();
}

std::optional<::Language> LanguageMapper::catalogueLanguage(const QString& name) const {
    if (catalogue_) return catalogue_->getLanguage(name);
    const QString wanted = name.toLower();
    for (const ::Language& language : LanguageCatalog::builtInLanguages())
        if (language.name.toLower() == wanted) return language;
    return std::nullopt;
}

// "English" gives whisperCode "english", isoCode "en" and primary locale "en-US". "welsh" has no
// row, so its only locale, and its primary one, is "cy".
LanguageMapper::Language LanguageMapper::convertToMapperLanguage(const ::Language& language) const {
    const QString key = language.name.toLower();
    Language out;
    out.appleLocales = baseToLocales_.value(key, QStringList{language.code});
    if (!out.appleLocales.isEmpty()) out.primaryLocale = out.appleLocales.first();
    out.displayName = capitalisedWords(language.name);
    out.whisperCode = key;
    out.isoCode = language.code;
    return out;
}

// Returns the first accent in catalogue order whose name matches, ignoring case. "british english"
// gives whisperCode "en-GB", isoCode "en" and locales starting en-GB, en-US, en-AU.
std::optional<LanguageMapper::Language> LanguageMapper::getLanguageFromAccentName(const QString& name) const {
    const QString wanted = name.toLower();
    for (const ::Language& language : catalogue()) {
        if (!language.accents) continue;
        for (const LanguageAccent& accent : *language.accents) {
            if (accent.name.toLower() != wanted) continue;
            Language out;
            // Looks up the record's spelling, not the caller's, because the hash is
            // case-sensitive.
            const QString primary = accentToLocale_.value(accent.name, accent.mac_code);
            out.primaryLocale = primary;
            out.whisperCode = accent.mac_code.isEmpty() ? language.name.toLower() : accent.mac_code;
            out.isoCode = language.code;
            out.displayName = accent.name;
            // The accent's own locale leads and the language's others follow, so a recogniser
            // lacking en-GB can still serve a British choice with en-US.
            out.appleLocales = {primary};
            const auto base = baseToLocales_.constFind(language.name.toLower());
            if (base != baseToLocales_.constEnd()) {
                for (const QString& locale : *base)
                    if (locale != primary && !out.appleLocales.contains(locale)) out.appleLocales << locale;
            } else {
                // Without a table row two locales are guessed from the code: "lt" would give
                // "lt-LT" and "lt".
                for (const QString& candidate : {language.code + QLatin1Char('-') + language.code.toUpper(), language.code})
                    if (candidate != primary) out.appleLocales << candidate;
            }
            return out;
        }
    }
    return std::nullopt;
}

// An accent wins over a language of the same name. No value means the catalogue knows neither.
std::optional<LanguageMapper::Language> LanguageMapper::getLanguageFromDisplayName(const QString& name) const {
    if (auto accent = getLanguageFromAccentName(name)) return accent;
    for (const QString& candidate : {name, capitalisedWords(name), name.toLower()})
        if (auto language = catalogueLanguage(candidate)) return convertToMapperLanguage(*language);
    return std::nullopt;
}

LanguageMapper::Language LanguageMapper::getCurrentLanguage() const {
    QString stored = defaults_.stringOr(LanguageService::kSelectedLanguageKey, QStringLiteral("English"));
    const QString accent = defaults_.stringOr(LanguageService::kSelectedAccentKey);
    if (!accent.isEmpty()) {
        if (auto withAccent = getLanguageFromAccentName(accent)) {
            // The accent counts as supported if any of its locales is, including the sibling
            // locales listed after its own. An accent name missing from the catalogue skips this
            // block without a log line.
            if (getSupportedAppleLocale(*withAccent)) return *withAccent;
            Log::line(QStringLiteral("🔄 LanguageMapper: Accent '") + accent +
                      QStringLiteral("' not supported, falling back to base language '") + stored +
                      QStringLiteral("'"));
            // The base record is returned without a support check, and its whisperCode is the
            // language name, not the accent's code. "Auto Detect" is normally no catalogue name,
            // so it falls through to the system language below.
            if (auto base = getLanguageFromDisplayName(stored)) return *base;
        }
    }
    // The automatic entry means the system's language, as the settings' automatic choice does.
    if (stored == QLatin1String("Auto Detect")) stored = LanguageService::systemLanguageFor(systemLanguageCode_()).name;
    // A name the catalogue does not have moves on to English, so an outdated setting still yields
    // a usable record.
    if (auto base = getLanguageFromDisplayName(stored)) return *base;
    if (auto english = getLanguageFromDisplayName(QStringLiteral("English"))) return *english;
    // A catalogue without English: the built-in record, which every caller knows.
    for (const ::Language& language : LanguageCatalog::builtInLanguages())
        if (language.name == QLatin1String("english")) return convertToMapperLanguage(language);
    // Ends the chain so a record is returned in every case; the "english" key still finds its row
    // of locales.
    return convertToMapperLanguage(::Language{QStringLiteral("english"), QStringLiteral("en"), {}, {}});
}

std::optional<QString> LanguageMapper::getSupportedAppleLocale(const Language& language) const {
    if (!recognizer_) {
        if (language.appleLocales.isEmpty()) return std::nullopt;
        return normalisedLocale(language.appleLocales.first());
    }
    const QStringList supported = recognizer_->supportedLocales();
    // The record's order decides, not the recogniser's: with en-GB before en-US in the record and
    // en_US, en_GB offered, the answer is "en-GB".
    for (const QString& locale : language.appleLocales)
        for (const QString& offered : supported)
            if (sameLocale(locale, offered)) return normalisedLocale(locale);
    // Takes the part of whisperCode before the first hyphen, so "nl-BE" gives "nl". An offered
    // nl_SR, which no row lists, then matches below and is returned as "nl-SR".
    QString wanted;
    for (const QString& part : language.whisperCode.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        wanted = part;
        break;
    }
    for (const QString& offered : supported) {
        const QString code = languagePart(offered);
        // The empty check matters when whisperCode is empty too: two empty strings would otherwise
        // match.
        if (code.isEmpty() || code.compare(wanted, Qt::CaseInsensitive) != 0) continue;
        const QString locale = normalisedLocale(offered);
        Log::line(QStringLiteral("🔄 LanguageMapper: Using fallback locale ") + locale + QStringLiteral(" for ") +
                  language.displayName);
        return locale;
    }
    return std::nullopt;
}

// Pairs the display name with the locale found. Callers must handle the empty result, which means
// the recogniser cannot serve this language.
std::optional<SpeechRecognizer::Language> LanguageMapper::getSpeechRecognizer(const Language& language) const {
    if (auto locale = getSupportedAppleLocale(language)) return SpeechRecognizer::Language{language.displayName, *locale};
    Log::line(QStringLiteral("❌ LanguageMapper: No supported locale for ") + language.displayName);
    return std::nullopt;
}
