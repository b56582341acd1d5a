/*
 * Talks to the speech vendor over HTTP for two jobs: fetching the voice list and turning text into
 * audio. Both read the API key from the secret store, check the configured base address, then send
 * a request and handle its reply in a callback. A fetch counts itself in loading_ and ends in
 * finishFetch, which publishes through voices_, lastError_ and changed(); a good list also
 * replaces the cache file that the constructor loads. A speech request lives as an entry in
 * pending_, and whichever removes that entry first, the finish step or cancel, settles it.
 */
#include "speech/ElevenLabsService.h"

#include "speech/ElevenLabsErrorReply.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "transcription/HttpSession.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

QString ElevenLabsService::Error::description() const {
    switch (kind) {
    case Kind::networkError: return QStringLiteral("Network Error: ") + message;
    case Kind::apiError:
        // The choice rests on the message text: both the fixed 401 sentence from finishFetch and
        // the fallback "HTTP 401" match, while "HTTP 500" gets the general prefix.
        return message.contains(QLatin1String("401")) ? QStringLiteral("Invalid API Key. Please check your credentials.")
                                                      : QStringLiteral("API Error: ") + message;
    case Kind::missingAPIKey: return QStringLiteral("Please enter your ElevenLabs API Key.");
    case Kind::invalidURL: return QStringLiteral("Invalid URL configuration.");
    case Kind::decodingError: return QStringLiteral("Failed to process API response.");
    case Kind::transport: return message;
    }
    return message;
}

ElevenLabsService::ElevenLabsService(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    // Runs before anyone can connect to changed(), so loading emits no signal; callers read
    // voices() after construction.
    loadCache();
}

ElevenLabsService& ElevenLabsService::shared() {
    // Built on first use and kept for the rest of the process, as nothing here deletes it.
    static ElevenLabsService* instance = [] {
        Platform& p = Platform::shared();
        return new ElevenLabsService(Dependencies{p.defaults, p.secrets, &HttpSession::systemShared(), p.clock,
                                                  QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)});
    }();
    return *instance;
}

// A null defaults falls back to the shared settings. The secret store and HTTP session have no
// such fallback and must be set before a fetch or speech request.
Defaults& ElevenLabsService::defaults() const { return deps_.defaults ? *deps_.defaults : Defaults::shared(); }

bool ElevenLabsService::isValidVoiceId(const QString& voiceId) {
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return form.match(voiceId).hasMatch();
}

std::optional<QUrl> ElevenLabsService::baseUrl() const {
    const QUrl url(defaults().stringOr(kBaseUrlKey, kDefaultBaseUrl), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    // The key travels in a header: plain http only where it never leaves this machine.
    if (scheme == QLatin1String("http")) {
        const QString host = url.host();
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return url;
        QHostAddress address;
        if (address.setAddress(host) && address.isLoopback()) return url;
    }
    return std::nullopt;
}

QString ElevenLabsService::errorMessage(int status, const QByteArray& body) {
    return ElevenLabsErrorReply::message(status, body);
}

QString ElevenLabsService::traceLine(const QString& text) const {
    // An injected clock makes the stamp predictable; without one the system time is used. The date
    // follows the default locale, the time is 24-hour local time, as in "14:03:07".
    const QDateTime now = deps_.clock ? deps_.clock->now() : QDateTime::currentDateTime();
    const QLocale locale;
    const QDateTime local = now.toLocalTime();
    return QStringLiteral("[") + locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           local.time().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + text;
}

void ElevenLabsService::persistResponse(const QString& text) {
    const QString line = traceLine(text);
    defaults().set(kLastResponseKey, line);
    Log::line(QStringLiteral("💾 ElevenLabs: Persisted response: ") + line);
}

void ElevenLabsService::persistError(const Error& error) {
    defaults().set(kLastErrorKey, error.description());
    Log::line(QStringLiteral("💾 ElevenLabs: Persisted error: ") + error.description());
}

void ElevenLabsService::clearPersistedError() {
    defaults().remove(kLastErrorKey);
    Log::line(QStringLiteral("💾 ElevenLabs: Cleared persisted error"));
}

void ElevenLabsService::loadCache() {
    if (deps_.cacheFolder.isEmpty()) return;
    QFile file(QDir(deps_.cacheFolder).filePath(kCacheFileName));
    // No cache yet is a normal state, so it is not logged as a failure.
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        Log::line(QStringLiteral("❌ ElevenLabs: Failed to load cache: ") + file.errorString());
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Anything but a top-level array becomes a null value, which listFromJson refuses. Unparsable
    // text and valid JSON of the wrong shape therefore share one failure path, and parseError
    // tells them apart for the log.
    const auto voices = ElevenLabsVoice::listFromJson(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue());
    if (!voices) {
        Log::line(QStringLiteral("❌ ElevenLabs: Failed to load cache: ") +
                  (parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                : QStringLiteral("not a list of voices")));
        return;
    }
    // Assigned after the whole list has parsed, so a bad cache leaves voices_ as it was.
    voices_ = *voices;
    Log::line(QStringLiteral("💾 ElevenLabs: Loaded %1 voices from cache").arg(voices_.size()));
}

void ElevenLabsService::saveCache() {
    if (deps_.cacheFolder.isEmpty()) return;
    QDir().mkpath(deps_.cacheFolder);
    QSaveFile file(QDir(deps_.cacheFolder).filePath(kCacheFileName));
    const QByteArray bytes = QJsonDocument(ElevenLabsVoice::listToJson(voices_)).toJson(QJsonDocument::Compact);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed or short
    // write leaves the previous cache file intact.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        Log::line(QStringLiteral("❌ ElevenLabs: Failed to save cache: ") + file.errorString());
        return;
    }
    Log::line(QStringLiteral("💾 ElevenLabs: Saved %1 voices to cache").arg(voices_.size()));
}

