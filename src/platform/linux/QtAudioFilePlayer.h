#pragma once
#include "platform/AudioFilePlayer.h"

// Qt Multimedia's media player on the default audio output.
class QtAudioFilePlayer final : public AudioFilePlayer {
public:
    std::unique_ptr<Playback> open(const QString& path, QString* error) override;
};
