#pragma once
#include <QList>
#include <QString>
#include <optional>

// One regional accent of a catalogue language ("British English", "en-GB").
struct LanguageAccent {
    QString name;      // the display name, also the value stored as the chosen accent
    QString region;    // shown beside it ("United Kingdom")
    QString mac_code;  // the accent's locale, language and region joined by a hyphen
    QString flag;

    friend bool operator==(const LanguageAccent&, const LanguageAccent&) = default;
};

// A dictation language of the catalogue, as the service sends it and the cache
// keeps it. `name` is the catalogue key ("english"); `code` ("en") is its identity.
struct Language {
    QString name;
    QString code;
    std::optional<QList<LanguageAccent>> accents;  // absent: the record carries no list
    std::optional<QString> flag;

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
