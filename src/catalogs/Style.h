#pragma once
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// A writing style of the style catalogue.
struct Style {
    QUuid id;
    QString name;
    QString instruction;
    bool isDefault = false;
    bool isProcessingDefault = false;
    bool isTranslationDefault = false;
    bool isTranscriptionModeDefault = false;
    std::optional<QString> category;
    std::optional<QString> key;

    bool operator==(const Style&) const = default;

    // All nine keys, always; "category" and "key" as null when absent.
    QJsonObject toJson() const;
    // None when "id", "name" or "instruction" is missing or any value has the wrong type.
    static std::optional<Style> fromJson(const QJsonObject& object);
};

// Binds an application to a style.
struct AppTranslationRule {
    QUuid id;
    QString appName;
    QString bundleID;
    QUuid styleID;

    bool operator==(const AppTranslationRule&) const = default;

    QJsonObject toJson() const;
    // All four keys are required.
    static std::optional<AppTranslationRule> fromJson(const QJsonObject& object);
};

// The 36-character upper-case form the service and the stored lists use.
inline QString styleUuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }
