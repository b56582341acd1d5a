/*
 * Writes audio buffers to a mono integer PCM WAV file, converting them when they are not already
 * mono float at the target rate. The first write creates the file and, if needed, a libswresample
 * converter; converted or not, samples then pass through writeSamples, which encodes them, appends
 * them and feeds the tap. The header starts with zero sizes and is rewritten on close, when the
 * byte count is known. Methods called from outside take mutex_ before touching changing state, and
 * the helpers rely on it being held. Closing drains the converter first, and later writes return
 * an error.
 */
#include "recording/AudioFileWriter.h"

#include "platform/Log.h"
#include "platform/PcmBuffer.h"
#include "recording/LibavLog.h"
#include "recording/NumberText.h"

#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int kHeaderBytes = 44;

// The first field names the numbering a code belongs to: the writer's own, libswresample's or
// QFileDevice's. The same number can occur in more than one.
AudioFileWriterError ownError(int code, const QString& description) {
    return {QStringLiteral("AudioFileWriter"), code, description};
}

AudioFileWriterError libraryError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return {QStringLiteral("libswresample"), code, QString::fromUtf8(text)};
}

AudioFileWriterError fileError(const QFile& file) {
    return {QStringLiteral("QFileDevice"), static_cast<int>(file.error()), file.errorString()};
}

// Planar formats expect one pointer per channel, which is how convertAndWrite fills its input
// array; an interleaved format would read only the first pointer.
AVSampleFormat planarFormat(SampleFormat format) {
    switch (format) {
    case SampleFormat::float32: return AV_SAMPLE_FMT_FLTP;
    case SampleFormat::int16: return AV_SAMPLE_FMT_S16P;
    case SampleFormat::int32: return AV_SAMPLE_FMT_S32P;
    }
    return AV_SAMPLE_FMT_FLTP;
}

QByteArray wavHeader(int sampleRate, int bitDepth, std::uint32_t dataBytes) {
    // With one channel a frame is a single sample: 16-bit at 16000 Hz gives blocks of 2 bytes and
    // 32000 bytes a second.
    const int blockAlign = bitDepth / 8;
    QByteArray h(kHeaderBytes, '\0');
    auto* p = reinterpret_cast<uchar*>(h.data());
    std::memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so 36 of the 44 header bytes count.
    // dataBytes must leave room for them in 32 bits, which finishFile ensures.
    qToLittleEndian<std::uint32_t>(36 + dataBytes, p + 4);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    qToLittleEndian<std::uint32_t>(16, p + 16);
    qToLittleEndian<std::uint16_t>(1, p + 20);  // integer PCM
    qToLittleEndian<std::uint16_t>(1, p + 22);  // one channel
    qToLittleEndian<std::uint32_t>(static_cast<std::uint32_t>(sampleRate), p + 24);
    qToLittleEndian<std::uint32_t>(static_cast<std::uint32_t>(sampleRate * blockAlign), p + 28);
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(blockAlign), p + 32);
    qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(bitDepth), p + 34);
    std::memcpy(p + 36, "data", 4);
    qToLittleEndian<std::uint32_t>(dataBytes, p + 40);
    return h;
}

}  // namespace

// Nothing touches the disk here, so an unusable path only shows up as an error from the first
// write.
std::shared_ptr<AudioFileWriter> AudioFileWriter::create(const QString& filePath, double targetSampleRate,
                                                         int targetBitDepth, int targetBitRate,
                                                         AudioFileWriterError* error) {
    // writeSamples relies on this check: it divides the depth by 8 and encodes whatever is not 16
    // or 24 as 32-bit.
    if (targetBitDepth != 16 && targetBitDepth != 24 && targetBitDepth != 32) {
        if (error)
            *error = ownError(invalidBitDepth, QStringLiteral("Invalid bit depth: %1. Must be 16, 24, or 32.")
                                                   .arg(targetBitDepth));
        return nullptr;
    }
    std::shared_ptr<AudioFileWriter> writer(
        new AudioFileWriter(filePath, targetSampleRate, targetBitDepth, targetBitRate));
    Log::line(QStringLiteral("📝 AudioFileWriter initialized for: ") + QFileInfo(filePath).fileName());
    Log::line(QStringLiteral("   Target format: ") + NumberText::shortest(targetSampleRate) + QStringLiteral(" Hz"));
    Log::line(QStringLiteral("   Encoding: PCM @ %1-bit").arg(targetBitDepth));
    return writer;
}

