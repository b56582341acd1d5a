#pragma once
#include "platform/linux/SoundDecoder.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// Playback through our own libpulse connection (PulseAudio, or PipeWire's pulse
// server), never waited on by the caller: play() asks the server and returns, and
// the outcome arrives later on the caller's thread. A stopped server keeps its
// socket open and answers nothing, so every stream has a time limit: to start
// (connecting included) and, once playing, to end (its length plus a margin).
// Past it the stream is given up and reported as unreachable.
class PulseSoundOutput {
public:
    struct Core;
    enum class Outcome { finished, failed, unreachable };
    using EndHandler = std::function<void(Outcome outcome, const QString& error)>;
    // Once playing, how long past the sound's own length the end may be late.
    static constexpr int kEndMarginMs = 1500;

    // One stream. Stops when it goes; after stop() the end handler does not run.
    class Playing {
    public:
        ~Playing();
        Playing(const Playing&) = delete;
        Playing& operator=(const Playing&) = delete;
        void stop();
        // Seconds into the sound that the listener hears now (the start offset until the server says more).
        double position() const;
        struct State;

    private:
        friend class PulseSoundOutput;
        Playing() = default;
        std::shared_ptr<State> state_;
        std::shared_ptr<Core> core_;
        QObject receiver_;  // queued ends are dropped with it
    };

    PulseSoundOutput();
    ~PulseSoundOutput();
    PulseSoundOutput(const PulseSoundOutput&) = delete;
    PulseSoundOutput& operator=(const PulseSoundOutput&) = delete;

    // Plays `sound` from `startFrame` at `volume` (0..1). `onEnd` runs once on this
    // thread's event loop: finished at the end, failed when the server refused the
    // stream, unreachable when it did not start within `startLimitMs` or stalled.
    // `onStart`, when given, runs before it, once, when the server begins to play
    // the stream; a stream that never plays never calls it.
    std::unique_ptr<Playing> play(std::shared_ptr<const DecodedSound> sound, std::int64_t startFrame, float volume,
                                  int startLimitMs, EndHandler onEnd, std::function<void()> onStart = {});

private:
    std::shared_ptr<Core> core_;
};
