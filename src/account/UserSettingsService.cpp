/*
 * Posts the local settings to the service through two separate queues, one for the preferences
 * pushes and one for the full push with the dictionary. Each queue has at most one request in
 * flight and folds what is asked for meanwhile into a single follow-up. Both share the sending and
 * the reply check, then a finish step answers the waiting completions and starts the follow-up.
 * The preferences follow-up carries the newest body handed in, while the full one takes a fresh
 * snapshot as it starts. Preferences pushes publish the loading flag and last error; full pushes
 * report to the dictionary's sync status.
 */
#include "account/UserSettingsService.h"

#include "account/APITokenService.h"
#include "app/AppInfo.h"
#include "app/DeviceUUIDManager.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

#include <QThread>

// Without a default case the compiler can warn when a Kind is added and has no text here. The
// return after the switch covers a value outside the enum.
QString UserSettingsError::errorDescription() const {
    switch (kind) {
    case Kind::serverError: return QStringLiteral("Server error (HTTP %1)").arg(status);
    case Kind::invalidURL: return QStringLiteral("Invalid API URL");
    case Kind::invalidResponse: return QStringLiteral("Invalid server response");
    case Kind::noAPIToken: return QStringLiteral("No API token available");
    case Kind::unauthorized: return QStringLiteral("Unauthorized - invalid API token");
    case Kind::invalidData: return QStringLiteral("Invalid request data");
    }
    return {};
}

