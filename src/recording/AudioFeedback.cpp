/*
 * Turns each feedback request into an output change, a delayed sound and a restoration. The play
 * methods choose a sound ID and pass it to playWithVolumeControl, which queues prepare on the
 * volume worker and, 200 ms later, plays the sound and queues afterPlayback. That step times
 * restore, which puts the output back. Timers and the pending callback stay on the main thread
 * while changes_ stays on the worker. The request number handed from step to step decides who may
 * restore: a newer request takes the record over, and the older one's restoration then does
 * nothing.
 */
#include "recording/AudioFeedback.h"

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SystemVolume.h"
#include "recording/SystemSoundManager.h"
#include "recording/SystemVolumeService.h"

#include <QPointer>
#include <cmath>
#include <limits>

namespace {
// Six significant digits hide float rounding: 0.6f widens to 0.60000002384 but is logged as 0.6.
QString volumeText(float v) { return QString::number(static_cast<double>(v), 'g', 6); }
QString secondsText(double s) { return QString::number(s, 'g', 6); }

}  // namespace

AudioFeedback::AudioFeedback(Defaults& defaults, Clock& clock, SystemSoundManager& sounds,
                             SystemVolumeService& volume, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock), sounds_(sounds), volume_(volume) {
    // Both hooks read and alter changes_, so they belong on the volume worker like every other
    // access to it.
    volume_.setFeedbackHooks([this] { return handOverVolume(); }, [this] { fadeCompleted(); });
    Log::line(QStringLiteral("🔊 Audio feedback system initialized"));
}

AudioFeedback::~AudioFeedback() {
    // A pending playback must not fire from here on: its callback captures this and would queue
    // more work on it.
    clock_.cancel(pendingPlaybackWorkItem_);
    volume_.setFeedbackHooks(nullptr, nullptr);  // waits for the worker
}

AudioFeedback& AudioFeedback::shared() {
    // Created at the first call and never deleted, so static destruction at exit cannot take it
    // away from a late user.
    static AudioFeedback* instance = new AudioFeedback(*Platform::shared().defaults, *Platform::shared().clock,
                                                       SystemSoundManager::shared(), SystemVolumeService::shared());
    return *instance;
}

bool AudioFeedback::playRecordingStartSound(bool autoRestore, SoundProgress progress) {
    const QVariant stored = defaults_.value(QStringLiteral("NotificationBeepSound"));
    // Only a stored 0 switches the sound off. An empty optional does not equal one holding 0, so a
    // setting that was never stored goes on to the default sound.
    if (SystemSound::storedWholeNumber(stored) == std::optional<qint64>(0)) {
        Log::line(QStringLiteral("🎵 Recording start sound disabled by user"));
        return false;
    }
    // Absent, not a whole number, or out of range: the default sound.
    const quint32 id = SystemSound::storedID(stored).value_or(kDefaultSoundID);
    Log::line(QStringLiteral("🎵 Playing recording start sound (ID: %1)").arg(id));
    playWithVolumeControl(id, autoRestore, std::move(progress));
    return true;
}

void AudioFeedback::playRecordingStopSound() {
    const QString playKey = QStringLiteral("PlayStopSound");
    // Off may be stored as false or as 0. A missing setting equals neither, so the stop sound
    // plays unless it was switched off.
    const bool storedOff = defaults_.boolValue(playKey) == std::optional<bool>(false) ||
                           defaults_.intValue(playKey) == std::optional<qint64>(0);
    if (storedOff) {
        Log::line(QStringLiteral("🔊 AudioFeedback: Stop sound disabled by user"));
        return;
    }
    const QVariant storedValue = defaults_.value(QStringLiteral("NotificationStopSound"));
    // Unlike for the start sound, 0 here does not mean off: like a missing value, it selects the
    // fallback without a warning.
    const qint64 stored = SystemSound::storedWholeNumber(storedValue).value_or(0);
    const std::optional<SystemSound> tink = sounds_.getSoundByName(QStringLiteral("Tink"));
    const quint32 fallback = tink ? tink->id : kDefaultSoundID;
    quint32 id = fallback;
    if (stored != 0) {
        const std::optional<quint32> storedID = SystemSound::storedID(storedValue);
        // The ID must also be one that sounds_ can find, a test the start sound does not make.
        if (storedID && sounds_.getSoundByID(*storedID)) {
            id = *storedID;
        } else {
            Log::line(QStringLiteral("⚠️ AudioFeedback: Saved stop sound ID %1 invalid/missing. Falling back to "
                                     "Tink (ID: %2).")
                          .arg(stored)
                          .arg(fallback));
        }
    }
    Log::line(QStringLiteral("🎵 Playing recording STOP sound (ID: %1)").arg(id));
    playWithVolumeControl(id, true);
}

