#pragma once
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
};

// Binds an application to a style.
struct AppTranslationRule {
    QUuid id;
    QString appName;
    QString bundleID;
    QUuid styleID;
};
