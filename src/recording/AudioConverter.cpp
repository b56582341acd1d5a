#include "recording/AudioConverter.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

class ConversionNotifier : public QObject {
    Q_OBJECT
signals:
    void finished(bool ok);
};

namespace {

QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// Owns every libav object of one conversion.
struct Conversion {
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    AVFormatContext* output = nullptr;
    AVCodecContext* encoder = nullptr;
    SwrContext* resampler = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* encodable = nullptr;
    int audioStream = -1;
    std::int64_t nextPts = 0;

    ~Conversion() {
        av_frame_free(&encodable);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&resampler);
        avcodec_free_context(&encoder);
        avcodec_free_context(&decoder);
        if (output) {
            if (output->pb) avio_closep(&output->pb);
            avformat_free_context(output);
        }
        avformat_close_input(&input);
    }

    QString openInput(const QByteArray& path) {
        int rc = avformat_open_input(&input, path.constData(), nullptr, nullptr);
        if (rc < 0) return avError(rc);
        if ((rc = avformat_find_stream_info(input, nullptr)) < 0) return avError(rc);
        const AVCodec* codec = nullptr;
        audioStream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (audioStream < 0 || !codec) return QStringLiteral("The file holds no audio");
        decoder = avcodec_alloc_context3(codec);
        if (!decoder) return avError(AVERROR(ENOMEM));
        if ((rc = avcodec_parameters_to_context(decoder, input->streams[audioStream]->codecpar)) < 0)
            return avError(rc);
        if ((rc = avcodec_open2(decoder, codec, nullptr)) < 0) return avError(rc);
        if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
            return QStringLiteral("The file's audio format is not usable");
        if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&decoder->ch_layout, decoder->ch_layout.nb_channels);
        return {};
    }

    QString openOutput(const QByteArray& path) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec) return QStringLiteral("No AAC encoder");
        int rc = avformat_alloc_output_context2(&output, nullptr, "ipod", path.constData());
        if (rc < 0 || !output) return avError(rc);
        AVStream* stream = avformat_new_stream(output, nullptr);
        if (!stream) return avError(AVERROR(ENOMEM));
        encoder = avcodec_alloc_context3(codec);
        if (!encoder) return avError(AVERROR(ENOMEM));
        encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
        encoder->sample_rate = decoder->sample_rate;
        if ((rc = av_channel_layout_copy(&encoder->ch_layout, &decoder->ch_layout)) < 0) return avError(rc);
        encoder->bit_rate = AudioConverter::kBitRate * encoder->ch_layout.nb_channels;
        encoder->time_base = AVRational{1, encoder->sample_rate};
        if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if ((rc = avcodec_open2(encoder, codec, nullptr)) < 0) return avError(rc);
        if ((rc = avcodec_parameters_from_context(stream->codecpar, encoder)) < 0) return avError(rc);
        stream->time_base = encoder->time_base;

        if ((rc = swr_alloc_set_opts2(&resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                      &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr)) < 0)
            return avError(rc);
        if ((rc = swr_init(resampler)) < 0) return avError(rc);
        fifo = av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 4096);
        packet = av_packet_alloc();
        decoded = av_frame_alloc();
        encodable = av_frame_alloc();
        if (!fifo || !packet || !decoded || !encodable) return avError(AVERROR(ENOMEM));

        if ((rc = avio_open(&output->pb, path.constData(), AVIO_FLAG_WRITE)) < 0) return avError(rc);
        AVDictionary* options = nullptr;
        // The index goes to the front so that the file can be read while it streams.
        av_dict_set(&options, "movflags", "+faststart", 0);
        rc = avformat_write_header(output, &options);
        av_dict_free(&options);
        if (rc < 0) return avError(rc);
        return {};
    }

    // Encodes one frame (nullptr flushes) and writes every packet that comes out.
    QString encode(AVFrame* frame) {
        int rc = avcodec_send_frame(encoder, frame);
        if (rc < 0) return avError(rc);
        for (;;) {
            rc = avcodec_receive_packet(encoder, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return avError(rc);
            av_packet_rescale_ts(packet, encoder->time_base, output->streams[0]->time_base);
            packet->stream_index = 0;
            rc = av_interleaved_write_frame(output, packet);
            if (rc < 0) return avError(rc);
        }
    }

    // Moves whole encoder frames out of the FIFO; `all` also sends the remainder.
    QString drainFifo(bool all) {
        const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        while (av_audio_fifo_size(fifo) >= frameSize || (all && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo));
            av_frame_unref(encodable);
            encodable->nb_samples = n;
            encodable->format = encoder->sample_fmt;
            encodable->sample_rate = encoder->sample_rate;
            int rc = av_channel_layout_copy(&encodable->ch_layout, &encoder->ch_layout);
            if (rc < 0) return avError(rc);
            if ((rc = av_frame_get_buffer(encodable, 0)) < 0) return avError(rc);
            if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(encodable->data), n) < n)
                return QStringLiteral("Could not read queued samples");
            encodable->pts = nextPts;
            nextPts += n;
            if (QString e = encode(encodable); !e.isEmpty()) return e;
        }
        return {};
    }

    QString queueConverted(const std::uint8_t** data, int samples) {
        const int room = swr_get_out_samples(resampler, samples);
        if (room <= 0) return {};
        std::uint8_t** converted = nullptr;
        int rc = av_samples_alloc_array_and_samples(&converted, nullptr, encoder->ch_layout.nb_channels, room,
                                                    encoder->sample_fmt, 0);
        if (rc < 0) return avError(rc);
        const int produced = swr_convert(resampler, converted, room, data, samples);
        QString error;
        if (produced < 0) {
            error = avError(produced);
        } else if (produced > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(converted), produced) < produced) {
            error = QStringLiteral("Could not queue samples");
        }
        av_freep(&converted[0]);
        av_freep(&converted);
        return error;
    }

    QString decodeAvailable() {
        for (;;) {
            const int rc = avcodec_receive_frame(decoder, decoded);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return avError(rc);
            QString e = queueConverted(const_cast<const std::uint8_t**>(decoded->extended_data), decoded->nb_samples);
            av_frame_unref(decoded);
            if (e.isEmpty()) e = drainFifo(false);
            if (!e.isEmpty()) return e;
        }
    }

    QString run() {
        for (;;) {
            int rc = av_read_frame(input, packet);
            if (rc == AVERROR_EOF) break;
            if (rc < 0) return avError(rc);
            if (packet->stream_index == audioStream) {
                rc = avcodec_send_packet(decoder, packet);
                av_packet_unref(packet);
                if (rc < 0) return avError(rc);
                if (QString e = decodeAvailable(); !e.isEmpty()) return e;
            } else {
                av_packet_unref(packet);
            }
        }
        avcodec_send_packet(decoder, nullptr);
        if (QString e = decodeAvailable(); !e.isEmpty()) return e;
        if (QString e = queueConverted(nullptr, 0); !e.isEmpty()) return e;
        if (QString e = drainFifo(true); !e.isEmpty()) return e;
        if (QString e = encode(nullptr); !e.isEmpty()) return e;
        const int rc = av_write_trailer(output);
        if (rc < 0) return avError(rc);
        if ((avio_closep(&output->pb)) < 0) return QStringLiteral("Could not finish the output file");
        return {};
    }
};

}  // namespace