void AudioFeedback::playSuccessSound() {
    Log::line(QStringLiteral("🎵 Playing success sound (ID: %1)").arg(kSuccessSoundID));
    playWithVolumeControl(kSuccessSoundID, true);
}

void AudioFeedback::playErrorSound() {
    Log::line(QStringLiteral("🎵 Playing error sound (ID: %1)").arg(kErrorSoundID));
    playWithVolumeControl(kErrorSoundID, true);
}

void AudioFeedback::playWithVolumeControl(quint32 soundID, bool autoRestore, SoundProgress progress) {
    // The cancelled request's changes stay on record; this request inherits them
    // and puts the output back as it was before either.
    clock_.cancel(pendingPlaybackWorkItem_);
    pendingPlaybackWorkItem_ = Clock::kNoTimer;
    // The cancelled sound will never play; whoever waits for it hears so after this call.
    if (std::function<void()> ended = std::exchange(pendingEnded_, nullptr))
        QMetaObject::invokeMethod(this, std::move(ended), Qt::QueuedConnection);
    // Kept in a member as well as in the request, so that a later request cancelling this timer
    // can still report the end.
    pendingEnded_ = progress.ended;

    // Settings are read on the calling thread and copied into the job, so prepare uses them as
    // they stood at the request.
    Settings settings;
    settings.playWhenMuted = defaults_.boolOr(QStringLiteral("PlayBeepWhenMuted"), false);
    settings.limitVolume = defaults_.boolOr(QStringLiteral("LimitMaxBeepVolume"), false);
    // A missing limit becomes 0, which prepare treats as no limit.
    settings.maxVolume = static_cast<float>(defaults_.doubleOr(QStringLiteral("MaxBeepVolume"), 0.0));
    Log::line(QStringLiteral("🔊 AudioFeedback: Starting playWithVolumeControl for sound %1").arg(soundID));

    // Numbers start at 1, so the owner 0 of a fresh record matches no request.
    const quint64 request = ++lastRequest_;
    volume_.queue().async([this, request, settings] { prepare(request, settings); });

    // The delay gives prepare time to adjust the output before the sound begins; nothing here
    // waits for it to finish.
    pendingPlaybackWorkItem_ = clock_.singleShot(kPlaybackDelayMs, this, [this, request, soundID, autoRestore,
                                                                       started = std::move(progress.started)] {
        pendingPlaybackWorkItem_ = Clock::kNoTimer;
        // Taken out of the member before playing, so the next request finds nothing pending and
        // does not report this sound's end a second time.
        std::function<void()> ended = std::exchange(pendingEnded_, nullptr);
        if (!ended) ended = [] {};
        Log::line(QStringLiteral("🔊 AudioFeedback: Playing sound now"));
        sounds_.playSound(soundID, true, std::move(ended), started);
        // A sound without a cached duration counts as 0.5 s, which puts its restoration about 0.7
        // s after playback.
        const double duration = sounds_.durationCache().value(soundID, kUnmeasuredDuration);
        volume_.queue().async([this, request, autoRestore, duration] { afterPlayback(request, autoRestore, duration); });
    });
}

