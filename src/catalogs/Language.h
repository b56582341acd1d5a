#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// One regional accent of a catalogue language ("British English", "en-GB").
struct LanguageAccent {
    QString name;      // the display name, also the value stored as the chosen accent
    QString region;    // shown beside it ("United Kingdom")
    QString mac_code;  // the accent's locale, language and region joined by a hyphen
    QString flag;

    const QString& id() const { return mac_code; }
    friend bool operator==(const LanguageAccent&, const LanguageAccent&) = default;
};

// A dictation language of the catalogue, as the service sends it and the cache
// keeps it. `name` is the catalogue key ("english"); `code` ("en") is its identity.
struct Language {
    QString name;
    QString code;
    std::optional<QList<LanguageAccent>> accents;  // absent: the record carries no list
    std::optional<QString> flag;

    const QString& id() const { return code; }

    // The name with its first character upper-cased, then the flag (or the first
    // accent's flag) after a space.
    QString displayName() const {
        QString text = name.isEmpty() ? name : name.left(1).toUpper() + name.mid(1);
        if (flag) return text + QLatin1Char(' ') + *flag;
        if (accents && !accents->isEmpty()) return text + QLatin1Char(' ') + accents->first().flag;
        return text;
    }

    friend bool operator==(const Language&, const Language&) = default;
};

size_t qHash(const LanguageAccent& accent, size_t seed = 0) noexcept;
// Covers all four fields in order; an optional field hashes its presence first.
size_t qHash(const Language& language, size_t seed = 0) noexcept;

namespace LanguageCatalog {
// The cache form. Optional members are written only when present.
QJsonObject toJson(const Language& language);
QJsonArray toJson(const QList<Language>& languages);
// Strict: "name" and "code" required, every accent member required; null counts as absent.
std::optional<Language> languageFromJson(const QJsonValue& value);
std::optional<QList<Language>> languagesFromJson(const QByteArray& data);
// The service's reply: an object of name -> code, every value a string. A fetched
// entry keeps the accents and flag of the built-in language with its code.
std::optional<QList<Language>> languagesFromReply(const QByteArray& body);

// Stable, by display name, comparing code points of the composed forms.
void sortByDisplayName(QList<Language>& languages);

// The 61 built-in languages in display-name order; ten carry regional accents.
const QList<Language>& builtInLanguages();
// The built-in entry with that code (letter case ignored), if any.
const Language* builtInLanguageWithCode(const QString& code);

// The emoji flag of a two-letter region ("GB"), or of a tag sequence ("gbwls").
QString regionFlag(const char* region);
QString tagFlag(const char* letters);
}  // namespace LanguageCatalog
