#pragma once
#include "platform/AudioFilePlayer.h"
#include "platform/linux/PulseSoundOutput.h"

#include <QObject>
#include <QThreadPool>

// Recordings through our own libpulse connection: a file is decoded on a worker
// when opened, then played as a stream from the chosen position; a seek starts a
// new stream there. Nothing waits for the sound server: a stream that does not
// start (or stalls) within its time ends with an error that says so.
class PulseAudioFilePlayer final : public QObject, public AudioFilePlayer {
    Q_OBJECT
public:
    static constexpr int kStartLimitMs = 3000;

    explicit PulseAudioFilePlayer(QObject* parent = nullptr);
    ~PulseAudioFilePlayer() override;
    std::unique_ptr<Playback> open(const QString& path, QString* error) override;

private:
    PulseSoundOutput output_;
    QThreadPool decoders_;
};
