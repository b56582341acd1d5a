#pragma once
#include "history/HistoryItemStatus.h"
#include "model/KeyUsed.h"
#include "model/ProcessingMode.h"
#include "platform/Clock.h"
#include "platform/PcmBuffer.h"
#include "platform/Workspace.h"
#include "recording/ActivityToken.h"
#include "recording/AudioDeviceChangeDelegate.h"
#include "recording/ContextTask.h"
#include "recording/SerialQueue.h"
#include "recording/SpeechDetectionDelegate.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class AacStreamEncoder;
class APISessionManager;
class AudioDeviceManager;
class AudioEngineManager;
class AudioFeedback;
class AudioFileWriter;
class Defaults;
class HorizontalWaveformWindow;
class LanguageMapper;
class NetworkMonitor;
class NotificationCenter;
class OfflineTranscriptionService;
class RealtimeTyper;
class RecordingsManager;
class ResponseProcessor;
class RoundedWaveformWindow;
class SelectionManager;
class SessionStateManager;
class SpeechDetectionService;
class SpeechRecognizer;
class SpeechSynthesisService;
class StatusBarStateManager;
class SystemSoundManager;
class SystemVolumeService;
class TimingLogService;
class TranscriptionError;
class TranscriptionHistoryManager;
class TranscriptionService;
class WindowStateManager;
struct TranscriptionResponse;