AudioFileWriter::AudioFileWriter(const QString& filePath, double targetSampleRate, int targetBitDepth,
                                 int targetBitRate)
    : path_(filePath), targetSampleRate_(targetSampleRate), targetBitDepth_(targetBitDepth),
      targetBitRate_(targetBitRate) {}

// Finishes the file if the owner did not; after an explicit close this does nothing.
AudioFileWriter::~AudioFileWriter() { close(); }

AudioFormat AudioFileWriter::processingFormat() const {
    return AudioFormat{targetSampleRate_, 1, SampleFormat::float32};
}

// The tap is called with mutex_ held, so a slow one holds up the writer's other calls.
void AudioFileWriter::setSampleTap(SampleTap tap) {
    std::lock_guard lock(mutex_);
    tap_ = std::move(tap);
}

bool AudioFileWriter::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// The extra 1024 frames leave room for samples the resampler kept from earlier calls. Going from
// 48000 to 16000 Hz, 1024 input frames give 341 + 1024 = 1365. An unusable input rate yields the
// margin alone.
int AudioFileWriter::outputCapacity(double targetRate, double inputRate, int frames) {
    if (inputRate <= 0.0) return 1024;
    return static_cast<int>(targetRate / inputRate * frames) + 1024;
}

std::optional<AudioFileWriterError> AudioFileWriter::write(const PcmBuffer& buffer) {
    std::lock_guard lock(mutex_);
    if (closed_) return ownError(writerClosed, QStringLiteral("Audio file writer is closed"));
    // Creation waits for the first buffer because the converter depends on the input format, which
    // is not known earlier.
    if (!file_) {
        if (auto error = initializeFile(buffer.format())) return error;
    }
    const AudioFormat& format = buffer.format();
    if (format == processingFormat()) return writeSamples(buffer.floatChannelData(0), buffer.frameLength());
    if (converter_ && converterFormat_ != format) {
        // The input changed format mid-recording: finish with the old resampler
        // and continue with one made for the new format.
        if (auto error = convertAndWrite(nullptr)) return error;
        freeConverter();
        if (auto error = makeConverter(format)) return error;
    }
    if (!converter_) return ownError(converterNotInitialized, QStringLiteral("Audio converter not initialized"));
    return convertAndWrite(&buffer);
}

std::optional<AudioFileWriterError> AudioFileWriter::initializeFile(const AudioFormat& format) {
    inputFormat_ = format;
    // Held locally until the header is written. If opening or writing fails, file_ stays empty and
    // the next write starts over.
    auto file = std::make_unique<QFile>(path_);
    // The recording is the user's voice: owner-only, whatever the umask.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return ownError(fileCreationFailed, QStringLiteral("Failed to create audio file: ") + file->errorString());
    }
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // a file that was already there
    // The zero-size header reserves the first 44 bytes, so samples land at their final offset and
    // finishFile can overwrite it in place.
    if (file->write(wavHeader(static_cast<int>(targetSampleRate_), targetBitDepth_, 0)) != kHeaderBytes) {
        const AudioFileWriterError error =
            ownError(fileCreationFailed, QStringLiteral("Failed to create audio file: ") + file->errorString());
        file->close();
        return error;
    }
    file_ = std::move(file);
    dataBytes_ = 0;
    const AudioFormat processing = processingFormat();
    Log::line(QStringLiteral("📝 Audio file created:"));
    Log::line(QStringLiteral("   Input:  ") + NumberText::shortest(format.sampleRate) + QStringLiteral(" Hz, ") +
              format.sampleFormatDescription());
    Log::line(QStringLiteral("   Processing Format: ") + NumberText::shortest(processing.sampleRate) +
              QStringLiteral(" Hz, ") + processing.sampleFormatDescription());
    if (format == processing) {
        Log::line(QStringLiteral("✅ No conversion needed - formats match"));
        return std::nullopt;
    }
    if (auto error = makeConverter(format)) return error;
    Log::line(QStringLiteral("🔄 Audio converter created (high quality resampling)"));
    return std::nullopt;
}

