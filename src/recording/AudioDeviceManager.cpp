/*
 * Lists the sound server's input sources, switches the default one and turns change notices into
 * delegate calls. A notice is handled in two steps: a one-thread pool lists the devices and stores
 * the cache, then the manager's own thread compares the ids with the previous set and tells the
 * delegate. mutex_ is held only for short reads and writes of the shared state, not across server
 * calls or callbacks. monitoringStart_ is a separate lock because it stays held through a whole
 * monitoring start, server calls included.
 */
#include "recording/AudioDeviceManager.h"

#include "platform/AudioInput.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QThread>

namespace {
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

AudioDeviceManager::AudioDeviceManager(AudioInput& input, QObject* parent) : QObject(parent), input_(input) {
    // With one thread the queued listings run one after another, so among them an older list
    // cannot overwrite a newer one in the cache.
    pool_.setMaxThreadCount(1);
}

AudioDeviceManager::~AudioDeviceManager() {
    QString ignored;
    // The watch goes before the wait, because its callback adds pool jobs that use this object. In
    // the other order a late notice could queue a job after the wait had ended.
    if (isMonitoringDevices()) input_.watchSources(nullptr, &ignored);
    pool_.waitForDone();
}

AudioDeviceManager& AudioDeviceManager::shared() {
    // Created on first use and not deleted, so its destructor does not run at exit. The first
    // caller may be on another thread, hence the move to the application's thread, where queued
    // calls are then delivered.
    static AudioDeviceManager* instance = [] {
        auto* manager = new AudioDeviceManager(*Platform::shared().audioInput);
        if (QCoreApplication::instance()) manager->moveToThread(QCoreApplication::instance()->thread());
        return manager;
    }();
    return *instance;
}

std::vector<AudioDeviceManager::AudioDevice> AudioDeviceManager::getInputDevices() {
    // A failed listing looks like an empty one here; callers that need the difference use
    // tryInputDevices.
    return tryInputDevices().value_or(std::vector<AudioDevice>());
}

std::optional<std::vector<AudioDeviceManager::AudioDevice>> AudioDeviceManager::tryInputDevices() {
    std::vector<AudioInput::Source> sources;
    QString error;
    if (!input_.sources(&sources, &error)) {
        Log::line(QStringLiteral("❌ Failed to get audio devices list: ") + error);
        return std::nullopt;
    }
    const std::optional<QString> defaultID = getDefaultInputDevice();
    std::vector<AudioDevice> devices;
    for (const AudioInput::Source& source : sources) {
        // A monitor records what an output plays; it is not an input device.
        if (source.isMonitor || source.id.isEmpty() || source.name.isEmpty()) continue;
        // Without a known default no device is marked, and the list is still returned.
        AudioDevice device{source.id, source.name, defaultID && *defaultID == source.id};
        Log::line(QStringLiteral("🎧 Found input device: '") + device.name + QStringLiteral("' (ID: ") + device.id +
                  QStringLiteral(", isDefault: ") + boolText(device.isDefault) + QStringLiteral(")"));
        devices.push_back(std::move(device));
    }
    return devices;
}

std::optional<QString> AudioDeviceManager::getDefaultInputDevice() {
    QString error;
    std::optional<QString> id = input_.defaultSource(&error);
    // An empty name counts as no default, so callers have a single case to test.
    if (id && id->isEmpty()) return std::nullopt;
    return id;
}

std::optional<QString> AudioDeviceManager::getDeviceName(const std::optional<QString>& deviceID) {
    if (!deviceID || deviceID->isEmpty()) return std::nullopt;
    std::vector<AudioInput::Source> sources;
    QString error;
    if (!input_.sources(&sources, &error)) return std::nullopt;
    for (const AudioInput::Source& source : sources) {
        // Monitors are searched too, unlike in the device list. A source without a name is treated
        // as unknown.
        if (source.id == *deviceID && !source.name.isEmpty()) return source.name;
    }
    return std::nullopt;
}

// Validates the id against a fresh listing, not the cache, before changing the server's default
// source. Returns true as well when the device already is the default.
bool AudioDeviceManager::setInputDevice(const QString& deviceID) {
    std::vector<AudioInput::Source> sources;
    QString error;
    if (!input_.sources(&sources, &error)) {
        Log::line(QStringLiteral("❌ Failed to set input device: ") + error);
        return false;
    }
    // Only a listed input device can be chosen: not a monitor, not a made-up name.
    const AudioInput::Source* target = nullptr;
    for (const AudioInput::Source& source : sources) {
        if (!source.isMonitor && !deviceID.isEmpty() && source.id == deviceID) target = &source;
    }
    if (!target) {
        Log::line(QStringLiteral("❌ Invalid device ID: ") + deviceID);
        return false;
    }
    // An unknown default compares unequal to any id, so in that case the switch goes ahead.
    if (getDefaultInputDevice() == deviceID) {
        Log::line(QStringLiteral("✅ Input device already set to ID: ") + deviceID +
                  QStringLiteral(" - skipping switch (Optimization)"));
        return true;
    }
    if (!input_.setDefaultSource(deviceID, &error)) {
        Log::line(QStringLiteral("❌ Failed to set input device: ") + error);
        return false;
    }
    // Looked up for the log line only; a failed lookup does not change the result.
    const std::optional<QString> name = getDeviceName(deviceID);
    Log::line(QStringLiteral("✅ Successfully set input device to: ") + name.value_or(QStringLiteral("Unknown")));
    return true;
}

// The queued flag folds calls made during a pending start into one job. It is cleared after the
// attempt whatever the outcome, so a later call can retry a start that failed.
void AudioDeviceManager::ensureMonitoringInBackground() {
    {
        std::lock_guard lock(mutex_);
        if (isMonitoringDevices_ || monitoringStartQueued_) return;
        monitoringStartQueued_ = true;
    }
    pool_.start([this] {
        startDeviceMonitoring();
        std::lock_guard lock(mutex_);
        monitoringStartQueued_ = false;
    });
}

std::vector<AudioDeviceManager::AudioDevice> AudioDeviceManager::cachedInputDevices() const {
    std::lock_guard lock(mutex_);
    return cache_;
}

void AudioDeviceManager::storeCache(std::vector<AudioDevice> devices) {
    {
        std::lock_guard lock(mutex_);
        // Compares ids, names, default flags and order; an identical list raises no signal.
        if (cache_ == devices) return;
        cache_ = std::move(devices);
    }
    // Queued so that the signal comes from the manager's thread with the lock released. A receiver
    // can then call cachedInputDevices, which takes the same mutex.
    QMetaObject::invokeMethod(this, [this] { emit cachedInputDevicesChanged(); }, Qt::QueuedConnection);
}

void AudioDeviceManager::startDeviceMonitoring() {
    // A second caller waits here and then finds the flag set by the first, instead of installing
    // another watch.
    std::lock_guard start(monitoringStart_);
    if (isMonitoringDevices()) return;
    const std::vector<AudioDevice> devices = getInputDevices();
    storeCache(devices);
    // The starting set is stored before the watch is installed. Against an empty set, the first
    // notice would report the devices already present as newly connected.
    QSet<QString> ids;
    for (const AudioDevice& d : devices) ids.insert(d.id);
    {
        std::lock_guard lock(mutex_);
        currentDevices_ = ids;
    }
    Log::line(QStringLiteral("🎧 Audio device monitoring started - tracking %1 input devices").arg(ids.size()));

    QString error;
    const bool installed = input_.watchSources(
        [this] {
            // On the sound server's thread: list on a worker, diff on the main thread.
            pool_.start([this] {
                std::vector<AudioDevice> listed = getInputDevices();
                // Before the delegate hears of the change, so whoever it tells reads the new list.
                storeCache(listed);
                QMetaObject::invokeMethod(this, [this, listed = std::move(listed)] { handleDeviceListChange(listed); },
                                          Qt::QueuedConnection);
            });
        },
        &error);
    // The flag stays false, so monitoring can be started again later; the cache keeps the list
    // just read.
    if (!installed) {
        Log::line(QStringLiteral("❌ Failed to install audio device monitoring listener: ") + error);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        isMonitoringDevices_ = true;
    }
    Log::line(QStringLiteral("✅ Audio device monitoring listener installed"));
}

// Compares ids only. With {a, b} before and {b, c} now, a is reported as disconnected and c is
// logged as connected, followed by one call for the list as a whole. A mere rename reaches the
// cache but not the delegate.
void AudioDeviceManager::handleDeviceListChange(const std::vector<AudioDevice>& devices) {
    QSet<QString> newSet;
    for (const AudioDevice& d : devices) newSet.insert(d.id);
    QSet<QString> oldSet;
    {
        std::lock_guard lock(mutex_);
        oldSet = currentDevices_;
    }
    // Sorted so that several devices unplugged at once are reported in a stable order.
    QStringList removed = QStringList((oldSet - newSet).values());
    QStringList added = QStringList((newSet - oldSet).values());
    removed.sort();
    added.sort();
    AudioDeviceChangeDelegate* delegate = deviceChangeDelegate();
    for (const QString& id : std::as_const(removed)) {
        Log::line(QStringLiteral("🔌❌ Audio device disconnected: ID ") + id);
        if (delegate) delegate->audioDeviceWasDisconnected(id);
        // Fetched again after each call, since the delegate may have been replaced or destroyed
        // during it.
        delegate = deviceChangeDelegate();
    }
    for (const QString& id : std::as_const(added)) {
        QString name;
        for (const AudioDevice& d : devices)
            if (d.id == id) name = d.name;
        Log::line(QStringLiteral("🔌✅ Audio device connected: ") + name + QStringLiteral(" (ID: ") + id +
                  QStringLiteral(")"));
    }
    if (removed.isEmpty() && added.isEmpty()) {
        std::lock_guard lock(mutex_);
        currentDevices_ = newSet;
        return;
    }
    Log::line(QStringLiteral("🎧 Device list updated: %1 → %2 devices").arg(oldSet.size()).arg(newSet.size()));
    // Called without the lock, so the delegate may query this object. During the call
    // currentDevices still returns the old ids, while the cached list is already new.
    if (delegate) delegate->audioDeviceListChanged();
    std::lock_guard lock(mutex_);
    currentDevices_ = newSet;
}

AudioDeviceChangeDelegate* AudioDeviceManager::deviceChangeDelegate() const {
    // delegateObject_ turns null when a QObject delegate is destroyed. The flag tells that case
    // from a delegate that is not a QObject, whose lifetime is not tracked.
    if (delegateIsObject_ && delegateObject_.isNull()) return nullptr;
    return delegate_;
}

void AudioDeviceManager::setDeviceChangeDelegate(AudioDeviceChangeDelegate* delegate) {
    delegate_ = delegate;
    // A null delegate casts to null, so clearing the delegate resets both tracking fields as well.
    auto* object = dynamic_cast<QObject*>(delegate);
    delegateIsObject_ = object != nullptr;
    delegateObject_ = object;
}

QSet<QString> AudioDeviceManager::currentDevices() const {
    std::lock_guard lock(mutex_);
    return currentDevices_;
}

bool AudioDeviceManager::isMonitoringDevices() const {
    std::lock_guard lock(mutex_);
    return isMonitoringDevices_;
}

void AudioDeviceManager::waitForPendingChecks() {
    // The order matters: a finished job has posted its comparison to this object, and the next
    // line delivers it at once instead of on a later turn of the event loop.
    pool_.waitForDone();
    QCoreApplication::sendPostedEvents(this);
}