// Runs the recording of one dictation at a time: from the held trigger key
// through the recording, the speech gate and the conversion to the upload and
// its outcome. One instance lives for the whole process.
//
// The main thread owns the recorder. Buffers arrive on the capture thread; the
// few fields that thread reads or writes are atomics, and the file writer is
// handed over under a small lock.
class AudioRecorder : public QObject, public SpeechDetectionDelegate, public AudioDeviceChangeDelegate {
    Q_OBJECT
public:
    static inline const QString kConsumerID = QStringLiteral("AudioRecorder");
    static inline const QString kSettingsSource = QStringLiteral("Settings");
    static inline const QString kCalibrationSource = QStringLiteral("Calibration");
    static inline const QString kRestorationSource = QStringLiteral("Restoration");
    static constexpr double kDebounceSeconds = 0.5;
    static constexpr double kOverlayInterval = 0.033;
    static constexpr std::int64_t kCalibrationMs = 2500;
    static constexpr double kSampleRate = 16000.0;
    static constexpr int kBitDepth = 16;
    static constexpr int kBitRate = 128000;
    static constexpr qint64 kMinimumFileBytes = 100;
    // Longest the start sound may take to be heard after the confirmation (its own
    // 0.2 s delay and the sound server's start included) before the recording starts
    // without it: a stopped sound server must not swallow a short press unseen.
    static constexpr std::int64_t kStartSoundLimitMs = 600;

    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        AudioEngineManager* engine = nullptr;
        AudioDeviceManager* devices = nullptr;
        RecordingsManager* recordings = nullptr;
        AudioFeedback* feedback = nullptr;
        SystemVolumeService* volume = nullptr;
        SystemSoundManager* sounds = nullptr;
        SessionStateManager* sessions = nullptr;
        NetworkMonitor* network = nullptr;
        LanguageMapper* languages = nullptr;
        SpeechRecognizer* liveRecognition = nullptr;  // the detector's live recogniser
        OfflineTranscriptionService* offline = nullptr;
        SpeechSynthesisService* synthesis = nullptr;
        StatusBarStateManager* status = nullptr;
        TranscriptionHistoryManager* history = nullptr;
        ResponseProcessor* responses = nullptr;
        SelectionManager* selection = nullptr;
        Workspace* workspace = nullptr;
        APISessionManager* api = nullptr;
        TimingLogService* timingLog = nullptr;
        NotificationCenter* notifications = nullptr;
        WindowStateManager* windows = nullptr;
    };
    static Dependencies sharedDependencies();

    AudioRecorder(TranscriptionService& transcriptionService, QObject* statusBarDelegate,
                  Dependencies dependencies = sharedDependencies(), QObject* parent = nullptr);
    ~AudioRecorder() override;

    // The running instance, set by the constructor; null before.
    static AudioRecorder* shared();

    // Keyboard monitor, main thread.
    void startColdRecording(const KeyUsed& keyUsed, ProcessingMode mode);
    void confirmColdRecording(ProcessingMode mode, const KeyUsed& keyUsed);
    void cancelRecording(bool keepWindowOpen);
    void startRecording(ProcessingMode mode, const std::optional<QString>& selectedText, const KeyUsed& keyUsed,
                        bool isHandsfreeMode, bool playBeep);
    void stopRecording();
    bool isInColdRecording() const { return isRecording_.load() && !isColdRecordingConfirmed_; }

    // Overlays: at most one is known at a time.
    void setHorizontalWaveformWindow(HorizontalWaveformWindow* window);
    void setRoundedWaveformWindow(RoundedWaveformWindow* window);
    HorizontalWaveformWindow* horizontalWaveformWindow() const;
    RoundedWaveformWindow* roundedWaveformWindow() const;

    // Level listeners; any thread. Called on the main thread with the level in decibels.
    QUuid addAudioLevelObserver(std::function<void(float)> observer);
    void removeAudioLevelObserver(const QUuid& id);
    QString currentAudioFormatDescription() const;

    // Monitoring sources and the room calibration (main thread).
    void updateSelectedMicrophoneAsync(std::function<void(const QString&)> onProgress,
                                       std::function<void(bool, const std::optional<QString>&)> onCompletion);
    void startEnvironmentCalibration();
    void startMonitoring(const QString& source);
    void stopMonitoring(const QString& source);
    QSet<QString> activeMonitors() const;
    bool isCalibratingEnvironment() const { return isCalibratingEnvironment_.load(); }

    // Level in decibels of a buffer: every 4th sample of the first channel; -80
    // without float samples or frames.
    static float calculateLevel(const PcmBuffer& buffer);
    static float vadThreshold(const Defaults& defaults);

    // SpeechDetectionDelegate (capture or recogniser thread).
    void speechDetectionDidDetectSpeech(const QString& transcription, const KeyUsed& keyUsed) override;
    void speechDetectionAudioLevel(float rms, double currentTime) override;
    void speechDetectionDidComplete(const QList<SpeechSegment>& segments) override;
    // AudioDeviceChangeDelegate (main thread).
    void audioDeviceListChanged() override;
    void audioDeviceWasDisconnected(const QString& deviceID) override;

    // Settable by other parts of the program (main thread).
    ProcessingMode currentProcessingMode = ProcessingMode::transcribeOnly;
    std::function<void(const KeyUsed&)> onSpeechDetected;
    std::function<void(const QString&)> onTranscriptionResult;
    std::function<void()> onTranscriptionStarted;
    std::function<void()> onNoSpeechDetected;
    std::function<void()> onTranscriptionCompleted;
    std::function<void()> onTranscriptionError;
    // Main thread; called with the level of each buffer.
    void setOnAudioLevelUpdate(std::function<void(float)> callback);
    // Called on the capture thread with every buffer.
    void setOnAudioBufferReceived(std::function<void(const PcmBufferRef&)> callback);
    QObject* statusBarDelegate() const { return statusBarDelegate_.data(); }

    // Read-only views for the status item, panes and tests.
    bool isRecording() const { return isRecording_.load(); }
    bool isColdRecordingConfirmed() const { return isColdRecordingConfirmed_; }
    bool hasPendingStart() const { return pendingRecordingWorkItem_ != Clock::kNoTimer; }
    bool hasDetectedSpeech() const { return hasDetectedSpeech_.load(); }
    bool isShowingPersistentError() const { return isShowingPersistentError_; }
    // What the overlays say of a failed transcription: a few words that fit them whole (the
    // whole description goes to the history record).
    static QString overlayTextOf(const TranscriptionError& error);
    static constexpr std::int64_t kFailureMessageMs = 5000;
    std::optional<QString> selectedMicrophoneID() const { return selectedMicrophoneID_; }
    std::optional<QString> recordingFileURL() const { return recordingFileURL_; }
    std::optional<QUuid> currentRecordingID() const { return currentRecordingID_; }
    const std::optional<RunningApplication>& capturedTargetApp() const { return capturedTargetApp_; }
    const QString& streamingTranscription() const { return streamingTranscription_; }
    SpeechDetectionService& speechDetectionService() { return *speechDetectionService_; }
    SerialQueue& audioQueue() { return audioQueue_; }
    // Where recordings are written, tidied and checked behind the upload.
    SerialQueue& fileQueue() { return removals_; }
    // Nothing of an earlier dictation is still being finished.
    bool isIdleForTesting() const;

