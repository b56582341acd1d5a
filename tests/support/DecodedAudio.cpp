/*
 * Decodes an audio file through libavformat and libavcodec, lists an MP4 file's top-level boxes
 * straight from its bytes, and scans samples for their strongest tone. The decoding path goes from
 * demuxer to packets to frames, and sampleAt turns each frame's first channel into floats. The box
 * walk and the tone scan need no decoder and stand apart from it.
 */
#include "support/DecodedAudio.h"

#include <QFile>
#include <cmath>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/samplefmt.h>
}

namespace {
// Picks the first channel out of a frame. Planar data gives each channel its own plane, so the
// stride is 1; packed data interleaves them, so in stereo index 3 reads element 6. Integer formats
// scale to -1.0 up to just under 1.0, and an unlisted format reads as 0.
float sampleAt(const AVFrame* frame, int index) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const int stride = av_sample_fmt_is_planar(format) ? 1 : frame->ch_layout.nb_channels;
    const uint8_t* data = frame->extended_data[0];
    const int i = index * stride;
    // Folding planar formats into their packed twins lets one case serve both, as the stride
    // already covers the layout.
    switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(data)[i] / 32768.0f;
    case AV_SAMPLE_FMT_S32: return static_cast<float>(reinterpret_cast<const int32_t*>(data)[i] / 2147483648.0);
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(data)[i];
    case AV_SAMPLE_FMT_DBL: return static_cast<float>(reinterpret_cast<const double*>(data)[i]);
    case AV_SAMPLE_FMT_U8: return (data[i] - 128) / 128.0f;
    default: return 0.0f;
    }
}
}  // namespace

DecodedAudio DecodedAudio::decode(const QString& path) {
    DecodedAudio out;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return out;
    const AVCodec* codec = nullptr;
    // Both failures end up as a negative index, so they still pass the close call at the end.
    const int stream = avformat_find_stream_info(ctx, nullptr) >= 0
                           ? av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0)
                           : -1;
    if (stream >= 0 && codec) {
        const AVCodecParameters* par = ctx->streams[stream]->codecpar;
        // Filled in before the decoder opens, so these fields can be set while ok is still false.
        out.container = QString::fromLatin1(ctx->iformat->name);
        out.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
        if (const char* profile = avcodec_profile_name(par->codec_id, par->profile)) out.profile = profile;
        out.sampleRate = par->sample_rate;
        out.channels = par->ch_layout.nb_channels;
        AVCodecContext* dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, par);
        if (avcodec_open2(dec, codec, nullptr) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            auto drain = [&] {
                // One packet can yield no frame or several, so this reads until the decoder
                // reports that it needs input or is finished.
                while (avcodec_receive_frame(dec, frame) >= 0) {
                    for (int i = 0; i < frame->nb_samples; ++i) out.samples.push_back(sampleAt(frame, i));
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(ctx, pkt) >= 0) {
                if (pkt->stream_index == stream) avcodec_send_packet(dec, pkt);
                av_packet_unref(pkt);
                drain();
            }
            // A null packet starts flushing: the decoder hands out frames it still holds, without
            // which the end of the audio could be lost.
            avcodec_send_packet(dec, nullptr);
            drain();
            out.ok = true;
            av_frame_free(&frame);
            av_packet_free(&pkt);
        }
        avcodec_free_context(&dec);
    }
    avformat_close_input(&ctx);
    return out;
}

QStringList DecodedAudio::mp4Boxes(const QString& path) {
    QStringList boxes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return boxes;
    while (!file.atEnd()) {
        const QByteArray header = file.read(8);
        if (header.size() < 8) break;
        const auto* p = reinterpret_cast<const uchar*>(header.constData());
        // Box sizes are big-endian and count the header too: bytes 00 00 00 20 give 32.
        quint64 size = (quint64(p[0]) << 24) | (quint64(p[1]) << 16) | (quint64(p[2]) << 8) | quint64(p[3]);
        qint64 headerSize = 8;
        if (size == 1) {  // a 64-bit size follows the type
            const QByteArray large = file.read(8);
            if (large.size() < 8) break;
            size = 0;
            // The cast stops a byte of 0x80 or above from sign-extending over the higher bits.
            for (char c : large) size = (size << 8) | static_cast<uchar>(c);
            headerSize = 16;
        }
        boxes << QString::fromLatin1(header.mid(4, 4));
        if (size == 0) break;  // runs to the end of the file
        // Subtracting the header length returns to the box's start: at position 8, a 32-byte box
        // leads to 8 - 8 + 32 = 32. A size smaller than its header would never move past the box,
        // so it ends the walk.
        if (size < static_cast<quint64>(headerSize) || !file.seek(file.pos() - headerSize + static_cast<qint64>(size)))
            break;
    }
    return boxes;
}

double DecodedAudio::dominantFrequency(const std::vector<float>& samples, double sampleRate, double fromHz,
                                       double toHz, double stepHz) {
    // Starting at -1 lets even silence, with power 0, select fromHz. The strict comparison below
    // keeps the lowest frequency on a tie, and the answer is always a step of the grid, so stepHz
    // must be above zero.
    double best = fromHz, bestPower = -1;
    for (double f = fromHz; f <= toHz; f += stepHz) {
        const double p = powerAt(samples, f, sampleRate);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}
