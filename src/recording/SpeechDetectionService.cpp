/*
 * Combines two kinds of evidence that a recording holds speech: callbacks from the recogniser and
 * the loudness of the audio buffers. startDetection resets the run's state under mutex_ and, where
 * the settings allow it, starts the recogniser. From then on the two recogniser handlers and
 * analyzeAudioForSpeech compete to set isSpeechDetected_, and the one that finds it still false
 * makes the report. Loud buffers are also collected as time segments, which stopDetection merges,
 * pads and hands over. Delegate calls use a pointer copied under mutex_ and are made after its
 * release; otherwise a delegate that calls an accessor would lock the same non-recursive mutex
 * twice.
 */
#include "recording/SpeechDetectionService.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

#include "app/NotificationCenter.h"

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

// Lets the recogniser's handlers reach the service only while it exists.
struct SpeechDetectionService::Guard {
    // Held for the whole of a handler's call into the service, its delegate report included, and
    // taken before mutex_. The service must not be destroyed from inside such a report, because
    // the destructor needs this mutex too.
    std::mutex mutex;
    SpeechDetectionService* self = nullptr;
};

QString SpeechDetectionService::rawValue(DetectionMode mode) {
    switch (mode) {
    case DetectionMode::appleVAD:
        return QStringLiteral("appleVAD");
    case DetectionMode::rmsFallback:
        return QStringLiteral("rmsFallback");
    case DetectionMode::disabled:
        return QStringLiteral("disabled");
    }
    // Reached only by a value outside the enumerators; the result is then a null string.
    return {};
}

QString SpeechDetectionService::rawValue(ConfidenceLevel level) {
    switch (level) {
    case ConfidenceLevel::silence:
        return QStringLiteral("silence");
    case ConfidenceLevel::noise:
        return QStringLiteral("noise");
    case ConfidenceLevel::whisper:
        return QStringLiteral("whisper");
    case ConfidenceLevel::speech:
        return QStringLiteral("speech");
    }
    return {};
}

SpeechDetectionService::SpeechDetectionService(Defaults& defaults, Clock& clock, SpeechRecognizer* recognizer)
    : defaults_(defaults), clock_(clock), recognizer_(recognizer), guard_(std::make_shared<Guard>()) {
    // The recogniser's handlers hold a weak pointer to the guard and never to the service itself,
    // so this pointer is their one way in.
    guard_->self = this;
    Log::line(QStringLiteral("🎯 SpeechDetectionService initialized"));
}

SpeechDetectionService::~SpeechDetectionService() {
    // Waits for a handler that is already inside the service. One that comes later finds a null
    // `self`, or no guard at all, and returns without touching the members.
    std::lock_guard<std::mutex> lock(guard_->mutex);
    guard_->self = nullptr;
}

