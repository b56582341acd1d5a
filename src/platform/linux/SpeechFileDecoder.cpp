/*
 * Turns a file's best audio stream into one vector of samples, held in memory as a whole. Packets
 * are read in order, decoded into frames, and each frame goes through the resampler, which appends
 * to the output. At the end the decoder is flushed first and the resampler second, since the
 * decoder's last frames still have to pass through it. Failures during setup return through one
 * helper that fills in the message.
 */
#include "platform/linux/SpeechFileDecoder.h"

#include "platform/linux/LibavHandles.h"

#include <QFile>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {
using libav_handles::CodecFreer;
using libav_handles::FormatCloser;
using libav_handles::FrameFreer;
using libav_handles::PacketFreer;
using libav_handles::ResamplerFreer;

QString describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}
}  // namespace

std::optional<std::vector<std::int16_t>> SpeechFileDecoder::decode(const QString& path, QString* error) {
    // Leaves the message out when the caller passed a null error pointer.
    auto fail = [error](const QString& why) -> std::optional<std::vector<std::int16_t>> {
        if (error) *error = why;
        return std::nullopt;
    };
    AVFormatContext* opened = nullptr;
    if (const int rc = avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr); rc < 0)
        return fail(QStringLiteral("The audio file cannot be read (%1).").arg(describe(rc)));
    // Owned from here on, so each early return below closes the file.
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return fail(QStringLiteral("The audio file is damaged."));
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return fail(QStringLiteral("The file holds no audio."));
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return fail(QStringLiteral("The audio cannot be decoded."));

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* made = nullptr;
    if (swr_alloc_set_opts2(&made, &mono, AV_SAMPLE_FMT_S16, kRate, &decoder->ch_layout, decoder->sample_fmt,
                            decoder->sample_rate, 0, nullptr) < 0 ||
        swr_init(made) < 0) {
        // Nothing owns the resampler yet, so a failed init has to free it here.
        swr_free(&made);
        return fail(QStringLiteral("The audio cannot be converted."));
    }
    std::unique_ptr<SwrContext, ResamplerFreer> resampler(made);
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::vector<std::int16_t> out;

    auto convert = [&](const uint8_t** input, int count) {
        // An upper bound that counts samples the resampler has buffered, not only the new input.
        const int room = swr_get_out_samples(resampler.get(), count);
        if (room <= 0) return;
        const std::size_t at = out.size();
        out.resize(at + static_cast<std::size_t>(room));
        // Taken after the resize, which may move the vector's storage.
        auto* target = reinterpret_cast<uint8_t*>(out.data() + at);
        const int made = swr_convert(resampler.get(), &target, room, input, count);
        // Cuts the reserved room back to what was written; a negative result adds nothing.
        out.resize(at + static_cast<std::size_t>(made > 0 ? made : 0));
    };
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream) avcodec_send_packet(decoder.get(), packet.get());
        // Released whichever stream it belongs to, as the packet is reused for the next read.
        av_packet_unref(packet.get());
        // Emptying the decoder after each packet leaves it ready to accept the next one.
        receive();
    }
    // A null packet starts draining; without it, frames the decoder holds back would be lost.
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    convert(nullptr, 0);  // what the resampler still holds
    return out;
}
