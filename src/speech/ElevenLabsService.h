#pragma once
#include "speech/ElevenLabsVoice.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class Clock;
class Defaults;
class HttpSession;
class SecretStore;
struct HttpResponse;

// The client of the cloud text-to-speech vendor, called with the user's own key:
// the voice list (kept in a cache file so the pane has voices before a fetch) and
// speech audio for read-back. Main thread; the exchanges run on the HTTP session's
// worker and the key becomes its header only there.
class ElevenLabsService : public QObject {
    Q_OBJECT
public:
    static inline const QString kKeyAccount = QStringLiteral("elevenLabsApiKey");
    static inline const QString kBaseUrlKey = QStringLiteral("cloud_voice_base_url");
    static inline const QString kDefaultBaseUrl = QStringLiteral("https://api.elevenlabs.io");
    static inline const QString kStabilityKey = QStringLiteral("elevenLabsStability");
    static inline const QString kSimilarityKey = QStringLiteral("elevenLabsSimilarityBoost");
    static inline const QString kLastResponseKey = QStringLiteral("lastElevenLabsResponse");
    static inline const QString kLastErrorKey = QStringLiteral("lastElevenLabsError");
    static inline const QString kCacheFileName = QStringLiteral("elevenlabs_voices_cache.json");
    static constexpr int kTimeoutMs = 60'000;
    // Cloud audio of a long read-back is a few hundred kilobytes.
    static constexpr qint64 kAudioLimit = 32 * 1024 * 1024;

    struct Error {
        enum class Kind { networkError, apiError, missingAPIKey, invalidURL, decodingError, transport };
        Kind kind = Kind::transport;
        QString message;  // apiError, networkError: the payload; transport: the platform's sentence
        QString description() const;
    };
    struct SpeechResult {
        QByteArray audio;
        std::optional<Error> error;
    };

    struct Dependencies {
        Defaults* defaults = nullptr;
        SecretStore* secrets = nullptr;
        HttpSession* http = nullptr;
        Clock* clock = nullptr;
        QString cacheFolder;  // empty: no cache
    };
    explicit ElevenLabsService(Dependencies dependencies, QObject* parent = nullptr);
    // The platform's settings and keychain, the shared HTTP session, the user's caches folder.
    static ElevenLabsService& shared();

    const QList<ElevenLabsVoice>& voices() const { return voices_; }
    bool isLoadingVoices() const { return loading_ > 0; }
    const std::optional<QString>& lastError() const { return lastError_; }

    // Results arrive in the published state; `done` runs after them.
    void fetchVoices(std::function<void()> done = {});

    using RequestId = quint64;
    // The audio, received whole, or why not. `done` runs on the main thread unless
    // `context` went first or the request was cancelled.
    RequestId generateSpeech(const QString& text, const QString& voiceId, const QString& modelId, QObject* context,
                             std::function<void(SpeechResult)> done);
    // Drops the request: its answer never arrives and it leaves no trace behind.
    void cancel(RequestId id);

    // A voice identifier that can stand as one path segment.
    static bool isValidVoiceId(const QString& voiceId);
    // The vendor's address from the settings; none unless https, or plain http to this machine.
    std::optional<QUrl> baseUrl() const;
    // The message of an error body: detail.message, else a string detail, else "HTTP <status>".
    static QString errorMessage(int status, const QByteArray& body);
    // The stored trace line of the last exchange.
    QString traceLine(const QString& text) const;

signals:
    // Any of voices, isLoadingVoices, lastError changed.
    void changed();

private:
    void loadCache();
    void saveCache();
    void persistResponse(const QString& text);
    void persistError(const Error& error);
    void clearPersistedError();
    void finishFetch(const HttpResponse& response);
    Defaults& defaults() const;

    Dependencies deps_;
    QList<ElevenLabsVoice> voices_;
    int loading_ = 0;
    std::optional<QString> lastError_;
    RequestId nextRequest_ = 1;
    struct Pending {
        quint64 httpId = 0;
    };
    QHash<RequestId, Pending> pending_;
};
