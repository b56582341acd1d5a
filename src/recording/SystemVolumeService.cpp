/*
 * Mutes the output and brings it back in a timed fade, with the calls arriving on the main thread
 * and the device work done on a serial queue. A mute stores the volume to return to in
 * originalVolume_. An unmute records that value as the target of a numbered fade series, and the
 * clock then queues the steps that look the series up. The last step clears the remembered volume
 * and the muted flag together, so the next mute measures afresh. The worker-only fields carry no
 * lock, so they must be touched only from queued work.
 */
#include "recording/SystemVolumeService.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SystemVolume.h"

#include <QPointer>
#include <algorithm>

namespace {
// Six significant digits hide the float's rounding noise: 0.35f widens to 0.34999999..., yet is
// logged as 0.35.
QString volumeText(float v) { return QString::number(static_cast<double>(v), 'g', 6); }
}  // namespace

SystemVolumeService::SystemVolumeService(SystemVolume& output, Clock& clock, QObject* parent)
    : QObject(parent), output_(output), clock_(clock) {
    Log::line(QStringLiteral("🔊 SystemVolumeService initialized"));
}

// Queued jobs capture this and use the fields, so they must finish while those fields still exist.
SystemVolumeService::~SystemVolumeService() { queue_.drain(); }

SystemVolumeService& SystemVolumeService::shared() {
    // Allocated once and never deleted, so the destructor does not run for this instance at exit.
    static SystemVolumeService* instance =
        new SystemVolumeService(*Platform::shared().systemVolume, *Platform::shared().clock);
    return *instance;
}

void SystemVolumeService::setFeedbackHooks(std::function<std::optional<float>()> takeVolumeToRestore,
                                           std::function<void()> fadeCompleted) {
    queue_.async([this, take = std::move(takeVolumeToRestore), done = std::move(fadeCompleted)]() mutable {
        takeVolumeToRestore_ = std::move(take);
        fadeCompleted_ = std::move(done);
    });
    // Waiting here means the new hooks are in place, and the old ones replaced, by the time the
    // caller goes on.
    queue_.drain();
}

std::optional<float> SystemVolumeService::originalVolume() {
    std::optional<float> result;
    // The job writes into a local variable by reference, which is sound only because the drain
    // below waits for it before returning.
    queue_.async([this, &result] { result = originalVolume_; });
    queue_.drain();
    return result;
}

void SystemVolumeService::mute() {
    queue_.async([this] { performMute(); });
}

void SystemVolumeService::unmute(std::function<void()> completion) {
    // The number ties the steps timed below to this call, so overlapping unmutes keep separate
    // entries in fades_.
    const quint64 series = ++lastSeries_;
    QPointer<SystemVolumeService> self(this);
    queue_.async([this, self, series, completion = std::move(completion)] {
        // Queued before any step, so the target is already recorded when step 1 looks for it.
        performUnmute(series);
        if (!completion) return;
        QMetaObject::invokeMethod(
            this, [self, completion] {
                if (self) completion();
            },
            Qt::QueuedConnection);
    });
    // The steps are timed on the main loop and carried out on the worker; a
    // series that the worker did not accept does nothing.
    for (int k = 1; k <= kFadeSteps; ++k) {
        // With 10 steps of 50 ms, step 1 is due after 50 ms and the last after 500 ms.
        clock_.singleShot(k * kFadeStepMs, this, [this, series, k] {
            queue_.async([this, series, k] { fadeStep(series, k); });
        });
    }
}

void SystemVolumeService::performMute() {
    // The flag stays set throughout a fade-in, so a mute that arrives during one is ignored too.
    if (isMuted_.load()) {
        Log::line(QStringLiteral("🔇 SystemVolumeService: Already muted, ignoring request."));
        return;
    }
    if (!originalVolume_) {
        originalVolume_ = captureCurrentVolume();
        // Without a volume to return to, silencing the output could not be undone.
        if (!originalVolume_) {
            Log::line(QStringLiteral("⚠️ SystemVolumeService: Cannot read the output volume - not muting."));
            return;
        }
    }
    setSystemVolume(0.0f);
    isMuted_.store(true);
    Log::line(QStringLiteral("🔇 SystemVolumeService: System Muted"));
}

std::optional<float> SystemVolumeService::captureCurrentVolume() {
    std::optional<float> volume;
    // A feedback sound that raised or capped the volume hands over the user's own one.
    if (takeVolumeToRestore_) volume = takeVolumeToRestore_();
    if (!volume) volume = getSystemVolume();
    if (!volume) return std::nullopt;
    if (*volume > 0.0f) {
        Log::line(QStringLiteral("🔊 SystemVolumeService: Captured volume ") + volumeText(*volume));
        return volume;
    }
    Log::line(QStringLiteral("⚠️ SystemVolumeService: Current volume is 0, nothing to capture."));
    // Zero is a value, not a failure: the mute goes ahead and the later fade has 0 as its target.
    return 0.0f;
}

void SystemVolumeService::performUnmute(quint64 series) {
    if (!originalVolume_) {
        Log::line(QStringLiteral("⚠️ SystemVolumeService: Cannot unmute - originalVolume is nil"));
        return;
    }
    const float target = *originalVolume_;
    Log::line(QStringLiteral("🔊 SystemVolumeService: Starting fade-in restoration to ") + volumeText(target) +
              QStringLiteral("..."));
    fades_[series] = target;
}

void SystemVolumeService::fadeStep(quint64 series, int step) {
    const auto it = fades_.find(series);
    if (it == fades_.end()) return;
    const float target = it->second;
    const float increment = target / static_cast<float>(kFadeSteps);
    // For a target of 0.8 each increment is 0.08, so step 5 writes 0.4 and step 10 writes 0.8. The
    // cap stops float rounding from overshooting the target.
    setSystemVolume(std::min(static_cast<float>(step) * increment, target));
    if (step < kFadeSteps) return;
    // The target was copied out above, because the erase invalidates the iterator.
    fades_.erase(it);
    originalVolume_.reset();
    isMuted_.store(false);
    Log::line(QStringLiteral("✅ SystemVolumeService: Fade-in complete. Restored to ") + volumeText(target));
    // Called last, so the hook finds the mute already lifted and no remembered volume.
    if (fadeCompleted_) fadeCompleted_();
}

std::optional<float> SystemVolumeService::getSystemVolume() {
    // Looked up on each call, so a read or write goes to the device that is the default at that
    // moment.
    const std::optional<QString> device = output_.defaultOutputDevice();
    if (!device) return std::nullopt;
    return output_.volume(*device);
}

void SystemVolumeService::setSystemVolume(float volume) {
    if (const std::optional<QString> device = output_.defaultOutputDevice()) output_.setVolume(*device, volume);
}
