#pragma once
#include "model/KeyUsed.h"
#include "model/ProcessingMode.h"
#include "platform/Clock.h"
#include "platform/KeyEventSource.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>

class APISessionManager;
class APITokenService;
class AudioRecorder;
class Defaults;
class HorizontalWaveformWindow;
class MacDictationBlocker;
class NetworkMonitor;
class RoundedWaveformWindow;
class ScreenIntelligenceService;
class SpeechSynthesisService;
class StatusBarStateManager;
struct HotkeyConfiguration;

// Turns the trigger keys into dictations: watches the keyboard system-wide,
// gates and times each press (long press, double tap, chord, watchdog), runs
// hands-free recording and keeps the key-to-mode table. One instance; every
// field and call belongs to the main thread. Work on the recorder, the status
// arbiter, the overlays and the speech output is queued behind the key event,
// in the order it was created.
class KeyboardMonitor : public QObject {
    Q_OBJECT
public:
    static inline const QString kRequesterID = QStringLiteral("KeyboardMonitor");
    static inline const QString kHandsFreeRequesterID = QStringLiteral("HandsFreeManager");
    static constexpr double doubleTapThreshold = 0.5;
    static constexpr double maxRecordingDuration = 1800;
    static constexpr std::int64_t kAccessibilityPollMs = 2000;
    static constexpr double kToggleDuration = 600;
    // A menu start waits this long after stopping a running dictation, so the
    // recorder's double-trigger guard does not take it for a bounce.
    static constexpr std::int64_t kRestartDelayMs = 600;

    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        KeyEventSource* keys = nullptr;
        NetworkMonitor* network = nullptr;
        APITokenService* tokens = nullptr;
        MacDictationBlocker* dictationBlocker = nullptr;
        StatusBarStateManager* status = nullptr;
        ScreenIntelligenceService* screen = nullptr;
        SpeechSynthesisService* synthesis = nullptr;
        APISessionManager* api = nullptr;
    };
    static Dependencies sharedDependencies();

    KeyboardMonitor(AudioRecorder& audioRecorder, HorizontalWaveformWindow* horizontalWaveformWindow,
                    RoundedWaveformWindow* roundedWaveformWindow, Dependencies dependencies = sharedDependencies(),
                    QObject* parent = nullptr);
    ~KeyboardMonitor() override;

    // The watch.
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return isMonitoring_; }
    bool isWaitingForAccessibility() const { return accessibilityCheckTimer_ != Clock::kNoTimer; }
    // Held weakly; `delegate` must implement OnboardingKeyboardDelegate (null clears).
    void setOnboardingDelegate(QObject* delegate);
    QObject* onboardingDelegate() const { return onboardingDelegate_.data(); }

    // Classification of one event: true swallows it.
    bool handleEvent(const KeyEvent& event);
    bool handleFlagsChanged(const KeyEvent& event);
    static std::optional<KeyUsed> getKeyUsed(std::uint16_t keyCode);
    // The modifier family bit of a key code, 0 for other keys.
    static std::uint64_t familyFlag(std::uint16_t keyCode);

    // Press handling.
    bool triggerHotkey(ProcessingMode mode, const KeyUsed& keyUsed);
    // The translation key counts as unassigned while translation mode is off (read at the press).
    bool isModeActive(ProcessingMode mode) const;
    void longPressCompleted(ProcessingMode mode, const KeyUsed& keyUsed);
    void hotkeyReleased(const KeyUsed& keyUsed);
    void handleChordDetection(const KeyEvent& event);

    // Key-to-mode table, rebuilt from the five mode-key settings.
    void updateKeyAssignments();
    // The recorded hotkey starts nothing of its own: logged, then the table is rebuilt.
    void updateHotkey(const HotkeyConfiguration& hotkey);
    // While set, every key event of the watch goes here before anything else; true
    // takes the event, so no dictation starts from it. Unset: null.
    using KeyCapture = std::function<bool(const KeyEvent&)>;
    void setKeyCapture(KeyCapture capture) { keyCapture_ = std::move(capture); }
    bool hasKeyCapture() const { return static_cast<bool>(keyCapture_); }
    const QHash<KeyUsed, ProcessingMode>& keyMappings() const { return keyMappings_; }

    // Hands-free recording.
    bool isHandsFreeAllowedForMode(ProcessingMode mode) const;
    void startHandsFreeRecording(ProcessingMode mode, const KeyUsed& keyUsed, double duration);
    void stopHandsFreeRecording();
    void toggleHandsFreeMode();
    void startHandsFreeMode(double duration);

    // Seconds a press must be held before the recording is confirmed.
    double longPressDelay = 0.1;
    // Runs (main thread) after a press was refused for want of a token, beside the overlay's word.
    std::function<void()> onTokenMissing;

    bool isHotkeyPressed() const { return isHotkeyPressed_; }
    bool wasKeyUsedInChord() const { return wasKeyUsedInChord_; }
    bool isHandsFreeActive() const { return isHandsFreeActive_; }
    // Hands-free asked for while a dictation ran: it starts once that one has ended.
    bool isHandsFreeStartPending() const { return handsFreeRestartTimer_ != Clock::kNoTimer; }
    double currentHandsFreeDuration() const { return currentHandsFreeDuration_; }
    bool hasLongPressTimer() const;
    bool hasWatchdog() const;
    // A new overlay style replaces the overlay; its messages must reach the new one.
    void setWaveformWindows(HorizontalWaveformWindow* horizontal, RoundedWaveformWindow* rounded);

private:
    void startAccessibilityPolling();
    void startRecordingWatchdog();
    void checkAndStopSpeech();
    void startHandsFreeTimer(ProcessingMode mode);
    void updateHandsFreeStatus(ProcessingMode mode);
    void requestHandsFreeState(ProcessingMode mode, double timeLeft);
    void endRunningDictation();
    void showStatusMessageOnOverlays(const QString& message);
    void notifyOnboarding(bool isPressed, const KeyUsed& keyUsed);
    void cancelTimer(Clock::TimerId& timer);
    // Queues `work` behind the current event; dropped with the monitor.
    template <typename F>
    void post(F work) {
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    }

    AudioRecorder& audioRecorder_;
    QPointer<HorizontalWaveformWindow> horizontalWaveformWindow_;
    QPointer<RoundedWaveformWindow> roundedWaveformWindow_;
    Dependencies d_;
    QPointer<QObject> onboardingDelegate_;

    bool isMonitoring_ = false;
    QHash<KeyUsed, ProcessingMode> keyMappings_;
    bool isHotkeyPressed_ = false;
    Clock::TimerId longPressTimer_ = Clock::kNoTimer;
    std::optional<std::int64_t> lastKeyPressTimeMs_;
    Clock::TimerId watchdogTimer_ = Clock::kNoTimer;
    bool isHandsFreeActive_ = false;
    Clock::TimerId handsFreeTimer_ = Clock::kNoTimer;
    std::optional<std::int64_t> handsFreeStartTimeMs_;
    double currentHandsFreeDuration_ = 600;
    Clock::TimerId accessibilityCheckTimer_ = Clock::kNoTimer;
    Clock::TimerId handsFreeRestartTimer_ = Clock::kNoTimer;
    bool wasKeyUsedInChord_ = false;
    KeyCapture keyCapture_;
};
