/*
 * Takes a recording from the caller to a finished text, changing threads on the way.
 * attemptTranscription settles style and token, then either hands the job to transcribeOnDevice or
 * starts a worker that builds the body and queues send back to the main thread. The digest set on
 * the request parses the answer on the session's worker, and handleReply applies the corrections.
 * Both paths report through the same Completion, with a Result holding a response or an error.
 * Work that crosses threads holds the service through a QPointer, because the service may be gone
 * when a queued step runs.
 */
#include "transcription/TranscriptionService.h"

#include "account/APITokenService.h"
#include "app/AppInfo.h"
#include "app/DeviceUUIDManager.h"
#include "app/NotificationCenter.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/StyleManager.h"
#include "dictionary/CorrectionManager.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "speech/OfflineTranscriptionService.h"
#include "transcription/APISessionManager.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/NetworkMonitor.h"
#include "transcription/ServiceEndpoints.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThreadPool>
#include <array>
#include <chrono>

namespace {
// Plain C strings let the table below be a compile-time constant; they become QStrings on lookup.
struct ModelEntry {
    const char* id;
    const char* name;
    const char* description;
};
// An id missing here counts as unknown, and a stored setting with that id is replaced at start-up.
// Keep the id of kDefaultModel in the table, because the constructor falls back to it without a
// check.
constexpr std::array<ModelEntry, 5> kModels{{
    {"whisper-large-v3-turbo", "Whisper Large v3 Turbo", "Fastest processing, optimized for real-time transcription"},
    {"distil-whisper-large-v3-en", "Distil-Whisper Large v3 (English)", "Balanced speed and accuracy, English-optimized"},
    {"whisper-large-v3", "Whisper Large v3", "Highest accuracy, supports multiple languages"},
    {"gpt-4o-transcribe", "GPT-4o Transcribe", "Advanced GPT-4o model for high-quality transcription"},
    {"gpt-4o-mini-transcribe", "GPT-4o Mini Transcribe", "Compact GPT-4o model for efficient transcription"},
}};

// Exact, case-sensitive match on the id; an empty id is unknown.
bool isKnownModel(const QString& id) {
    for (const ModelEntry& m : kModels)
        if (id == QLatin1String(m.id)) return true;
    return false;
}

// For the log only: 1536 bytes give "1.5".
QString kilobytes(qsizetype bytes) { return QString::number(static_cast<double>(bytes) / 1024.0, 'f', 1); }

// The folder for the on-device copy of a recording: the user's runtime folder
// (private, and emptied at logout), else the user's cache folder; never the shared
// temporary folder, where another user could plant a name or read the audio.
QString privateScratchFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A relative path would depend on the working directory, and a folder that does not exist
    // could not take the file, so either case falls through to the cache folder.
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) return runtime;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // The cache folder may not exist yet. The result is not checked here; if creation fails,
    // opening the file in write() reports the error.
    QDir().mkpath(cache);
    return cache;
}

// The on-device copy of one recording: a fresh owner-only file of its own, removed
// when the last part of the job lets go of it (success, failure, or the client gone).
class ScratchCopy {
public:
    ScratchCopy() = default;
    // Not copyable, because the destructor deletes the file: a second object with the same path
    // would remove it while the first still needs it. Parts of a job share one object through a
    // shared_ptr instead.
    ScratchCopy(const ScratchCopy&) = delete;
    ScratchCopy& operator=(const ScratchCopy&) = delete;
    ~ScratchCopy() { remove(); }

    // The error text when the copy cannot be written.
    std::optional<QString> write(const QByteArray& audio) {
        // QTemporaryFile replaces the XXXXXX with characters that make the name unique and keeps
        // the .m4a ending.
        QTemporaryFile file(QDir(privateScratchFolder()).filePath(QStringLiteral("wispertail-offline-XXXXXX.m4a")));
        file.setAutoRemove(false);  // this object removes it
        if (!file.open()) return file.errorString();
        // The path is stored before anything else can fail, so a file left half written by the
        // steps below is still found and removed.
        path_ = file.fileName();
        // Access is narrowed to the owner before the first audio byte goes in. A short write
        // counts as a failure, and flush() brings out errors that buffering would otherwise hide.
        if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(audio) != audio.size() ||
            !file.flush())
            return file.errorString();
        file.close();
        return std::nullopt;
    }
    const QString& path() const { return path_; }
    // A failure to remove is ignored.
    void remove() {
        // Clearing the path makes a second call harmless, which matters because the job calls
        // remove() itself and the destructor calls it again.
        if (!path_.isEmpty()) QFile::remove(path_);
        path_.clear();
    }

private:
    // Empty until a file has been opened, and again after remove().
    QString path_;
};

