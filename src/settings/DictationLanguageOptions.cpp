/*
 * Builds the rows of the dictation-language menu from the catalogue and answers what the chosen
 * language allows on this machine. The menu half keeps no state: all() makes one flat list and
 * filtered() narrows it. The checks half reads the stored language again on each question,
 * resolves names through the mapper and compares the resulting locale with those the recogniser
 * reports. The offline check builds on the on-device check, which in turn rests on
 * recognizerServes().
 */
#include "settings/DictationLanguageOptions.h"

#include "app/LocalizationService.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageOrder.h"
#include "catalogs/LanguageService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/SpeechRecognizer.h"

#include <QLocale>

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

namespace DictationLanguageOptions {

// A word starts after any character that is neither a letter nor a digit, so "us-english" becomes
// "Us-English". A digit belongs to its word: in "3d" the "d" stays lower case.
QString titleCase(const QString& text) {
    QString out;
    out.reserve(text.size());
    bool wordStart = true;
    for (const QChar c : text) {
        out += wordStart ? c.toUpper() : c.toLower();
        wordStart = !c.isLetterOrNumber();
    }
    return out;
}

QList<LanguageOption> all(const QList<Language>& catalogue) {
    QList<LanguageOption> rows{{kAutoDetect, kAutoDetect + QStringLiteral(" 🌐"), false, std::nullopt}};
    for (const Language& language : LanguageOrder::sorted(catalogue)) {
        const QString mark = LanguageOrder::isEnglish(language)
                                 ? QLatin1Char(' ') + LocalizationService::shared().localizedString(QStringLiteral("(Default)")) + QLatin1Char(' ')
                                 : QStringLiteral(" ");
        // `name` keeps the catalogue's spelling because the chosen row is later found by comparing
        // it; only `displayName` is title-cased. "english" thus reads "English (Default) " plus
        // its flag, and a language without a flag simply ends in the space.
        rows.append({language.name, titleCase(language.name) + mark + language.flag.value_or(QString()), false,
                     std::nullopt});
        if (!language.accents) continue;
        for (const LanguageAccent& accent : *language.accents)
            rows.append({accent.name, kAccentIndent + accent.name + QLatin1Char(' ') + accent.flag, true,
                         QMap<QString, QString>{{QStringLiteral("language"), language.name},
                                                {QStringLiteral("accent"), accent.name}}});
    }
    return rows;
}

QList<LanguageOption> filtered(const QList<LanguageOption>& rows, const QString& search) {
    if (search.isEmpty()) return rows;
    QList<LanguageOption> out;
    // Each row is tested alone, on the text shown. A hit on a language does not bring its accents
    // along, and an accent can appear without its language above it.
    for (const LanguageOption& row : rows)
        if (row.displayName.contains(search, Qt::CaseInsensitive)) out.append(row);
    return out;
}

}  // namespace DictationLanguageOptions

const QStringList& DictationLanguageChecks::offlineLanguageCodes() {
    // Entries are compared whole with a lower-cased ISO code, so they must be lower case: "EN"
    // matches "en", but "en-US" would not.
    static const QStringList codes{"en", "zh", "de", "fr", "es", "ja", "ko"};
    return codes;
}

const QStringList& DictationLanguageChecks::offlineLanguageNames() {
    // These are compared with the lower-cased language name and the lower-cased accent name, so a
    // new entry must be lower case as well.
    static const QStringList names{
        "english", "american english", "us english", "indian english", "chinese", "mandarin", "mandarin chinese",
        "simplified chinese", "traditional chinese", "german", "deutsch", "french", QString::fromUtf8("français"),
        "francais", "spanish", QString::fromUtf8("español"), "castilian", "castellano", "japanese",
        QString::fromUtf8("日本語"), "korean", QString::fromUtf8("한국어")};
    return names;
}

QString DictationLanguageChecks::languageName() const {
    if (const std::optional<QString> stored = d_.defaults->stringValue(LanguageService::kSelectedLanguageKey))
        return *stored;
    return d_.systemLanguage ? d_.systemLanguage() : QStringLiteral("english");
}

bool DictationLanguageChecks::isSpeechRecognitionSupported() const {
    const QString name = languageName();
    // This asks only whether the mapper knows a locale for the language. The accent, the
    // permission and the installed models play no part, so true does not mean that recognition can
    // start now.
    const std::optional<LanguageMapper::Language> found = d_.mapper->getLanguageFromDisplayName(name);
    if (!found) {
        Log::line(QStringLiteral("🎤 Speech Detection: Language '") + name +
                  QStringLiteral("' not found in LanguageMapper - Not supported"));
        return false;
    }
    const bool supported = d_.mapper->getSupportedAppleLocale(*found).has_value();
    Log::line(QStringLiteral("🎤 Speech Detection: Language '") + name + QStringLiteral("' - Supported: ") +
              boolText(supported));
    return supported;
}

