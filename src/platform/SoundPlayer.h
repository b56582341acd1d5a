#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

// Sound playback: a registry of sound files under numeric identifiers that can
// be played fire-and-forget, a file player for one file at a time, and a
// duration probe.
class SoundPlayer {
public:
    // One file loaded for playback.
    class FilePlayer {
    public:
        virtual ~FilePlayer() = default;
        virtual void setVolume(float volume) = 0;
        // Returns whether playback started.
        virtual bool play() = 0;
        virtual void stop() = 0;
        virtual bool isPlaying() const = 0;
        // Runs on the main thread when playback ends by itself (finished or failed).
        virtual void setFinishedHandler(std::function<void(bool successfully)> handler) = 0;
        // Runs once on the main thread when the sound begins to be heard. A player
        // that cannot tell never calls it; its end still comes.
        virtual void setStartedHandler(std::function<void()> handler) { (void)handler; }
    };

    virtual ~SoundPlayer() = default;

    // Registers a file; the identifier stays the same for the same path in one
    // process. None when the file cannot be used. Safe from any thread.
    virtual std::optional<quint32> registerSound(const QString& path) = 0;
    virtual void disposeSound(quint32 id) = 0;
    // Plays a registered or built-in identifier; `completion` runs on the main
    // thread when it has finished (also when nothing could be played).
    virtual void playSystemSound(quint32 id, std::function<void()> completion) = 0;
    // Main thread. Null with `error` set when the file cannot be loaded.
    virtual std::unique_ptr<FilePlayer> openFile(const QString& path, QString* error) = 0;
    // Main thread. Audio held in memory (MP3). Bytes that are no playable audio may
    // still load: the player then finishes unsuccessfully once it finds out.
    virtual std::unique_ptr<FilePlayer> openData(const QByteArray& data, QString* error) {
        (void)data;
        if (error) *error = QStringLiteral("playing from memory is not available");
        return nullptr;
    }
    // Seconds, or none when the file cannot be read. Blocking; any thread.
    virtual std::optional<double> measureDuration(const QString& path) = 0;
};