void SpeechDetectionService::setDelegate(SpeechDetectionDelegate* delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

float SpeechDetectionService::vadThreshold() const {
    // Takes no lock: analyzeAudioForSpeech calls this while it holds mutex_. A changed setting
    // therefore applies from the next buffer on, without a new run.
    return static_cast<float>(defaults_.doubleOr(QStringLiteral("VADThreshold"), kDefaultThreshold));
}

void SpeechDetectionService::startDetection(const SpeechRecognizer::Language& language, const KeyUsed& keyUsed,
                                            const QDateTime& recordingStartTime, bool forceOffline,
                                            bool disableInternalRecognizer) {
    // The user's setting outranks the caller's `disableInternalRecognizer`. Neither stops the
    // level analysis, which does not look at the mode at all; they only decide whether the
    // recogniser is started.
    const bool enabled = defaults_.boolOr(QStringLiteral("SpeechDetectionEnabled"), false);
    DetectionMode mode;
    if (!enabled) {
        mode = DetectionMode::disabled;
        Log::line(QStringLiteral("🔇 Speech detection disabled by user - using RMS analysis only"));
    } else if (disableInternalRecognizer) {
        mode = DetectionMode::rmsFallback;
        Log::line(QStringLiteral("⏩ SpeechDetectionService: Using RMS Fallback mode (Apple VAD disabled)"));
    } else {
        mode = DetectionMode::appleVAD;
        Log::line(QStringLiteral("🚀 SpeechDetectionService: Using Apple VAD for ") + language.displayName +
                  QStringLiteral(" (Offline: ") + boolText(forceOffline) + QStringLiteral(")"));
    }

    quint64 run;
    bool hasDelegate;
    {
        // The whole state changes under one lock, so the audio thread sees either the old run or
        // the new one and never a mixture, such as new start times with old segments.
        std::lock_guard<std::mutex> lock(mutex_);
        currentMode_ = mode;
        isSpeechDetected_ = false;
        maxRMS_ = 0;
        confidenceLevel_ = ConfidenceLevel::silence;
        isDetecting_ = true;
        speechDetectionStartTime_ = clock_.now();
        // Segment times are measured from this moment. An invalid date is stored as no value, and
        // analyzeAudioForSpeech then drops its buffers instead of computing meaningless times.
        recordingStartTime_ = recordingStartTime.isValid() ? std::optional<QDateTime>(recordingStartTime)
                                                           : std::nullopt;
        speechSegments_.clear();
        audioDataReceivedLogged_ = false;
        currentKeyUsed_ = keyUsed;
        // Stays false until the recogniser has really started, so loud buffers count from the
        // first moment and go on counting if the start fails.
        isUsingInternalRecognizer_ = false;
        // The handlers capture this number and compare it with run_, so a late result of the
        // previous recording cannot mark the new one as speech.
        run = ++run_;
        hasDelegate = delegate_ != nullptr;
    }
    if (hasDelegate) Log::line(QStringLiteral("🎯 Speech detection started"));
    // Must come after the block above has released mutex_, because the callee locks it again to
    // record success.
    if (enabled && !disableInternalRecognizer) startLiveSpeechRecognition(language, forceOffline, run);
}

void SpeechDetectionService::startLiveSpeechRecognition(const SpeechRecognizer::Language& language,
                                                        bool forceOffline, quint64 run) {
    Log::line(QStringLiteral("🎤 Starting live speech recognition for ") + language.displayName);
    // Returning here or on a failure below leaves isUsingInternalRecognizer_ false: the mode still
    // reads appleVAD, but the level detector does the work.
    if (!recognizer_) {
        Log::line(QStringLiteral("❌ Failed to start live speech recognition: ") +
                  QStringLiteral("no speech recogniser is available"));
        return;
    }
    // A weak pointer keeps handlers stored in the recogniser from prolonging the guard's life
    // beyond that of the service.
    std::weak_ptr<Guard> weak = guard_;
    const std::optional<QString> failure = recognizer_->startListening(
        language, forceOffline,
        [weak, run](const QString& text, bool, const std::optional<SpeechRecognizer::Error>& error) {
            const auto guard = weak.lock();
            if (!guard) return;
            std::lock_guard<std::mutex> lock(guard->mutex);
            if (guard->self) guard->self->handleRecognitionResult(run, text, error);
        });
    if (failure) {
        Log::line(QStringLiteral("❌ Failed to start live speech recognition: ") + *failure);
        return;
    }
    recognizer_->setOnSpeechDetected([weak, run] {
        const auto guard = weak.lock();
        if (!guard) return;
        std::lock_guard<std::mutex> lock(guard->mutex);
        if (guard->self) guard->self->handleRecognizerSpeechStart(run);
    });
    Log::line(QStringLiteral("✅ Live recognition task created successfully"));
    std::lock_guard<std::mutex> lock(mutex_);
    // The run is compared again because mutex_ was free while the recogniser started. From here on
    // loud buffers no longer count as speech, except while the recogniser is warming up.
    if (run == run_) isUsingInternalRecognizer_ = true;
}

void SpeechDetectionService::handleRecognitionResult(quint64 run, const QString& text,
                                                     const std::optional<SpeechRecognizer::Error>& error) {
    if (error) {
        // The no-speech code is an ordinary outcome of a silent recording and is not logged. An
        // error never changes the verdict, whichever code it carries.
        if (error->code != SpeechRecognizer::kNoSpeechErrorCode)
            Log::line(QStringLiteral("❌ Live speech recognition error: ") + error->message);
        return;
    }
    SpeechDetectionDelegate* delegate = nullptr;
    KeyUsed key;
    qint64 elapsed = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (run != run_) return;
        Log::line(QStringLiteral("🔍 Live recognition result: '") + text + QStringLiteral("' (isEmpty: ") +
                  boolText(text.isEmpty()) + QStringLiteral(", speechDetected: ") + boolText(isSpeechDetected_) +
                  QStringLiteral(")"));
        // Empty text proves nothing, and once any path has detected speech a further result is
        // dropped. Test and assignment share one lock, so two threads cannot both report.
        if (text.isEmpty() || isSpeechDetected_) return;
        Log::line(QStringLiteral("🔄 Setting isSpeechDetected = true due to live recognition: '") + text +
                  QStringLiteral("'"));
        isSpeechDetected_ = true;
        elapsed = millisecondsSinceStart();
        delegate = delegate_;
        key = currentKeyUsed_;
    }
    notifySpeechDetectionState(true);
    Log::line(QStringLiteral("🎯 🎉 LIVE SPEECH DETECTED in %1ms: '").arg(elapsed) + text + QStringLiteral("'"));
    if (delegate) delegate->speechDetectionDidDetectSpeech(text, key);
    // The first text answers the only question asked, so the recogniser is stopped without waiting
    // for a fuller transcription.
    if (recognizer_) recognizer_->stopListening();
}

