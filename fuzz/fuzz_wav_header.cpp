// The WAV header of a sound file, as the duration of the program's own sounds and
// recordings is read: a duration is finite, not negative, and no longer than the
// data present allows at one byte per second.
#include "FuzzSupport.h"
#include "platform/linux/SoundFileDuration.h"

#include <cmath>

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    const std::optional<double> seconds = SoundFileDuration::fromWavHeader(bytes);
    if (!seconds) return 0;
    FUZZ_CHECK(bytes.startsWith("RIFF"));
    FUZZ_CHECK(std::isfinite(*seconds));
    FUZZ_CHECK(*seconds >= 0 && *seconds <= static_cast<double>(size));
    return 0;
}
