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
// Every call that lists or switches asks the sound server and may wait on it, so
// the main thread reads the cached list instead: each listing of the monitoring
// (its start and every change the server reports) refreshes it.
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
    // The same, telling a failed read (none) from an empty list. It asks the server:
    // not on the main thread.
    std::optional<std::vector<AudioDevice>> tryInputDevices();
    std::optional<QString> getDefaultInputDevice();
    std::optional<QString> getDeviceName(const std::optional<QString>& deviceID);
    bool setInputDevice(const QString& deviceID);
    // Installs the device-list watch once; later calls return at once. Not on the main thread.
    void startDeviceMonitoring();
    // Any thread, returns at once: the monitoring start on the manager's worker when
    // it is not running yet (the server was not reachable before), else nothing.
    void ensureMonitoringInBackground();

    // Any thread, never asks the server: the input devices as last listed by the
    // monitoring; empty before its first listing or after a failed one.
    std::vector<AudioDevice> cachedInputDevices() const;

    // Main thread. A delegate that is also a QObject is dropped when destroyed.
    AudioDeviceChangeDelegate* deviceChangeDelegate() const;
    void setDeviceChangeDelegate(AudioDeviceChangeDelegate* delegate);

    QSet<QString> currentDevices() const;
    bool isMonitoringDevices() const;
    // Main thread: waits for device-list checks in flight and applies their results.
    void waitForPendingChecks();

signals:
    // On the main thread, after the cached list changed in any way (a device, a name,
    // the default).
    void cachedInputDevicesChanged();

private:
    void handleDeviceListChange(const std::vector<AudioDevice>& devices);
    void storeCache(std::vector<AudioDevice> devices);

    AudioInput& input_;
    mutable std::mutex mutex_;  // guards the four fields below
    QSet<QString> currentDevices_;
    bool isMonitoringDevices_ = false;
    bool monitoringStartQueued_ = false;
    std::vector<AudioDevice> cache_;
    std::mutex monitoringStart_;  // one monitoring start at a time
    AudioDeviceChangeDelegate* delegate_ = nullptr;
    bool delegateIsObject_ = false;
    QPointer<QObject> delegateObject_;
    QThreadPool pool_;  // device-list checks after a change
};
