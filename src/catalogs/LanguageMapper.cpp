#include "catalogs/LanguageMapper.h"

#include "platform/Defaults.h"

#include <QList>

namespace {
// The built-in languages; the server catalogue extends this list.
const QList<LanguageMapper::Language>& builtInLanguages() {
    static const QList<LanguageMapper::Language> languages{
        {"English", "en", "en", {"en-US", "en-GB", "en-AU", "en-CA", "en-IN"}, QStringLiteral("en-US")},
        {"Spanish", "es", "es", {"es-ES", "es-MX"}, QStringLiteral("es-ES")},
        {"French", "fr", "fr", {"fr-FR", "fr-CA"}, QStringLiteral("fr-FR")},
        {"German", "de", "de", {"de-DE"}, QStringLiteral("de-DE")},
        {"Italian", "it", "it", {"it-IT"}, QStringLiteral("it-IT")},
        {"Portuguese", "pt", "pt", {"pt-PT", "pt-BR"}, QStringLiteral("pt-BR")},
        {"Dutch", "nl", "nl", {"nl-NL"}, QStringLiteral("nl-NL")},
        {"Japanese", "ja", "ja", {"ja-JP"}, QStringLiteral("ja-JP")},
        {"Chinese", "zh", "zh", {"zh-CN", "zh-TW"}, QStringLiteral("zh-CN")},
        {"Korean", "ko", "ko", {"ko-KR"}, QStringLiteral("ko-KR")},
    };
    return languages;
}

struct Accent {
    const char* name;
    const char* language;
    const char* locale;
};
const Accent kAccents[] = {
    {"American English", "English", "en-US"}, {"British English", "English", "en-GB"},
    {"Australian English", "English", "en-AU"}, {"Canadian English", "English", "en-CA"},
    {"Indian English", "English", "en-IN"},   {"Mexican Spanish", "Spanish", "es-MX"},
    {"Canadian French", "French", "fr-CA"},   {"Brazilian Portuguese", "Portuguese", "pt-BR"},
};
}  // namespace

LanguageMapper::LanguageMapper(Defaults& defaults) : defaults_(defaults) {}

LanguageMapper& LanguageMapper::shared() {
    static LanguageMapper instance(Defaults::shared());
    return instance;
}

std::optional<LanguageMapper::Language> LanguageMapper::getLanguageFromAccentName(const QString& name) const {
    for (const Accent& accent : kAccents) {
        if (name != QLatin1String(accent.name)) continue;
        for (Language language : builtInLanguages()) {
            if (language.displayName != QLatin1String(accent.language)) continue;
            language.primaryLocale = QString::fromLatin1(accent.locale);
            return language;
        }
    }
    return std::nullopt;
}

std::optional<LanguageMapper::Language> LanguageMapper::getLanguageFromDisplayName(const QString& name) const {
    if (auto accent = getLanguageFromAccentName(name)) return accent;
    for (const QString& candidate : {name, name.left(1).toUpper() + name.mid(1), name.toLower()})
        for (const Language& language : builtInLanguages())
            if (language.displayName == candidate) return language;
    return std::nullopt;
}

LanguageMapper::Language LanguageMapper::getCurrentLanguage() const {
    const QString selected = defaults_.stringOr(QStringLiteral("SelectedLanguage"), QStringLiteral("English"));
    const QString accent = defaults_.stringOr(QStringLiteral("SelectedLanguageAccent"));
    if (!accent.isEmpty())
        if (auto withAccent = getLanguageFromAccentName(accent)) return *withAccent;
    if (auto base = getLanguageFromDisplayName(selected)) return *base;
    return builtInLanguages().first();
}
