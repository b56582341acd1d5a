/*
 * Turns catalogue languages, accents and region codes into the texts a chooser shows, and a picked
 * text back into what gets stored. Nothing parses a text: match rebuilds each candidate with the
 * same two functions that languageOptions uses and compares whole strings. A change to the format
 * therefore belongs in languageOption or accentOption, where both directions pick it up. The
 * region functions share only the rule that a code without a name stands for itself.
 */
#include "onboarding/ProfilePreferences.h"

#include "account/RegionNames.h"

#include <QLocale>
#include <algorithm>

QString ProfilePreferences::capitalised(const QString& name) {
    QString out;
    out.reserve(name.size());
    bool wordStart = true;
    for (const QChar c : name) {
        out += wordStart ? c.toUpper() : c.toLower();
        // Digits and apostrophes stay inside a word, other separators end it: "serbo-croatian"
        // gives "Serbo-Croatian", but "o'brien" gives "O'brien".
        wordStart = !c.isLetterOrNumber() && c != QLatin1Char('\'');
    }
    return out;
}

bool ProfilePreferences::comesBefore(const Language& a, const Language& b) {
    const bool aEnglish = a.name.toLower() == QLatin1String("english");
    const bool bEnglish = b.name.toLower() == QLatin1String("english");
    // With two English entries this is false both ways, which makes them equal as a sort needs.
    if (aEnglish || bEnglish) return aEnglish && !bEnglish;
    // Composed forms compared by code point (UCS-4), not by locale collation.
    const QList<uint> left = capitalised(a.name).normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = capitalised(b.name).normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

QList<Language> ProfilePreferences::ordered(QList<Language> catalogue) {
    std::stable_sort(catalogue.begin(), catalogue.end(), comesBefore);
    return catalogue;
}

QString ProfilePreferences::languageOption(const Language& language) {
    // Without a flag the trailing space stays; match builds the same text, so the two still agree.
    return capitalised(language.name) + QLatin1Char(' ') + language.flag.value_or(QString());
}

QString ProfilePreferences::accentOption(const LanguageAccent& accent) {
    return kAccentIndent + accent.name + QLatin1Char(' ') + accent.flag;
}

QStringList ProfilePreferences::languageOptions(const QList<Language>& catalogue) {
    QStringList options{kAutoOption};
    for (const Language& language : ordered(catalogue)) {
        options << languageOption(language);
        for (const LanguageAccent& accent : language.accents.value_or(QList<LanguageAccent>{}))
            options << accentOption(accent);
    }
    return options;
}

std::optional<ProfilePreferences::Choice> ProfilePreferences::match(const QString& option,
                                                                   const QList<Language>& catalogue) {
    // The first equal text wins. The Auto option is not tried as such, so it gives none unless an
    // entry happens to read the same.
    for (const Language& language : catalogue) {
        for (const LanguageAccent& accent : language.accents.value_or(QList<LanguageAccent>{}))
            if (option == accentOption(accent)) return Choice{capitalised(language.name), accent.name};
        if (option == languageOption(language)) return Choice{capitalised(language.name), std::nullopt};
    }
    return std::nullopt;
}

QStringList ProfilePreferences::regions(const QString& localeName) {
    QStringList names;
    for (const QString& code : RegionNames::isoRegionCodes()) {
        const QString name = RegionNames::displayName(code, localeName);
        names << (name.isEmpty() ? code : name);
    }
    // QString's own order goes by UTF-16 units and would put characters above U+FFFF before some
    // below it; UCS-4 avoids that.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const QList<uint> left = a.toUcs4();
        const QList<uint> right = b.toUcs4();
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    return names;
}

QString ProfilePreferences::systemRegion(const QString& localeName) {
    // QLocale fills in a likely territory for a bare language, Germany for "de", so the separator
    // is looked for in the name itself.
    const QLocale locale(localeName);
    // "C" and a bare language ("de") name no region.
    if (!localeName.contains(QLatin1Char('_')) && !localeName.contains(QLatin1Char('-')))
        return QStringLiteral("United States");
    const QString code = QLocale::territoryToCode(locale.territory());
    if (code.isEmpty() || locale.territory() == QLocale::AnyTerritory) return QStringLiteral("United States");
    const QString name = RegionNames::displayName(code, localeName);
    return name.isEmpty() ? code : name;
}
