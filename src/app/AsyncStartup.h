#pragma once
#include "notify/PermissionService.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Clock;
class Defaults;

// The second half of start-up, strictly one step after another: the stored
// token, the settings push, the catalogues, the permission report, keyboard
// monitoring, the speech-detection flag and the microphone calibration. No
// step can stop the sequence; each failure is logged and the next one runs.
class AsyncStartup : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void()>;
    using Type = PermissionService::PermissionType;

    // The stored token is awaited this long; a keyring that does not answer
    // (stalled, or locked behind its prompt) must not hold the rest of start-up.
    static constexpr int kTokenWaitMs = 3000;
    // Keyboard monitoring waits no longer than this for the steps before it: the
    // trigger works while a keyring, the network or the sound server keeps them waiting.
    static constexpr int kKeyboardWaitMs = 500;

    struct Steps {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;  // none: the token is awaited without a bound
        std::function<void(Done)> loadToken;
        // A token step that ended after start-up went on (the sign-in arrived late).
        std::function<void()> tokenArrivedLate;
        // Calls back with the failure's description, none on success.
        std::function<void(std::function<void(const std::optional<QString>& error)>)> syncSettings;
        std::function<void(Done)> fetchLanguages;
        std::function<int()> languageCount;
        std::function<void(Done)> fetchTones;
        std::function<int()> toneGroupCount;
        std::function<void(Type, Done)> checkPermission;
        std::function<PermissionService::StatusTable()> permissionStatus;
        std::function<bool()> notificationPermission;
        std::function<QString()> hotkeyDisplayName;
        std::function<void()> startKeyboardMonitoring;
        std::function<bool()> shouldCalibrate;
        std::function<void(Done)> calibrate;
    };

    explicit AsyncStartup(Steps steps, QObject* parent = nullptr);

    // Runs the sequence once; `finished` after the last line.
    void run(Done finished = {});
    // The permission report of the fifth step.
    void checkPermissionsStatus(Done done);
    bool isFinished() const { return finished_; }
    // True once the token step ran past its bound and start-up went on without it.
    bool tokenWasLate() const { return tokenLate_; }

    // Writes SpeechDetectionEnabled only when the user never set it.
    static void enableSpeechDetectionIfUnset(Defaults& defaults);

private:
    // Each continuation runs at most once, queued so no step finishes inside its caller.
    Done once(std::function<void()> next);
    void stepToken();
    void startKeyboard();
    void stepSettings();
    void stepCatalogues();
    void stepPermissions();
    void stepKeyboardAndSpeech();
    void stepCalibration();
    void finish();

    Steps s_;
    Done onFinished_;
    bool started_ = false;
    bool finished_ = false;
    bool tokenSettled_ = false;
    bool tokenLate_ = false;
    bool keyboardStarted_ = false;
};