UserSettingsService::UserSettingsService(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

// Built on the first call and never deleted, so it is not torn down among the other statics at
// exit. A QObject belongs to the thread that creates it, so the first call has to come from the
// main thread, where the queued pushes are meant to run.
UserSettingsService& UserSettingsService::shared() {
    static UserSettingsService* instance = [] {
        Dependencies d;
        d.defaults = &Defaults::shared();
        d.clock = Platform::shared().clock;
        d.session = &HttpSession::systemShared();
        d.tokens = &APITokenService::shared();
        d.dictionary = &DictionaryManager::shared();
        d.languages = &LanguageMapper::shared();
        d.aiKeys = &AIKeyValidationService::shared();
        d.deviceIds = &DeviceUUIDManager::shared();
        return new UserSettingsService(std::move(d));
    }();
    return *instance;
}

// Emits only on a real change, so a follow-up push that sets loading again is silent. The field is
// stored first, so a slot that reads isLoading() sees the new value.
void UserSettingsService::setLoading(bool loading) {
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit isLoadingChanged(loading);
}

void UserSettingsService::setLastError(std::optional<QString> error) {
    if (lastError_ == error) return;
    lastError_ = std::move(error);
    emit lastErrorChanged();
}

namespace {
// An empty result means success. A transport failure comes before any look at the status; a status
// of 0 or less is an invalid response; 200 and 201 pass; anything else, even 204, is a server
// error with its number.
std::optional<SettingsPushFailure> checkReply(const HttpResponse& r) {
    if (r.failure) return SettingsPushFailure::ofTransport(*r.failure);
    if (r.status <= 0) return SettingsPushFailure::of(UserSettingsError::of(UserSettingsError::Kind::invalidResponse));
    Log::line(QStringLiteral("🌐 UserSettings: Response status: %1").arg(r.status));
    // The reply echoes the account: the webhook secret, name and email. Only its size is logged.
    Log::line(QStringLiteral("📥 UserSettings: Response: %1 bytes").arg(r.body.size()));
    if (r.status == 200 || r.status == 201) return std::nullopt;
    return SettingsPushFailure::of(UserSettingsError::server(r.status));
}

// QUrl accepts relative addresses as valid, so the scheme and host are tested as well.
bool formsServiceUrl(const QUrl& url) { return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty(); }
}  // namespace

// Also writes the failure to the log, so call it once per failure.
QString UserSettingsService::classifiedMessage(const SettingsPushFailure& failure) {
    // The push's own findings are unclassified failures: "Network error: " and their text.
    const NetworkErrorType type =
        failure.error ? NetworkErrorType{NetworkErrorType::Kind::unclassified, 0,
                                         NetworkFailure::ofStatus(0, failure.error->errorDescription())}
                      : NetworkErrorHandler::classifyError(failure.transport);
    Log::line(QStringLiteral("❌ Network: ") + NetworkErrorHandler::getErrorTypeDescription(type) + QStringLiteral(": ") +
              failure.description());
    return NetworkErrorHandler::getUserFriendlyMessage(type, NetworkErrorContext::network);
}

// Does not check the URL; both start methods do so before they call it. `flavour` changes only the
// log text, as the body depends on the payload alone.
void UserSettingsService::send(const UserSettingsPayload& payload, Flavour flavour,
                               std::function<void(const HttpResponse&)> done) {
    HttpRequest request;
    request.method = "POST";
    request.url = ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/api/user"));
    request.timeoutMs = 60'000;
    request.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/json"));
    // Having no token does not stop this push: it goes out without a bearer token and the server's
    // reply decides.
    if (auto token = d_.tokens->currentValidatedToken(); token && !token->isEmpty()) request.bearerToken = *token;
    request.headers << qMakePair(QByteArray("User-Agent"), AppInfo::userAgent().toUtf8());
    request.body = payload.toJson();
    Log::line((flavour == Flavour::full ? QStringLiteral("🌐 UserSettings: Syncing user settings WITH DICTIONARY to ")
                                        : QStringLiteral("🌐 UserSettings: Syncing user settings to ")) +
              request.url.toString());
    // Logs the reduced form and not request.body, which holds the personal fields and key hints.
    Log::line(QStringLiteral("📤 UserSettings: Payload: ") + QString::fromUtf8(payload.toLogJson()));
    d_.session->send(std::move(request), this, std::move(done));
}

// ---- quick push and the panes' pushes ----

void UserSettingsService::syncFromUserDefaults(Completion completion) {
    Log::line(QStringLiteral("🌍 UserSettingsService: Syncing from UserDefaults..."));
    UserSettingsPayload payload = quickSnapshot();
    // Queued even when called on this object's own thread, so the queue's fields are touched on
    // that thread only and need no lock.
    QMetaObject::invokeMethod(
        this, [this, payload = std::move(payload), completion = std::move(completion)]() mutable {
            runPreferencesPush(std::move(payload), std::move(completion));
        },
        Qt::QueuedConnection);
}

// If A is in flight when B and then C arrive, B's body is dropped and C's is sent once A is done.
// The completions of B and C both get the result of C's push.
void UserSettingsService::runPreferencesPush(UserSettingsPayload payload, Completion completion) {
    if (preferencesInFlight_) {
        // An older body still in flight could otherwise land after this one.
        preferencesNextBody_ = std::move(payload);
        preferencesNext_ << std::move(completion);
        return;
    }
    preferencesInFlight_ = true;
    // Nothing is lost by assigning here, since finishPreferencesPush emptied the list when the
    // last push ended.
    preferencesWaiting_ = {std::move(completion)};
    startPreferencesPush(payload);
}

// Serves the first push and the follow-ups. The in-flight flag and preferencesWaiting_ must be set
// before the call, because a bad URL finishes the push, and answers its completions, inside it.
void UserSettingsService::startPreferencesPush(const UserSettingsPayload& payload) {
    setLoading(true);
    if (!formsServiceUrl(ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/api/user")))) {
        finishPreferencesPush(SettingsPushFailure::of(UserSettingsError::of(UserSettingsError::Kind::invalidURL)));
        return;
    }
    send(payload, Flavour::quick, [this](const HttpResponse& response) {
        std::optional<SettingsPushFailure> failure = checkReply(response);
        if (!failure) Log::line(QStringLiteral("✅ UserSettings: Successfully synced user settings"));
        finishPreferencesPush(std::move(failure));
    });
}

void UserSettingsService::finishPreferencesPush(std::optional<SettingsPushFailure> failure) {
    // Taken out of the member first, so that these completions run once and the list is free for
    // the follow-up's callers.
    const QList<Completion> answered = std::exchange(preferencesWaiting_, {});
    const std::optional<QString> message = failure ? std::optional<QString>(classifiedMessage(*failure)) : std::nullopt;
    // Decided once, before any completion runs, because clearing the flag here and starting the
    // follow-up below must agree. With a follow-up due, the in-flight flag and loading stay on
    // across the gap between the two pushes.
    const bool more = preferencesNextBody_.has_value();
    if (!more) {
        preferencesInFlight_ = false;
        setLoading(false);
    }
    // After a success the message is empty, which clears the error of an earlier push.
    setLastError(message);
    // A push asked for from a completion waits for the next body, which starts below.
    for (const Completion& done : answered)
        if (done) done(!failure, message);
    if (more) {
        // The slot is emptied before the start. A bad URL comes back into this method from within
        // startPreferencesPush, and a body left in place would be started again without end.
        const UserSettingsPayload body = *std::exchange(preferencesNextBody_, std::nullopt);
        preferencesWaiting_ = std::exchange(preferencesNext_, {});
        startPreferencesPush(body);
    }
}

// The arguments are laid over a snapshot for this body only and are not stored here, except for a
// typed key, which is saved under its provider.
void UserSettingsService::syncAISettings(std::optional<QString> selectedSearchProvider,
                                         std::optional<bool> aiProvidersEnabled,
                                         std::optional<QString> selectedAIProvider,
                                         std::optional<QString> selectedAIModel, std::optional<QString> apiKey,
                                         Completion completion) {
    QMetaObject::invokeMethod(
        this,
        [this, selectedSearchProvider, aiProvidersEnabled, selectedAIProvider, selectedAIModel, apiKey,
         completion = std::move(completion)]() mutable {
            // Taken when the queued call runs, not when the method was called, so it has the
            // settings as they are by then.
            UserSettingsPayload p = baseSnapshot(false);
            UserPreferences& pr = p.preferences;
            // Settled first, as both saving a typed key and finding the stored key's hints depend
            // on it.
            const std::optional<QString> provider = selectedAIProvider ? selectedAIProvider : pr.selectedAIProvider;
            if (selectedSearchProvider) pr.selectedSearchProvider = selectedSearchProvider;
            if (aiProvidersEnabled) pr.aiProvidersEnabled = *aiProvidersEnabled;
            if (selectedAIModel) pr.selectedAIModel = selectedAIModel;
            pr.selectedAIProvider = provider;
            std::optional<KeyHints> hints;
            // Blanks and line breaks pasted around a key are not part of it.
            if (apiKey) apiKey = apiKey->trimmed();
            // A trimmed key of 6 characters counts as not typed, and the stored key gives the
            // hints. One of 10 is saved but is too short for hints, and the stored key is not
            // asked. One of 20 is saved and gives its first and last four.
            if (apiKey && perceivedLength(*apiKey) >= 8) {
                // A newly typed key replaces the stored one, so only it may give hints.
                hints = keyHintsFor(*apiKey);
                if (provider) d_.aiKeys->saveAPIKey(Secret(*apiKey), *provider);
            } else {
                hints = storedKeyHints(provider);
            }
            if (hints) {
                pr.aiApiKeyPrefix = hints->prefix;
                pr.aiApiKeySuffix = hints->suffix;
            }
            runPreferencesPush(std::move(p), std::move(completion));
        },
        Qt::QueuedConnection);
}

void UserSettingsService::syncTranslationSettings(std::optional<QString> targetLanguage, std::optional<QString> tone,
                                                  std::optional<QString> style, std::optional<bool> enhanceText,
                                                  std::optional<bool> preserveFormatting, Completion completion) {
    QMetaObject::invokeMethod(
        this,
        [this, targetLanguage, tone, style, enhanceText, preserveFormatting,
         completion = std::move(completion)]() mutable {
            UserSettingsPayload p = baseSnapshot(false);
            // This push carries the whole preferences too, so the hints are looked up for the
            // provider in the snapshot.
            if (auto hints = storedKeyHints(p.preferences.selectedAIProvider)) {
                p.preferences.aiApiKeyPrefix = hints->prefix;
                p.preferences.aiApiKeySuffix = hints->suffix;
            }
            TranslationPreferences& t = p.translation;
            // An unset argument keeps the stored value, so this call cannot turn a text back to
            // unset; an empty string is sent as an empty string.
            if (targetLanguage) t.targetLanguage = targetLanguage;
            if (tone) t.tone = tone;
            if (style) t.style = style;
            if (enhanceText) t.enhanceText = *enhanceText;
            if (preserveFormatting) t.preserveFormatting = *preserveFormatting;
            runPreferencesPush(std::move(p), std::move(completion));
        },
        Qt::QueuedConnection);
}

// ---- full push ----

void UserSettingsService::syncUserSettingsWithDictionary(FullCompletion completion) {
    // A call from another thread posts itself to this one, as the queue's fields have no lock. On
    // this thread it runs directly, so with a bad URL the completion is called before the method
    // returns.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, completion = std::move(completion)]() mutable { syncUserSettingsWithDictionary(std::move(completion)); },
            Qt::QueuedConnection);
        return;
    }
    if (fullInFlight_) {
        // The push in flight carries an older snapshot; this request is answered
        // by one more push once it is done.
        fullNext_ << std::move(completion);
        return;
    }
    // Filled before the start, because a bad URL answers this list at once.
    fullWaiting_ = {std::move(completion)};
    startFullPush();
}

