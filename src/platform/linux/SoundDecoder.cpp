/*
 * Turns the bytes of a sound file into interleaved 16-bit samples in memory. decodeFile loads the
 * file and passes it to decode, which tries the direct WAV reader first and then FFmpeg. There,
 * MemoryReader serves the bytes to the demuxer, packets of the best audio stream go to the
 * decoder, and its frames pass through the resampler into DecodedSound::samples. At the end the
 * decoder and then the resampler must be drained, or the last samples are lost.
 */
#include "platform/linux/SoundDecoder.h"

#include "platform/linux/LibavHandles.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace {
using libav_handles::CodecFreer;
using libav_handles::FormatCloser;
using libav_handles::FrameFreer;
using libav_handles::PacketFreer;
using libav_handles::ResamplerFreer;
struct IoFreer {
    void operator()(AVIOContext* io) const {
        // FFmpeg may have replaced the buffer it was given, so the one the context holds now is
        // freed; avio_context_free does not free it.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

// The bytes FFmpeg reads through its own I/O: no file, no copy.
struct MemoryReader {
    const QByteArray* bytes;
    qint64 at = 0;

    static int read(void* self, uint8_t* buffer, int size) {
        auto* r = static_cast<MemoryReader*>(self);
        const qint64 left = r->bytes->size() - r->at;
        if (left <= 0) return AVERROR_EOF;
        const int n = static_cast<int>(std::min<qint64>(left, size));
        std::memcpy(buffer, r->bytes->constData() + r->at, static_cast<std::size_t>(n));
        r->at += n;
        return n;
    }
    static int64_t seek(void* self, int64_t offset, int whence) {
        auto* r = static_cast<MemoryReader*>(self);
        const qint64 size = r->bytes->size();
        // This is a question about the size and must not move the position.
        if ((whence & AVSEEK_SIZE) != 0) return size;
        qint64 target = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = r->at + offset; break;
        case SEEK_END: target = size + offset; break;
        default: return -1;
        }
        // The end itself is a valid target, where the next read reports end of file. With 1000
        // bytes, SEEK_END and -128 give 872, while SEEK_SET and 1001 are refused.
        if (target < 0 || target > size) return -1;
        r->at = target;
        return target;
    }
};

std::optional<DecodedSound> decodeWithLibav(const QByteArray& bytes, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<DecodedSound> {
        if (error) *error = why;
        return std::nullopt;
    };
    constexpr int kIoBuffer = 32 * 1024;
    MemoryReader reader{&bytes};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    if (!buffer) return fail(QStringLiteral("out of memory"));
    AVIOContext* madeIo = avio_alloc_context(buffer, kIoBuffer, 0, &reader, &MemoryReader::read, nullptr,
                                             &MemoryReader::seek);
    if (!madeIo) {
        av_free(buffer);
        return fail(QStringLiteral("out of memory"));
    }
    // Declared before format, and so destroyed after it: the demuxer may still use its I/O context
    // while it is being closed.
    std::unique_ptr<AVIOContext, IoFreer> io(madeIo);
    AVFormatContext* opened = avformat_alloc_context();
    if (!opened) return fail(QStringLiteral("out of memory"));
    opened->pb = io.get();
    // Marks the I/O context as the caller's, so closing the format leaves it to the unique_ptr
    // above.
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&opened, nullptr, nullptr, nullptr) < 0)  // frees the context on failure
        return fail(QStringLiteral("the data is no sound file"));
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return fail(QStringLiteral("the sound file is damaged"));
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return fail(QStringLiteral("the file holds no sound"));
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return fail(QStringLiteral("the sound cannot be decoded"));
    if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
        return fail(QStringLiteral("the sound has no rate"));

    DecodedSound out;
    out.rate = decoder->sample_rate;
    // Mono stays mono and any larger layout is mixed to stereo, so six channels become two. The
    // rate is kept.
    out.channels = decoder->ch_layout.nb_channels == 1 ? 1 : 2;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, out.channels);
    SwrContext* made = nullptr;
    if (swr_alloc_set_opts2(&made, &layout, AV_SAMPLE_FMT_S16, out.rate, &decoder->ch_layout, decoder->sample_fmt,
                            decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(made) < 0) {
        swr_free(&made);
        return fail(QStringLiteral("the sound cannot be converted"));
    }
    std::unique_ptr<SwrContext, ResamplerFreer> resampler(made);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) return fail(QStringLiteral("out of memory"));

    bool tooLong = false;
    auto convert = [&](const uint8_t** input, int count) {
        // This is an upper bound in samples per channel, so the vector is grown first and cut back
        // to what was written. In stereo, room for 1152 adds 2304 values; if 1100 are converted,
        // 2200 stay. A failed conversion gives a negative count and adds nothing.
        const int room = swr_get_out_samples(resampler.get(), count);
        if (room <= 0 || tooLong) return;
        const std::size_t at = out.samples.size();
        const std::size_t wanted = static_cast<std::size_t>(room) * static_cast<std::size_t>(out.channels);
        if (at + wanted > SoundDecoder::kMaxSamples) {
            tooLong = true;
            return;
        }
        out.samples.resize(at + wanted);
        auto* target = reinterpret_cast<uint8_t*>(out.samples.data() + at);
        const int converted = swr_convert(resampler.get(), &target, room, input, count);
        out.samples.resize(at + static_cast<std::size_t>(std::max(converted, 0)) * static_cast<std::size_t>(out.channels));
    };
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
        }
    };
    while (!tooLong && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        // Emptying the decoder after each packet leaves it ready to accept the next one.
        receive();
    }
    // A null packet marks the end of the input and makes the decoder give out the frames it has
    // held back.
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    convert(nullptr, 0);  // what the resampler still holds
    if (tooLong) return fail(QStringLiteral("the sound is too long to play"));
    return out;
}
}  // namespace

namespace SoundDecoder {

std::optional<DecodedSound> decode(const QByteArray& bytes, QString* error) {
    // A failure here is no error yet, since it only means that FFmpeg has to try; error is left to
    // that second attempt.
    if (std::optional<DecodedSound> wav = fromPcmWav(bytes)) return wav;
    return decodeWithLibav(bytes, error);
}

std::optional<DecodedSound> decodeFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("the file cannot be read");
        return std::nullopt;
    }
    // Compressed sounds this long hold far more than fits the decoded limit.
    constexpr qint64 kMaxFileBytes = qint64(256) << 20;
    // Tested before readAll, so an oversized file is not loaded at all. The limit is 256 MiB, four
    // times the 64 MiB that kMaxSamples 16-bit values take.
    if (file.size() > kMaxFileBytes) {
        if (error) *error = QStringLiteral("the sound is too long to play");
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    return decode(bytes, error);
}

}  // namespace SoundDecoder
