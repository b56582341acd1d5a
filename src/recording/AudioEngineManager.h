#pragma once
#include "platform/AudioFormat.h"
#include "platform/PcmBuffer.h"
#include "recording/SerialQueue.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class AudioInput;
class AudioDeviceManager;
class Clock;
class Defaults;

// The one microphone stream of the process. Named consumers keep it open; buffer
// observers receive its 1024-frame buffers in the input's own rate and channel
// count, on the capture thread. The stream is closed whenever no consumer is left.
class AudioEngineManager : public QObject {
    Q_OBJECT
public:
    using BufferObserver = std::function<void(const PcmBufferRef&)>;
    // Why the stream did not open for a consumer.
    enum class StartFailure { soundServerUnreachable, noInputSource, streamFailed };
    Q_ENUM(StartFailure)
    static constexpr int kBufferFrames = 1024;
    static constexpr std::int64_t kDeviceSwitchSettleMs = 200;

    AudioEngineManager(AudioInput& input, AudioDeviceManager& devices, Defaults& defaults, Clock& clock,
                       QObject* parent = nullptr);
    ~AudioEngineManager() override;

    static AudioEngineManager& shared();

    // Return at once; the work runs in order on the engine queue.
    void startMonitoring(const QString& consumerID);
    void stopMonitoring(const QString& consumerID);
    void setInputDevice(const QString& deviceID);

    // Any thread.
    QUuid registerBufferObserver(BufferObserver callback);
    void removeBufferObserver(const QUuid& id);

    // "48000Hz • 1 ch", or "Inactive" while the stream is closed. Any thread.
    QString currentFormatDescription() const;
    std::optional<AudioFormat> currentInputFormat() const;

    float inputGain() const { return inputGain_; }
    bool amplificationEnabled() const { return amplificationEnabled_; }

    // Multiplies every sample in place, limited to the sample type's range.
    // Float and 16-bit buffers only; others are left alone.
    static void amplify(PcmBuffer& buffer, float gain);

    // Nothing queued on the engine queue (for tests).
    bool isIdle() const { return queue_.isIdle(); }

signals:
    // Emitted on the engine queue (receivers elsewhere get them queued): the stream
    // a consumer asked for did not open, or it opened.
    void startFailed(AudioEngineManager::StartFailure failure, const QString& consumerID);
    void started();

private:
    struct Gate;

    void consumerArrived(const QString& consumerID);
    void consumerLeft(const QString& consumerID);
    void switchInputDevice(const QString& deviceID);
    std::optional<StartFailure> setupAndStartEngine();
    void stopEngine();
    bool installTap(const AudioFormat& format);
    void distributeBuffer(std::shared_ptr<PcmBuffer> buffer);
    void handleEngineConfigurationChange();
    void setCurrentInputFormat(std::optional<AudioFormat> format);

    AudioInput& input_;
    AudioDeviceManager& devices_;
    Clock& clock_;
    float inputGain_ = 1.0f;
    bool amplificationEnabled_ = false;

    // Engine queue only.
    QSet<QString> activeConsumers_;

    mutable std::mutex formatMutex_;  // guards currentInputFormat_
    std::optional<AudioFormat> currentInputFormat_;

    std::mutex observersLock_;  // guards bufferObservers_
    std::vector<std::pair<QUuid, BufferObserver>> bufferObservers_;

    std::mutex gateMutex_;  // guards the two fields below
    std::shared_ptr<Gate> pendingGate_;
    bool shuttingDown_ = false;

    SerialQueue queue_{QStringLiteral("com.wispertail.app.audioManager")};
};
