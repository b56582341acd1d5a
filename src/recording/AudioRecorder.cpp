// Construction, the small operations, and the start of a dictation: cold start,
// confirmation with its start-sound wait, and the chord cancel.
#include "recording/AudioRecorder.h"

#include "recording/AudioRecorderGate.h"

#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "app/WindowStateManager.h"
#include "catalogs/LanguageMapper.h"
#include "delivery/ResponseProcessor.h"
#include "delivery/SelectionManager.h"
#include "transcription/TranscriptionError.h"
#include "diagnostics/TimingLogService.h"
#include "history/TranscriptionHistoryManager.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/RoundedWaveformWindow.h"
#include "overlay/WaveformAudioProcessor.h"
#include "platform/AudioInput.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "recording/AacStreamEncoder.h"
#include "recording/AudioDeviceManager.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioFeedback.h"
#include "recording/AudioFileWriter.h"
#include "recording/RealtimeTyper.h"
#include "recording/RecordingsManager.h"
#include "recording/SessionStateManager.h"
#include "recording/SpeechDetectionService.h"
#include "recording/SystemSoundManager.h"
#include "recording/SystemVolumeService.h"
#include "speech/OfflineTranscriptionService.h"
#include "speech/SpeechRecognitionService.h"
#include "speech/SpeechSynthesisService.h"
#include "statusbar/StatusBarStateManager.h"
#include "transcription/APISessionManager.h"
#include "transcription/NetworkMonitor.h"

#include <QFile>
#include <cmath>
#include <limits>

namespace {
// Not owned here: the constructor sets it, and the destructor clears it only if it still points to
// the instance being destroyed.
AudioRecorder* g_shared = nullptr;

// Gives the fewest digits that read back as the same double, so 0.2 is logged as "0.2" without a
// tail of rounding digits.
QString shortest(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }
}  // namespace

// The constructor's default argument. The pointers are borrowed, so what they point to has to
// outlive the recorder; a caller can pass its own set instead.
AudioRecorder::Dependencies AudioRecorder::sharedDependencies() {
    Platform& platform = Platform::shared();
    Dependencies d;
    d.defaults = platform.defaults;
    d.clock = platform.clock;
    d.engine = &AudioEngineManager::shared();
    d.devices = &AudioDeviceManager::shared();
    d.recordings = &RecordingsManager::shared();
    d.feedback = &AudioFeedback::shared();
    d.volume = &SystemVolumeService::shared();
    d.sounds = &SystemSoundManager::shared();
    d.sessions = &SessionStateManager::shared();
    d.network = &NetworkMonitor::shared();
    d.languages = &LanguageMapper::shared();
    d.liveRecognition = &SpeechRecognitionService::shared();
    d.offline = &OfflineTranscriptionService::shared();
    d.synthesis = &SpeechSynthesisService::shared();
    d.status = &StatusBarStateManager::shared();
    d.history = &TranscriptionHistoryManager::shared();
    d.responses = &ResponseProcessor::shared();
    d.selection = &SelectionManager::shared();
    d.workspace = platform.workspace;
    d.api = &APISessionManager::shared();
    d.timingLog = &TimingLogService::shared();
    d.notifications = &NotificationCenter::shared();
    d.windows = &WindowStateManager::shared();
    return d;
}