void SpeechDetectionService::handleRecognizerSpeechStart(quint64 run) {
    SpeechDetectionDelegate* delegate = nullptr;
    KeyUsed key;
    qint64 elapsed = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The same claim as in handleRecognitionResult. If this signal wins, the text that follows
        // is ignored and the delegate gets an empty transcription.
        if (run != run_ || isSpeechDetected_) return;
        Log::line(QStringLiteral("⚡️ Fast VAD Triggered (Apple Delegate)!"));
        isSpeechDetected_ = true;
        elapsed = millisecondsSinceStart();
        delegate = delegate_;
        key = currentKeyUsed_;
    }
    notifySpeechDetectionState(true);
    Log::line(QStringLiteral("🎯 🎉 SPEECH DETECTED (VAD) in %1ms").arg(elapsed));
    if (delegate) delegate->speechDetectionDidDetectSpeech(QString(), key);
    if (recognizer_) recognizer_->stopListening();
}

void SpeechDetectionService::analyzeAudioForSpeech(const AudioSamples& buffer) {
    // One pass over the first channel; done before taking the lock.
    double sum = 0;
    const int frames = buffer.frames;
    // Float samples are preferred when a buffer offers both kinds. They are squared as they stand,
    // so they need the same scale of -1 to 1 that the integer branch produces.
    if (const float* samples = buffer.floats) {
        float acc = 0;
        for (int i = 0; i < frames; ++i) acc += samples[i] * samples[i];
        sum = acc;
    } else if (const std::int16_t* ints = buffer.ints) {
        float acc = 0;
        for (int i = 0; i < frames; ++i) {
            // Maps 16-bit samples to the range from -1 up to just below 1: -32768 becomes -1.0 and
            // 16384 becomes 0.5, which adds 0.25 to the sum. One threshold thus fits both formats.
            const float s = static_cast<float>(ints[i]) / 32768.0f;
            acc += s * s;
        }
        sum = acc;
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged once per run, since startDetection resets the flag; otherwise every buffer of
        // such a recording would add a line.
        if (!audioDataReceivedLogged_) {
            audioDataReceivedLogged_ = true;
            Log::line(QStringLiteral("⚠️ analyzeAudioForSpeech: Unsupported buffer format (No Float/Int16 data)"));
        }
        return;
    }

    // Until the recogniser keeps up (its model is still loading, or it is catching
    // up), a short dictation could end before its signal comes: the level decides too.
    const bool recognizerWarming = recognizer_ && recognizer_->isWarmingUp();
    SpeechDetectionDelegate* delegate = nullptr;
    KeyUsed key;
    // Worked example for the test below: t = 0.55 truncates 1.1 and 0.9 to 1 and 0, so the level
    // is reported; t = 0.65 truncates 1.3 and 1.1 to 1 and 1, so it is not. At t = 0.05 both 0.1
    // and -0.1 truncate to 0, which keeps the very start of the recording silent.
    bool reportLevel = false;
    bool detected = false;
    qint64 elapsed = 0;
    float rms = 0;
    double t = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!recordingStartTime_) {
            Log::line(QStringLiteral("⚠️ analyzeAudioForSpeech called but recordingStartTime is nil"));
            return;
        }
        // An empty buffer has no level.
        if (frames <= 0) return;
        // Root of the mean square. The check above has ruled out a division by zero.
        rms = static_cast<float>(std::sqrt(sum / frames));
        t = static_cast<double>(recordingStartTime_->msecsTo(clock_.now())) / 1000.0;
        maxRMS_ = std::max(maxRMS_, rms);

        const float threshold = vadThreshold();
        // With the default threshold of 0.0001 the bands are silence below 0.0001, noise below
        // 0.00015, whisper below 0.0003 and speech from there up.
        if (rms < threshold) {
            confidenceLevel_ = ConfidenceLevel::silence;
        } else if (rms < threshold * 1.5f) {
            confidenceLevel_ = ConfidenceLevel::noise;
        } else if (rms < threshold * 3.0f) {
            // A dip from speech into the whisper band keeps the higher level; only a fall to noise
            // or silence ends it.
            if (confidenceLevel_ != ConfidenceLevel::speech) confidenceLevel_ = ConfidenceLevel::whisper;
        } else {
            confidenceLevel_ = ConfidenceLevel::speech;
        }

        // Buffers in the first 0.1 s after each half-second mark.
        reportLevel = std::trunc(2.0 * t) != std::trunc(2.0 * (t - 0.1));
        delegate = delegate_;
        key = currentKeyUsed_;

        if ((!isUsingInternalRecognizer_ || recognizerWarming) && rms > vadThreshold()) {
            // A segment reaches 0.5 s past its last loud buffer, and less than 1 s of further
            // quiet is bridged. A buffer at 2.0 s gives 1.5 to 2.5; one at 3.4 s extends that to
            // 3.9, whereas one at 3.6 s would open a new segment from 3.1 to 4.1.
            if (!speechSegments_.isEmpty() && t - speechSegments_.last().end < 1.0) {
                speechSegments_.last().end = t + 0.5;
            } else {
                speechSegments_.append({std::max(0.0, t - 0.5), t + 0.5});
                Log::line(QStringLiteral("🗣️ Speech segment detected at %1s (level: %2)")
                              .arg(t, 0, 'f', 1)
                              .arg(static_cast<double>(rms), 0, 'f', 4));
            }
            // Any loud buffer counts, not only one that opens a segment: speech that
            // begins softly opens its segment below the trigger and goes on loud inside it.
            const float trigger = std::max(2.0f * vadThreshold(), 0.003f);
            // With the default threshold the trigger is its floor of 0.003, so a level of 0.002
            // opens a segment without counting as detected speech. A threshold of 0.002 raises the
            // trigger to 0.004.
            if (!isSpeechDetected_ && rms > trigger) {
                Log::line(QStringLiteral("⚡️ RMS VAD Triggered (Level: %1 > Confidence: %2)")
                              .arg(static_cast<double>(rms), 0, 'f', 4)
                              .arg(static_cast<double>(trigger), 0, 'f', 4));
                isSpeechDetected_ = true;
                detected = true;
                elapsed = millisecondsSinceStart();
            }
        }
    }
    // For a buffer that does both, the level report precedes the detection report.
    if (reportLevel && delegate) delegate->speechDetectionAudioLevel(rms, t);
    if (detected) {
        notifySpeechDetectionState(true);
        Log::line(QStringLiteral("🎯 🎉 SPEECH DETECTED (RMS - Fallback) in %1ms").arg(elapsed));
        if (delegate) delegate->speechDetectionDidDetectSpeech(QString(), key);
    }
}

