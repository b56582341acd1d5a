#pragma once
#include "actions/ActionResponse.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <optional>

// An action the user made: kept only on the device, in the stored list
// "customActions" (a JSON array; `createdAt` in seconds since 2001-01-01 UTC).
struct CustomAction {
    QString id;  // a UUID text for actions made by the editor
    QString title;
    QString trigger;
    QString script;
    QString executionType;  // "applescript", "shell", "nsworkspace"
    QDateTime createdAt;
    bool enabled = true;
    friend bool operator==(const CustomAction&, const CustomAction&) = default;

    // The catalogue-like form detection and execution use.
    Action toAction() const;
    // The slug of a trigger: lower-cased, each space an underscore.
    static QString slugFor(const QString& trigger);

    QJsonObject toJson() const;
    static std::optional<CustomAction> fromJson(const QJsonValue& value);

    // The stored list. Elements that do not read are kept aside in `unreadable`
    // rather than lost, so a save can write them back.
    struct StoredList {
        QList<CustomAction> actions;
        QJsonArray unreadable;
        bool whole = false;  // every element read (an empty array included)
    };
    // None when the data is not a JSON array at all.
    static std::optional<StoredList> decodeList(const QByteArray& data);
    // The list, followed by the elements an earlier read could not decode.
    static QByteArray encodeList(const QList<CustomAction>& actions, const QJsonArray& unreadable = {});
};