// Defaults, clock, selection and devices are used here without a null check, so a hand-made set of
// dependencies must fill them in. The engine and the workspace are checked in this constructor and
// may be null as far as it is concerned.
AudioRecorder::AudioRecorder(TranscriptionService& transcriptionService, QObject* statusBarDelegate,
                             Dependencies dependencies, QObject* parent)
    : QObject(parent),
      d_(dependencies),
      transcriptionService_(transcriptionService),
      statusBarDelegate_(statusBarDelegate),
      gate_(std::make_shared<Gate>(this)) {
    speechDetectionService_ = std::make_unique<SpeechDetectionService>(*d_.defaults, *d_.clock, d_.liveRecognition);
    Workspace* workspace = d_.workspace;
    // Captures the workspace pointer rather than the recorder, so the typer's callback does not
    // depend on the recorder's own state.
    typer_ = std::make_unique<RealtimeTyper>(*d_.selection, [workspace]() -> std::optional<RunningApplication> {
        return workspace ? workspace->frontmostApplication() : std::nullopt;
    });
    if (auto stored = d_.defaults->stringValue(QStringLiteral("SelectedMicrophone"))) selectedMicrophoneID_ = *stored;
    // Set before the registrations below, so code they reach finds the recorder.
    g_shared = this;
    // The classic overlay points the recorder at itself whenever it makes its window.
    HorizontalWaveformWindow::onWindowCreated = [](HorizontalWaveformWindow* window) {
        // Looks the recorder up at call time instead of capturing it: the hook is static and
        // outlives this instance, and after destruction shared() gives null and the window is left
        // alone.
        if (AudioRecorder* recorder = AudioRecorder::shared()) recorder->setHorizontalWaveformWindow(window);
    };
    speechDetectionService_->setDelegate(this);
    // Queued: the engine reports on its own queue.
    if (d_.engine)
        connect(d_.engine, &AudioEngineManager::startFailed, this,
            [this](AudioEngineManager::StartFailure failure, const QString& consumerID) {
                    // The signal carries the consumer whose start failed. Only the recorder's own
                    // consumer ends a dictation; a failure under another ID, such as a monitoring
                    // source, is ignored.
                    if (consumerID == kConsumerID)
                        recordingStartFailed(failure == AudioEngineManager::StartFailure::soundServerUnreachable);
                },
                Qt::QueuedConnection);
    d_.devices->setDeviceChangeDelegate(this);
    // The first listing asks the sound server, which may not answer: not on the main thread.
    d_.devices->ensureMonitoringInBackground();
}

// The order matters. The gate closes first, so work already posted to the main thread finds it
// closed and does nothing. The audio queue is shut down next, before the observer ID it shares
// with this thread is read. Delegates and timers that point back here are then detached while the
// members are still intact.
AudioRecorder::~AudioRecorder() {
    gate_->close();
    audioQueue_.shutdown();
    speechDetectionService_->setDelegate(nullptr);
    // Another object may have registered itself since; its registration must not be wiped out.
    if (d_.devices->deviceChangeDelegate() == this) d_.devices->setDeviceChangeDelegate(nullptr);
    if (pendingRecordingWorkItem_ != Clock::kNoTimer) d_.clock->cancel(pendingRecordingWorkItem_);
    if (calibrationTimer_ != Clock::kNoTimer) d_.clock->cancel(calibrationTimer_);
    {
        // The ID is shared with the audio queue, so even here it is read under its mutex.
        std::lock_guard lock(observerMutex_);
        if (bufferObserverID_) d_.engine->removeBufferObserver(*bufferObserverID_);
    }
    if (streamEncoder_) streamEncoder_->abandon();
    if (g_shared == this) g_shared = nullptr;
}

AudioRecorder* AudioRecorder::shared() { return g_shared; }

bool AudioRecorder::isIdleForTesting() const {
    return backgroundSteps_.load() == 0 && audioQueue_.isIdle() && removals_.isIdle();
}

// Queued even when called on the main thread, so the work runs in a later turn of the event loop,
// after the caller's remaining statements. Work that needs a value as it is now must capture it,
// as cancelRecording does with wasUnderWay.
void AudioRecorder::post(std::function<void(AudioRecorder&)> work) const {
    std::shared_ptr<Gate> gate = gate_;
    gate->enter([&] {
        QMetaObject::invokeMethod(
            gate->recorder,
            [gate, work = std::move(work)] {
                // The lambda holds its own reference to the gate, so this check is valid even when
                // the recorder was destroyed between the posting and the run.
                if (gate->isAlive()) work(*gate->recorder);
            },
            Qt::QueuedConnection);
    });
}

// Setting one overlay forgets the other, which keeps at most one known. This holds for a null
// argument too: passing null here also drops a rounded window.
void AudioRecorder::setHorizontalWaveformWindow(HorizontalWaveformWindow* window) {
    horizontalWaveformWindow_ = window;
    roundedWaveformWindow_ = nullptr;
}

