#pragma once
#include "dictionary/DictionaryManager.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The user's preferences as the service keeps them. Unset optional fields are
// left out of the JSON; nothing is ever written as null.
struct UserPreferences {
    QString language;
    std::optional<QString> languageAccent;
    std::optional<QString> accent;
    QString languageCode;
    QString region;
    QString regionCode;
    QString timezone;
    QString profession;
    std::optional<QString> specialty;
    std::optional<QString> meetingLink;
    std::optional<QString> googleMap;
    std::optional<QString> address;
    std::optional<QString> phone;
    std::optional<QString> miscellaneous;
    std::optional<QString> email;
    std::optional<QString> name;
    std::optional<QString> selectedSearchProvider;
    bool aiProvidersEnabled = false;
    std::optional<QString> selectedAIProvider;
    std::optional<QString> selectedAIModel;
    std::optional<QString> aiApiKeyPrefix;
    std::optional<QString> aiApiKeySuffix;
    QString systemLanguage;

    // `forLog` leaves out the personal context and the key hints.
    QJsonObject toJson(bool forLog = false) const;
};

struct TranslationPreferences {
    std::optional<QString> targetLanguage;
    std::optional<QString> tone;
    std::optional<QString> style;
    bool enhanceText = false;
    bool preserveFormatting = false;

    QJsonObject toJson() const;
};

// The body of a settings push.
struct UserSettingsPayload {
    QString deviceUuid;
    UserPreferences preferences;
    TranslationPreferences translation;
    std::optional<DictionarySettings> dictionarySettings;  // full push only

    QJsonObject toJsonObject(bool forLog = false) const;
    QByteArray toJson() const;
    // The body as the log may show it.
    QByteArray toLogJson() const;
};

QJsonObject toJson(const DictionarySettings& settings);

// Key hints: the first and last four user-perceived characters, only when those
// eight characters are at most half the key.
struct KeyHints {
    QString prefix;
    QString suffix;
};
std::optional<KeyHints> keyHintsFor(const QString& key);
// User-perceived characters of a text.
qsizetype perceivedLength(const QString& text);
