#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class Defaults;

// Maps the user's language choice to the codes the service and the on-device
// recogniser expect. Reads the settings on every call; safe from any thread.
class LanguageMapper {
public:
    struct Language {
        QString displayName;
        QString whisperCode;
        QString isoCode;
        QStringList appleLocales;
        std::optional<QString> primaryLocale;
    };

    explicit LanguageMapper(Defaults& defaults);
    static LanguageMapper& shared();

    // The selected language ("SelectedLanguage", default "English") with its accent
    // ("SelectedLanguageAccent") when that accent is known; else the base language.
    Language getCurrentLanguage() const;
    std::optional<Language> getLanguageFromAccentName(const QString& name) const;
    std::optional<Language> getLanguageFromDisplayName(const QString& name) const;

private:
    Defaults& defaults_;
};