// Both getters read a QPointer, so they return null once the window has been destroyed, without
// anyone having to tell the recorder.
HorizontalWaveformWindow* AudioRecorder::horizontalWaveformWindow() const { return horizontalWaveformWindow_.data(); }
RoundedWaveformWindow* AudioRecorder::roundedWaveformWindow() const { return roundedWaveformWindow_.data(); }

void AudioRecorder::setRoundedWaveformWindow(RoundedWaveformWindow* window) {
    roundedWaveformWindow_ = window;
    horizontalWaveformWindow_ = nullptr;
}

QUuid AudioRecorder::addAudioLevelObserver(std::function<void(float)> observer) {
    // The fresh ID is the handle for removal; registering the same function twice gives two
    // independent entries.
    const QUuid id = QUuid::createUuid();
    std::lock_guard lock(levelObserversLock_);
    levelObservers_.insert(id, std::move(observer));
    return id;
}

void AudioRecorder::removeAudioLevelObserver(const QUuid& id) {
    std::lock_guard lock(levelObserversLock_);
    levelObservers_.remove(id);
}

QString AudioRecorder::currentAudioFormatDescription() const { return d_.engine->currentFormatDescription(); }

// An empty function is stored as a null pointer, so a reader needs only one test. The callback is
// wrapped in a shared pointer so that a thread which has copied the pointer can finish its call
// after the callback is replaced, without holding the mutex during the call.
void AudioRecorder::setOnAudioBufferReceived(std::function<void(const PcmBufferRef&)> callback) {
    auto shared = callback ? std::make_shared<const std::function<void(const PcmBufferRef&)>>(std::move(callback))
                           : nullptr;
    std::lock_guard lock(callbackMutex_);
    onAudioBufferReceived_ = std::move(shared);
}

// Needs both: the network reported offline and the user's setting turned on. With the setting
// never stored the answer is false, and startColdRecording then refuses an offline dictation.
bool AudioRecorder::offlineMode() const {
    return d_.network->currentStatus() == NetworkStatus::offline &&
           d_.defaults->boolOr(QStringLiteral("OfflineModeEnabled"), false);
}

std::optional<RunningApplication> AudioRecorder::captureFrontApplication() {
    std::optional<RunningApplication> app = d_.workspace ? d_.workspace->frontmostApplication() : std::nullopt;
    // Stored even when nothing was found, so the target of an earlier dictation cannot linger into
    // this one.
    capturedTargetApp_ = app;
    return app;
}

void AudioRecorder::unmuteOutput() { d_.volume->unmute([] {}); }

bool AudioRecorder::onboardingVisible() const {
    QWidget* window = d_.windows ? d_.windows->onboardingWindow() : nullptr;
    return window && window->isVisible();
}

void AudioRecorder::showStatusMessageOnOverlays(const QString& message, bool persistent) {
    if (horizontalWaveformWindow_) horizontalWaveformWindow_->showStatusMessage(message, persistent);
    if (roundedWaveformWindow_) roundedWaveformWindow_->showStatusMessage(message, persistent);
}

// Differs from showStatusMessageOnOverlays in that the message has a fixed duration,
// kFailureMessageMs, instead of a persistent flag.
void AudioRecorder::showFailureOnOverlays(const QString& message) {
    if (horizontalWaveformWindow_) horizontalWaveformWindow_->showStatusMessageFor(message, kFailureMessageMs);
    if (roundedWaveformWindow_) roundedWaveformWindow_->showStatusMessageFor(message, kFailureMessageMs);
}

// Starts from the general failure text and replaces it only for the kinds that have a text of
// their own. The switch has no default, so compilers that warn about unhandled enumerators point
// to it when a kind is added.
QString AudioRecorder::overlayTextOf(const TranscriptionError& error) {
    const char* key = "overlay_transcription_failed";
    switch (error.kind()) {
    case TranscriptionError::Kind::networkError: key = "overlay_network_error"; break;
    case TranscriptionError::Kind::apiError: key = "overlay_service_error"; break;
    case TranscriptionError::Kind::unauthorizedError: key = "overlay_api_key_refused"; break;
    case TranscriptionError::Kind::fileReadError:
    case TranscriptionError::Kind::emptyAudioFile:
    case TranscriptionError::Kind::invalidResponse:
    case TranscriptionError::Kind::emptyTranscription: break;
    }
    return LocalizationService::shared().localizedString(QString::fromLatin1(key));
}

