/*
 * Runs one shared microphone capture for a set of named consumers, starting it when the first
 * arrives and stopping it when the last leaves. Starts, stops, device switches and format changes
 * go through queue_, which orders them and is where activeConsumers_ is used. Audio takes another
 * path: the capture callback amplifies each buffer and passes it to the registered observers, so a
 * consumer that wants samples must also register one. A device switch blocks the queue on a Gate
 * that a timer on the manager's thread opens, so that thread needs a running event loop.
 */
#include "recording/AudioEngineManager.h"

#include "platform/AudioInput.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "recording/AudioDeviceManager.h"
#include "recording/NumberText.h"

#include <QCoreApplication>
#include <algorithm>
#include <condition_variable>

// Holds the engine queue until the clock says the device switch has settled.
struct AudioEngineManager::Gate {
    std::mutex mutex;
    std::condition_variable opened;
    // Stays true once set, so a gate opened before anyone waits lets the waiter through at once.
    // Each switch uses a new gate.
    bool isOpen = false;
    void open() {
        {
            std::lock_guard lock(mutex);
            isOpen = true;
        }
        opened.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        // The condition is checked before sleeping and after each wake-up, which covers both an
        // early open and a spurious wake.
        opened.wait(lock, [this] { return isOpen; });
    }
};

AudioEngineManager::AudioEngineManager(AudioInput& input, AudioDeviceManager& devices, Defaults& defaults,
                                       Clock& clock, QObject* parent)
    : QObject(parent), input_(input), devices_(devices), clock_(clock) {
    // A missing setting reads as 0.0, and values below 1 are raised to 1: unset and 0.5 both give
    // 1, while 2.5 stays as it is.
    const auto gain = static_cast<float>(defaults.doubleValue(QStringLiteral("MicInputGain")).value_or(0.0));
    inputGain_ = gain < 1.0f ? 1.0f : gain;
    amplificationEnabled_ = defaults.boolOr(QStringLiteral("MicAmplificationEnabled"), false);
    Log::line(QStringLiteral("🎚️ AudioEngineManager: Initialized with Gain=") + NumberText::shortest(inputGain_) +
              QStringLiteral("x, Enabled=") + (amplificationEnabled_ ? QStringLiteral("true") : QStringLiteral("false")));
    // Format changes are handled on the engine queue, so they are ordered with
    // every start and stop instead of racing them.
    input_.setConfigurationChangeHandler([this] { queue_.async([this] { handleEngineConfigurationChange(); }); });
}

AudioEngineManager::~AudioEngineManager() {
    // Detached first, so that no configuration change queues further work on an object being torn
    // down.
    input_.setConfigurationChangeHandler(nullptr);
    {
        std::lock_guard lock(gateMutex_);
        // Flag and gate share one lock, so a switch has either published its gate, which is opened
        // here, or sees the flag and does not wait. Otherwise the queue could stay blocked on a
        // timer whose object is being destroyed.
        shuttingDown_ = true;
        if (pendingGate_) pendingGate_->open();
    }
    queue_.shutdown();
    // Comes after the queue shutdown, so a capture opened by a job that ran before it is closed
    // too.
    input_.stopCapture();
}

AudioEngineManager& AudioEngineManager::shared() {
    static AudioEngineManager* instance = [] {
        Platform& platform = Platform::shared();
        auto* manager = new AudioEngineManager(*platform.audioInput, AudioDeviceManager::shared(),
                                               *platform.defaults, *platform.clock);
        // The settle timer is requested through this object's thread, so the instance belongs on
        // the application's thread even when another one asks for it first.
        if (QCoreApplication::instance()) manager->moveToThread(QCoreApplication::instance()->thread());
        return manager;
    }();
    return *instance;
}

// Returns before the engine has started. A failed start is reported through startFailed together
// with this consumer's id.
void AudioEngineManager::startMonitoring(const QString& consumerID) {
    queue_.async([this, consumerID] { consumerArrived(consumerID); });
}

void AudioEngineManager::stopMonitoring(const QString& consumerID) {
    queue_.async([this, consumerID] { consumerLeft(consumerID); });
}

void AudioEngineManager::setInputDevice(const QString& deviceID) {
    queue_.async([this, deviceID] { switchInputDevice(deviceID); });
}

QUuid AudioEngineManager::registerBufferObserver(BufferObserver callback) {
    std::lock_guard lock(observersLock_);
    const QUuid id = QUuid::createUuid();
    bufferObservers_.emplace_back(id, std::move(callback));
    return id;
}

// A buffer already being distributed works on a copy of the list, so the callback may still be
// called for it after this returns. Whatever it captured has to outlive that call. An unknown id
// removes nothing.
void AudioEngineManager::removeBufferObserver(const QUuid& id) {
    std::lock_guard lock(observersLock_);
    std::erase_if(bufferObservers_, [&](const auto& entry) { return entry.first == id; });
}

