#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A whole sound as interleaved 16-bit samples at the file's own rate, mono or
// stereo, ready to be written to a playback stream. Blocking; any thread.
struct DecodedSound {
    int rate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;

    std::int64_t frames() const { return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
    double seconds() const { return rate > 0 ? static_cast<double>(frames()) / rate : 0.0; }
};

namespace SoundDecoder {
// Longer sounds are refused rather than held in memory (about 35 min of 16 kHz
// mono, 6 min of CD stereo).
constexpr std::size_t kMaxSamples = std::size_t(32) << 20;

// PCM WAV is read directly (no media library for a beep); anything else FFmpeg reads.
// None with `error` set when the bytes are no playable sound.
std::optional<DecodedSound> decode(const QByteArray& bytes, QString* error);
// The file's bytes (also a compiled-in resource, ":/..."), then as above.
std::optional<DecodedSound> decodeFile(const QString& path, QString* error);
// The direct reader alone: none when the bytes are no PCM WAV it handles.
std::optional<DecodedSound> fromPcmWav(const QByteArray& bytes);
}  // namespace SoundDecoder
