#pragma once
#include "platform/Clock.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class Defaults;
class SystemSoundManager;
class SystemVolumeService;

// The feedback sounds of a dictation (start, stop, success, error). A request
// may switch off the hardware mute and raise or cap the volume for its sound;
// the sound starts 0.2 s later and the output is put back once it has had
// time to finish.
//
// Calls come from the main thread and return at once. Reading and writing the
// output runs on the volume worker, which also keeps the one record of what the
// feedback sounds changed: a later request, a cancelled one or the recording's
// mute never loses the user's own volume and mute.
class AudioFeedback : public QObject {
    Q_OBJECT
public:
    static constexpr quint32 kDefaultSoundID = 1103;
    static constexpr quint32 kSuccessSoundID = 1054;
    static constexpr quint32 kErrorSoundID = 1000;
    static constexpr int kPlaybackDelayMs = 200;
    static constexpr double kUnmeasuredDuration = 0.5;

    // What a caller may learn of its sound, on the main thread: `started` when it
    // begins to be heard (not every player can tell), `ended` once it is over: played
    // out, cut off by another sound, given up, or never to be played.
    struct SoundProgress {
        std::function<void()> started;
        std::function<void()> ended;
    };

    AudioFeedback(Defaults& defaults, Clock& clock, SystemSoundManager& sounds, SystemVolumeService& volume,
                  QObject* parent = nullptr);
    ~AudioFeedback() override;
    static AudioFeedback& shared();

    // False when the user has switched the start sound off: nothing will play and
    // `progress` is never called.
    bool playRecordingStartSound(bool autoRestore, SoundProgress progress = {});
    void playRecordingStopSound();
    void playSuccessSound();
    void playErrorSound();
    void playWithVolumeControl(quint32 soundID, bool autoRestore, SoundProgress progress = {});

private:
    struct Settings {
        bool playWhenMuted = false;
        bool limitVolume = false;
        float maxVolume = 0;
    };
    // What the feedback sounds changed and not yet put back (worker only).
    struct Changes {
        quint64 owner = 0;  // the latest request; it restores
        QString device;
        bool volumeChanged = false;
        float volumeToRestore = 0;
        bool unmuted = false;
        bool restoreDue = false;  // the owner's restoration met the recording's mute
    };

    void prepare(quint64 request, const Settings& settings);
    void afterPlayback(quint64 request, bool autoRestore, double duration);
    void restore(quint64 request);
    void restoreNow();
    std::optional<float> handOverVolume();
    void fadeCompleted();

    Defaults& defaults_;
    Clock& clock_;
    SystemSoundManager& sounds_;
    SystemVolumeService& volume_;
    // Main thread:
    Clock::TimerId pendingPlaybackWorkItem_ = Clock::kNoTimer;
    std::function<void()> pendingEnded_;  // the pending request's `ended`
    quint64 lastRequest_ = 0;
    // Worker only:
    std::optional<Changes> changes_;
};