void AudioFeedback::prepare(quint64 request, const Settings& settings) {
    SystemVolume& output = volume_.output();
    // Whatever happens below, this request is now the one that restores.
    if (changes_) {
        changes_->owner = request;
        // An earlier request's deferred restoration must not run in the middle of the new sound.
        // If the mute is still in force when this request ends, restore sets the flag again.
        changes_->restoreDue = false;
    }
    const std::optional<QString> device = output.defaultOutputDevice();
    // Returning here leaves any earlier changes on record under the new owner, so this request's
    // own restoration still undoes them.
    if (!device) {
        Log::line(QStringLiteral("⚠️ AudioFeedback: Failed to get default output device"));
        return;
    }
    // Earlier changes to another device are put back there first.
    if (changes_ && changes_->device != *device) restoreNow();
    // The edits go to a copy: either this device's earlier changes or, after restoreNow has
    // emptied the record, a blank one.
    Changes changes = changes_.value_or(Changes{});
    changes.owner = request;
    changes.device = *device;

    if (const std::optional<bool> muted = output.isMuted(*device); !muted) {
        Log::line(QStringLiteral("⚠️ AudioFeedback: Failed to get mute state"));
    } else {
        Log::line(QStringLiteral("🔊 AudioFeedback: Current mute state: %1").arg(*muted ? 1 : 0));
        // If an earlier request already unmuted the device, it reads as unmuted here and the
        // inherited flag stays set, so the mute still comes back.
        if (*muted && settings.playWhenMuted) {
            Log::line(QStringLiteral("🔊 AudioFeedback: System is hardware muted. Unmuting for beep."));
            if (const int status = output.setMuted(*device, false); status == 0) {
                changes.unmuted = true;
            } else {
                Log::line(QStringLiteral("⚠️ AudioFeedback: Failed to unmute: %1").arg(status));
            }
        }
    }

    const std::optional<float> current = output.volume(*device);
    if (!current) {
        Log::line(QStringLiteral("⚠️ AudioFeedback: Failed to get volume"));
    } else {
        Log::line(QStringLiteral("🔊 AudioFeedback: Current volume: ") + volumeText(*current));
    }
    if (current && volume_.isMuted()) {
        // The recording's mute holds the user's volume and its fade-in brings it back.
        Log::line(QStringLiteral("🔊 AudioFeedback: Recording mute in force - volume left to the fade-in"));
    } else if (current) {
        // The rules apply to the user's own volume, not to one an earlier sound set.
        const float own = changes.volumeChanged ? changes.volumeToRestore : *current;
        float target = own;
        if (own < 0.05f && settings.playWhenMuted) {
            Log::line(QStringLiteral("🔊 AudioFeedback: System volume is low/zero. Boosting to 60%."));
            target = 0.6f;
        }
        // The cap follows the boost and so wins: 0.02 is raised to 0.6, then a limit of 0.3 brings
        // it down to 0.3.
        if (settings.limitVolume && settings.maxVolume > 0.0f && settings.maxVolume < target) {
            Log::line(QStringLiteral("🔊 AudioFeedback: Limiting beep volume to ") + volumeText(settings.maxVolume) +
                      QStringLiteral(" (was ") + volumeText(target) + QStringLiteral(")"));
            target = settings.maxVolume;
        }
        // Compared with the device's present volume, not with own: if an earlier sound left 0.6
        // and the target is now 0.02, it still has to be written.
        if (std::fabs(target - *current) > 0.01f) {
            Log::line(QStringLiteral("🔊 AudioFeedback: Adjusting volume: ") + volumeText(*current) +
                      QStringLiteral(" -> ") + volumeText(target));
            if (const int status = output.setVolume(*device, target); status == 0) {
                changes.volumeToRestore = own;
                changes.volumeChanged = true;
            } else {
                Log::line(QStringLiteral("⚠️ AudioFeedback: Failed to set volume: %1").arg(status));
            }
        }
    }

    // A record exists only while something has to be put back, which is why the later steps can
    // take an empty one as nothing to do.
    if (changes.volumeChanged || changes.unmuted) {
        changes_ = changes;
    } else {
        changes_.reset();
    }
}

