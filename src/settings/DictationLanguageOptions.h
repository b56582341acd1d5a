#pragma once
#include "catalogs/Language.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

class Defaults;
class LanguageMapper;
class SpeechRecognizer;

// One row of the dictation-language menu: the automatic row, a catalogue language,
// or one of its accents (indented, carrying the language and the accent it picks).
struct LanguageOption {
    QString name;
    QString displayName;
    bool isAccent = false;
    std::optional<QMap<QString, QString>> accentData;  // "language", "accent"
    friend bool operator==(const LanguageOption&, const LanguageOption&) = default;
};

namespace DictationLanguageOptions {
inline const QString kAutoDetect = QStringLiteral("Auto Detect");
inline const QString kAccentIndent = QStringLiteral("    ");

// Every word's first letter upper case, its other letters lower case.
QString titleCase(const QString& text);
// The automatic row, then the catalogue in the shared language order, each language
// followed by its accents in catalogue order.
QList<LanguageOption> all(const QList<Language>& catalogue);
// The rows whose text contains `search`, letter case ignored; all of them for an empty search.
QList<LanguageOption> filtered(const QList<LanguageOption>& rows, const QString& search);
}  // namespace DictationLanguageOptions

// What the chosen dictation language allows on this machine: speech detection, and
// recognition on the device (which offline mode needs). Answers from the settings of
// the moment; only the offline check writes, and only OfflineModeEnabled to false.
class DictationLanguageChecks {
public:
    struct Dependencies {
        Defaults* defaults = nullptr;
        const LanguageMapper* mapper = nullptr;
        const SpeechRecognizer* recognizer = nullptr;  // asked which locales its models serve
        std::function<QString()> systemLanguage;       // the catalogue name of the system's language
        QString systemLocale;                          // "en-US"
    };
    static const QStringList& offlineLanguageCodes();
    static const QStringList& offlineLanguageNames();

    explicit DictationLanguageChecks(Dependencies dependencies) : d_(std::move(dependencies)) {}

    // The stored language, else the system's.
    QString languageName() const;
    bool isSpeechRecognitionSupported() const;
    bool checkLanguageAvailabilityOnDevice(const QString& baseLanguage, const std::optional<QString>& accent) const;

    struct OfflineCheck {
        bool supported = false;
        bool available = false;
        QString displayName;
        bool switchedOff = false;  // offline mode was on and is now stored off
    };
    // With `offlineModeEnabled` on and the language not both supported and available,
    // stores false under OfflineModeEnabled (and clears the flag).
    OfflineCheck checkOfflineModeSupport(bool& offlineModeEnabled) const;

private:
    bool recognizerServes(const QString& locale) const;
    Dependencies d_;
};
