#pragma once
#include "platform/Clock.h"
#include "platform/Secret.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class AlertPresenter;
class Defaults;
class HttpSession;
class PermissionService;

// What the General pane's switches start that outlives the pane: the improve-text
// request with its error line and its 5 s clearing, the speech-recognition answer,
// and the settings push. Owned by the process, not by the pane, so a pane left
// while they run never hears of them, and their results are still stored. The pane
// shows this object's state and follows its signals. Main thread only.
class GeneralSettingsActions : public QObject {
    Q_OBJECT
public:
    static inline const QString kImproveTextKey = QStringLiteral("ImproveTextEnabled");
    static inline const QString kSpeechDetectionKey = QStringLiteral("SpeechDetectionEnabled");
    static constexpr int kRequestTimeoutMs = 10'000;
    static constexpr std::int64_t kErrorLifetimeMs = 5'000;
    static inline const QString kNoTokenMessage =
        QStringLiteral("No validated API token available. Please verify your token in My Account settings.");

    using PushDone = std::function<void(bool ok, std::optional<QString> message)>;
    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        HttpSession* session = nullptr;  // the plain shared session
        std::function<std::optional<Secret>()> token;
        std::function<QString()> deviceId;
        PermissionService* permissions = nullptr;  // none: the process-wide one, at first use
        AlertPresenter* alerts = nullptr;  // none: AlertPresenter::shared()
        std::function<void(PushDone)> pushSettings;
    };

    // The outcome of one improve-text request: none on success.
    struct SyncError {
        QString domain;  // "TranscriptionSettings", or the transport's
        int code = 0;
        QString description;
    };

    explicit GeneralSettingsActions(Dependencies dependencies, QObject* parent = nullptr);
    static GeneralSettingsActions& shared();

    // The improve-text switch moved to `newValue`; its position before was `oldValue`.
    void syncImproveTextSetting(bool newValue, bool oldValue);
    // The speech-detection switch moved to `newValue`.
    void handleSpeechDetectionToggle(bool newValue);
    // Pushes every stored preference to the service; the outcome reaches the log only.
    void syncUserSettingsToAPI();

    bool isSyncingImproveText() const { return pendingImproveText_.has_value(); }
    // The value a request under way is sending.
    std::optional<bool> pendingImproveText() const { return pendingImproveText_; }
    const std::optional<QString>& syncError() const { return syncError_; }
    bool isRequestingSpeechPermission() const { return requestingSpeech_; }

    // The line shown for a failed request.
    static QString messageFor(const SyncError& error);

signals:
    // isSyncingImproveText or syncError changed.
    void improveTextStateChanged();
    // The improve-text switch goes back to `value` (no token, or the service refused).
    void improveTextReverted(bool value);
    // The speech-detection switch is to show `value` (the permission decided).
    void speechDetectionDecided(bool value);

private:
    void sendImproveText(const Secret& token, bool improveText, std::function<void(std::optional<SyncError>)> done);
    void setSyncError(std::optional<QString> message, bool expires);
    void presentDeniedAlert();

    Dependencies d_;
    std::optional<bool> pendingImproveText_;
    std::optional<QString> syncError_;
    Clock::TimerId clearTimer_ = Clock::kNoTimer;
    bool requestingSpeech_ = false;
};
