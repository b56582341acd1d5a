#pragma once
#include <QString>

// Told when the list of input devices changes; always called on the main thread.
class AudioDeviceChangeDelegate {
public:
    virtual ~AudioDeviceChangeDelegate() = default;
    virtual void audioDeviceListChanged() = 0;
    virtual void audioDeviceWasDisconnected(const QString& deviceID) = 0;
};
