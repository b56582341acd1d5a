#pragma once
#include <QString>
#include <functional>
#include <memory>

// Playback of one recording at a time (M4A, WAV) with its position, for the
// history. Main thread only.
class AudioFilePlayer {
public:
    // One file. Opening may finish later: until the file is loaded the duration
    // is 0, and a position set meanwhile applies once it is.
    class Playback {
    public:
        virtual ~Playback() = default;
        // Plays from the current position, once loaded.
        virtual void play() = 0;
        virtual void stop() = 0;
        virtual bool isPlaying() const = 0;
        // Seconds.
        virtual double currentTime() const = 0;
        virtual void setCurrentTime(double seconds) = 0;
        // Seconds; 0 while not known.
        virtual double duration() const = 0;
        // The end of the file. Main thread.
        virtual void setFinishedHandler(std::function<void()> handler) = 0;
        // A failure found after opening (the file turns out unplayable, the
        // output goes away). Main thread.
        virtual void setErrorHandler(std::function<void(const QString& error)> handler) = 0;
    };

    virtual ~AudioFilePlayer() = default;
    // Null with `error` set when the file cannot be used at all.
    virtual std::unique_ptr<Playback> open(const QString& path, QString* error) = 0;
};
