/*
 * Turns float samples into AAC audio in an M4A container, written either to a file or to a byte
 * array. Both ways of opening share one encoder and muxer setup and differ only in the I/O context
 * the muxer writes through. Samples pass through a FIFO that cuts them into encoder frames, and
 * the resulting packets go straight to the muxer. The order is open, any number of writes, then
 * finish; the bytes of an output in memory can be taken only after that. Failures come back as
 * text, and an empty text means success.
 */
#include "recording/LibavAacOutput.h"

#include "platform/PrivateFiles.h"
#include "recording/LibavLog.h"

#include <QFile>

#include <algorithm>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {
constexpr const char* kMuxer = "ipod";  // M4A
}

// Both parts are asked for because a libav build can lack either the encoder or the muxer.
bool LibavAacOutput::available() {
    LibavLog::install();
    return avcodec_find_encoder(AV_CODEC_ID_AAC) != nullptr && av_guess_format(kMuxer, nullptr, nullptr) != nullptr;
}

QString LibavAacOutput::errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

LibavAacOutput::~LibavAacOutput() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    if (fifo_) av_audio_fifo_free(fifo_);
    avcodec_free_context(&encoder_);
    // The I/O context has to be closed before the muxer goes, since avformat_free_context() does
    // not close it. No trailer is written here.
    if (muxer_) {
        closeOutput();
        avformat_free_context(muxer_);
    }
}

void LibavAacOutput::closeOutput() {
    if (!muxer_->pb) return;
    if (!inMemory_) {
        avio_closep(&muxer_->pb);
        return;
    }
    // Pushes the bytes still buffered through writeToMemory; without it the end of the output
    // would be lost.
    avio_flush(muxer_->pb);
    // Freed through the context and not through the pointer first allocated, because libav may
    // have replaced the buffer. avio_context_free() does not free it.
    av_freep(&muxer_->pb->buffer);
    avio_context_free(&muxer_->pb);
}

int LibavAacOutput::writeToMemory(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<LibavAacOutput*>(opaque);
    if (size < 0) return AVERROR(EINVAL);
    const qint64 end = self->position_ + size;
    // Grows only when the write passes the end. With 120 bytes held and the position at 100,
    // writing 50 grows the array to 150; writing 8 at position 10 overwrites in place and keeps
    // the length.
    if (end > self->memory_.size()) self->memory_.resize(end);
    std::copy(data, data + size, self->memory_.begin() + self->position_);
    self->position_ = end;
    return size;
}

int64_t LibavAacOutput::seekInMemory(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<LibavAacOutput*>(opaque);
    const qint64 size = self->memory_.size();
    qint64 target;
    // AVSEEK_FORCE is only a hint and is masked out. AVSEEK_SIZE asks for the length and must
    // leave the position alone.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = self->position_ + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return AVERROR(EINVAL);
    }
    // A refused seek leaves the position unchanged. A target past the end is accepted, and the
    // next write grows the array to reach it.
    if (target < 0) return AVERROR(EINVAL);
    self->position_ = target;
    return target;
}

QString LibavAacOutput::open(const QByteArray& path, const QByteArray& finalPath, int sampleRate, int channels) {
    // Done before the file is created, so an unusable format or a missing encoder leaves nothing
    // on disk.
    if (QString e = openEncoder(finalPath, sampleRate, channels); !e.isEmpty()) return e;
    // Created owner-only first: libav's own creation follows the umask, and the
    // file keeps the mode it was created with.
    QString createError;
    if (!PrivateFiles::createFile(QFile::decodeName(path), &createError)) return createError;
    if (const int rc = avio_open(&muxer_->pb, path.constData(), AVIO_FLAG_WRITE); rc < 0) return errorText(rc);
    // The index goes after the audio, where the muxer writes it at the finish.
    // Moving it to the front would rewrite the whole file while the user waits
    // for the upload, and every reader here (the service, which gets the whole
    // file, the player, the recogniser) reads a local file and finds it anyway.
    if (const int rc = avformat_write_header(muxer_, nullptr); rc < 0) return errorText(rc);
    return {};
}

QString LibavAacOutput::openInMemory(const QByteArray& finalPath, int sampleRate, int channels) {
    if (QString e = openEncoder(finalPath, sampleRate, channels); !e.isEmpty()) return e;
    constexpr int kBufferBytes = 64 * 1024;
    // Must come from av_malloc(), as libav may free or replace this buffer itself.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer) return errorText(AVERROR(ENOMEM));
    // The callbacks get this object's address, so it must stay where it is while the output is
    // open. The 1 makes the context writable; there is no read callback.
    muxer_->pb = avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &LibavAacOutput::writeToMemory,
                                    &LibavAacOutput::seekInMemory);
    if (!muxer_->pb) {
        av_free(buffer);
        return errorText(AVERROR(ENOMEM));
    }
    muxer_->pb->seekable = AVIO_SEEKABLE_NORMAL;
    muxer_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Set before the header is written, so that after a failure there closeOutput() still takes
    // the branch for memory and not avio_closep().
    inMemory_ = true;
    if (const int rc = avformat_write_header(muxer_, nullptr); rc < 0) return errorText(rc);
    return {};
}

QByteArray LibavAacOutput::takeMemory() {
    // The I/O context exists until the output has been closed, so an unfinished output gives an
    // empty array instead of half a file.
    if (!inMemory_ || muxer_->pb) return {};
    return std::exchange(memory_, QByteArray());
}

