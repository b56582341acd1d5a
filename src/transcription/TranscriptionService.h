#pragma once
#include "model/KeyUsed.h"
#include "model/ProcessingMode.h"
#include "platform/Secret.h"
#include "transcription/HttpSession.h"
#include "transcription/TranscriptionError.h"
#include "transcription/TranscriptionReply.h"
#include "transcription/TranscriptionRequest.h"
#include "transcription/TranscriptionResponse.h"

#include <QMetaType>
#include <QObject>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

class AIKeyValidationService;
class APISessionManager;
class APITokenService;
class Clock;
class CorrectionManager;
class Defaults;
class DeviceUUIDManager;
class LanguageMapper;
class NetworkMonitor;
class NotificationCenter;
class OfflineTranscriptionService;
class StyleManager;

Q_DECLARE_METATYPE(AllTimeStats)

// Turns one finished recording into a TranscriptionResponse: resolves the style,
// brings the token up to date, uploads on the warmed session (or recognises on
// the device while offline) and parses the answer. Lives on the main thread; the
// body is built on a worker and the network wait holds no thread.
class TranscriptionService : public QObject {
    Q_OBJECT
public:
    using AllTimeStats = ::AllTimeStats;
    static inline const QString kSelectedModelKey = QStringLiteral("SelectedModel");
    static inline const QString kOfflineModeKey = QStringLiteral("OfflineModeEnabled");
    static inline const QString kDefaultModel = QStringLiteral("distil-whisper-large-v3-en");
    static inline const QString kAllTimeStatsNotification = QStringLiteral("AllTimeStatsUpdated");

    struct ModelInfo {
        QString name;
        QString description;
    };

    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        APISessionManager* sessions = nullptr;
        NetworkMonitor* network = nullptr;
        APITokenService* tokens = nullptr;
        StyleManager* styles = nullptr;
        CorrectionManager* corrections = nullptr;
        OfflineTranscriptionService* offline = nullptr;
        DeviceUUIDManager* deviceIds = nullptr;
        LanguageMapper* languages = nullptr;
        AIKeyValidationService* aiKeys = nullptr;
        NotificationCenter* notifications = nullptr;
        // The primary screen in logical pixels; called on the main thread.
        std::function<std::optional<QSize>()> screenSize;
        // A fresh multipart boundary per request.
        std::function<QString()> boundary;
    };

    struct Request {
        QByteArray audioData;
        // The recording's own name, for the caller's records; the upload and the
        // on-device copy never take a file name from here.
        QString fileName;
        QString localUID;
        ProcessingMode mode = ProcessingMode::transcribeOnly;
        std::optional<QString> context;
        KeyUsed keyUsed;
        std::optional<QString> applicationName;
        std::optional<QString> bundleIdentifier;
        std::optional<QString> windowIdentifier;
    };

    struct Result {
        std::optional<TranscriptionResponse> response;
        std::optional<TranscriptionError> error;
    };
    using Completion = std::function<void(const Result&)>;

    explicit TranscriptionService(Dependencies dependencies, QObject* parent = nullptr);
    static TranscriptionService& shared();
    static Dependencies sharedDependencies();

    // `done` runs on the main thread, once.
    void attemptTranscription(Request request, Completion done);

    static ModelInfo getModelInfo(const QString& forModel);
    const QString& model() const { return model_; }
    const Secret& apiKey() const { return apiKey_; }
    const std::optional<AllTimeStats>& lastAllTimeStats() const { return lastAllTimeStats_; }

private:
    void send(HttpRequest http, Completion done);
    void handleReply(const HttpResponse& response, std::int64_t startMs, const Completion& done);
    void transcribeOnDevice(Request request, Completion done);

    Dependencies d_;
    std::shared_ptr<const TranscriptionRequest> builder_;
    Secret apiKey_;
    QString model_;
    std::optional<AllTimeStats> lastAllTimeStats_;
};