// Reads the key, sends the list request and hands the reply to finishFetch, after which done runs.
// Without a key it still calls done, but leaves the loading count and lastError_ alone and emits
// no signal. If the service is destroyed meanwhile, done is not called.
void ElevenLabsService::fetchVoices(std::function<void()> done) {
    QPointer<ElevenLabsService> self(this);
    deps_.secrets->read(kKeyAccount, this, [self, done](SecretStore::ReadResult key) {
        if (!self) return;
        if (!key.ok() || !key.secret) {
            Log::line(QStringLiteral("❌ ElevenLabs: No API key set"));
            if (done) done();
            return;
        }
        // A count rather than a flag, so overlapping fetches keep isLoadingVoices() true until the
        // last one ends. finishFetch takes one off, so each path from here on must reach it
        // exactly once.
        ++self->loading_;
        self->lastError_.reset();
        emit self->changed();
        const auto base = self->baseUrl();
        if (!base) {
            // A bad address is dressed up as a failed response so that finishFetch reports it and
            // balances the loading count.
            HttpResponse refused;
            refused.failure = NetworkFailure::ofTransport(NetworkFailure::Transport::badURL);
            self->finishFetch(refused);
            if (done) done();
            return;
        }
        HttpRequest request;
        request.method = "GET";
        QUrl url = *base;
        // One trailing slash is dropped before joining: "/api/" gives "/api/v1/voices", and an
        // empty path gives "/v1/voices".
        url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) + QStringLiteral("/v1/voices"));
        url.setQuery(QStringLiteral("show_legacy=true"));
        request.url = url;
        request.headers = {{"Content-Type", "application/json"}};
        request.bearerToken = *key.secret;
        request.secretHeaderName = "xi-api-key";
        request.timeoutMs = kTimeoutMs;
        self->deps_.http->send(std::move(request), self, [self, done](const HttpResponse& response) {
            if (!self) return;
            self->finishFetch(response);
            if (done) done();
        });
    });
}

// Sorts the outcome into an error or a new list, then publishes it. On an error the current voices
// and the cache file stay untouched, so the pane keeps its last good list.
void ElevenLabsService::finishFetch(const HttpResponse& response) {
    std::optional<Error> error;
    QString failureText;
    QList<ElevenLabsVoice> fetched;
    // Checked before the status, since a failed exchange may have no meaningful status code.
    if (response.failure) {
        error = Error{Error::Kind::transport, response.failure->description.isEmpty()
                                                  ? NetworkFailure::describe(response.failure->transport)
                                                  : response.failure->description};
    } else if (response.status == 401) {
        error = Error{Error::Kind::apiError, QStringLiteral("401 Unauthorized - Invalid API Key")};
    } else if (response.status != 200) {
        error = Error{Error::Kind::apiError, errorMessage(response.status, response.body)};
    } else {
        const QJsonDocument doc = QJsonDocument::fromJson(response.body);
        // A body that is not a JSON object yields an empty object here, so "voices" is undefined
        // and the result is a decoding error. An empty array is a valid list and clears the
        // voices.
        const auto voices = ElevenLabsVoice::listFromJson(doc.object().value(QLatin1String("voices")));
        if (!voices) error = Error{Error::Kind::decodingError, {}};
        else fetched = *voices;
    }
    // Must come before either changed() below, so listeners reading isLoadingVoices() see this
    // fetch as ended.
    --loading_;
    if (error) {
        Log::line(QStringLiteral("❌ ElevenLabs Fetch Error: ") + error->description());
        persistResponse(QStringLiteral("Error: ") + error->description() + QStringLiteral(" | Action: Fetch Voices"));
        lastError_ = error->description();
        emit changed();
        return;
    }
    // Names compare by code unit, so "Zoe" sorts before "adam"; voices with equal names keep the
    // vendor's order.
    std::stable_sort(fetched.begin(), fetched.end(),
                     [](const ElevenLabsVoice& a, const ElevenLabsVoice& b) { return a.name < b.name; });
    voices_ = fetched;
    emit changed();
    saveCache();
    persistResponse(QStringLiteral("Status: 200 OK | Action: Fetch Voices | Count: %1").arg(voices_.size()));
    Log::line(QStringLiteral("✅ ElevenLabs: Fetched %1 voices").arg(voices_.size()));
}

