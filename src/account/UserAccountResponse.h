#pragma once
#include "platform/Secret.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

// The account record the service returns for POST /api/user. Required fields are
// plain members; optional ones are std::optional (absent and null read the same).
struct APIUserPreferences {
    std::optional<QString> name, email, phone, accent, region, address, language, timezone, googleMap, profession,
        regionCode, meetingLink, languageCode, miscellaneous, languageAccent, webhookUrl;
    std::optional<Secret> webhookSecret;
    std::optional<bool> webhookEnabled;
    std::optional<QStringList> webhookEvents;
};

struct UserDictionaryEntry {
    qint64 index = 0;
    bool isEnabled = false;
    QString replacement;
    QStringList searchTerms;
    QString spacingOption;
    std::optional<QString> type;
};

struct UserDictionary {
    bool isGloballyEnabled = false;
    QList<UserDictionaryEntry> entries;
};

struct UserInfo {
    QString uuid, name, email, createdAt;
    std::optional<APIUserPreferences> preferences;
    std::optional<UserDictionary> dictionary;
};

struct TimeSavedData {
    qint64 seconds = 0;
    QString formatted, display;
};

struct UsageAllTimeData {
    qint64 transcriptions = 0, wordsUsed = 0, timeSavedInSeconds = 0;
    TimeSavedData timeSaved;
};

struct UsageInfo {
    UsageAllTimeData allTime;
};

struct ReverbInfo {
    std::optional<QString> auth, host, port, scheme;
    bool status = false;
};

// Why a reply did not decode; `context` names the coding path ("user.dictionary.entries[0]").
struct AccountDecodingError {
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };
    Kind kind = Kind::dataCorrupted;
    QString key;           // keyNotFound
    QString expectedType;  // valueNotFound, typeMismatch
    QString context;
    QString description() const;
};

struct UserAccountResponse {
    UserInfo user;
    UsageInfo usage;
    ReverbInfo reverb;

    static std::variant<UserAccountResponse, AccountDecodingError> decode(const QByteArray& json);
};

// What the webhook settings request sends (no secret, no bearer token).
struct WebhookSettingsPayload {
    QString deviceUUID;
    QString url;
    bool enabled = false;
    QStringList events;
};