// The same language is enough, the region need not match: a recogniser serving "en_US" also
// answers for "en-GB". Both sides are brought to the hyphen form before QLocale reads them, on
// copies, because QString::replace edits in place.
bool DictationLanguageChecks::recognizerServes(const QString& locale) const {
    // Without a recogniser nothing is recognised here.
    if (!d_.recognizer || locale.isEmpty()) return false;
    const QLocale wanted(QString(locale).replace(QLatin1Char('_'), QLatin1Char('-')));
    for (const QString& served : d_.recognizer->supportedLocales())
        if (LanguageMapper::sameLocale(served, locale) ||
            QLocale(QString(served).replace(QLatin1Char('_'), QLatin1Char('-'))).language() == wanted.language())
            return true;
    return false;
}

bool DictationLanguageChecks::checkLanguageAvailabilityOnDevice(const QString& baseLanguage,
                                                                const std::optional<QString>& accent) const {
    // The accent is the more specific choice and replaces the base name in the lookup; an empty
    // accent counts as none.
    const QString name = accent && !accent->isEmpty() ? *accent : baseLanguage;
    if (const std::optional<LanguageMapper::Language> found = d_.mapper->getLanguageFromDisplayName(name)) {
        // A known language without a recogniser of its own is not recognised by the system
        // locale's one either: an English model does not take German dictation.
        const std::optional<SpeechRecognizer::Language> session = d_.mapper->getSpeechRecognizer(*found);
        if (!session) return false;
        // Every recogniser here runs on the device: available means its model is installed.
        const bool available = recognizerServes(session->locale);
        Log::line(QStringLiteral("📱 Language availability check: ") + found->displayName +
                  QStringLiteral(" - isAvailable: ") + boolText(available) + QStringLiteral(", supportsOnDevice: ") +
                  boolText(available));
        return available;
    }
    // Reached only when the mapper does not know the name. The system locale then stands in for
    // the unknown language.
    if (!d_.recognizer || d_.systemLocale.isEmpty()) return false;
    const bool available = recognizerServes(d_.systemLocale);
    Log::line(QStringLiteral("📱 Language availability check (fallback): Current locale - isAvailable: ") +
              boolText(available) + QStringLiteral(", supportsOnDevice: ") + boolText(available));
    return available;
}

DictationLanguageChecks::OfflineCheck DictationLanguageChecks::checkOfflineModeSupport(bool& offlineModeEnabled) const {
    const QString language = languageName();
    const std::optional<QString> accent = d_.defaults->stringValue(LanguageService::kSelectedAccentKey);
    OfflineCheck check;
    check.displayName = accent && !accent->isEmpty() ? *accent : language;
    const std::optional<LanguageMapper::Language> found = d_.mapper->getLanguageFromDisplayName(language);
    // One match out of three is enough: the ISO code, the language name or the accent name. The
    // mapper is asked about the base language only, so an accent counts here through the name list
    // alone.
    check.supported = (found && offlineLanguageCodes().contains(found->isoCode.toLower())) ||
                      offlineLanguageNames().contains(language.toLower()) ||
                      offlineLanguageNames().contains(accent.value_or(QString()).toLower());
    // The short circuit keeps the recogniser out of it for an unsupported language, so `available`
    // implies `supported`.
    check.available = check.supported && checkLanguageAvailabilityOnDevice(language, accent);
    Log::line(QStringLiteral("🔍 Offline Mode Check:"));
    Log::line(QStringLiteral("   📝 Base Language: '") + language + QStringLiteral("'"));
    Log::line(QStringLiteral("   📝 Selected Accent: '") + accent.value_or(QStringLiteral("none")) + QStringLiteral("'"));
    Log::line(QStringLiteral("   📝 Display Name: '") + check.displayName + QStringLiteral("'"));
    Log::line(QStringLiteral("   📝 Language Code: '") + (found ? found->isoCode : QStringLiteral("unknown")) +
              QStringLiteral("'"));
    Log::line(QStringLiteral("   ✅ Supported: ") + boolText(check.supported));
    Log::line(QStringLiteral("   📱 Available: ") + boolText(check.available));
    // The caller's flag and the stored value change together so that they cannot disagree. A flag
    // that is already off is left alone, and a good result does not switch offline mode on.
    if (offlineModeEnabled && !(check.supported && check.available)) {
        offlineModeEnabled = false;
        d_.defaults->set(QStringLiteral("OfflineModeEnabled"), false);
        check.switchedOff = true;
        Log::line(QStringLiteral("⚠️ Offline Mode: Disabled because language ") + check.displayName +
                  QStringLiteral(" is not supported or not available"));
    }
    return check;
}