// Gives nullopt when no screen is connected; the upload then leaves out the screen size.
std::optional<QSize> primaryScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->geometry().size();  // logical pixels
}
}  // namespace

// builder_ is made from d_, which works because d_ is declared first in the class and so
// initialised first. defaults, deviceIds, languages and aiKeys are dereferenced here and must not
// be null.
TranscriptionService::TranscriptionService(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      d_(std::move(dependencies)),
      builder_(std::make_shared<const TranscriptionRequest>(*d_.defaults, *d_.deviceIds, *d_.languages, *d_.aiKeys)) {
    // Functions given by the caller are kept; only empty ones get the standard versions.
    if (!d_.screenSize) d_.screenSize = &primaryScreenSize;
    if (!d_.boundary) d_.boundary = &TranscriptionRequest::makeBoundary;
    const QString stored = d_.defaults->stringOr(kSelectedModelKey);
    if (isKnownModel(stored)) {
        model_ = stored;
    } else {
        model_ = kDefaultModel;
        // The fallback is written back, so the setting and model_ agree and the next start finds a
        // known id.
        d_.defaults->set(kSelectedModelKey, model_);
    }
    Log::line(QStringLiteral("🧠 Using model: ") + getModelInfo(model_).name);
    Log::line(QStringLiteral("🌐 Endpoint: ") +
              ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/api/transcribe")).toString());
    Log::line(QStringLiteral("🤖 User-Agent: ") + AppInfo::userAgent());
}

// Leaves screenSize and boundary empty on purpose of the constructor's defaults, which fill them
// in.
TranscriptionService::Dependencies TranscriptionService::sharedDependencies() {
    Dependencies d;
    d.defaults = &Defaults::shared();
    d.clock = Platform::shared().clock;
    d.sessions = &APISessionManager::shared();
    d.network = &NetworkMonitor::shared();
    d.tokens = &APITokenService::shared();
    d.styles = &StyleManager::shared();
    d.corrections = &CorrectionManager::shared();
    d.offline = &OfflineTranscriptionService::shared();
    d.deviceIds = &DeviceUUIDManager::shared();
    d.languages = &LanguageMapper::shared();
    d.aiKeys = &AIKeyValidationService::shared();
    d.notifications = &NotificationCenter::shared();
    return d;
}

// Created on first use and never deleted, so its destructor does not run during shutdown, when the
// objects it points to may already be gone.
TranscriptionService& TranscriptionService::shared() {
    static TranscriptionService* instance = new TranscriptionService(sharedDependencies());
    return *instance;
}

// An id outside the table gets a generic name and description, so callers need no error case.
TranscriptionService::ModelInfo TranscriptionService::getModelInfo(const QString& forModel) {
    for (const ModelEntry& m : kModels)
        if (forModel == QLatin1String(m.id)) return {QString::fromUtf8(m.name), QString::fromUtf8(m.description)};
    return {QStringLiteral("Unknown Model"), QStringLiteral("Custom or unknown model")};
}

// Must be called on the main thread. It returns before the upload has finished; the result comes
// later through done, except that being offline with offline mode off calls done before this
// returns.
void TranscriptionService::attemptTranscription(Request request, Completion done) {
    // 1. Style.
    const std::optional<Style> style = d_.styles->resolveStyle(request.bundleIdentifier, request.mode);
    if (style)
        Log::line(QStringLiteral("🎨 Using Style: ") + style->name + QStringLiteral(" (") +
                  style->id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(")"));
    else
        Log::line(QStringLiteral("🎨 No style applied."));

    // 2. Token. After a sign-out the token in use is empty: the earlier token must
    // not go on being sent.
    const Secret current = d_.tokens->currentValidatedToken().value_or(Secret());
    if (current.isEmpty()) {
        if (!apiKey_.isEmpty()) Log::line(QStringLiteral("🔑 No API token in use; the previous token is dropped"));
        apiKey_ = Secret();
    } else if (!(current == apiKey_)) {
        Log::line(QStringLiteral("🔄 API Key updated from external source, refreshing..."));
        apiKey_ = current;
    }

    // 3. Network.
    if (d_.network->currentStatus() == NetworkStatus::offline) {
        // Leaves before a boundary or request is made. The token was already brought up to date
        // above, so apiKey() is current even after an offline dictation.
        transcribeOnDevice(std::move(request), std::move(done));
        return;
    }

    // 4. Request line and headers.
    const QString boundary = d_.boundary();
    HttpRequest http;
    http.method = "POST";
    http.url = ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/api/transcribe"));
    http.bearerToken = apiKey_;
    // Thirty seconds, in milliseconds.
    http.timeoutMs = 30'000;
    http.tag = APISessionManager::uploadTag;
    http.headers = {qMakePair(QByteArray("User-Agent"), AppInfo::userAgent().toUtf8()),
                    qMakePair(QByteArray("Content-Type"), "multipart/form-data; boundary=" + boundary.toUtf8())};
    // The reply is read on the session's worker; only the corrections run back here.
    const bool privacy = d_.defaults->boolOr(QStringLiteral("PrivacyModeEnabled"), false);
    // Runs off the main thread, so it captures plain values and never the service. The std::any
    // holds a TranscriptionReply::Parsed, the exact type handleReply must ask for.
    http.digest = [localUID = request.localUID, mode = request.mode, privacy](const HttpResponse& response) {
        return std::any(TranscriptionReply::parse(response.body, response.status, response.headers, localUID, mode,
                                                  privacy));
    };

    // 5. Body, on a worker; the screen is read here, on the main thread.
    TranscriptionRequest::Inputs inputs;
    inputs.audio = request.audioData;
    inputs.boundary = boundary;
    inputs.localUID = request.localUID;
    inputs.mode = request.mode;
    inputs.context = request.context;
    inputs.style = style;
    inputs.keyUsed = request.keyUsed;
    inputs.applicationName = request.applicationName;
    inputs.windowIdentifier = request.windowIdentifier;
    if (request.mode == ProcessingMode::screenIntelligence) inputs.screenSize = d_.screenSize();

    // The worker only carries this pointer along; it is tested back on the main thread, where the
    // service lives.
    QPointer<TranscriptionService> self(this);
    // The worker's own share keeps the builder alive even if the service is destroyed while the
    // body is being built.
    std::shared_ptr<const TranscriptionRequest> builder = builder_;
    // Copying inputs is cheap, since Qt's byte arrays and strings share their data until one is
    // changed. The lambda is mutable so that http and done can be moved on to the next step.
    QThreadPool::globalInstance()->start([self, builder, inputs, http = std::move(http), done = std::move(done)]() mutable {
        // A measurement of this worker's own work.
        const auto started = std::chrono::steady_clock::now();
        http.body = builder->createMultipartBody(inputs);
        const double buildMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        Log::line(QStringLiteral("📦 [Request] Audio: %1 KB, Body: %2 KB, Build: %3 ms")
                      .arg(kilobytes(inputs.audio.size()), kilobytes(http.body.size()))
                      .arg(buildMs, 0, 'f', 2));
        // Queued on the application object rather than the service, because the service could be
        // deleted while the worker is running. If it is gone by then, the request is dropped
        // unsent.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, http = std::move(http), done = std::move(done)]() mutable {
                if (self) self->send(std::move(http), std::move(done));
            },
            Qt::QueuedConnection);
    });
}

