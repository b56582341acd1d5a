#pragma once
#include "platform/SpeechRecognizer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class Defaults;
class LanguageService;
struct Language;

// Maps the user's language choice to the code the service receives and to a
// locale of the on-device recogniser. Holds two fixed tables and nothing else:
// every answer is computed from the catalogue, the settings and the recogniser's
// supported locales. Callable from any thread.
class LanguageMapper {
public:
    struct Language {
        QString displayName;
        QString whisperCode;  // the upload's `language` ("english", "en-GB")
        QString isoCode;      // "en"
        QStringList appleLocales;
        std::optional<QString> primaryLocale;
    };

    // Without a catalogue the built-in list is read. Without a recogniser there
    // is no supported set to ask, so every listed locale counts as supported.
    explicit LanguageMapper(Defaults& defaults, const LanguageService* catalogue = nullptr,
                            const SpeechRecognizer* recognizer = nullptr,
                            std::function<QString()> systemLanguageCode = {});
    static LanguageMapper& shared();

    // Always answers: the stored accent when the recogniser supports it, else the
    // stored language, else English; "Auto Detect" gives the system language.
    Language getCurrentLanguage() const;
    Language convertToMapperLanguage(const ::Language& language) const;
    std::optional<Language> getLanguageFromDisplayName(const QString& name) const;
    std::optional<Language> getLanguageFromAccentName(const QString& name) const;
    // A supported locale for the record, in hyphen form ("en-GB").
    std::optional<QString> getSupportedAppleLocale(const Language& language) const;
    // The session language for the platform recogniser; none without a supported locale.
    std::optional<SpeechRecognizer::Language> getSpeechRecognizer(const Language& language) const;

    const QHash<QString, QString>& accentToAppleLocaleMapping() const { return accentToLocale_; }
    const QHash<QString, QStringList>& baseLanguageToAppleLocaleMapping() const { return baseToLocales_; }

    // "en_US" and "en-US" name the same locale.
    static bool sameLocale(const QString& a, const QString& b);

private:
    QList<::Language> catalogue() const;
    std::optional<::Language> catalogueLanguage(const QString& name) const;

    Defaults& defaults_;
    const LanguageService* catalogue_;
    const SpeechRecognizer* recognizer_;
    std::function<QString()> systemLanguageCode_;
    QHash<QString, QString> accentToLocale_;
    QHash<QString, QStringList> baseToLocales_;
};
