// The WAV header of a sound file, as the duration of the program's own sounds and
// recordings is read: a duration is finite, not negative, and no longer than the
// data present allows at one byte per second. And the same bytes as the players
// decode a WAV file: mono or stereo at a rate, whole frames, no more samples than
// the bytes hold.
#include "FuzzSupport.h"
#include "platform/linux/SoundDecoder.h"
#include "platform/linux/SoundFileDuration.h"

#include <cmath>

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    if (const std::optional<DecodedSound> sound = SoundDecoder::fromPcmWav(bytes)) {
        FUZZ_CHECK(bytes.startsWith("RIFF"));
        FUZZ_CHECK(sound->channels == 1 || sound->channels == 2);
        FUZZ_CHECK(sound->rate > 0);
        FUZZ_CHECK(sound->samples.size() % static_cast<std::size_t>(sound->channels) == 0);
        FUZZ_CHECK(sound->samples.size() <= size);  // at least one byte per sample
    }
    const std::optional<double> seconds = SoundFileDuration::fromWavHeader(bytes);
    if (!seconds) return 0;
    FUZZ_CHECK(bytes.startsWith("RIFF"));
    FUZZ_CHECK(std::isfinite(*seconds));
    FUZZ_CHECK(*seconds >= 0 && *seconds <= static_cast<double>(size));
    return 0;
}