signals:
    // A room calibration ended: `stored` with the threshold it stored, or cut short
    // (a recording took the microphone) with nothing stored. Main thread.
    void calibrationFinished(bool stored, double threshold);

private:
    struct Gate;
    struct Dictation;  // what the background steps of one dictation carry

    // Main thread.
    void runDelayedStart(ProcessingMode mode, const KeyUsed& keyUsed);
    // The start sound of confirmation `beep` began to be heard, or is over.
    void startSoundStarted(quint64 beep);
    void startSoundEnded(quint64 beep);
    // Replaces the pending start's timer.
    void scheduleDelayedStart(std::int64_t ms);
    // The engine could not open the microphone for the recording (`unreachable`: the sound server).
    void recordingStartFailed(bool unreachable);
    void showStatusMessageOnOverlays(const QString& message, bool persistent);
    // A failed transcription's few words on the overlays, for kFailureMessageMs.
    void showFailureOnOverlays(const QString& message);
    void setSpeechIndication(bool active);
    void endCalibration(bool storeThreshold);
    void releaseRestorationIfAlone();
    std::optional<RunningApplication> captureFrontApplication();
    void unmuteOutput();
    bool onboardingVisible() const;
    void finishAfterStop(bool wasSpeechDetected, const QString& traceID, std::optional<QString> fileURL,
                         std::optional<QDateTime> startTime, const std::optional<RunningApplication>& targetApp);
    void conversionFinished(std::shared_ptr<Dictation> dictation, const QString& fileHandedOn, bool converted);
    void transcriptionSucceeded(const std::shared_ptr<Dictation>& dictation, const QString& fileURL,
                                const TranscriptionResponse& response);
    void transcriptionFailed(const std::shared_ptr<Dictation>& dictation, const QString& fileURL,
                             const TranscriptionError& error);
    void transcriptionPending(const std::shared_ptr<Dictation>& dictation, const QString& fileURL);
    // Names the kept recording in the item once the file queue has written it.
    void nameKeptRecording(const std::shared_ptr<Dictation>& dictation, const QString& fileURL,
                           HistoryItemStatus status, const std::optional<QString>& errorMessage);
    void continueWithContext(const std::shared_ptr<Dictation>& dictation, const QString& fileURL,
                             const std::optional<QString>& context, const std::optional<QString>& windowID);
    void endProcessingActivity(const std::shared_ptr<Dictation>& dictation);
    void handleStreamedText(quint64 serial, const QString& text, bool typing);
    void handleStreamedSpeech(quint64 serial);
    void updateSpeechState(bool detected);
    void publishLevel(float level);

    // Capture thread / audio queue.
    void startAudioEngine(const std::optional<QString>& microphone, quint64 serial);
    void stopAudioEngineComponents();
    void abandonFileOutputs();
    void processIncomingBuffer(const PcmBufferRef& buffer);
    void registerObserverIfNeeded();
    bool offlineMode() const;
    std::shared_ptr<AudioFileWriter> currentWriter() const;
    // Posts work to the main thread that runs only while the recorder lives.
    void post(std::function<void(AudioRecorder&)> work) const;

    Dependencies d_;
    TranscriptionService& transcriptionService_;
    QPointer<QObject> statusBarDelegate_;
    std::shared_ptr<Gate> gate_;
    std::unique_ptr<SpeechDetectionService> speechDetectionService_;
    std::unique_ptr<RealtimeTyper> typer_;

    // Writer and encoder of the current recording; the capture thread takes its own reference.
    mutable std::mutex writerMutex_;
    std::shared_ptr<AudioFileWriter> audioFileWriter_;
    std::shared_ptr<AacStreamEncoder> streamEncoder_;

    std::optional<QString> selectedMicrophoneID_;
    std::mutex observerMutex_;  // guards bufferObserverID_ (main thread and audio queue)
    std::optional<QUuid> bufferObserverID_;
    std::optional<RunningApplication> capturedTargetApp_;
    ContextTaskRef pendingContextTask_;
    ActivityTokenRef sessionToken_;
    std::atomic<bool> isRecording_{false};
    std::optional<QDateTime> recordingStartTime_;
    std::optional<std::int64_t> recordingStopTimeMs_;
    std::optional<QString> recordingFileURL_;
    bool isShowingPersistentError_ = false;
    std::atomic<bool> hasDetectedSpeech_{false};
    std::optional<QUuid> currentRecordingID_;
    KeyUsed currentKeyUsed_ = KeyUsed::Kind::functionKey;
    QString streamingTranscription_;
    bool typingThisDictation_ = false;
    std::atomic<double> lastUIUpdateTime_{0};
    QPointer<HorizontalWaveformWindow> horizontalWaveformWindow_;
    QPointer<RoundedWaveformWindow> roundedWaveformWindow_;

    mutable std::mutex levelObserversLock_;
    QHash<QUuid, std::function<void(float)>> levelObservers_;
    std::function<void(float)> onAudioLevelUpdate_;
    std::atomic<bool> hasLevelCallback_{false};
    std::atomic<quint64> dictationSerial_{0};  // partial results of an earlier dictation are ignored
    mutable std::mutex callbackMutex_;
    std::shared_ptr<const std::function<void(const PcmBufferRef&)>> onAudioBufferReceived_;

    QSet<QString> activeMonitors_;
    std::atomic<float> maxRecordedRMS_{0};
    std::atomic<bool> isCalibratingEnvironment_{false};
    std::atomic<float> calibrationMaxRMS_{0};
    Clock::TimerId calibrationTimer_ = Clock::kNoTimer;
    bool isColdRecordingConfirmed_ = false;
    Clock::TimerId pendingRecordingWorkItem_ = Clock::kNoTimer;
    // The pending start's wait for its start sound.
    quint64 startSound_ = 0;
    std::int64_t startSoundWaitMs_ = 0;
    std::int64_t startSoundRequestedMs_ = 0;
    bool startSoundHeard_ = false;
    ProcessingMode pendingMode_ = ProcessingMode::transcribeOnly;
    KeyUsed pendingKey_ = KeyUsed::Kind::functionKey;
    // A start refused by the debounce: the release still has to undo the mute and the activity.
    bool startRefused_ = false;
    std::atomic<int> backgroundSteps_{0};

    SerialQueue audioQueue_{QStringLiteral("com.wispertail.app.audio")};
    // Recordings done with are removed here: under heavy disk load an unlink took
    // the main thread hundreds of milliseconds between the reply and the paste.
    SerialQueue removals_{QStringLiteral("com.wispertail.app.recording-removal")};
    void removeRecordingFile(const QString& path);
    // Writes the M4A encoded in memory, then closes and removes the WAV, on the
    // removals' queue (so a later removal of the M4A comes after its writing).
    void saveStreamedRecording(const std::shared_ptr<Dictation>& dictation,
                               const std::shared_ptr<AudioFileWriter>& writer,
                               const std::shared_ptr<QByteArray>& encoded);
};
