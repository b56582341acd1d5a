#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

class AudioRecorder;
class Clock;
class Defaults;
class PermissionService;

// Decides whether the automatic room calibration should run, runs it through
// the recorder, and answers whether the microphone may be used at all.
// Main thread.
class MicrophoneService : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kCalibrationWaitMs = 2500;

    MicrophoneService(Defaults& defaults, Clock& clock, PermissionService& permissions, QObject* parent = nullptr);
    static MicrophoneService& shared();

    QPointer<AudioRecorder> audioRecorder;
    QPointer<QObject> statusBarManager;

    bool shouldPerformStartupCalibration() const;
    // `done` runs about 2.5 s after the calibration started (at once without a recorder).
    void performStartupCalibration(std::function<void()> done = {});
    void triggerDelayedCalibration();
    bool canUseMicrophone() const;

private:
    Defaults& defaults_;
    Clock& clock_;
    PermissionService& permissions_;
};
