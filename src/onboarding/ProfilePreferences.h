#pragma once
#include "catalogs/Language.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The profile part's option lists and how a chosen option maps back to a
// catalogue language. Pure functions.
class ProfilePreferences {
public:
    static inline const QString kAutoOption = QStringLiteral("Auto (System Language)");
    static inline const QString kAccentIndent = QStringLiteral("    ");

    // Every word's first letter upper case, every other letter lower case.
    static QString capitalised(const QString& name);
    // Whether a comes before b: a language named English (any case) first, then
    // by capitalised name in code-point order. A strict weak ordering: two
    // English entries are equal and keep their order in a stable sort.
    static bool comesBefore(const Language& a, const Language& b);
    // A stably sorted copy of the catalogue.
    static QList<Language> ordered(QList<Language> catalogue);
    // "Auto (System Language)", then each language in order ("English 🇺🇸") with
    // its accents after it ("    Indian 🇮🇳").
    static QStringList languageOptions(const QList<Language>& catalogue);
    static QString languageOption(const Language& language);
    static QString accentOption(const LanguageAccent& accent);

    // What a chosen option stores: the capitalised language name and the accent's
    // name for an accent option. None when nothing in the catalogue reads so
    // (the loaded value the user never changed). The catalogue's order decides
    // between equal texts, each language's accents before its own text.
    struct Choice {
        QString language;
        std::optional<QString> accent;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    static std::optional<Choice> match(const QString& option, const QList<Language>& catalogue);

    // Every region ICU knows, by its name in `localeName` (else its code), in
    // plain string order.
    static QStringList regions(const QString& localeName);
    // The locale's region by name; "United States" when the locale has none.
    static QString systemRegion(const QString& localeName);
};