void AudioRecorder::setSpeechIndication(bool active) {
    // The classic overlay may exist without a monitor, hence the second check; the rounded one
    // takes the flag directly.
    if (horizontalWaveformWindow_)
        if (HorizontalAudioMonitor* monitor = horizontalWaveformWindow_->audioMonitor())
            monitor->updateSpeechDetection(active);
    if (roundedWaveformWindow_) roundedWaveformWindow_->setSpeechDetected(active);
}

// MARK: - Cold start, confirmation, cancel

void AudioRecorder::startColdRecording(const KeyUsed&, ProcessingMode) {
    // A dictation ends any room calibration without storing what it measured:
    // the calibration would otherwise take the user's speech for noise.
    endCalibration(false);
    // The set is emptied before any source is stopped, and the loop below walks the local copy, so
    // changes to activeMonitors_ during the stopping cannot disturb the iteration. The settings
    // source has its own call and is skipped in the loop.
    const QSet<QString> previous = std::exchange(activeMonitors_, {});
    stopMonitoring(kSettingsSource);
    // The engine consumers of the sources just dropped go too, so the microphone closes.
    for (const QString& source : previous)
        if (source != kSettingsSource) d_.engine->stopMonitoring(source);

    // Counts as on when the setting was never stored. The stop is posted, so it runs only after
    // this method has returned to the event loop.
    if (d_.defaults->boolOr(QStringLiteral("stopSpeechOnHotkey"), true)) {
        Log::line(QStringLiteral("🔇 Hotkey pressed - Stopping active speech"));
        post([](AudioRecorder& self) {
            if (self.d_.synthesis) self.d_.synthesis->stopSpeaking();
        });
    }

    // Taken at the key press, before any message is put on an overlay, so it names the application
    // that was in front when the dictation began.
    const std::optional<RunningApplication> app = captureFrontApplication();
    Log::line(QStringLiteral("📱 Target App Identity Captured: ") +
              (app && !app->localizedName.isEmpty() ? app->localizedName : QStringLiteral("Unknown")));

    if (d_.network->currentStatus() == NetworkStatus::offline) {
        if (!d_.defaults->boolOr(QStringLiteral("OfflineModeEnabled"), false)) {
            Log::line(QStringLiteral("❌ Validation Failed: Network Offline and Offline Mode is disabled"));
            d_.feedback->playErrorSound();
            Log::line(QStringLiteral("⏳ Showing persistent 'Network Offline' message"));
            // This flag is what stops the dictation: confirmColdRecording returns at once while it
            // is set, so neither the start sound nor the recording follows.
            isShowingPersistentError_ = true;
            showStatusMessageOnOverlays(QStringLiteral("Network Offline"), true);
            return;
        }
        Log::line(QStringLiteral("⚠️ Network Offline - Proceeding with Offline Transcription Mode"));
    }
    Log::line(QStringLiteral("⏳ Prepared for cold recording (Waiting for confirm + beep)..."));
    // Nothing is being recorded yet. The start is scheduled by confirmColdRecording, which also
    // brings the mode and the key; this method ignores its own two arguments.
    isColdRecordingConfirmed_ = false;
}