void SpeechDetectionService::stopDetection() {
    std::optional<QDateTime> started;
    bool detected;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Makes a stop without a start, or a second stop after a finished one, do nothing, so the
        // delegate gets no additional completion.
        if (!isDetecting_) return;
        started = speechDetectionStartTime_;
        detected = isSpeechDetected_;
    }
    Log::line(QStringLiteral("🛑 SpeechDetectionService: Stopping detection"));
    // Called with mutex_ released, because a handler running at this moment needs that mutex to
    // finish.
    if (recognizer_) recognizer_->stopListening();
    if (started) {
        Log::line(QStringLiteral("🏁 Speech detection stopped after %1ms - Speech detected: ")
                      .arg(started->msecsTo(clock_.now())) +
                  boolText(detected));
    }
    QList<SpeechSegment> segments;
    SpeechDetectionDelegate* delegate;
    {
        // The segments are copied only now, after the recogniser has stopped, so those the audio
        // thread added in the meantime are included.
        std::lock_guard<std::mutex> lock(mutex_);
        segments = speechSegments_;
        delegate = delegate_;
    }
    const QList<SpeechSegment> merged = mergeSpeechSegmentsWithPadding(segments);
    if (delegate) delegate->speechDetectionDidComplete(merged);
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared last: while the delegate handles the completion, isDetecting() still returns true.
    isDetecting_ = false;
}

