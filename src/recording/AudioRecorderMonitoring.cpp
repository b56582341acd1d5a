// What the recorder does outside one dictation's start and stop: the speech and
// device callbacks, level monitoring by named sources, the room calibration and
// the microphone switch.
#include "recording/AudioRecorder.h"
#include "recording/AudioRecorderGate.h"

#include "app/NotificationCenter.h"
#include "delivery/SelectionManager.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/RoundedWaveformWindow.h"
#include "overlay/WaveformAudioProcessor.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "recording/AudioDeviceManager.h"
#include "recording/AudioEngineManager.h"
#include "recording/NumberText.h"

#include <QThreadPool>
#include <algorithm>

// Keeps the microphone open for named sources and handles the events that arrive around a
// dictation. Each source is entered in activeMonitors_ and started on the engine, while one buffer
// observer serves them all and is shared with the recording. Calibration is such a source: it
// collects a noise peak from the incoming buffers until its timer turns that into the stored
// speech threshold. Speech and device callbacks post their changes to the recorder instead of
// making most of them on the calling thread.
QSet<QString> AudioRecorder::activeMonitors() const { return activeMonitors_; }

// The default and system audio choices complete before this returns; a real device is switched on
// a pool thread and completes later through post. If the recorder is gone by then, onCompletion is
// not called.
void AudioRecorder::updateSelectedMicrophoneAsync(
    std::function<void(const QString&)> onProgress,
    std::function<void(bool, const std::optional<QString>&)> onCompletion) {
    if (onProgress) onProgress(QStringLiteral("Switching microphone..."));
    const std::optional<QString> stored = d_.defaults->stringValue(QStringLiteral("SelectedMicrophone"));
    if (!stored || *stored == QLatin1String("Default")) {
        selectedMicrophoneID_.reset();
        if (onCompletion) onCompletion(true, QStringLiteral("Using system default"));
        return;
    }
    if (*stored == QLatin1String("SYSTEM_AUDIO") || *stored == QLatin1String("SYSTEM_AUDIO_WITH_MIC")) {
        selectedMicrophoneID_ = *stored;
        if (onCompletion) onCompletion(true, QStringLiteral("System Audio mode selected"));
        return;
    }
    const QString deviceID = *stored;
    AudioDeviceManager* devices = d_.devices;
    std::shared_ptr<Gate> gate = gate_;
    QThreadPool::globalInstance()->start([gate, devices, deviceID, onCompletion] {
        // The switch runs outside the gate, because close() waits for everyone inside and a slow
        // device would hold up the recorder's destruction.
        const bool ok = devices->setInputDevice(deviceID);
        gate->enter([&] {
            gate->recorder->post([ok, deviceID, onCompletion](AudioRecorder& self) {
                if (!ok) {
                    if (onCompletion) onCompletion(false, QStringLiteral("Failed to set input device"));
                    return;
                }
                // Stored only after the device accepted the switch, so a failure keeps the
                // previous selection, and before the notification, so its receivers find the new
                // one.
                self.selectedMicrophoneID_ = deviceID;
                if (onCompletion) onCompletion(true, QStringLiteral("Microphone updated"));
                self.d_.notifications->post(QStringLiteral("AudioInputChanged"));
            });
        });
    });
}

void AudioRecorder::startMonitoring(const QString& source) {
    Log::line(QStringLiteral("🎤 AudioRecorder: Start monitoring request from: ") + source);
    // Sources form a set: starting the same one twice leaves a single entry, which a single stop
    // removes.
    activeMonitors_.insert(source);
    registerObserverIfNeeded();
    d_.engine->startMonitoring(source);
}

void AudioRecorder::stopMonitoring(const QString& source) {
    activeMonitors_.remove(source);
    // Has to come before the emptiness test, as it may remove the last entry.
    releaseRestorationIfAlone();
    // A recording shares the observer: removing it now would cut the recording's file.
    if (activeMonitors_.isEmpty() && !isRecording_.load()) {
        std::lock_guard lock(observerMutex_);
        if (bufferObserverID_) {
            d_.engine->removeBufferObserver(*bufferObserverID_);
            bufferObserverID_.reset();
        }
    }
    d_.engine->stopMonitoring(source);
}

// The restoration stands in for the sources a recording interrupted; once they
// have all stopped it closes the microphone too.
void AudioRecorder::releaseRestorationIfAlone() {
    // With the settings and restoration sources active, stopping settings leaves only restoration,
    // which is then stopped here as well, so the set ends empty.
    if (activeMonitors_.size() == 1 && activeMonitors_.contains(kRestorationSource)) {
        activeMonitors_.clear();
        d_.engine->stopMonitoring(kRestorationSource);
    }
}

void AudioRecorder::startEnvironmentCalibration() {
    Log::line(QStringLiteral("🎯 Starting environment calibration..."));
    // The flag and the cleared peak are in place before monitoring starts, so the first buffers
    // already count.
    isCalibratingEnvironment_ = true;
    calibrationMaxRMS_ = 0;
    startMonitoring(kCalibrationSource);
    // A second call measures afresh; the first call's timer then finishes for both.
    if (calibrationTimer_ != Clock::kNoTimer && d_.clock->isActive(calibrationTimer_)) return;
    calibrationTimer_ = d_.clock->singleShot(kCalibrationMs, this, [this] {
        calibrationTimer_ = Clock::kNoTimer;
        endCalibration(true);
    });
}

