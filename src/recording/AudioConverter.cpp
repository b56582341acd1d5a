/*
 * Transcodes the audio stream of a media file into an M4A file. One Conversion object carries the
 * pipeline: packets are read, decoded, resampled to planar float and handed to the shared output,
 * which is finished last. Its steps must run in the order openInput, openOutput, run, because each
 * uses contexts the previous one created. A step reports failure as a non-empty text, and an empty
 * text means carry on. convertBlocking wraps this in a temporary file name, and convertAudio runs
 * that on a pool thread and routes the result back.
 */
#include "recording/AudioConverter.h"

#include "platform/Log.h"
#include "recording/LibavAacOutput.h"
#include "recording/LibavLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

// Lets a pool job hand its result over as a signal, so that Qt picks the receiving thread and
// drops the call when the receiver is gone.
class ConversionNotifier : public QObject {
    Q_OBJECT
signals:
    void finished(bool ok);
};

namespace {

QString avError(int code) { return LibavAacOutput::errorText(code); }

// Owns the decoding side of one conversion; the encoding side is the shared
// M4A output.
struct Conversion {
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    LibavAacOutput output;
    std::vector<float> converted;
    // Index of the chosen stream in input->streams; negative until openInput has found one.
    int audioStream = -1;

    // These libav functions accept null pointers, so a conversion that failed halfway through
    // opening is released the same way as a complete one.
    ~Conversion() {
        av_frame_free(&decoded);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
    }

    QString openInput(const QByteArray& path) {
        int rc = avformat_open_input(&input, path.constData(), nullptr, nullptr);
        if (rc < 0) return avError(rc);
        // Some containers say too little in their header, so libav reads ahead here to fill in the
        // codec parameters that the stream choice and the decoder depend on.
        if ((rc = avformat_find_stream_info(input, nullptr)) < 0) return avError(rc);
        const AVCodec* codec = nullptr;
        audioStream = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (audioStream < 0 || !codec) return QStringLiteral("The file holds no audio");
        decoder = avcodec_alloc_context3(codec);
        if (!decoder) return avError(AVERROR(ENOMEM));
        if ((rc = avcodec_parameters_to_context(decoder, input->streams[audioStream]->codecpar)) < 0)
            return avError(rc);
        if ((rc = avcodec_open2(decoder, codec, nullptr)) < 0) return avError(rc);
        // Both values are passed on to the encoder and the resampler, which cannot be set up from
        // zero.
        if (decoder->sample_rate <= 0 || decoder->ch_layout.nb_channels <= 0)
            return QStringLiteral("The file's audio format is not usable");
        // Such a layout has a channel count but no speaker positions. The default for the count is
        // assumed, so 2 channels become stereo.
        if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&decoder->ch_layout, decoder->ch_layout.nb_channels);
        return {};
    }

    QString openOutput(const QByteArray& path, const QByteArray& finalPath) {
        if (QString e = output.open(path, finalPath, decoder->sample_rate, decoder->ch_layout.nb_channels);
            !e.isEmpty())
            return e;
        // The resampler's target is read from the opened encoder, not from the values requested
        // above, so a difference in rate, layout or sample format is bridged.
        const AVCodecContext* encoder = output.encoder();
        AVChannelLayout layout{};
        int rc = av_channel_layout_copy(&layout, &encoder->ch_layout);
        if (rc >= 0)
            rc = swr_alloc_set_opts2(&resampler, &layout, encoder->sample_fmt, encoder->sample_rate,
                                     &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
        // The copied layout may own memory, so it is released before rc is examined, on success
        // and failure alike.
        av_channel_layout_uninit(&layout);
        if (rc < 0) return avError(rc);
        if ((rc = swr_init(resampler)) < 0) return avError(rc);
        packet = av_packet_alloc();
        decoded = av_frame_alloc();
        if (!packet || !decoded) return avError(AVERROR(ENOMEM));
        return {};
    }

    // Converts decoded samples (nullptr drains the resampler) to the encoder's
    // float planes and hands them to the output.
    QString queueConverted(const std::uint8_t** data, int samples) {
        // An upper bound that includes samples the resampler still holds from earlier calls, so
        // the buffer fits whatever swr_convert produces.
        const int room = swr_get_out_samples(resampler, samples);
        if (room <= 0) return {};
        const int channels = output.encoder()->ch_layout.nb_channels;
        // One block is split into planes of `room` samples each: with room 1024 and 2 channels,
        // plane 0 starts at 0 and plane 1 at 1024. Only the first `produced` samples of each plane
        // are valid afterwards.
        converted.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(channels));
        std::vector<float*> planes(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) planes[static_cast<std::size_t>(c)] = converted.data() + c * room;
        const int produced = swr_convert(resampler, reinterpret_cast<std::uint8_t**>(planes.data()), room, data,
                                         samples);
        if (produced < 0) return avError(produced);
        return output.write(planes.data(), produced);
    }

