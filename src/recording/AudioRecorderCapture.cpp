// The recording itself: its start, the subscription to the shared engine, the
// work done on every buffer, and on-device streaming while offline.
#include "recording/AudioRecorder.h"
#include "recording/AudioRecorderGate.h"

#include "catalogs/LanguageMapper.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/RoundedWaveformWindow.h"
#include "overlay/WaveformAudioProcessor.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "recording/AacStreamEncoder.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioFileWriter.h"
#include "recording/RealtimeTyper.h"
#include "recording/RecordingsManager.h"
#include "recording/SpeechDetectionService.h"
#include "speech/OfflineTranscriptionService.h"

#include <QFileInfo>
#include <QThreadPool>
#include <cmath>

namespace {

// Each dictation begins in startRecording, which resets the per-dictation state, opens the output
// files and queues startAudioEngine, so the engine is started off the calling thread. From then on
// the engine's observer passes buffers through the gate to processIncomingBuffer, which writes the
// file, feeds the speech detectors and posts overlay and level updates back to the recorder.
// Atomics and short mutex sections protect the state shared between these threads. Streamed
// results carry the serial of their dictation and are dropped once a newer one has begun.
AudioSamples samplesOf(const PcmBuffer& buffer) {
    const double rate = buffer.format().sampleRate;
    if (const float* f = buffer.floatChannelData(0)) return AudioSamples::of(f, buffer.frameLength(), rate);
    if (const std::int16_t* i = buffer.int16ChannelData(0)) return AudioSamples::of(i, buffer.frameLength(), rate);
    // With neither sample format present both pointers are null, yet the frame count stays, so a
    // consumer has to test the pointers before reading.
    return AudioSamples{nullptr, nullptr, buffer.frameLength(), rate};
}

// RMS of every `stride`-th sample of the first channel; none without float samples or frames.
std::optional<float> sampledRms(const PcmBuffer& buffer, int stride) {
    const float* samples = buffer.floatChannelData(0);
    const int n = buffer.frameLength();
    // Returning here for zero frames also keeps the division by `taken` below from being 0/0.
    if (!samples || n <= 0) return std::nullopt;
    double sum = 0;
    int taken = 0;
    // The mean is taken over the samples actually read, not over n: 10 frames at stride 4 read
    // indexes 0, 4 and 8, so `taken` ends at 3.
    for (int i = 0; i < n; i += stride, ++taken) sum += static_cast<double>(samples[i]) * samples[i];
    return static_cast<float>(std::sqrt(sum / taken));
}

// Lock-free running maximum. A failed exchange reloads `current`, so the loop compares again and
// ends as soon as another thread has stored something at least as large. A NaN never passes the
// comparison and is ignored.
void raiseTo(std::atomic<float>& target, float value) {
    float current = target.load();
    while (value > current && !target.compare_exchange_weak(current, value)) {
    }
}

// The conversion to UTC is what makes the fixed "+0000" suffix true.
QString dateText(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

}  // namespace

// Gives decibels relative to an RMS of 1.0: 0.1 becomes -20. The 1e-9 floor avoids the logarithm
// of zero and puts digital silence at -180, below the -80 returned for a buffer without float
// samples or frames.
float AudioRecorder::calculateLevel(const PcmBuffer& buffer) {
    const std::optional<float> rms = sampledRms(buffer, 4);
    if (!rms) return -80.0f;
    return 20.0f * std::log10(std::max(*rms, 1e-9f));
}

// The threshold is a linear RMS, not decibels, as it is compared directly with sampledRms. A
// stored NaN would make that comparison false for every buffer, so non-finite values fall back to
// the default like a missing one.
float AudioRecorder::vadThreshold(const Defaults& defaults) {
    const std::optional<double> stored = defaults.doubleValue(QStringLiteral("VADThreshold"));
    if (!stored || !std::isfinite(*stored)) return 0.0001f;
    return static_cast<float>(*stored);
}

void AudioRecorder::setOnAudioLevelUpdate(std::function<void(float)> callback) {
    // Emptiness has to be read before the move. The atomic flag lets the audio path learn whether
    // a callback exists without touching the std::function itself.
    hasLevelCallback_ = static_cast<bool>(callback);
    onAudioLevelUpdate_ = std::move(callback);
}

// Hands out a shared copy, so the lock covers only the copying and a writer in use stays alive
// even if startRecording swaps it out meanwhile.
std::shared_ptr<AudioFileWriter> AudioRecorder::currentWriter() const {
    std::lock_guard lock(writerMutex_);
    return audioFileWriter_;
}

void AudioRecorder::startRecording(ProcessingMode mode, const std::optional<QString>&, const KeyUsed& keyUsed,
                                   bool isHandsfreeMode, bool) {
    const std::int64_t nowMs = d_.clock->monotonicMs();
    // The pause is measured from the last stop, on the monotonic clock, so changes of the wall
    // clock cannot affect it. Hands-free starts skip the test. A refused start sets startRefused_
    // and leaves the rest of the dictation state as it was.
    if (!isHandsfreeMode && recordingStopTimeMs_ &&
        nowMs - *recordingStopTimeMs_ < static_cast<std::int64_t>(kDebounceSeconds * 1000)) {
        Log::line(QStringLiteral("⚠️ Debounced rapid start request (Double-trigger protection)"));
        startRefused_ = true;
        return;
    }
    startRefused_ = false;
    Log::line(QStringLiteral("🎙️ AudioRecorder: Starting recording at ") + dateText(d_.clock->now()) +
              QStringLiteral("..."));
    // Raising the serial first makes the streaming callbacks of the previous dictation stale
    // before its state is reset.
    const quint64 serial = ++dictationSerial_;
    streamingTranscription_.clear();
    currentProcessingMode = mode;
    currentKeyUsed_ = keyUsed;
    recordingStartTime_ = d_.clock->now();
    Log::line(QStringLiteral("🎙️ AudioRecorder: Setting hasDetectedSpeech to false at start of recording."));
    hasDetectedSpeech_ = false;
    post([](AudioRecorder& self) { self.setSpeechIndication(false); });

    const std::optional<RunningApplication> app = captureFrontApplication();
    // Clearing the task allows speechDetectionDidDetectSpeech to begin a new context capture for
    // this dictation; it skips the capture while one is set.
    pendingContextTask_.reset();
    Log::line(QStringLiteral("📱 Target App Identity Captured: ") +
              (app && !app->localizedName.isEmpty() ? app->localizedName : QStringLiteral("Unknown")) +
              QStringLiteral(" (Capture delayed)"));
    typer_->begin(app);
    typingThisDictation_ = false;

    currentRecordingID_ = QUuid::createUuid();
    const QString url = d_.recordings->createRecordingURL(
        QStringLiteral("recording-") + currentRecordingID_->toString(QUuid::WithoutBraces).toUpper(),
        QStringLiteral("wav"));
    recordingFileURL_ = url;

    std::shared_ptr<AudioFileWriter> writer = AudioFileWriter::create(url, kSampleRate, kBitDepth, kBitRate);
    // The AAC file is encoded from the same samples while recording, so the
    // stop only has to finish it.
    const QString m4a = QFileInfo(url).path() + QLatin1Char('/') + QFileInfo(url).completeBaseName() +
                        QStringLiteral(".m4a");
    std::shared_ptr<AacStreamEncoder> encoder = AacStreamEncoder::create(m4a, static_cast<int>(kSampleRate));
    if (writer && encoder) {
        // The tap lives in the writer and must not keep the encoder alive. Once the last owner
        // lets go of the encoder, lock() yields null and further samples skip it.
        std::weak_ptr<AacStreamEncoder> weak = encoder;
        writer->setSampleTap([weak](const float* samples, int frames) {
            if (auto e = weak.lock()) e->append(samples, frames);
        });
    }
    std::shared_ptr<AudioFileWriter> previous;
    std::shared_ptr<AacStreamEncoder> previousEncoder;
    {
        // Both members change under one lock, while closing and abandoning the old ones happens
        // after it is released, so the audio thread does not wait in currentWriter for a file to
        // be finished.
        std::lock_guard lock(writerMutex_);
        previous = std::exchange(audioFileWriter_, writer);
        previousEncoder = std::exchange(streamEncoder_, encoder);
    }
    // A recording that was never stopped keeps a complete file.
    if (previous) previous->close();
    if (previousEncoder) previousEncoder->abandon();

    // The selection is copied here because the queued work runs later on another thread. That work
    // also shares ownership of the gate, so it can still ask whether the recorder lives after the
    // recorder is gone.
    const std::optional<QString> microphone = selectedMicrophoneID_;
    std::shared_ptr<Gate> gate = gate_;
    audioQueue_.async([gate, microphone, serial] {
        gate->enter([&] { gate->recorder->startAudioEngine(microphone, serial); });
    });
    // Set without waiting for the queued engine start. Buffers arriving between the writer swap
    // and this line are written to the file but not analysed for speech.
    isRecording_ = true;
    maxRecordedRMS_ = 0;
    Log::line(QStringLiteral("✅ Recording initiated at: ") + url);
}

// Recording and level monitoring share one observer. The mutex is held across the check and the
// registration, so two threads cannot both register and have buffers processed twice.
void AudioRecorder::registerObserverIfNeeded() {
    std::lock_guard lock(observerMutex_);
    if (bufferObserverID_) return;
    std::shared_ptr<Gate> gate = gate_;
    bufferObserverID_ = d_.engine->registerBufferObserver([gate](const PcmBufferRef& buffer) {
        gate->enter([&] { gate->recorder->processIncomingBuffer(buffer); });
    });
}

void AudioRecorder::startAudioEngine(const std::optional<QString>& microphone, quint64 serial) {
    Log::line(QStringLiteral("🎙️ AudioRecorder: Requesting AudioEngineManager start (Proxy)..."));
    // The device is chosen before monitoring starts. No selection and "Default" both leave the
    // engine's input as it is.
    if (microphone && *microphone != QLatin1String("Default")) d_.engine->setInputDevice(*microphone);
    registerObserverIfNeeded();
    d_.engine->startMonitoring(kConsumerID);
    Log::line(QStringLiteral("✅ Subscribed to AudioEngineManager"));
    if (!offlineMode()) return;

    Log::line(QStringLiteral("🚀 AudioRecorder: Starting Offline Streaming Mode..."));
    const LanguageMapper::Language language = d_.languages->getCurrentLanguage();
    // Read once per dictation and captured by the callback, so changing the setting midway has no
    // effect. Any value other than "real_time_typing", or none, means live preview.
    const bool typing = d_.defaults->stringOr(QStringLiteral("OfflineStreamingMode"), QStringLiteral("live_preview")) ==
                        QLatin1String("real_time_typing");
    std::shared_ptr<Gate> gate = gate_;
    // The gate protects only the call to post; the serial is checked when the posted work runs,
    // since a new dictation may have started in between.
    auto onPartial = [gate, serial, typing](const QString& text) {
        gate->enter([&] {
            gate->recorder->post([serial, text, typing](AudioRecorder& self) {
                self.handleStreamedText(serial, text, typing);
            });
        });
    };
    auto onSpeech = [gate, serial] {
        gate->enter([&] {
            gate->recorder->post([serial](AudioRecorder& self) { self.handleStreamedSpeech(serial); });
        });
    };
    // A failed start of streaming is only logged: the engine is already running and the file is
    // still recorded.
    if (std::optional<QString> failure = d_.offline->startStreaming(language, onPartial, onSpeech))
        Log::line(QStringLiteral("❌ Failed to start offline streaming: ") + *failure);
}

void AudioRecorder::handleStreamedText(quint64 serial, const QString& text, bool typing) {
    if (serial != dictationSerial_.load()) return;
    // The first non-empty partial counts as detected speech; an empty one does not light the
    // indicator.
    if (!text.isEmpty() && !hasDetectedSpeech_.load()) {
        hasDetectedSpeech_ = true;
        setSpeechIndication(true);
    }
    if (!typing) {
        // The recogniser decodes on a worker: a last partial can come after the dictation
        // ended, and must not bring an overlay back or keep one up.
        if (sessionToken_) {
            if (horizontalWaveformWindow_) horizontalWaveformWindow_->updateLoadingText(text);
            if (roundedWaveformWindow_) roundedWaveformWindow_->showLiveText(text);
        }
    } else {
        typingThisDictation_ = true;
        typer_->submit(text);
    }
    // Each partial replaces the one before it, so the last text received is what remains.
    streamingTranscription_ = text;
}

// Acts once per dictation: after speech is flagged, here or by another detector, further calls
// return early.
void AudioRecorder::handleStreamedSpeech(quint64 serial) {
    if (serial != dictationSerial_.load() || hasDetectedSpeech_.load()) return;
    Log::line(QStringLiteral("⚡️ Offline VAD Triggered (Unified)!"));
    hasDetectedSpeech_ = true;
    setSpeechIndication(true);
}

void AudioRecorder::stopAudioEngineComponents() {
    Log::line(QStringLiteral("🛑 AudioRecorder: Unsubscribing from AudioEngineManager..."));
    {
        // The observer is removed before the engine is told to stop, and the id is cleared under
        // the same lock so that the next start registers again.
        std::lock_guard lock(observerMutex_);
        if (bufferObserverID_) {
            d_.engine->removeBufferObserver(*bufferObserverID_);
            bufferObserverID_.reset();
        }
    }
    d_.engine->stopMonitoring(kConsumerID);
    if (offlineMode()) {
        // The pooled task captures the service pointer rather than the recorder, so it needs no
        // gate, but the service must outlive the task.
        OfflineTranscriptionService* offline = d_.offline;
        // Ending the session waits for the recogniser; not on the main thread.
        QThreadPool::globalInstance()->start([offline] { offline->stopStreaming(); });
    }
}

// Runs on the thread the engine calls from, for monitoring as well as recording, so anything
// touching the overlays is posted rather than called here.
void AudioRecorder::processIncomingBuffer(const PcmBufferRef& buffer) {
    const PcmBuffer& pcm = *buffer;
    if (isCalibratingEnvironment_.load())
        if (std::optional<float> level = sampledRms(pcm, 4)) raiseTo(calibrationMaxRMS_, *level);

    const double t = d_.clock->monotonicSeconds();
    // Overlay updates are limited to one per kOverlayInterval; the file and the detectors still
    // get every buffer. Confidence and peak are read now, so the posted work shows the values that
    // belong to this buffer.
    if (t - lastUIUpdateTime_.load() > kOverlayInterval) {
        lastUIUpdateTime_ = t;
        const QString confidence = SpeechDetectionService::rawValue(speechDetectionService_->confidenceLevel());
        const float maxRMS = speechDetectionService_->maxRMS();
        post([buffer, confidence, maxRMS](AudioRecorder& self) {
            if (self.horizontalWaveformWindow_)
                if (HorizontalAudioMonitor* monitor = self.horizontalWaveformWindow_->audioMonitor())
                    monitor->processAudioBuffer(buffer);
            if (self.roundedWaveformWindow_) {
                if (WaveformAudioProcessor* processor = self.roundedWaveformWindow_->audioProcessor())
                    processor->process(buffer);
                self.roundedWaveformWindow_->updateConfidence(confidence, maxRMS);
            }
        });
    }

    // Writing depends on a writer being present, not on isRecording_. An error is logged and the
    // next buffer is tried again.
    if (std::shared_ptr<AudioFileWriter> writer = currentWriter())
        if (std::optional<AudioFileWriterError> error = writer->write(pcm))
            Log::line(QStringLiteral("⚠️ Failed to write audio buffer: ") + error->description);

    std::shared_ptr<const std::function<void(const PcmBufferRef&)>> callback;
    {
        // The shared pointer is copied under the lock and called outside it, so the callback may
        // be replaced while it runs.
        std::lock_guard lock(callbackMutex_);
        callback = onAudioBufferReceived_;
    }
    if (callback) (*callback)(buffer);

    if (isRecording_.load()) {
        const AudioSamples samples = samplesOf(pcm);
        if (speechDetectionService_->isDetecting()) {
            speechDetectionService_->analyzeAudioForSpeech(samples);
            // Detection is asked again after the analysis, so the buffer that settles it is no
            // longer sent to live recognition.
            if (!speechDetectionService_->isSpeechDetected() && d_.liveRecognition)
                d_.liveRecognition->processAudioBuffer(samples);
        }
        // This plain level test stands in when speech detection is switched off. The peak keeps
        // rising after speech is found, but updateSpeechState is called only until then. With the
        // default threshold of 0.0001, a level of 0.0002 counts as speech.
        if (!d_.defaults->boolOr(QStringLiteral("SpeechDetectionEnabled"), false)) {
            if (std::optional<float> level = sampledRms(pcm, 10)) {
                raiseTo(maxRecordedRMS_, *level);
                if (*level > vadThreshold(*d_.defaults) && !hasDetectedSpeech_.load()) updateSpeechState(true);
            }
        }
        if (offlineMode()) d_.offline->appendToStream(samples);
    }

    int listeners = 0;
    {
        std::lock_guard lock(levelObserversLock_);
        listeners = static_cast<int>(levelObservers_.size());
    }
    // Without a callback or listeners, neither the level calculation nor the post takes place.
    if (hasLevelCallback_.load() || listeners > 0) {
        const float level = calculateLevel(pcm);
        post([level](AudioRecorder& self) { self.publishLevel(level); });
    }
}

// Listeners are copied under the lock and called without it, so one may add or remove observers
// from inside its call.
void AudioRecorder::publishLevel(float level) {
    if (onAudioLevelUpdate_) onAudioLevelUpdate_(level);
    QList<std::function<void(float)>> listeners;
    {
        std::lock_guard lock(levelObserversLock_);
        listeners = levelObservers_.values();
    }
    for (const auto& listener : listeners) listener(level);
}