void TranscriptionService::send(HttpRequest http, Completion done) {
    // 6. Send.
    d_.sessions->markAPICallStart();
    // The clock starts after the body is built, so the total logged later leaves out the build
    // time, which has its own log line.
    const std::int64_t start = d_.clock->monotonicMs();
    d_.sessions->session().send(std::move(http), this,
                                [this, start, done](const HttpResponse& response) { handleReply(response, start, done); });
}

// Sorts the answer in order: a reply cut off for size, then other transport failures, then a reply
// to read. Only the last reaches the timing and the corrections.
void TranscriptionService::handleReply(const HttpResponse& response, std::int64_t startMs, const Completion& done) {
    // Tested before the general failure branch because the service did answer: the caller gets
    // invalidResponse instead of a message about the network.
    if (response.failure && response.failure->transport == NetworkFailure::Transport::responseTooLarge) {
        Log::line(QStringLiteral("❌ Transcription: the reply passed %1 bytes and was cut off")
                      .arg(HttpRequest::kJsonReplyLimit));
        done(Result{std::nullopt, TranscriptionError::of(TranscriptionError::Kind::invalidResponse)});
        return;
    }
    if (response.failure) {
        // The log gets the technical description, while the caller gets a message worded for the
        // user.
        const NetworkErrorType type = NetworkErrorHandler::classifyError(*response.failure);
        Log::line(QStringLiteral("❌ Transcription: ") + NetworkErrorHandler::getErrorTypeDescription(type) +
                  QStringLiteral(": ") + response.failure->description);
        done(Result{std::nullopt, TranscriptionError::networkError(
                                      NetworkErrorHandler::getUserFriendlyMessage(type, NetworkErrorContext::transcription))});
        return;
    }

    // 7. Timing.
    const std::int64_t total = d_.clock->monotonicMs() - startMs;
    QString line = QStringLiteral("⏱️ [Transcription API] Total: %1ms").arg(total);
    bool serverTiming = false;
    if (const auto header = response.header("X-Response-Time")) {
        QString value = QString::fromLatin1(*header);
        // Accepts "250" as well as "250ms". With a total of 900 and a header of "250ms" the line
        // reads Server: 250ms, Upload: 650ms; the upload figure is simply the remainder, so it
        // also covers the download. A value such as "12.5ms" is not a whole number and counts as
        // no server timing.
        value.remove(QStringLiteral("ms"));
        bool ok = false;
        const qint64 server = value.toLongLong(&ok, 10);
        if (ok) {
            serverTiming = true;
            line += QStringLiteral(", Server: %1ms, Upload: %2ms").arg(server).arg(total - server);
        }
    }
    if (!serverTiming) line += QStringLiteral(" (no server timing header)");
    Log::line(line);
    d_.sessions->markAPICallEnd();

    // 8. Reply, parsed on the worker.
    const auto* parsed = std::any_cast<TranscriptionReply::Parsed>(&response.digested);
    if (!parsed) {
        done(Result{std::nullopt, TranscriptionError::of(TranscriptionError::Kind::invalidResponse)});
        return;
    }
    // Without a correction manager the text passes through unchanged.
    CorrectionManager* corrections = d_.corrections;
    TranscriptionReply::Outcome outcome = TranscriptionReply::finish(
        *parsed, [corrections](const QString& text) { return corrections ? corrections->applyCorrections(text) : text; });
    if (outcome.allTimeStats) {
        // Stored before the notification goes out, so a listener that calls lastAllTimeStats()
        // already sees the new totals. A reply without totals leaves the previous ones in place.
        lastAllTimeStats_ = outcome.allTimeStats;
        d_.notifications->post(kAllTimeStatsNotification,
                               QVariantMap{{QStringLiteral("stats"), QVariant::fromValue(*outcome.allTimeStats)}});
    }
    done(Result{outcome.response, outcome.error});
}