// Plays the start sound and arms one timer for the recording. From here three events compete to
// start it: the timer running out, the sound becoming audible (which re-arms the timer) and the
// sound ending. Whichever starts it clears pendingRecordingWorkItem_, and the later ones then do
// nothing.
void AudioRecorder::confirmColdRecording(ProcessingMode mode, const KeyUsed& keyUsed) {
    if (isShowingPersistentError_) return;
    Log::line(QStringLiteral("✅ Confirming cold recording..."));
    isColdRecordingConfirmed_ = true;
    // Cleared before the sound is requested: a callback made from inside the play call would find
    // no pending start and return, instead of acting on the wait, mode and key of an earlier
    // confirmation.
    if (pendingRecordingWorkItem_ != Clock::kNoTimer) d_.clock->cancel(pendingRecordingWorkItem_);
    pendingRecordingWorkItem_ = Clock::kNoTimer;
    // Each confirmation gets a new number, captured by both callbacks. A late callback from an
    // earlier sound no longer matches startSound_ and is dropped.
    const quint64 beep = ++startSound_;
    QPointer<AudioRecorder> self(this);
    const bool sounding = d_.feedback->playRecordingStartSound(
        false, {[self, beep] {
                    if (self) self->startSoundStarted(beep);
                },
                [self, beep] {
                    if (self) self->startSoundEnded(beep);
                }});
    Log::line(QStringLiteral("Step 4: Beep Playing (0.2s)..."));

    const std::optional<double> storedMax = d_.defaults->doubleValue(QStringLiteral("MaxBeepDuration"));
    // A missing, infinite, NaN, zero or negative stored value falls back to 0.2 seconds, so the
    // wait is always positive and finite.
    const double maximum = storedMax && std::isfinite(*storedMax) && *storedMax > 0 ? *storedMax : 0.2;
    double wait = maximum;
    std::optional<double> measured;
    const qint64 soundID = d_.defaults->intOr(QStringLiteral("NotificationBeepSound"), 0);
    // The range is checked before the cast, because a larger value would wrap: 4294967297 would
    // become 1 and look up a different sound. Zero, also the value when nothing is stored, skips
    // the lookup.
    if (soundID > 0 && soundID <= static_cast<qint64>(std::numeric_limits<quint32>::max())) {
        const auto& cache = d_.sounds->durationCache();
        const auto found = cache.constFind(static_cast<quint32>(soundID));
        if (found != cache.constEnd() && *found > 0) measured = *found;
    }
    if (measured) {
        // The sound's length shortens the wait but never lengthens it. With a maximum of 0.2, a
        // sound of 0.15 s gives 150 ms, while one of 0.8 s still gives 200 ms.
        wait = std::min(maximum, *measured);
        Log::line(QStringLiteral("⏳ Smart Delay: ") + shortest(wait) + QStringLiteral("s (Actual: ") +
                  shortest(*measured) + QStringLiteral("s, Max Limit: ") + shortest(maximum) + QStringLiteral("s)"));
    } else {
        Log::line(QStringLiteral("⏳ Smart Delay: ") + shortest(maximum) + QStringLiteral("s (Fallback to Max Limit)"));
    }
    startSoundWaitMs_ = static_cast<std::int64_t>(std::llround(wait * 1000.0));
    // The reference point for startSoundEnded, which counts from here when the sound was never
    // heard.
    startSoundRequestedMs_ = d_.clock->monotonicMs();
    startSoundHeard_ = false;
    // Kept in members because the timer may be replaced several times before the start, and each
    // replacement reads them when it fires.
    pendingMode_ = mode;
    pendingKey_ = keyUsed;
    // The wait is counted from when the sound is heard, which is later than this
    // request (the sound's own delay and the sound server's start). A sound that
    // neither starts nor ends within the limit holds the recording back no longer.
    scheduleDelayedStart(sounding ? kStartSoundLimitMs : startSoundWaitMs_);
}

// The old timer is cancelled first, so there is at most one pending start and a dictation cannot
// be started twice.
void AudioRecorder::scheduleDelayedStart(std::int64_t ms) {
    if (pendingRecordingWorkItem_ != Clock::kNoTimer) d_.clock->cancel(pendingRecordingWorkItem_);
    pendingRecordingWorkItem_ = d_.clock->singleShot(ms, this, [this] { runDelayedStart(pendingMode_, pendingKey_); });
}

// Ignored for an earlier sound, and when no start is pending because the recording already began
// or was cancelled.
void AudioRecorder::startSoundStarted(quint64 beep) {
    if (beep != startSound_ || pendingRecordingWorkItem_ == Clock::kNoTimer) return;
    Log::line(QStringLiteral("🔔 Start sound heard - recording in ") +
              shortest(static_cast<double>(startSoundWaitMs_) / 1000.0) + QStringLiteral("s"));
    startSoundHeard_ = true;
    // Replaces the limit set at confirmation. For example, with a 200 ms wait, a sound heard 250
    // ms after the confirmation starts the recording at about 450 ms instead of at the 600 ms
    // limit.
    scheduleDelayedStart(startSoundWaitMs_);
}