ElevenLabsService::RequestId ElevenLabsService::generateSpeech(const QString& text, const QString& voiceId,
                                                               const QString& modelId, QObject* context,
                                                               std::function<void(SpeechResult)> done) {
    // Ids start at 1 and count up, independent of the HTTP session's own ids.
    const RequestId id = nextRequest_++;
    // Registered before the key is read, so the request can be cancelled while that read is still
    // under way.
    pending_.insert(id, Pending{});
    QPointer<ElevenLabsService> self(this);
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // The single way a request reports back. Removing the entry doubles as the test that it is
    // still open, so done runs at most once and not after cancel.
    auto finish = [self, id, guard, hasContext, done](SpeechResult result) {
        if (!self || !self->pending_.remove(id)) return;
        // hasContext separates a caller that passed no context, who still gets the result, from
        // one whose context has since been destroyed, who does not.
        if (hasContext && !guard) return;
        if (done) done(std::move(result));
    };
    deps_.secrets->read(kKeyAccount, this, [self, id, text, voiceId, modelId, finish](SecretStore::ReadResult key) {
        // A request cancelled during the key read stops here, before anything is sent or stored.
        if (!self || !self->pending_.contains(id)) return;
        if (!key.ok() || !key.secret || key.secret->isEmpty()) {
            const Error missing{Error::Kind::missingAPIKey, {}};
            self->persistError(missing);
            finish(SpeechResult{{}, missing});
            return;
        }
        const auto base = self->baseUrl();
        // The voice id goes straight into the URL path, so its form is checked first. This refusal
        // leaves the persisted error alone, as does a transport failure; a missing key or a
        // non-200 status stores one, and a 200 clears it.
        if (!base || !isValidVoiceId(voiceId)) {
            finish(SpeechResult{{}, Error{Error::Kind::invalidURL, {}}});
            return;
        }
        QUrl url = *base;
        url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) +
                    QStringLiteral("/v1/text-to-speech/") + voiceId + QStringLiteral("/stream"));
        const double stability = self->defaults().doubleOr(kStabilityKey, 0.5);
        const double similarity = self->defaults().doubleOr(kSimilarityKey, 0.75);
        const QJsonObject body{{QStringLiteral("text"), text},
                               {QStringLiteral("model_id"), modelId},
                               {QStringLiteral("voice_settings"),
                                QJsonObject{{QStringLiteral("stability"), stability},
                                            {QStringLiteral("similarity_boost"), similarity}}}};
        HttpRequest request;
        request.method = "POST";
        request.url = url;
        request.headers = {{"Content-Type", "application/json"}, {"Accept", "audio/mpeg"}};
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.bearerToken = *key.secret;
        request.secretHeaderName = "xi-api-key";
        request.timeoutMs = kTimeoutMs;
        // Caps the reply at 33,554,432 bytes, because the audio is held whole in memory.
        request.maxResponseBytes = kAudioLimit;
        Log::line(QStringLiteral("🚀 ElevenLabs: Sending request to ") + url.toString());
        Log::line(QStringLiteral("   - Settings: Stability=%1, Similarity=%2").arg(stability).arg(similarity));
        const quint64 httpId =
            self->deps_.http->send(std::move(request), self, [self, id, finish](const HttpResponse& response) {
                // Tested before anything is persisted, so a cancelled request neither overwrites
                // nor clears the stored trace.
                if (!self || !self->pending_.contains(id)) return;
                if (response.failure) {
                    finish(SpeechResult{{}, Error{Error::Kind::transport,
                                                  NetworkFailure::describe(response.failure->transport)}});
                    return;
                }
                if (response.status != 200) {
                    const Error refused{Error::Kind::apiError, errorMessage(response.status, response.body)};
                    self->persistError(refused);
                    finish(SpeechResult{{}, refused});
                    return;
                }
                self->clearPersistedError();
                const QString requestId =
                    QString::fromUtf8(response.header("xi-request-id").value_or(QByteArrayLiteral("N/A")));
                self->persistResponse(QStringLiteral("Status: %1 | Request ID: %2 | Size: %3 bytes")
                                          .arg(response.status)
                                          .arg(requestId)
                                          .arg(response.body.size()));
                finish(SpeechResult{response.body, std::nullopt});
            });
        self->pending_[id].httpId = httpId;
    });
    return id;
}

// An id that is unknown, finished or already cancelled is ignored.
void ElevenLabsService::cancel(RequestId id) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // Still 0 while the key is being read: there is no HTTP exchange to stop then, and removing
    // the entry is enough.
    const quint64 httpId = it->httpId;
    // Erased before the HTTP cancel, so a callback arriving during or after it finds no entry and
    // drops its answer.
    pending_.erase(it);
    if (httpId != 0) deps_.http->cancel(httpId);
}