bool AudioConverter::encoderAvailable() {
    return avcodec_find_encoder(AV_CODEC_ID_AAC) != nullptr && av_guess_format("ipod", nullptr, nullptr) != nullptr;
}

QString AudioConverter::convertBlocking(const QString& inputPath, const QString& outputPath) {
    // Written under a temporary name and moved into place only when complete.
    const QString partial = outputPath + QStringLiteral(".part");
    QString error;
    {
        Conversion conversion;
        error = conversion.openInput(QFile::encodeName(inputPath));
        if (error.isEmpty()) error = conversion.openOutput(QFile::encodeName(partial));
        if (error.isEmpty()) error = conversion.run();
    }
    if (error.isEmpty()) {
        QFile::remove(outputPath);
        if (!QFile::rename(partial, outputPath)) error = QStringLiteral("Could not move the output into place");
    }
    if (!error.isEmpty()) QFile::remove(partial);
    return error;
}

void AudioConverter::convertAudio(const QString& inputPath, const QString& outputPath, QObject* context,
                                  std::function<void(bool)> completion) {
    Log::line(QStringLiteral("🔄 Starting Audio Conversion (AVAssetExportSession)..."));
    if (!encoderAvailable()) {
        Log::line(QStringLiteral("❌ Failed to create export session"));
        completion(false);
        return;
    }
    auto work = [inputPath, outputPath] {
        const QString error = convertBlocking(inputPath, outputPath);
        const bool ok = error.isEmpty();
        if (ok) {
            const QFileInfo in(inputPath);
            const QFileInfo out(outputPath);
            if (in.exists() && out.exists() && in.size() > 0) {
                const auto saved = static_cast<long long>(static_cast<double>(in.size() - out.size()) /
                                                          static_cast<double>(in.size()) * 100.0);
                Log::line(QStringLiteral("📊 Conversion Stats: %1b -> %2b (Saved %3%)")
                              .arg(in.size())
                              .arg(out.size())
                              .arg(saved));
            }
            Log::line(QStringLiteral("✨ Conversion Successful: ") + out.fileName());
        } else {
            Log::line(QStringLiteral("❌ Conversion Failed: ") + error);
        }
        return ok;
    };
    if (!context) {
        QThreadPool::globalInstance()->start([work, completion = std::move(completion)] { completion(work()); });
        return;
    }
    // A queued signal delivers the result on the context's thread; the
    // connection dies with the context, so a gone context gets nothing.
    auto* notifier = new ConversionNotifier;
    QObject::connect(notifier, &ConversionNotifier::finished, context,
                     [completion = std::move(completion)](bool ok) { completion(ok); }, Qt::QueuedConnection);
    QThreadPool::globalInstance()->start([work, notifier] {
        emit notifier->finished(work());
        notifier->deleteLater();
    });
}

#include "AudioConverter.moc"