QList<SpeechSegment> SpeechDetectionService::mergeSpeechSegmentsWithPadding(QList<SpeechSegment> segments) {
    if (segments.isEmpty()) return {};
    // The loop compares each segment only with the one being built, which is enough only if the
    // starts ascend.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const SpeechSegment& a, const SpeechSegment& b) { return a.start < b.start; });
    QList<SpeechSegment> merged;
    SpeechSegment current{std::max(0.0, segments.first().start - kSpeechPadding), segments.first().end + kSpeechPadding};
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const SpeechSegment padded{std::max(0.0, segments[i].start - kSpeechPadding), segments[i].end + kSpeechPadding};
        // Both sides are padded before the comparison, so gaps of up to about 1.6 s close. 1.5 to
        // 2.5 and 3.1 to 4.1 become 0.7 to 3.3 and 2.3 to 4.9, which join as 0.7 to 4.9.
        if (padded.start <= current.end) {
            // The maximum matters when the next segment lies wholly inside the current one, whose
            // end must not move back.
            current.end = std::max(current.end, padded.end);
        } else {
            merged.append(current);
            current = padded;
        }
    }
    // The loop appends a segment only when the next one starts beyond it, so the last one is still
    // pending here.
    merged.append(current);
    Log::line(QStringLiteral("🔀 Merged %1 segments into %2 padded segments").arg(segments.size()).arg(merged.size()));
    return merged;
}

// Posts from the application object's thread, whichever thread calls. The queued call captures
// only the flag and so may run after the service is gone; without an application object nothing is
// posted.
void SpeechDetectionService::notifySpeechDetectionState(bool detected) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [detected] {
            NotificationCenter::shared().post(QStringLiteral("SpeechDetectionStateChanged"),
                                              QVariantMap{{QStringLiteral("isDetected"), detected}});
        },
        Qt::QueuedConnection);
}

qint64 SpeechDetectionService::millisecondsSinceStart() const {
    // Counts from the call of startDetection, not from the recording's start time that segments
    // use; 0 before the first run.
    return speechDetectionStartTime_ ? speechDetectionStartTime_->msecsTo(clock_.now()) : 0;
}

SpeechDetectionService::DetectionMode SpeechDetectionService::currentMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentMode_;
}

bool SpeechDetectionService::isSpeechDetected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return isSpeechDetected_;
}

float SpeechDetectionService::maxRMS() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxRMS_;
}

SpeechDetectionService::ConfidenceLevel SpeechDetectionService::confidenceLevel() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return confidenceLevel_;
}

bool SpeechDetectionService::isDetecting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return isDetecting_;
}

bool SpeechDetectionService::isUsingInternalRecognizer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keeps its value after stopDetection; only the next start resets it.
    return isUsingInternalRecognizer_;
}

QList<SpeechSegment> SpeechDetectionService::speechSegments() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy of the raw segments, neither padded nor merged.
    return speechSegments_;
}
