/*
 * Keeps a table of output devices in memory, starting with kDevice as the default output. The
 * overridden calls note the calling thread; volume and mute calls then work on the table, or fail
 * when the device is unknown or the matching failure flag is set. Successful writes are logged,
 * while setState() changes the table without a log line.
 */
#include "support/FakeSystemVolume.h"

#include <QCoreApplication>
#include <QThread>

FakeSystemVolume::FakeSystemVolume() { devices_.insert(kDevice, Device{}); }

std::optional<QString> FakeSystemVolume::defaultOutputDevice() {
    std::lock_guard<std::mutex> lock(mutex_);
    noteThread();
    return default_;
}

std::optional<float> FakeSystemVolume::volume(const QString& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    noteThread();
    if (failures_.readVolume || !devices_.contains(device)) return std::nullopt;
    return devices_.value(device).volume;
}

int FakeSystemVolume::setVolume(const QString& device, float volume) {
    std::lock_guard<std::mutex> lock(mutex_);
    noteThread();
    if (failures_.writeVolume || !devices_.contains(device)) return kFailureCode;
    devices_[device].volume = volume;
    // Six significant digits hide the float rounding: 0.6f widens to about 0.60000002 and is
    // logged as 0.6.
    writes_ << QStringLiteral("volume %1 %2").arg(device).arg(static_cast<double>(volume), 0, 'g', 6);
    volumeWrites_ << volume;
    return 0;
}

std::optional<bool> FakeSystemVolume::isMuted(const QString& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    noteThread();
    if (failures_.readMute || !devices_.contains(device)) return std::nullopt;
    return devices_.value(device).muted;
}

int FakeSystemVolume::setMuted(const QString& device, bool muted) {
    std::lock_guard<std::mutex> lock(mutex_);
    noteThread();
    if (failures_.writeMute || !devices_.contains(device)) return kFailureCode;
    devices_[device].muted = muted;
    writes_ << QStringLiteral("mute %1 %2").arg(device).arg(muted ? 1 : 0);
    return 0;
}

void FakeSystemVolume::setState(float volume, bool muted, const QString& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    devices_[device] = Device{volume, muted};
}

void FakeSystemVolume::setDefaultDevice(std::optional<QString> device) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = std::move(device);
    // An unknown device is added at volume 0.5 and unmuted, so that the new default can be read at
    // once. With nullopt there is no default, but the table keeps its devices.
    if (default_ && !devices_.contains(*default_)) devices_.insert(*default_, Device{});
}

float FakeSystemVolume::currentVolume(const QString& device) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // value() gives a default Device for an unknown name, so this reads 0.5 instead of failing.
    return devices_.value(device).volume;
}

bool FakeSystemVolume::currentMuted(const QString& device) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_.value(device).muted;
}

void FakeSystemVolume::setFailures(Failures failures) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_ = failures;
}

QStringList FakeSystemVolume::writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

QList<float> FakeSystemVolume::volumeWrites() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return volumeWrites_;
}

void FakeSystemVolume::clearWrites() {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.clear();
    volumeWrites_.clear();
}

// Takes no lock, as callers already hold mutex_ and locking it again would deadlock. Without a
// QCoreApplication there is no main thread to compare with, and nothing is counted.
void FakeSystemVolume::noteThread() {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ++mainThreadCalls_;
}

int FakeSystemVolume::mainThreadCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mainThreadCalls_;
}
