#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One voice of the cloud vendor's list; also the element of the local voice cache.
// Field names are the vendor's keys.
struct ElevenLabsVoice {
    QString voice_id;
    QString name;
    std::optional<QString> category;
    std::optional<QString> preview_url;

    const QString& id() const { return voice_id; }
    friend bool operator==(const ElevenLabsVoice&, const ElevenLabsVoice&) = default;

    // None when a required key is missing or a value has the wrong type; a null
    // optional key is absent.
    static std::optional<ElevenLabsVoice> fromJson(const QJsonValue& value);
    // Leaves absent optional keys out.
    QJsonObject toJson() const;
    // All or nothing: one bad record fails the list.
    static std::optional<QList<ElevenLabsVoice>> listFromJson(const QJsonValue& value);
    static QJsonArray listToJson(const QList<ElevenLabsVoice>& voices);
};

// One speech model of the vendor.
struct ElevenLabsModel {
    QString model_id;
    QString name;
    std::optional<QString> description;

    const QString& id() const { return model_id; }
    friend bool operator==(const ElevenLabsModel&, const ElevenLabsModel&) = default;

    static std::optional<ElevenLabsModel> fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    // The models the speech pane offers, in their order.
    static const QList<ElevenLabsModel>& offered();
};
