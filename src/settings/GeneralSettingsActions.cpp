/*
 * Carries out what the improve-text and speech-detection switches ask for and starts the settings
 * push. An improve-text change is held as pending, sent to the service and stored only after a 200
 * or 201; a failure sends the old value back by signal and sets an error text. Speech detection is
 * decided by the permission status, at once or after a request. Listeners are told by signal after
 * the state has changed, so a slot can read the new state through the getters.
 */
#include "settings/GeneralSettingsActions.h"

#include "account/APITokenService.h"
#include "account/AlertPresenter.h"
#include "account/UserSettingsService.h"
#include "app/AppInfo.h"
#include "app/DeviceUUIDManager.h"
#include "notify/PermissionService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkErrorHandler.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;
// Marks errors made here, as opposed to transport failures. messageFor() trusts a code to be an
// HTTP status only under this domain.
const QString kDomain = QStringLiteral("TranscriptionSettings");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

GeneralSettingsActions::GeneralSettingsActions(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

GeneralSettingsActions& GeneralSettingsActions::shared() {
    // Created on first use and not deleted, so a callback arriving late in the process still finds
    // the object. `permissions` and `alerts` stay null here and are looked up when needed.
    static GeneralSettingsActions* instance = [] {
        Dependencies d;
        d.defaults = &Defaults::shared();
        d.clock = Platform::shared().clock;
        d.session = &HttpSession::systemShared();
        d.token = [] { return APITokenService::shared().currentValidatedToken(); };
        d.deviceId = [] { return DeviceUUIDManager::shared().getOrCreateDeviceUUID(); };
        d.pushSettings = [](PushDone done) { UserSettingsService::shared().syncFromUserDefaults(std::move(done)); };
        return new GeneralSettingsActions(std::move(d));
    }();
    return *instance;
}

QString GeneralSettingsActions::messageFor(const SyncError& error) {
    // A transport failure whose code happens to be 401 must not read as a bad token, hence the
    // domain test. Other statuses, 404 for instance, fall through to the general line.
    if (error.domain == kDomain) {
        switch (error.code) {
        case 401: return QStringLiteral("Invalid API token");
        case 403: return QStringLiteral("Permission denied");
        case 500: return QStringLiteral("Server error - try again");
        default: break;
        }
    }
    return QStringLiteral("Sync failed - check connection");
}

// Replaces the error text and its timer together. Without the cancel, a message set 3 s after an
// earlier one would be wiped by the old timer after only 2 s. The signal is sent even when the
// text stays empty, because callers also rely on it to announce a change of pendingImproveText_.
void GeneralSettingsActions::setSyncError(std::optional<QString> message, bool expires) {
    d_.clock->cancel(clearTimer_);
    clearTimer_ = Clock::kNoTimer;
    syncError_ = std::move(message);
    if (syncError_ && expires) {
        // Only this message goes: a later attempt cancels this timer with its own message.
        clearTimer_ = d_.clock->singleShot(kErrorLifetimeMs, this, [this] {
            clearTimer_ = Clock::kNoTimer;
            syncError_.reset();
            emit improveTextStateChanged();
        });
    }
    emit improveTextStateChanged();
}

void GeneralSettingsActions::syncImproveTextSetting(bool newValue, bool oldValue) {
    if (pendingImproveText_) return;  // the switch is disabled meanwhile; a second caller waits its turn
    const std::optional<Secret> token = d_.token ? d_.token() : std::nullopt;
    if (!token || token->isEmpty()) {
        // This message does not expire: it stays until the next attempt replaces or clears it.
        // Nothing has been sent or stored at this point.
        setSyncError(kNoTokenMessage, false);
        emit improveTextReverted(oldValue);
        return;
    }
    // Must be set before the signal from setSyncError(), so that listeners see a request under
    // way, and before sending, because an invalid URL runs the completion before sendImproveText()
    // returns.
    pendingImproveText_ = newValue;
    setSyncError(std::nullopt, false);
    sendImproveText(*token, newValue, [this, newValue, oldValue](std::optional<SyncError> error) {
        // Cleared first, so that slots run by the signals below already see the request as
        // finished. The setting is written on success only; after a failure the store still holds
        // its former value.
        pendingImproveText_.reset();
        if (!error) {
            d_.defaults->set(kImproveTextKey, newValue);
            Log::line(QStringLiteral("✅ Improve text setting synced and saved: ") + boolText(newValue));
            setSyncError(std::nullopt, false);
            return;
        }
        Log::line(QStringLiteral("❌ Failed to sync improve text setting: ") + error->description +
                  QStringLiteral(" (%1 error %2)").arg(error->domain).arg(error->code));
        emit improveTextReverted(oldValue);
        setSyncError(messageFor(*error), true);
    });
}

// Sends one request and reports through `done`, none meaning success. Each path through the code
// calls it once, which matters because that call is what ends the pending state.
void GeneralSettingsActions::sendImproveText(const Secret& token, bool improveText,
                                             std::function<void(std::optional<SyncError>)> done) {
    const QUrl url = ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/api/user"));
    if (!url.isValid()) {
        done(SyncError{kDomain, 0, QStringLiteral("Invalid URL")});
        return;
    }
    const QString deviceId = d_.deviceId ? d_.deviceId() : QString();
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeoutMs = kRequestTimeoutMs;
    request.bearerToken = token;
    request.headers = {{"Content-Type", "application/json"},
                       {"Accept", "application/json"},
                       {"User-Agent", AppInfo::userAgent().toUtf8()}};
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("improve_text"), improveText},
                                             {QStringLiteral("device_uuid"), deviceId}})
                       .toJson(QJsonDocument::Compact);
    Log::line(QStringLiteral("🔄 Syncing improve_text setting to API:"));
    Log::line(QStringLiteral("   📡 POST /api/user"));
    Log::line(QStringLiteral("   ✨ improve_text: ") + boolText(improveText));
    // Only the first eight characters of the device id go to the log.
    Log::line(QStringLiteral("   🆔 device_uuid: ") + deviceId.left(8) + QStringLiteral("..."));
    d_.session->send(std::move(request), this, [done = std::move(done)](const HttpResponse& response) {
        // The transport failure is looked at before the status, since a request that failed on the
        // way has no meaningful status. It keeps its own domain and code.
        if (response.failure) {
            const NetworkFailure& failure = *response.failure;
            const NetworkErrorType type = NetworkErrorHandler::classifyError(failure);
            Log::line(QStringLiteral("❌ Network: ") + NetworkErrorHandler::getErrorTypeDescription(type) +
                      QStringLiteral(": ") + failure.description);
            done(SyncError{QStringLiteral("NetworkFailure"), failure.code, failure.description});
            return;
        }
        if (response.status <= 0) {
            done(SyncError{kDomain, 0, QStringLiteral("Invalid response")});
            return;
        }
        switch (response.status) {
        case 200:
        case 201:
            Log::line(QStringLiteral("✅ Improve text setting synced successfully"));
            done(std::nullopt);
            return;
        case 401: done(SyncError{kDomain, 401, QStringLiteral("Invalid API token")}); return;
        case 403: done(SyncError{kDomain, 403, QStringLiteral("Permission denied")}); return;
        case 500: done(SyncError{kDomain, 500, QStringLiteral("Server error")}); return;
        // Only 200 and 201 count as success. Any other status ends up here as a failure carrying
        // its number, for example "HTTP 404".
        default:
            done(SyncError{kDomain, response.status, QStringLiteral("HTTP ") + QString::number(response.status)});
            return;
        }
    });
}

