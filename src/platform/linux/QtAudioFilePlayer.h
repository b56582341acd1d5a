#pragma once
#include "platform/AudioFilePlayer.h"

// Qt Multimedia's media player on the default audio output. Made before anything
// plays: it chooses Qt's FFmpeg media backend, unless the environment names one.
// The program ships FFmpeg's decoders already, while GStreamer's often lack the
// plugins that play M4A and reach the sound server; without them Qt's GStreamer
// output even blocks while it is made.
class QtAudioFilePlayer final : public AudioFilePlayer {
public:
    QtAudioFilePlayer();
    std::unique_ptr<Playback> open(const QString& path, QString* error) override;
};