// A sound that was heard and is over starts the recording at once, even if part of the wait
// remains. For one never heard, take a request at 1000 ms and a wait of 200 ms: an end at 1050
// leaves 150 ms to wait, an end at 1300 leaves -100 and the recording starts immediately.
void AudioRecorder::startSoundEnded(quint64 beep) {
    if (beep != startSound_ || pendingRecordingWorkItem_ == Clock::kNoTimer) return;
    d_.clock->cancel(pendingRecordingWorkItem_);
    pendingRecordingWorkItem_ = Clock::kNoTimer;
    // A sound never heard (cut off, given up, or one that cannot tell) holds the
    // recording back as long as the wait would without it, from the confirmation.
    const std::int64_t left =
        startSoundHeard_ ? 0 : startSoundRequestedMs_ + startSoundWaitMs_ - d_.clock->monotonicMs();
    if (left > 0) {
        scheduleDelayedStart(left);
        return;
    }
    // The timer was cancelled above, so this direct call is the only start.
    runDelayedStart(pendingMode_, pendingKey_);
}

// Reached from the timer or from startSoundEnded, on the main thread. Muting comes only here,
// after the wait, so that it does not silence the start sound.
void AudioRecorder::runDelayedStart(ProcessingMode mode, const KeyUsed& keyUsed) {
    Log::line(QStringLiteral("🎙️ Beep complete - Executing Mute & Record..."));
    // From here on hasPendingStart() is false and late sound callbacks are ignored.
    pendingRecordingWorkItem_ = Clock::kNoTimer;
    if (d_.defaults->boolOr(QStringLiteral("MuteSystemVolumeDuringRecording"), false))
        d_.volume->mute();
    else
        Log::line(QStringLiteral("🔊 Mute disabled by user setting - keeping volume"));
    post([](AudioRecorder& self) {
        self.d_.status->requestState(
            BasicStateRequest{StatusBarState::recording(), StatePriority::high, kConsumerID, std::nullopt});
    });

    // Returns nothing, so the steps below run even when the start was refused by the debounce.
    // startRefused_ keeps note of that case, because the mute and the activity then still have to
    // be undone on release.
    startRecording(mode, std::nullopt, keyUsed, false, true);

    currentRecordingID_ = QUuid::createUuid();
    // The token is kept in a member for as long as the session activity should last;
    // cancelRecording and recordingStartFailed let go of it with reset().
    sessionToken_ = d_.sessions->startActivity(SessionState::recording(*currentRecordingID_));
    Log::line(QStringLiteral("Step 5: Muted, Waveform Shown & Recording Started"));

    const LanguageMapper::Language language = d_.languages->getCurrentLanguage();
    const bool detectionEnabled = d_.defaults->boolOr(QStringLiteral("SpeechDetectionEnabled"), false);
    const bool forceOffline = offlineMode();
    Log::line(QStringLiteral("🚀 SpeechDetectionService: Starting detection for ") + language.displayName +
              QStringLiteral(" (Enabled: ") + (detectionEnabled ? QStringLiteral("true") : QStringLiteral("false")) +
              QStringLiteral(")"));
    // The last argument is true when either offline mode applies or detection is switched off, so
    // offline mode wins over an enabled setting. The start time falls back to the present when
    // startRecording left none.
    speechDetectionService_->startDetection(SpeechRecognitionService::recognizerLanguage(language), keyUsed,
                                            recordingStartTime_.value_or(d_.clock->now()), forceOffline,
                                            forceOffline || !detectionEnabled);
    if (horizontalWaveformWindow_)
        horizontalWaveformWindow_->startElectricEffect(keyUsed, mode, mode == ProcessingMode::translation);
    if (roundedWaveformWindow_) roundedWaveformWindow_->startRecording();
}