// Switching off needs no permission and is stored at once. Switching on stores true only for an
// authorized status; otherwise speechDetectionDecided() tells the switch where to stand, either
// now or when the request is answered.
void GeneralSettingsActions::handleSpeechDetectionToggle(bool newValue) {
    if (!newValue) {
        d_.defaults->set(kSpeechDetectionKey, false);
        Log::line(QStringLiteral("🔇 Speech Detection: Disabled"));
        return;
    }
    PermissionService& permissions = d_.permissions ? *d_.permissions : PermissionService::shared();
    const Status status = permissions.statusOf(Type::speechRecognition);
    switch (status) {
    case Status::authorized:
        d_.defaults->set(kSpeechDetectionKey, true);
        Log::line(QStringLiteral("✅ Speech Detection: Enabled"));
        return;
    case Status::denied:
    case Status::restricted:
        d_.defaults->set(kSpeechDetectionKey, false);
        // The switch already stands at on when this runs, so it has to be told to go back; the
        // stored false alone would not move it.
        emit speechDetectionDecided(false);
        presentDeniedAlert();
        Log::line(QStringLiteral("❌ Speech Detection: Cannot enable (permission denied/restricted)"));
        return;
    case Status::notDetermined:
    case Status::checking:
        if (requestingSpeech_) return;  // one question at a time; its answer decides
        requestingSpeech_ = true;
        permissions.requestPermission(Type::speechRecognition, [this](Status answer) {
            requestingSpeech_ = false;
            const bool granted = answer == Status::authorized;
            d_.defaults->set(kSpeechDetectionKey, granted);
            Log::line(granted ? QStringLiteral("✅ Speech Detection: Enabled (after permission grant)")
                              : QStringLiteral("❌ Speech Detection: Permission denied"));
            emit speechDetectionDecided(granted);
        });
        return;
    }
}

void GeneralSettingsActions::presentDeniedAlert() {
    AlertPresenter* alerts = d_.alerts ? d_.alerts : AlertPresenter::shared();
    if (!alerts) return;
    AlertRequest alert;
    alert.title = QStringLiteral("Speech Recognition Permission Required");
    alert.text = QStringLiteral(
        "To enable speech detection, the on-device speech recognition model must be installed "
        "(the pocketsphinx-en-us package). Install it, then switch speech detection on again.");
    alert.style = AlertRequest::Style::informational;
    alert.buttons = {QStringLiteral("Open Settings"), QStringLiteral("Cancel")};
    alert.cancelButton = 1;
    // The answer may come after this object is gone, so the callback holds a guarded pointer.
    // Button 0 is "Open Settings", following the order of `buttons`; any other answer does
    // nothing.
    QPointer<GeneralSettingsActions> self(this);
    alerts->present(alert, [self](int button) {
        if (!self || button != 0) return;
        PermissionService& permissions = self->d_.permissions ? *self->d_.permissions : PermissionService::shared();
        permissions.openSystemSettings(Type::speechRecognition);
    });
}

void GeneralSettingsActions::syncUserSettingsToAPI() {
    Log::line(QStringLiteral("⚙️ GeneralSettingsView: Triggering centralized sync..."));
    if (!d_.pushSettings) return;
    // The callback captures nothing, so it may run at any later time whatever has happened to this
    // object.
    d_.pushSettings([](bool ok, std::optional<QString> message) {
        if (ok)
            Log::line(QStringLiteral("✅ Settings: Successfully synced user preferences to API"));
        else
            Log::line(QStringLiteral("❌ Settings: Failed to sync preferences: ") +
                      message.value_or(QStringLiteral("Unknown error")));
    });
}
