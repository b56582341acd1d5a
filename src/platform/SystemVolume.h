#pragma once
#include <QString>
#include <optional>

// The sound server's output: the default output device, its main volume
// (0...1) and its hardware mute. Every call blocks until the server answered,
// so callers use it from a worker thread only (never the main thread).
// Writes return 0 on success, otherwise the server's error code.
class SystemVolume {
public:
    virtual ~SystemVolume() = default;

    virtual std::optional<QString> defaultOutputDevice() = 0;
    virtual std::optional<float> volume(const QString& device) = 0;
    virtual int setVolume(const QString& device, float volume) = 0;
    virtual std::optional<bool> isMuted(const QString& device) = 0;
    virtual int setMuted(const QString& device, bool muted) = 0;
};