// Used when the network is offline. The audio is written to a private file on a worker, then
// recognition is started from the main thread with that file's path.
void TranscriptionService::transcribeOnDevice(Request request, Completion done) {
    // On-device recognition is opt-in: with the setting absent, the caller gets a network error.
    if (!d_.defaults->boolOr(kOfflineModeKey, false)) {
        Log::line(QStringLiteral("❌ Network offline and offline mode is disabled."));
        done(Result{std::nullopt, TranscriptionError::networkError(QStringLiteral("Network is offline."))});
        return;
    }
    Log::line(QStringLiteral("⚠️ Network is offline, utilizing on-device transcription..."));
    // Shared by the write and recognition failures: the detail goes to the log, and the caller
    // gets one fixed message for both.
    auto failed = [done](const QString& error) {
        Log::line(QStringLiteral("❌ Offline transcription failed: ") + error);
        done(Result{std::nullopt,
                    TranscriptionError::networkError(QStringLiteral("Network offline and local transcription failed."))});
    };

    QPointer<TranscriptionService> self(this);
    QThreadPool::globalInstance()->start([self, audio = request.audioData, localUID = request.localUID, failed, done] {
        // Shared by the worker, the queued step and the recognition callback. Whichever lets go
        // last deletes the file, so an early return, such as the one for a vanished service, needs
        // no cleanup of its own.
        auto copy = std::make_shared<ScratchCopy>();
        const std::optional<QString> writeError = copy->write(audio);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, copy, localUID, writeError, failed, done] {
                if (!self) return;
                if (writeError) {
                    // A failed write can leave a partial file, which is removed before the error
                    // is reported.
                    copy->remove();
                    failed(*writeError);
                    return;
                }
                // The callback holds copy, which keeps the file on disk until recognition has
                // answered.
                self->d_.offline->performOfflineTranscription(
                    copy->path(), localUID, self, [copy, failed, done](const OfflineTranscriptionService::Result& result) {
                        // The recording is deleted as soon as the answer is in, before done runs,
                        // whether recognition succeeded or not.
                        copy->remove();
                        if (!result.response) {
                            failed(result.failure ? result.failure->description : QStringLiteral("unknown error"));
                            return;
                        }
                        // Works on a copy because result is const. Whatever the recogniser filled
                        // in, the caller sees a finished offline response without status,
                        // language, timings, coordinates or cursor data; the text and the other
                        // fields pass through as they are.
                        TranscriptionResponse r = *result.response;
                        r.isOffline = true;
                        r.isPending = false;
                        r.status.reset();
                        r.language.reset();
                        r.wordTimings.reset();
                        r.coordinates.reset();
                        r.screenCursorData.reset();
                        done(Result{r, std::nullopt});
                    });
            },
            Qt::QueuedConnection);
    });
}