// Also run for the follow-up, where the flag is already on. With a bad URL it ends before the
// snapshot and leaves the dictionary's sync status as it was.
void UserSettingsService::startFullPush() {
    fullInFlight_ = true;
    if (!formsServiceUrl(ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/api/user")))) {
        finishFullPush(SettingsPushFailure::of(UserSettingsError::of(UserSettingsError::Kind::invalidURL)));
        return;
    }
    // Taken here, on the main thread, where the dictionary and settings live.
    const UserSettingsPayload payload = fullSnapshot();
    d_.dictionary->updateSyncStatus(DictionaryManager::SyncStatus::inProgress);
    send(payload, Flavour::full, [this](const HttpResponse& response) {
        std::optional<SettingsPushFailure> failure = checkReply(response);
        if (!failure) {
            // The status is set before finishing, because finishFullPush may start the next push,
            // which marks the dictionary as in progress. The other order would cover that mark
            // with this older result.
            d_.dictionary->updateSyncStatus(DictionaryManager::SyncStatus::success);
            Log::line(QStringLiteral("✅ UserSettings: Successfully synced user settings with dictionary"));
            finishFullPush(std::nullopt);
            return;
        }
        if (failure->error && failure->error->kind == UserSettingsError::Kind::invalidResponse)
            d_.dictionary->updateSyncStatus(DictionaryManager::SyncStatus::failed, QStringLiteral("Invalid response"));
        else if (failure->error && failure->error->kind == UserSettingsError::Kind::serverError)
            d_.dictionary->updateSyncStatus(DictionaryManager::SyncStatus::failed,
                                            QStringLiteral("Server error: %1").arg(failure->error->status));
        d_.dictionary->updateSyncStatus(DictionaryManager::SyncStatus::failed, classifiedMessage(*failure));
        finishFullPush(failure);
    });
}

// The follow-up starts before the completions run, unlike in the preferences queue. If B and C
// were asked for during A, one push for both is started, and then A's completion gets A's result.
// A completion that asks for another push meanwhile joins fullNext_ and waits for a later
// snapshot.
void UserSettingsService::finishFullPush(const std::optional<SettingsPushFailure>& failure) {
    // Held in a local because fullWaiting_ is refilled below, and a follow-up with a bad URL
    // answers its own callers inside startFullPush, before these.
    const QList<FullCompletion> answered = std::exchange(fullWaiting_, {});
    if (!fullNext_.isEmpty()) {
        fullWaiting_ = std::exchange(fullNext_, {});
        startFullPush();
    } else {
        // Cleared before the completions run, so one that asks for a new push starts it at once
        // and is not left in a queue that nothing would empty.
        fullInFlight_ = false;
    }
    for (const FullCompletion& done : answered)
        if (done) done(failure);
}
