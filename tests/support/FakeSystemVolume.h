#pragma once
#include "platform/SystemVolume.h"

#include <QHash>
#include <QStringList>
#include <mutex>

// In-memory sound server: one or more output devices with a volume and a
// hardware mute. Thread-safe: the program calls it from its volume worker while
// the test sets it up and reads it.
class FakeSystemVolume final : public SystemVolume {
public:
    static inline const QString kDevice = QStringLiteral("fake_sink");
    FakeSystemVolume();

    std::optional<QString> defaultOutputDevice() override;
    std::optional<float> volume(const QString& device) override;
    int setVolume(const QString& device, float volume) override;
    std::optional<bool> isMuted(const QString& device) override;
    int setMuted(const QString& device, bool muted) override;

    // Test controls.
    void setState(float volume, bool muted, const QString& device = kDevice);
    void setDefaultDevice(std::optional<QString> device);
    float currentVolume(const QString& device = kDevice) const;
    bool currentMuted(const QString& device = kDevice) const;
    struct Failures {
        bool readVolume = false;
        bool writeVolume = false;
        bool readMute = false;
        bool writeMute = false;
    };
    void setFailures(Failures failures);
    // "volume fake_sink 0.6", "mute fake_sink 1"
    QStringList writes() const;
    QList<float> volumeWrites() const;
    void clearWrites();
    // Calls made on the main thread (the program should make none).
    int mainThreadCalls() const;

    static constexpr int kFailureCode = 7;

private:
    struct Device {
        float volume = 0.5f;
        bool muted = false;
    };
    mutable std::mutex mutex_;
    std::optional<QString> default_ = kDevice;
    QHash<QString, Device> devices_;
    Failures failures_;
    QStringList writes_;
    QList<float> volumeWrites_;
    int mainThreadCalls_ = 0;
    void noteThread();  // caller holds mutex_
};