std::optional<AudioFileWriterError> AudioFileWriter::makeConverter(const AudioFormat& format) {
    LibavLog::install();
    auto failed = [] { return ownError(converterCreationFailed, QStringLiteral("Failed to create audio converter")); };
    // The limit of 64 matches the input pointer array in convertAndWrite; more channels would not
    // fit in it.
    if (!format.isValid() || format.channelCount > 64) return failed();
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, format.channelCount);
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* swr = nullptr;
    int rc = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLTP, static_cast<int>(targetSampleRate_), &inLayout,
                                 planarFormat(format.sampleFormat), static_cast<int>(format.sampleRate), 0, nullptr);
    // The context holds its own copy of the layout, so the local one is released before the result
    // is checked and no return path leaks it.
    av_channel_layout_uninit(&inLayout);
    if (rc < 0 || !swr) return failed();
    // A longer filter than the default, for clean speech at 16 kHz.
    av_opt_set_int(swr, "filter_size", 64, 0);
    // The cutoff is a fraction of half the sample rate: at 16000 Hz, 0.97 puts it at about 7760
    // Hz, just below the 8000 Hz limit. Options and matrix must be set before swr_init to take
    // effect.
    av_opt_set_double(swr, "cutoff", 0.97, 0);
    // Mono is the average of the channels: the same signal on every channel keeps
    // its level instead of gaining 3 dB (and clipping).
    std::vector<double> mix(static_cast<std::size_t>(format.channelCount), 1.0 / format.channelCount);
    if (format.channelCount > 1 && swr_set_matrix(swr, mix.data(), format.channelCount) < 0) {
        swr_free(&swr);
        return failed();
    }
    if (swr_init(swr) < 0) {
        swr_free(&swr);
        return failed();
    }
    // Stored only once fully initialised, so the other methods never meet a half-built converter.
    converter_ = swr;
    converterFormat_ = format;
    return std::nullopt;
}

void AudioFileWriter::freeConverter() {
    if (converter_) swr_free(&converter_);
    converter_ = nullptr;
    converterFormat_.reset();
}

std::optional<AudioFileWriterError> AudioFileWriter::convertAndWrite(const PcmBuffer* buffer) {
    const int inFrames = buffer ? buffer->frameLength() : 0;
    const double inRate = converterFormat_ ? converterFormat_->sampleRate : targetSampleRate_;
    int capacity = outputCapacity(targetSampleRate_, inRate, inFrames);
    // A drain has no input frames, so the estimate would be just 1024. The resampler's own upper
    // bound for what it holds is used when that is larger.
    if (!buffer) capacity = std::max(capacity, swr_get_out_samples(converter_, 0) + 1024);
    if (capacity <= 0) return ownError(outputBufferFailed, QStringLiteral("Failed to create output buffer"));
    output_.resize(static_cast<std::size_t>(capacity));
    std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(output_.data())};

    // Slots beyond the channel count stay null.
    const std::uint8_t* in[64] = {};
    if (buffer) {
        for (int c = 0; c < buffer->format().channelCount && c < 64; ++c)
            in[c] = reinterpret_cast<const std::uint8_t*>(buffer->channelBytes(c));
    }
    for (;;) {
        // A null input tells swr_convert to flush its remaining samples. The result counts frames,
        // or is a negative error code.
        const int produced = swr_convert(converter_, out, capacity, buffer ? in : nullptr, inFrames);
        if (produced < 0) return libraryError(produced);
        if (auto error = writeSamples(output_.data(), produced)) return error;
        // A drain may need more than one pass; an ordinary buffer fits in one.
        if (buffer || produced == 0) return std::nullopt;
    }
}