void AudioFeedback::afterPlayback(quint64 request, bool autoRestore, double duration) {
    const bool changed = changes_ && changes_->owner == request && (changes_->volumeChanged || changes_->unmuted);
    // autoRestore only decides whether this case is logged; a change on record is restored
    // whatever its value.
    if (!changed) {
        if (!autoRestore)
            Log::line(QStringLiteral("🔊 AudioFeedback: No volume/mute changes to restore (autoRestore=false)"));
        return;
    }
    Log::line(QStringLiteral("⏳ AudioFeedback: Sound Duration: ") + secondsText(duration) + QStringLiteral("s"));
    // The margin keeps the volume from jumping while the sound's tail is still playing: a 1 s
    // sound is followed by restoration after 1200 ms.
    const double delay = duration + 0.2;
    Log::line(QStringLiteral("🔊 AudioFeedback: Scheduling restoration in ") + secondsText(delay) +
              QStringLiteral("s"));
    // The timer has to be started on this object's thread, so the worker posts the call there; the
    // guard drops it if the object has gone.
    QPointer<AudioFeedback> self(this);
    QMetaObject::invokeMethod(
        this,
        [this, self, request, delay] {
            if (!self) return;
            clock_.singleShot(static_cast<std::int64_t>(std::llround(delay * 1000.0)), this, [this, request] {
                volume_.queue().async([this, request] { restore(request); });
            });
        },
        Qt::QueuedConnection);
}

// The mute is checked first because writing the volume now would undo the recording's silence.
void AudioFeedback::restore(quint64 request) {
    if (volume_.isMuted()) {
        Log::line(QStringLiteral("🤫 AudioFeedback: System is globally muted - mute requested"));
        // Put back once the recording's fade-in has ended.
        if (changes_ && changes_->owner == request) changes_->restoreDue = true;
        return;
    }
    // A later request took over the record and restores it after its own sound.
    if (!changes_ || changes_->owner != request) return;
    restoreNow();
}

void AudioFeedback::restoreNow() {
    if (!changes_) return;
    const Changes changes = *changes_;
    // Cleared before the writes, so a write that fails is logged and not tried again.
    changes_.reset();
    SystemVolume& output = volume_.output();
    Log::line(QStringLiteral("🔊 AudioFeedback: Executing restoration"));
    if (changes.volumeChanged) {
        // The recorded device is addressed, even if it is no longer the default output.
        if (const int status = output.setVolume(changes.device, changes.volumeToRestore); status == 0) {
            Log::line(QStringLiteral("🔇 AudioFeedback: Restored volume to ") + volumeText(changes.volumeToRestore));
        } else {
            Log::line(QStringLiteral("⚠️ AudioFeedback: Failed to restore volume: %1").arg(status));
        }
    }
    if (changes.unmuted) {
        if (const int status = output.setMuted(changes.device, true); status == 0) {
            Log::line(QStringLiteral("🔇 AudioFeedback: Restored hardware mute"));
        } else {
            Log::line(QStringLiteral("⚠️ AudioFeedback: Failed to restore mute: %1").arg(status));
        }
    }
}

// Passes the duty of restoring the volume to the caller. After a boost from 0.02 to 0.6 it returns
// 0.02, so the fade-in ends at the user's level and not at the sound's.
std::optional<float> AudioFeedback::handOverVolume() {
    if (!changes_ || !changes_->volumeChanged) return std::nullopt;
    const float own = changes_->volumeToRestore;
    changes_->volumeChanged = false;
    // A lifted hardware mute is not handed over; it stays on record for restore.
    if (!changes_->unmuted) changes_.reset();
    return own;
}

// Without restoreDue the owner's sound may still be playing, and its own timer will restore later.
void AudioFeedback::fadeCompleted() {
    if (changes_ && changes_->restoreDue) restoreNow();
}