QString AudioEngineManager::currentFormatDescription() const {
    const std::optional<AudioFormat> format = currentInputFormat();
    if (!format) return QStringLiteral("Inactive");
    // 48000.0 and 2 channels read as "48000Hz • 2 ch".
    return QString::asprintf("%.0fHz • %d ch", format->sampleRate, format->channelCount);
}

std::optional<AudioFormat> AudioEngineManager::currentInputFormat() const {
    std::lock_guard lock(formatMutex_);
    return currentInputFormat_;
}

void AudioEngineManager::setCurrentInputFormat(std::optional<AudioFormat> format) {
    std::lock_guard lock(formatMutex_);
    currentInputFormat_ = format;
}

void AudioEngineManager::consumerArrived(const QString& consumerID) {
    // The second condition restarts a capture that has stopped although consumers remain. A
    // consumer is added even when its start failed, so the next arrival tries again, and it still
    // has to leave through stopMonitoring.
    if (activeConsumers_.isEmpty() || !input_.isCapturing()) {
        if (const std::optional<StartFailure> failure = setupAndStartEngine()) emit startFailed(*failure, consumerID);
    }
    if (!activeConsumers_.contains(consumerID)) {
        Log::line(QStringLiteral("🎧 AudioEngineManager: Adding consumer '") + consumerID + QStringLiteral("'"));
        activeConsumers_.insert(consumerID);
    }
}

void AudioEngineManager::consumerLeft(const QString& consumerID) {
    // An id is held once however often it arrived, so a single leave removes it.
    if (activeConsumers_.remove(consumerID))
        Log::line(QStringLiteral("🎧 AudioEngineManager: Removing consumer '") + consumerID + QStringLiteral("'"));
    if (activeConsumers_.isEmpty()) stopEngine();
}

void AudioEngineManager::switchInputDevice(const QString& deviceID) {
    Log::line(QStringLiteral("🎤 AudioEngineManager: Switching input device to ") + deviceID);
    devices_.setInputDevice(deviceID);
    // Whatever is queued next (an engine start above all) waits until the new
    // default input has settled.
    auto gate = std::make_shared<Gate>();
    {
        std::lock_guard lock(gateMutex_);
        if (shuttingDown_) return;
        pendingGate_ = gate;
    }
    // This code runs on the engine queue, so the timer request is handed to the manager's thread.
    // The gate is shared because the timer's closure may outlive this job when the destructor
    // opens the gate early.
    QMetaObject::invokeMethod(
        this, [this, gate] { clock_.singleShot(kDeviceSwitchSettleMs, this, [gate] { gate->open(); }); },
        Qt::QueuedConnection);
    gate->wait();
    std::lock_guard lock(gateMutex_);
    // Forgets the gate only if it is still this job's own.
    if (pendingGate_ == gate) pendingGate_.reset();
}

std::optional<AudioEngineManager::StartFailure> AudioEngineManager::setupAndStartEngine() {
    Log::line(QStringLiteral("🚀 AudioEngineManager: Powering up shared engine..."));
    // With the old capture stopped, installTap has nothing to reopen and only records the format;
    // the stream is opened further down.
    input_.stopCapture();
    QString serverError;
    const AudioFormat format = input_.defaultSourceFormat(&serverError);
    // An error text means the server did not answer, whereas an empty format without one means
    // there is no source to record. Callers get a different failure for each.
    if (!serverError.isEmpty()) {
        Log::line(QStringLiteral("❌ AudioEngineManager: Sound server not reachable (") + serverError +
                  QStringLiteral("). Aborting start."));
        return StartFailure::soundServerUnreachable;
    }
    if (format.sampleRate == 0.0 || format.channelCount == 0) {
        Log::line(QStringLiteral("❌ AudioEngineManager: Invalid input format (0 Hz/ch). Aborting start."));
        return StartFailure::noInputSource;
    }
    // The format is recorded before the stream opens, so an observer that asks for it on the first
    // buffer gets the right one.
    installTap(format);
    QString error;
    if (!input_.startCapture(format, kBufferFrames,
                             [this](std::shared_ptr<PcmBuffer> buffer) { distributeBuffer(std::move(buffer)); },
                             &error)) {
        Log::line(QStringLiteral("❌ AudioEngineManager: Failed to start engine: ") + error);
        return StartFailure::streamFailed;
    }
    Log::line(QStringLiteral("✅ AudioEngineManager: Engine running (Format: ") +
              NumberText::shortest(format.sampleRate) + QStringLiteral("Hz)"));
    // Retries the device watch now that the server has answered; it returns at once if the watch
    // is running. Being on the queue, its server calls do not hold up the main thread.
    devices_.startDeviceMonitoring();
    emit started();
    return std::nullopt;
}