    // A packet may yield no frame, one or several, so frames are taken until the decoder wants
    // more input (EAGAIN) or is fully drained (EOF). Both are normal ends and return an empty
    // text.
    QString decodeAvailable() {
        for (;;) {
            const int rc = avcodec_receive_frame(decoder, decoded);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return avError(rc);
            QString e = queueConverted(const_cast<const std::uint8_t**>(decoded->extended_data), decoded->nb_samples);
            av_frame_unref(decoded);
            if (!e.isEmpty()) return e;
        }
    }

    // After the last packet the stages are drained in pipeline order: decoder, resampler, output.
    // Each passes its leftovers to the next, so another order would lose the tail of the
    // recording.
    QString run() {
        for (;;) {
            int rc = av_read_frame(input, packet);
            if (rc == AVERROR_EOF) break;
            if (rc < 0) return avError(rc);
            if (packet->stream_index == audioStream) {
                // decodeAvailable emptied the decoder after the previous packet, so it can accept
                // this one and a negative result is treated as a real failure.
                rc = avcodec_send_packet(decoder, packet);
                av_packet_unref(packet);
                if (rc < 0) return avError(rc);
                if (QString e = decodeAvailable(); !e.isEmpty()) return e;
            } else {
                av_packet_unref(packet);
            }
        }
        // A null packet switches the decoder to draining; the next decodeAvailable collects the
        // delayed frames and ends on EOF.
        avcodec_send_packet(decoder, nullptr);
        if (QString e = decodeAvailable(); !e.isEmpty()) return e;
        if (QString e = queueConverted(nullptr, 0); !e.isEmpty()) return e;
        return output.finish();
    }
};

}  // namespace

bool AudioConverter::encoderAvailable() { return LibavAacOutput::available(); }

QString AudioConverter::convertBlocking(const QString& inputPath, const QString& outputPath) {
    LibavLog::install();
    // Written under a temporary name and moved into place only when complete.
    const QString partial = outputPath + QStringLiteral(".part");
    QString error;
    {
        // The inner scope destroys the conversion, and with it the decoder and output objects,
        // before the files are renamed or removed below.
        Conversion conversion;
        error = conversion.openInput(QFile::encodeName(inputPath));
        if (error.isEmpty()) error = conversion.openOutput(QFile::encodeName(partial), QFile::encodeName(outputPath));
        if (error.isEmpty()) error = conversion.run();
    }
    if (error.isEmpty()) {
        // QFile::rename does not replace an existing file, so an earlier output has to go first. A
        // conversion that failed does not get here and leaves that earlier output in place.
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
                // An input of 1000 bytes and an output of 250 give 750 / 1000 * 100 = 75. A larger
                // output of 1250 gives -25. The cast drops any fraction, and the size check above
                // prevents a division by zero.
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
        // The deletion is posted to the thread that created the notifier instead of happening on
        // the worker. The result is already queued for the context by then, so it is not lost.
        notifier->deleteLater();
    });
}

#include "AudioConverter.moc"
