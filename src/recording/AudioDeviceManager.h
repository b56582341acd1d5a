#pragma once
#include "recording/AudioDeviceChangeDelegate.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <mutex>
#include <optional>
#include <vector>

class AudioInput;

// The machine's input devices: lists them, reads and changes the default input,
// and watches the list so the recorder learns of microphones plugged in or out.
// Choosing a microphone makes it the desktop's default input, which the shared
// engine records from. Output monitors are not microphones and are not listed.
class AudioDeviceManager : public QObject {
    Q_OBJECT
public:
    struct AudioDevice {
        QString id;  // the sound server's source name
        QString name;
        bool isDefault = false;
        friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
    };

    explicit AudioDeviceManager(AudioInput& input, QObject* parent = nullptr);
    ~AudioDeviceManager() override;

    // The process-wide instance, on the platform's audio input.
    static AudioDeviceManager& shared();

    // Any thread.
    std::vector<AudioDevice> getInputDevices();
    std::optional<QString> getDefaultInputDevice();
    std::optional<QString> getDeviceName(const std::optional<QString>& deviceID);
    bool setInputDevice(const QString& deviceID);
    // Installs the device-list watch once; later calls return at once.
    void startDeviceMonitoring();

    // Main thread. A delegate that is also a QObject is dropped when destroyed.
    AudioDeviceChangeDelegate* deviceChangeDelegate() const;
    void setDeviceChangeDelegate(AudioDeviceChangeDelegate* delegate);

    QSet<QString> currentDevices() const;
    bool isMonitoringDevices() const;
    // Main thread: waits for device-list checks in flight and applies their results.
    void waitForPendingChecks();

private:
    void handleDeviceListChange(const std::vector<AudioDevice>& devices);

    AudioInput& input_;
    mutable std::mutex mutex_;  // guards the two fields below
    QSet<QString> currentDevices_;
    bool isMonitoringDevices_ = false;
    std::mutex monitoringStart_;  // one monitoring start at a time
    AudioDeviceChangeDelegate* delegate_ = nullptr;
    bool delegateIsObject_ = false;
    QPointer<QObject> delegateObject_;
    QThreadPool pool_;  // device-list checks after a change
};