void AudioEngineManager::stopEngine() {
    Log::line(QStringLiteral("🛑 AudioEngineManager: No active consumers. Powering down."));
    input_.stopCapture();
    // Without a format the description reads "Inactive" again.
    setCurrentInputFormat(std::nullopt);
}

// Serves both paths: during a start it only records the format, and after a format change it
// reopens the running capture. False means that reopening failed.
bool AudioEngineManager::installTap(const AudioFormat& format) {
    // The capture stream is the tap: when it is open it reopens in the new format.
    const bool wasRunning = input_.isCapturing();
    setCurrentInputFormat(format);
    bool ok = true;
    if (wasRunning) {
        QString error;
        ok = input_.startCapture(format, kBufferFrames,
                                 [this](std::shared_ptr<PcmBuffer> buffer) { distributeBuffer(std::move(buffer)); },
                                 &error);
        if (!ok) Log::line(QStringLiteral("❌ AudioEngineManager: Failed to start engine: ") + error);
    }
    Log::line(QStringLiteral("✅ AudioEngineManager: Tap installed (Format: ") +
              NumberText::shortest(format.sampleRate) + QStringLiteral("Hz)"));
    return ok;
}

// Changes the samples in place. Buffers in a sample format other than the two handled here pass
// through unamplified.
void AudioEngineManager::amplify(PcmBuffer& buffer, float gain) {
    const int frames = buffer.frameLength();
    const int channels = buffer.format().channelCount;
    if (buffer.format().sampleFormat == SampleFormat::float32) {
        for (int c = 0; c < channels; ++c) {
            float* samples = buffer.floatChannelData(c);
            // With gain 2, 0.4 becomes 0.8, while 0.7 would become 1.4 and is limited to 1.0.
            for (int i = 0; i < frames; ++i) samples[i] = std::max(std::min(samples[i] * gain, 1.0f), -1.0f);
        }
    } else if (buffer.format().sampleFormat == SampleFormat::int16) {
        for (int c = 0; c < channels; ++c) {
            std::int16_t* samples = buffer.int16ChannelData(c);
            for (int i = 0; i < frames; ++i) {
                // Limited before the cast, because converting an out-of-range float to an integer
                // is undefined. With gain 2, -20000 gives -40000 and is held at -32768; with gain
                // 1.5, 101 gives 151.5 and is stored as 151.
                const float v = std::min(std::max(static_cast<float>(samples[i]) * gain, -32768.0f), 32767.0f);
                samples[i] = static_cast<std::int16_t>(v);  // truncates toward zero
            }
        }
    }
}

void AudioEngineManager::distributeBuffer(std::shared_ptr<PcmBuffer> buffer) {
    // Applied once, before any observer is called, so they all receive the same amplified samples.
    if (amplificationEnabled_ && inputGain_ > 1.0f) amplify(*buffer, inputGain_);
    std::vector<std::pair<QUuid, BufferObserver>> observers;
    {
        std::lock_guard lock(observersLock_);
        // The callbacks run on this copy with the lock released, so an observer may add or remove
        // observers from within its call. Such changes count from the next buffer.
        observers = bufferObservers_;
    }
    const PcmBufferRef shared = std::move(buffer);
    for (const auto& entry : observers) entry.second(shared);
}

void AudioEngineManager::handleEngineConfigurationChange() {
    Log::line(QStringLiteral("⚠️ AudioEngineManager: Configuration Change Detected"));
    // With no capture open there is nothing to adapt; the next start reads the format afresh.
    if (!input_.isCapturing()) return;
    QString ignored;
    const AudioFormat format = input_.defaultSourceFormat(&ignored);
    const std::optional<AudioFormat> current = currentInputFormat();
    // Reopening interrupts the audio, so it is done only for a real difference: 48000 Hz to 44100
    // Hz reopens, while a repeated 48000 Hz with the same channel count does not.
    if (current && current->sampleRate == format.sampleRate && current->channelCount == format.channelCount) {
        Log::line(QStringLiteral("🛑 AudioEngineManager: Ignoring configuration change (Format unchanged: ") +
                  NumberText::shortest(format.sampleRate) + QStringLiteral("Hz)."));
        return;
    }
    // A zero rate is not a usable format, so the open capture and its recorded format are left as
    // they are.
    if (format.sampleRate == 0.0) return;
    Log::line(QStringLiteral("🔄 AudioEngineManager: Re-installing tap for new format: ") +
              NumberText::shortest(format.sampleRate) + QStringLiteral("Hz"));
    // Consumers and observers stay registered; later buffers simply arrive in the new format.
    installTap(format);
}
