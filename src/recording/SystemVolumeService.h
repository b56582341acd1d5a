#pragma once
#include "recording/SerialQueue.h"

#include <QObject>
#include <atomic>
#include <functional>
#include <map>
#include <optional>

class Clock;
class SystemVolume;

// Silences the output while a dictation records: remembers the default output
// device's main volume, sets it to 0, and later fades it back in ten steps.
//
// Every read and write of the output runs on one serial worker
// ("com.wispertail.app.volume_service"), so the main thread never waits for the
// sound server. The feedback sounds share that worker for their own changes.
class SystemVolumeService : public QObject {
    Q_OBJECT
public:
    static constexpr int kFadeSteps = 10;
    static constexpr int kFadeStepMs = 50;

    SystemVolumeService(SystemVolume& output, Clock& clock, QObject* parent = nullptr);
    ~SystemVolumeService() override;
    static SystemVolumeService& shared();

    // Both return at once; the work runs on the worker. Call on the main thread.
    void mute();
    // `completion` runs on the main thread once the fade-in has been started
    // (or when there was nothing to restore).
    void unmute(std::function<void()> completion = {});

    // A mute is in force: from a mute until the fade-in's last step.
    bool isMuted() const { return isMuted_.load(); }

    SerialQueue& queue() { return queue_; }
    SystemVolume& output() { return output_; }

    // Set by the feedback sounds; both run on the worker.
    //  takeVolumeToRestore: the volume a feedback sound changed and has not yet
    //    put back; a mute then remembers that one, not the sound's own volume.
    //  fadeCompleted: runs after the fade-in's last step.
    void setFeedbackHooks(std::function<std::optional<float>()> takeVolumeToRestore,
                          std::function<void()> fadeCompleted);

    // Worker-side state, read through the worker (for diagnostics and tests).
    std::optional<float> originalVolume();

private:
    void performMute();
    void performUnmute(quint64 series);
    void fadeStep(quint64 series, int step);
    std::optional<float> captureCurrentVolume();
    std::optional<float> getSystemVolume();
    void setSystemVolume(float volume);

    SystemVolume& output_;
    Clock& clock_;
    std::atomic<bool> isMuted_{false};
    quint64 lastSeries_ = 0;                 // main thread
    // Worker only:
    std::optional<float> originalVolume_;
    std::map<quint64, float> fades_;         // fade series under way -> target
    std::function<std::optional<float>()> takeVolumeToRestore_;
    std::function<void()> fadeCompleted_;
    SerialQueue queue_{QStringLiteral("com.wispertail.app.volume_service")};
};