void AudioRecorder::cancelRecording(bool keepWindowOpen) {
    // Read before the flags are cleared below, and captured by value in the posted work, which
    // runs after they have changed. A cancel with nothing under way therefore shows no message.
    const bool wasUnderWay = isRecording_.load() || isColdRecordingConfirmed_;
    Log::line(QStringLiteral("❌ Canceling recording..."));
    // Cancelling the timer also disarms the start sound's callbacks, since both return when no
    // start is pending.
    if (pendingRecordingWorkItem_ != Clock::kNoTimer) {
        d_.clock->cancel(pendingRecordingWorkItem_);
        pendingRecordingWorkItem_ = Clock::kNoTimer;
        Log::line(QStringLiteral("🛑 Cancelled pending beep callback"));
    }
    post([wasUnderWay](AudioRecorder& self) {
        self.d_.status->removeStateRequest(kConsumerID);
        if (wasUnderWay) self.showStatusMessageOnOverlays(QStringLiteral("Recording Cancelled"), false);
    });
    unmuteOutput();
    // Cleared before the engine is stopped, so code that checks the flag during the teardown
    // already sees the recording as over.
    isRecording_ = false;
    isColdRecordingConfirmed_ = false;
    startRefused_ = false;
    stopAudioEngineComponents();

    // The writer has to be closed before the file is deleted below, otherwise the deletion would
    // act on a file still being written.
    abandonFileOutputs();
    if (recordingFileURL_) {
        QFile file(*recordingFileURL_);
        // A missing file counts as deleted: the writer creates it with the first buffer, so a very
        // early cancel may leave nothing to remove.
        if (!file.exists() || file.remove())
            Log::line(QStringLiteral("🗑️ Deleted abandoned audio file: ") + *recordingFileURL_);
        else
            Log::line(QStringLiteral("⚠️ Failed to delete audio file: ") + file.errorString());
        recordingFileURL_.reset();
    }
    // With keepWindowOpen the session activity stays in force, and releasing the token is left to
    // a later step.
    if (!keepWindowOpen) sessionToken_.reset();
}

// The file being written is closed and its streamed copy dropped; the caller decides
// what becomes of the file.
void AudioRecorder::abandonFileOutputs() {
    std::shared_ptr<AudioFileWriter> writer;
    std::shared_ptr<AacStreamEncoder> encoder;
    {
        // The lock covers only the exchange. Closing writes the resampler's tail and completes the
        // header, and the capture thread should not wait for that to fetch its reference. Emptying
        // both members also makes a second call harmless.
        std::lock_guard lock(writerMutex_);
        writer = std::exchange(audioFileWriter_, nullptr);
        encoder = std::exchange(streamEncoder_, nullptr);
    }
    // The capture thread may still hold its own reference; the writer serialises its calls and
    // refuses a write after the close.
    if (writer) writer->close();
    if (encoder) encoder->abandon();
}

// Arrives queued from the engine, so the user may have released the key in the meantime;
// isRecording_ tells the two cases apart. Released: a passing message only. Still recording: the
// whole dictation is taken down.
void AudioRecorder::recordingStartFailed(bool unreachable) {
    const QString message = unreachable ? AudioInput::kUnreachableText : QStringLiteral("Microphone not available");
    Log::line(QStringLiteral("❌ AudioRecorder: The microphone did not open - ") + message);
    d_.feedback->playErrorSound();
    if (!isRecording_.load()) {
        // Released already: the message still says why nothing was recorded.
        showStatusMessageOnOverlays(message, false);
        return;
    }
    // Nothing can be recorded: the dictation ends here, and the release only fades the message.
    isRecording_ = false;
    isColdRecordingConfirmed_ = false;
    // Detection, engine and file outputs are stopped before the file is removed, so nothing goes
    // on writing to it.
    speechDetectionService_->stopDetection();
    unmuteOutput();
    stopAudioEngineComponents();
    abandonFileOutputs();
    if (recordingFileURL_) QFile::remove(*recordingFileURL_);
    recordingFileURL_.reset();
    d_.status->removeStateRequest(kConsumerID);
    // Marks the message as one that stays; while it is set, confirmColdRecording does not start a
    // recording.
    isShowingPersistentError_ = true;
    showStatusMessageOnOverlays(message, true);
    sessionToken_.reset();
}