QString LibavAacOutput::openEncoder(const QByteArray& finalPath, int sampleRate, int channels) {
    LibavLog::install();
    // A failure further down leaves muxer_ set for the destructor to free, so the same object
    // cannot be opened again after it.
    if (muxer_) return QStringLiteral("The output is already open");
    if (sampleRate <= 0 || channels <= 0) return QStringLiteral("The audio format is not usable");
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return QStringLiteral("No AAC encoder");
    int rc = avformat_alloc_output_context2(&muxer_, nullptr, kMuxer, finalPath.constData());
    if (rc < 0 || !muxer_) return errorText(rc);
    AVStream* stream = avformat_new_stream(muxer_, nullptr);
    if (!stream) return errorText(AVERROR(ENOMEM));
    encoder_ = avcodec_alloc_context3(codec);
    if (!encoder_) return errorText(AVERROR(ENOMEM));
    encoder_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder_->sample_rate = sampleRate;
    av_channel_layout_default(&encoder_->ch_layout, channels);
    // Scales with the channels: stereo gets 2 * 48000 = 96000 bits per second.
    encoder_->bit_rate = static_cast<std::int64_t>(kBitRatePerChannel) * channels;
    // One tick is one sample, which lets drain() use a plain sample count as the timestamp.
    encoder_->time_base = AVRational{1, sampleRate};
    // Has to be set before the encoder is opened: the container keeps the codec's configuration in
    // its header, not in the packets.
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* codecOptions = nullptr;
    // The native encoder's fast coder: on speech about three times the speed of
    // its default two-loop search, for files within about ten percent of its size.
    av_dict_set(&codecOptions, "aac_coder", "fast", 0);
    rc = avcodec_open2(encoder_, codec, &codecOptions);
    av_dict_free(&codecOptions);
    if (rc < 0) return errorText(rc);
    // Only an opened encoder has its configuration data and final parameters ready to copy.
    if ((rc = avcodec_parameters_from_context(stream->codecpar, encoder_)) < 0) return errorText(rc);
    stream->time_base = encoder_->time_base;

    // 4096 is only the starting capacity; the FIFO grows when more is written.
    fifo_ = av_audio_fifo_alloc(encoder_->sample_fmt, channels, 4096);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (!fifo_ || !packet_ || !frame_) return errorText(AVERROR(ENOMEM));

    return {};
}

QString LibavAacOutput::write(const float* const* planes, int frames) {
    // openEncoder() creates the encoder after the muxer, so a set encoder_ means muxer_ can be
    // followed. A failed open leaves no I/O context and is refused too.
    if (!encoder_ || !muxer_->pb) return QStringLiteral("The output is not open");
    if (frames <= 0) return {};
    // libav's FIFO takes non-const planes but only reads them.
    void** data = reinterpret_cast<void**>(const_cast<float**>(planes));
    if (av_audio_fifo_write(fifo_, data, frames) < frames)
        return QStringLiteral("Could not queue samples");
    return drain(false);
}

QString LibavAacOutput::finish() {
    if (!encoder_ || !muxer_->pb) return QStringLiteral("The output is not open");
    if (QString e = drain(true); !e.isEmpty()) return e;
    // A null frame tells the encoder that no more input follows, so it gives out the packets it
    // held back. They must reach the muxer before the trailer.
    if (QString e = encode(nullptr); !e.isEmpty()) return e;
    const int rc = av_write_trailer(muxer_);
    if (rc < 0) return errorText(rc);
    if (inMemory_) {
        closeOutput();
        return {};
    }
    // Closing writes out what is still buffered, so an error such as a full disk may first show
    // here.
    if (avio_closep(&muxer_->pb) < 0) return QStringLiteral("Could not finish the output file");
    return {};
}

QString LibavAacOutput::encode(AVFrame* frame) {
    int rc = avcodec_send_frame(encoder_, frame);
    if (rc < 0) return errorText(rc);
    for (;;) {
        rc = avcodec_receive_packet(encoder_, packet_);
        // The encoder wants more input, or after the flush has nothing left; both are normal ends.
        // Emptying it on each call keeps it ready for the next frame.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
        if (rc < 0) return errorText(rc);
        // The muxer may choose another time base for the stream when it writes the header, so the
        // timestamps are converted.
        av_packet_rescale_ts(packet_, encoder_->time_base, muxer_->streams[0]->time_base);
        packet_->stream_index = 0;
        // Takes over the packet's reference and leaves it blank, so packet_ can be used again
        // without an unref.
        rc = av_interleaved_write_frame(muxer_, packet_);
        if (rc < 0) return errorText(rc);
    }
}

QString LibavAacOutput::drain(bool all) {
    const int frameSize = encoder_->frame_size > 0 ? encoder_->frame_size : 1024;
    // With frames of 1024 and 2500 samples queued, two frames go out and 452 samples wait. With
    // all set, those 452 go out as a third, shorter frame, which is allowed only as the last one.
    while (av_audio_fifo_size(fifo_) >= frameSize || (all && av_audio_fifo_size(fifo_) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(fifo_));
        // The encoder may still hold the previous buffers, so they are let go and new ones
        // allocated. This also clears the fields, which is why they are set again each time.
        av_frame_unref(frame_);
        frame_->nb_samples = n;
        frame_->format = encoder_->sample_fmt;
        frame_->sample_rate = encoder_->sample_rate;
        int rc = av_channel_layout_copy(&frame_->ch_layout, &encoder_->ch_layout);
        if (rc < 0) return errorText(rc);
        if ((rc = av_frame_get_buffer(frame_, 0)) < 0) return errorText(rc);
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), n) < n)
            return QStringLiteral("Could not read queued samples");
        frame_->pts = nextPts_;
        nextPts_ += n;
        if (QString e = encode(frame_); !e.isEmpty()) return e;
    }
    return {};
}
