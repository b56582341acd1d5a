#pragma once
#include "catalogs/Style.h"
#include "model/KeyUsed.h"
#include "model/ProcessingMode.h"
#include "platform/Secret.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <optional>

class AIKeyValidationService;
class Defaults;
class DeviceUUIDManager;
class LanguageMapper;

// The multipart body of one upload. Reads the settings at the moment it builds;
// safe on any thread.
class TranscriptionRequest {
public:
    struct Inputs {
        QByteArray audio;
        QString boundary;
        QString localUID;
        ProcessingMode mode = ProcessingMode::transcribeOnly;
        std::optional<QString> context;
        std::optional<Style> style;
        KeyUsed keyUsed;
        std::optional<QString> applicationName;
        std::optional<QString> windowIdentifier;
        // The primary screen in logical pixels, read on the main thread for
        // screen-intelligence dictations; none without a screen.
        std::optional<QSize> screenSize;
    };
    struct CustomAIProvider {
        QString provider;
        QString model;
        Secret apikey;
    };

    TranscriptionRequest(Defaults& defaults, DeviceUUIDManager& deviceIds, LanguageMapper& languages,
                         AIKeyValidationService& aiKeys);

    QByteArray createMultipartBody(const Inputs& inputs) const;
    std::optional<CustomAIProvider> buildCustomAIProviderData(bool isTranscribeOnly, bool improveText) const;

    // A fresh boundary: an upper-case random UUID without braces.
    static QString makeBoundary();

private:
    Defaults& defaults_;
    DeviceUUIDManager& deviceIds_;
    LanguageMapper& languages_;
    AIKeyValidationService& aiKeys_;
};
