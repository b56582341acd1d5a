#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// Any audio file FFmpeg reads (WAV, M4A, ...) as 16 kHz mono 16-bit samples, the
// recogniser's input. Blocking; any thread.
namespace SpeechFileDecoder {
constexpr int kRate = 16000;
// None with `error` set when the file cannot be read or holds no audio stream.
std::optional<std::vector<std::int16_t>> decode(const QString& path, QString* error);
}  // namespace SpeechFileDecoder