std::optional<AudioFileWriterError> AudioFileWriter::writeSamples(const float* samples, int frames) {
    // Zero frames is no error: the resampler may take in a short buffer without giving anything
    // out yet, and a drain ends this way.
    if (frames <= 0) return std::nullopt;
    const int bytesPerSample = targetBitDepth_ / 8;
    encoded_.resize(static_cast<std::size_t>(frames) * static_cast<std::size_t>(bytesPerSample));
    auto* out = reinterpret_cast<uchar*>(encoded_.data());
    for (int i = 0; i < frames; ++i) {
        const double v = std::clamp(static_cast<double>(samples[i]), -1.0, 1.0);
        switch (targetBitDepth_) {
        case 16: {
            // Full scale is lopsided: -1.0 becomes -32768 exactly, but 1.0 scales to 32768 and
            // must be clamped to 32767, or it would wrap to the most negative value.
            const auto s = static_cast<std::int16_t>(std::clamp(std::lrint(v * 32768.0), -32768L, 32767L));
            qToLittleEndian<std::int16_t>(s, out + i * 2);
            break;
        }
        case 24: {
            const auto s = static_cast<std::int32_t>(std::clamp(std::lrint(v * 8388608.0), -8388608L, 8388607L));
            // No 3-byte integer type exists, so the low three bytes are stored by hand, lowest
            // first. Negative values keep their two's complement form: -1 becomes ff ff ff.
            out[i * 3] = static_cast<uchar>(s & 0xff);
            out[i * 3 + 1] = static_cast<uchar>((s >> 8) & 0xff);
            out[i * 3 + 2] = static_cast<uchar>((s >> 16) & 0xff);
            break;
        }
        default: {
            // 1.0 scales to 2147483648, one more than 32 bits can hold, so rounding and clamping
            // are done in 64 bits before the cast.
            const auto s =
                static_cast<std::int32_t>(std::clamp(std::llrint(v * 2147483648.0), -2147483648LL, 2147483647LL));
            qToLittleEndian<std::int32_t>(s, out + i * 4);
            break;
        }
        }
    }
    const auto length = static_cast<qint64>(encoded_.size());
    // A short write counts as failure. It returns before the count and the tap, so neither
    // includes samples reported as failed.
    if (file_->write(encoded_.data(), length) != length) return fileError(*file_);
    dataBytes_ += length;
    // The tap gets the floats before clamping and encoding. They may lie in output_, which the
    // next conversion overwrites, so it must copy what it wants to keep.
    if (tap_) tap_(samples, frames);
    return std::nullopt;
}

void AudioFileWriter::finishFile() {
    if (!file_) return;
    // The header's sizes are only known now.
    const auto dataBytes = static_cast<std::uint32_t>(std::min<std::int64_t>(dataBytes_, 0xFFFFFFFFLL - 36));
    // If the seek fails the header is not written, since it would land after the samples.
    if (file_->seek(0)) file_->write(wavHeader(static_cast<int>(targetSampleRate_), targetBitDepth_, dataBytes));
    file_->close();
    file_.reset();
}

void AudioFileWriter::close() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // The drain comes before finishFile because it still appends samples and raises dataBytes_,
    // and before the tap is dropped so that the tap hears them too. If it fails, the file is still
    // finished with what was written.
    if (file_ && converter_) {
        if (auto error = convertAndWrite(nullptr))
            Log::line(QStringLiteral("⚠️ AudioFileWriter: could not write the last samples: ") + error->description);
    }
    finishFile();
    freeConverter();
    inputFormat_.reset();
    tap_ = nullptr;  // nothing more comes; whatever the tap holds can go
    Log::line(QStringLiteral("💾 AudioFileWriter closed: ") + QFileInfo(path_).fileName());
}

// Hands QFile's buffer to the system. Samples inside the resampler stay there, and the header
// keeps its zero sizes until close.
void AudioFileWriter::flush() {
    std::lock_guard lock(mutex_);
    if (file_ && file_->isOpen()) file_->flush();
}

// One second of 16-bit audio at 16000 Hz gives 44 + 32000 = 32044. It is 0 before the first write
// and again after close, which releases the file.
qint64 AudioFileWriter::writtenBytes() const {
    std::lock_guard lock(mutex_);
    return file_ ? kHeaderBytes + dataBytes_ : 0;
}