// With false this cancels: the timer is dropped and nothing is stored. With true it finishes the
// measurement and saves the threshold.
void AudioRecorder::endCalibration(bool storeThreshold) {
    if (!storeThreshold) {
        if (calibrationTimer_ != Clock::kNoTimer) d_.clock->cancel(calibrationTimer_);
        calibrationTimer_ = Clock::kNoTimer;
        // The exchange reports a cancellation only if a calibration was running, so cancelling
        // twice emits one signal.
        if (!isCalibratingEnvironment_.exchange(false)) return;
        stopMonitoring(kCalibrationSource);
        emit calibrationFinished(false, 0);
        return;
    }
    isCalibratingEnvironment_ = false;
    stopMonitoring(kCalibrationSource);
    const float maximum = calibrationMaxRMS_.load();
    // The threshold is 2.5 times the loudest noise, held between 0.002 and 0.05: a peak of 0.01
    // gives 0.025, 0.0004 is lifted to 0.002, and 0.03 is cut from 0.075 to 0.05.
    const float threshold = std::max(0.002f, std::min(0.05f, maximum * 2.5f));
    // Written as the 32-bit values they are: 0.004, not 0.004000000189989805.
    Log::line(QStringLiteral("🎯 Calibration Complete. Max Noise RMS: ") + NumberText::shortest(maximum) +
              QStringLiteral(". New Threshold: ") + NumberText::shortest(threshold));
    // vadThreshold reads this key for each level test, so the new value applies from the next
    // buffer.
    d_.defaults->set(QStringLiteral("VADThreshold"), static_cast<double>(threshold));
    d_.defaults->set(QStringLiteral("UserHasCustomizedSensitivity"), true);
    emit calibrationFinished(true, static_cast<double>(threshold));
}

// The flag changes only when the posted work runs. Buffers processed before that can post again,
// which merely sets the same value.
void AudioRecorder::updateSpeechState(bool detected) {
    if (hasDetectedSpeech_.load() == detected) return;
    post([detected](AudioRecorder& self) {
        self.hasDetectedSpeech_ = detected;
        self.setSpeechIndication(detected);
    });
}

void AudioRecorder::speechDetectionDidDetectSpeech(const QString& transcription, const KeyUsed&) {
    Log::line(QStringLiteral("🎉 Speech detected: '") + transcription + QStringLiteral("'"));
    post([](AudioRecorder& self) {
        self.hasDetectedSpeech_ = true;
        self.setSpeechIndication(true);
        const ProcessingMode mode = self.currentProcessingMode;
        // Context is captured at most once per dictation, and only in the two modes named here.
        if (self.pendingContextTask_ || (mode != ProcessingMode::detectIntent && mode != ProcessingMode::action))
            return;
        Log::line(QStringLiteral("⚡️ Triggering parallel context capture..."));
        auto task = std::make_shared<ContextTask>();
        // The task is stored before the capture begins. The callback holds its own reference, so
        // it can finish the task even after the recorder has let go of it.
        self.pendingContextTask_ = task;
        self.d_.selection->captureSelectedTextAsync(self.capturedTargetApp_,
                                                    [task](std::optional<QString> text) { task->finish(text); });
    });
}

void AudioRecorder::speechDetectionAudioLevel(float rms, double) {
    // Keeps these levels out of a recording, when processIncomingBuffer supplies them. The test is
    // made at the call, not when the posted work runs.
    if (isRecording_.load()) return;
    post([rms](AudioRecorder& self) {
        QList<std::function<void(float)>> listeners;
        {
            std::lock_guard lock(self.levelObserversLock_);
            listeners = self.levelObservers_.values();
        }
        for (const auto& listener : listeners) listener(rms);
        if (self.onAudioLevelUpdate_) self.onAudioLevelUpdate_(rms);
    });
}

void AudioRecorder::speechDetectionDidComplete(const QList<SpeechSegment>& segments) {
    double total = 0;
    // Adds up segment lengths, not the span they cover: 0.5 to 1.7 and 2.0 to 2.8 give 2.0 s. An
    // empty list gives 0.0.
    for (const SpeechSegment& s : segments) total += s.end - s.start;
    Log::line(QStringLiteral("✅ Speech detection complete - Total: ") + QString::number(total, 'f', 1) +
              QStringLiteral("s"));
}

void AudioRecorder::audioDeviceListChanged() {
    Log::line(QStringLiteral("🔄 Audio device list changed"));
    post([](AudioRecorder& self) { self.d_.notifications->post(QStringLiteral("AudioDeviceListChanged")); });
}

void AudioRecorder::audioDeviceWasDisconnected(const QString& deviceID) {
    Log::line(QStringLiteral("⚠️ Audio device disconnected: ") + deviceID);
    if (!selectedMicrophoneID_ || *selectedMicrophoneID_ != deviceID) return;
    Log::line(QStringLiteral("🚨 Selected Device Disconnected! Stopping monitoring and resetting."));
    // Emptying the set first lets stopMonitoring remove the observer, unless a recording still
    // needs it.
    const QSet<QString> previous = std::exchange(activeMonitors_, {});
    stopMonitoring(kSettingsSource);
    // With the set already empty, releaseRestorationIfAlone cannot find the restoration source, so
    // it is stopped explicitly.
    for (const QString& source : previous)
        if (source == kRestorationSource) d_.engine->stopMonitoring(source);
    selectedMicrophoneID_.reset();
    // The setting is reset before the notification is posted, so receivers that read it find
    // "Default".
    d_.defaults->set(QStringLiteral("SelectedMicrophone"), QStringLiteral("Default"));
    post([](AudioRecorder& self) { self.d_.notifications->post(QStringLiteral("AudioInputChanged")); });
}
