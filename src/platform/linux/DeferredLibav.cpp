// Forwarders for the parts of FFmpeg the program uses: each opens the library
// on its first call (see DeferredLibrary.h). Signatures as the library declares them.
#include "platform/linux/DeferredLibrary.h"

#include <cstdarg>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

// libavutil

void av_log(void* avcl, int level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Goes to av_vlog, the va_list form of the same function, because the variable arguments
    // cannot be handed to another variadic function.
    WT_DEFERRED_CALL(avutil, av_vlog)(avcl, level, fmt, args);
    va_end(args);
}

// The callback is process-wide and can be called from FFmpeg's own worker threads, so it must be
// thread-safe.
void av_log_set_callback(void (*callback)(void*, int, const char*, va_list)) {
    WT_DEFERRED_CALL(avutil, av_log_set_callback)(callback);
}

// The size is counted in samples per channel and is only a starting capacity, since writing grows
// the buffer.
AVAudioFifo* av_audio_fifo_alloc(enum AVSampleFormat sample_fmt, int channels, int nb_samples) {
    return WT_DEFERRED_CALL(avutil, av_audio_fifo_alloc)(sample_fmt, channels, nb_samples);
}

void av_free(void* ptr) {
    WT_DEFERRED_CALL(avutil, av_free)(ptr);
}

// Despite the void* type this takes the address of the pointer, frees what it points to and sets
// it to null; av_free takes the pointer itself.
void av_freep(void* ptr) {
    WT_DEFERRED_CALL(avutil, av_freep)(ptr);
}

// Memory from here goes back through av_free or av_freep, not free, because its alignment may come
// from a different allocator.
void* av_malloc(size_t size) {
    return WT_DEFERRED_CALL(avutil, av_malloc)(size);
}

void av_audio_fifo_free(AVAudioFifo* af) {
    WT_DEFERRED_CALL(avutil, av_audio_fifo_free)(af);
}

// The array holds one pointer per channel for planar formats and a single one for packed formats.
// Fewer samples than asked for may come back.
int av_audio_fifo_read(AVAudioFifo* af, void** data, int nb_samples) {
    return WT_DEFERRED_CALL(avutil, av_audio_fifo_read)(af, data, nb_samples);
}

// Counts samples per channel: after a stereo write of 1024 samples it grows by 1024, not 2048.
int av_audio_fifo_size(AVAudioFifo* af) {
    return WT_DEFERRED_CALL(avutil, av_audio_fifo_size)(af);
}

int av_audio_fifo_write(AVAudioFifo* af, void** data, int nb_samples) {
    return WT_DEFERRED_CALL(avutil, av_audio_fifo_write)(af, data, nb_samples);
}

// Releases what dst held before copying, so dst must be a valid or zeroed layout, not
// uninitialized memory.
int av_channel_layout_copy(AVChannelLayout* dst, const AVChannelLayout* src) {
    return WT_DEFERRED_CALL(avutil, av_channel_layout_copy)(dst, src);
}

void av_channel_layout_default(AVChannelLayout* ch_layout, int nb_channels) {
    WT_DEFERRED_CALL(avutil, av_channel_layout_default)(ch_layout, nb_channels);
}

void av_channel_layout_uninit(AVChannelLayout* channel_layout) {
    WT_DEFERRED_CALL(avutil, av_channel_layout_uninit)(channel_layout);
}

void av_dict_free(AVDictionary** m) {
    WT_DEFERRED_CALL(avutil, av_dict_free)(m);
}

// Creates the dictionary when *pm is null and may move it, so the caller keeps using *pm and ends
// with av_dict_free. A null value removes the key.
int av_dict_set(AVDictionary** pm, const char* key, const char* value, int flags) {
    return WT_DEFERRED_CALL(avutil, av_dict_set)(pm, key, value, flags);
}

// Gives the frame structure without sample buffers; those come from av_frame_get_buffer.
AVFrame* av_frame_alloc() {
    return WT_DEFERRED_CALL(avutil, av_frame_alloc)();
}

void av_frame_free(AVFrame** frame) {
    WT_DEFERRED_CALL(avutil, av_frame_free)(frame);
}

// For audio, the format, channel layout and nb_samples must be set on the frame first, as they
// decide the buffer size.
int av_frame_get_buffer(AVFrame* frame, int align) {
    return WT_DEFERRED_CALL(avutil, av_frame_get_buffer)(frame, align);
}

// Drops the data and resets the fields but keeps the structure, so one frame can serve a whole
// loop; av_frame_free ends its life.
void av_frame_unref(AVFrame* frame) {
    WT_DEFERRED_CALL(avutil, av_frame_unref)(frame);
}

// AV_SAMPLE_FMT_FLTP becomes AV_SAMPLE_FMT_FLT, for instance; a format that is already packed
// comes back unchanged.
enum AVSampleFormat av_get_packed_sample_fmt(enum AVSampleFormat sample_fmt) {
    return WT_DEFERRED_CALL(avutil, av_get_packed_sample_fmt)(sample_fmt);
}

int av_log_format_line2(void* ptr, int level, const char* fmt, va_list vl, char* line, int line_size,
        int* print_prefix) {
    // print_prefix carries state between calls, so a line logged in several pieces gets its prefix
    // once; the caller must keep it. A result of line_size or more means the text was cut.
    return WT_DEFERRED_CALL(avutil, av_log_format_line2)(ptr, level, fmt, vl, line, line_size, print_prefix);
}

int av_opt_set_double(void* obj, const char* name, double val, int search_flags) {
    return WT_DEFERRED_CALL(avutil, av_opt_set_double)(obj, name, val, search_flags);
}

int av_opt_set_int(void* obj, const char* name, int64_t val, int search_flags) {
    return WT_DEFERRED_CALL(avutil, av_opt_set_int)(obj, name, val, search_flags);
}

int av_sample_fmt_is_planar(enum AVSampleFormat sample_fmt) {
    return WT_DEFERRED_CALL(avutil, av_sample_fmt_is_planar)(sample_fmt);
}

int av_strerror(int errnum, char* errbuf, size_t errbuf_size) {
    return WT_DEFERRED_CALL(avutil, av_strerror)(errnum, errbuf, errbuf_size);
}

// libavcodec

AVPacket* av_packet_alloc() {
    return WT_DEFERRED_CALL(avcodec, av_packet_alloc)();
}

void av_packet_free(AVPacket** pkt) {
    WT_DEFERRED_CALL(avcodec, av_packet_free)(pkt);
}

// Timestamp 1024 in units of 1/48000 becomes 21 in units of 1/1000 (21.33 rounded). Unset
// timestamps stay unset.
void av_packet_rescale_ts(AVPacket* pkt, AVRational tb_src, AVRational tb_dst) {
    WT_DEFERRED_CALL(avcodec, av_packet_rescale_ts)(pkt, tb_src, tb_dst);
}

void av_packet_unref(AVPacket* pkt) {
    WT_DEFERRED_CALL(avcodec, av_packet_unref)(pkt);
}

AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
    return WT_DEFERRED_CALL(avcodec, avcodec_alloc_context3)(codec);
}

// Null when the loaded library was built without an encoder for this id, so the result needs a
// check.
const AVCodec* avcodec_find_encoder(enum AVCodecID id) {
    return WT_DEFERRED_CALL(avcodec, avcodec_find_encoder)(id);
}

void avcodec_free_context(AVCodecContext** avctx) {
    WT_DEFERRED_CALL(avcodec, avcodec_free_context)(avctx);
}

const char* avcodec_get_name(enum AVCodecID id) {
    return WT_DEFERRED_CALL(avcodec, avcodec_get_name)(id);
}

// Options the codec did not recognize are left in the dictionary, which the caller still has to
// free.
int avcodec_open2(AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options) {
    return WT_DEFERRED_CALL(avcodec, avcodec_open2)(avctx, codec, options);
}

// Fills par from the context, so for an encoder it belongs after avcodec_open2, which may settle
// further fields. The destination comes first, as in the reverse function below.
int avcodec_parameters_from_context(AVCodecParameters* par, const AVCodecContext* codec) {
    return WT_DEFERRED_CALL(avcodec, avcodec_parameters_from_context)(par, codec);
}

int avcodec_parameters_to_context(AVCodecContext* codec, const AVCodecParameters* par) {
    return WT_DEFERRED_CALL(avcodec, avcodec_parameters_to_context)(codec, par);
}

const char* avcodec_profile_name(enum AVCodecID codec_id, int profile) {
    return WT_DEFERRED_CALL(avcodec, avcodec_profile_name)(codec_id, profile);
}

// AVERROR(EAGAIN) is no failure: the decoder wants another packet first. AVERROR_EOF ends the
// drain.
int avcodec_receive_frame(AVCodecContext* avctx, AVFrame* frame) {
    return WT_DEFERRED_CALL(avcodec, avcodec_receive_frame)(avctx, frame);
}

int avcodec_receive_packet(AVCodecContext* avctx, AVPacket* avpkt) {
    return WT_DEFERRED_CALL(avcodec, avcodec_receive_packet)(avctx, avpkt);
}

// A null frame starts the drain; afterwards packets are received until AVERROR_EOF, or the last
// delayed audio is lost.
int avcodec_send_frame(AVCodecContext* avctx, const AVFrame* frame) {
    return WT_DEFERRED_CALL(avcodec, avcodec_send_frame)(avctx, frame);
}

int avcodec_send_packet(AVCodecContext* avctx, const AVPacket* avpkt) {
    return WT_DEFERRED_CALL(avcodec, avcodec_send_packet)(avctx, avpkt);
}

// libavformat

int av_find_best_stream(AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
        const AVCodec** decoder_ret, int flags) {
    return WT_DEFERRED_CALL(avformat, av_find_best_stream)(ic, type, wanted_stream_nb, related_stream, decoder_ret,
            flags);
}

const AVOutputFormat* av_guess_format(const char* short_name, const char* filename, const char* mime_type) {
    return WT_DEFERRED_CALL(avformat, av_guess_format)(short_name, filename, mime_type);
}

int av_interleaved_write_frame(AVFormatContext* s, AVPacket* pkt) {
    // Takes over the packet's data reference and leaves the packet blank, so its contents must not
    // be used afterwards.
    return WT_DEFERRED_CALL(avformat, av_interleaved_write_frame)(s, pkt);
}

int av_read_frame(AVFormatContext* s, AVPacket* pkt) {
    // A packet returned with 0 holds a reference that av_packet_unref must drop before the next
    // read; a negative result is the end of the file or an error.
    return WT_DEFERRED_CALL(avformat, av_read_frame)(s, pkt);
}

int av_write_trailer(AVFormatContext* s) {
    // Writes out packets still queued for interleaving, and is valid only after
    // avformat_write_header has succeeded.
    return WT_DEFERRED_CALL(avformat, av_write_trailer)(s);
}

int avformat_alloc_output_context2(AVFormatContext** ctx, const AVOutputFormat* oformat, const char* format_name,
        const char* filename) {
    return WT_DEFERRED_CALL(avformat, avformat_alloc_output_context2)(ctx, oformat, format_name, filename);
}

void avformat_close_input(AVFormatContext** s) {
    WT_DEFERRED_CALL(avformat, avformat_close_input)(s);
}

int avformat_find_stream_info(AVFormatContext* ic, AVDictionary** options) {
    // May read ahead to learn the parameters; those packets are buffered and still come out of
    // av_read_frame.
    return WT_DEFERRED_CALL(avformat, avformat_find_stream_info)(ic, options);
}

AVFormatContext* avformat_alloc_context(void) {
    return WT_DEFERRED_CALL(avformat, avformat_alloc_context)();
}

void avformat_free_context(AVFormatContext* s) {
    WT_DEFERRED_CALL(avformat, avformat_free_context)(s);
}

AVStream* avformat_new_stream(AVFormatContext* s, const AVCodec* c) {
    // The stream belongs to the format context and is freed with it.
    return WT_DEFERRED_CALL(avformat, avformat_new_stream)(s, c);
}

int avformat_open_input(AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options) {
    // On failure a context passed in through ps is freed and *ps set to null, so the caller must
    // not free it again.
    return WT_DEFERRED_CALL(avformat, avformat_open_input)(ps, url, fmt, options);
}

int avformat_write_header(AVFormatContext* s, AVDictionary** options) {
    // The muxer may change a stream's time_base here, so packet timestamps are to be rescaled to
    // the value found after this call.
    return WT_DEFERRED_CALL(avformat, avformat_write_header)(s, options);
}

AVIOContext* avio_alloc_context(unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
        int (*read_packet)(void* opaque, uint8_t* buf, int buf_size),
        int (*write_packet)(void* opaque, uint8_t* buf, int buf_size),
        int64_t (*seek)(void* opaque, int64_t offset, int whence)) {
    // The buffer must come from av_malloc, and the library may replace it, so free the context's
    // current buffer field rather than the original pointer. avio_context_free does not release
    // it.
    return WT_DEFERRED_CALL(avformat, avio_alloc_context)(buffer, buffer_size, write_flag, opaque, read_packet,
                                                          write_packet, seek);
}

void avio_context_free(AVIOContext** s) {
    WT_DEFERRED_CALL(avformat, avio_context_free)(s);
}

void avio_flush(AVIOContext* s) {
    WT_DEFERRED_CALL(avformat, avio_flush)(s);
}

int avio_closep(AVIOContext** s) {
    // Also flushes buffered bytes, so a write error may first show in this result.
    return WT_DEFERRED_CALL(avformat, avio_closep)(s);
}

int avio_open(AVIOContext** s, const char* url, int flags) {
    return WT_DEFERRED_CALL(avformat, avio_open)(s, url, flags);
}

// libswresample

int swr_alloc_set_opts2(struct SwrContext** ps, AVChannelLayout* out_ch_layout, enum AVSampleFormat out_sample_fmt,
        int out_sample_rate, AVChannelLayout* in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate,
        int log_offset, void* log_ctx) {
    // Output settings come before input settings. This only configures the context; swr_init must
    // follow before converting.
    return WT_DEFERRED_CALL(swresample, swr_alloc_set_opts2)(ps, out_ch_layout, out_sample_fmt, out_sample_rate,
            in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx);
}

int swr_convert(struct SwrContext* s, uint8_t** out, int out_count, const uint8_t** in, int in_count) {
    // Counts are samples per channel. Input that does not fit in out is kept inside the context,
    // and a null input with count 0 flushes the rest.
    return WT_DEFERRED_CALL(swresample, swr_convert)(s, out, out_count, in, in_count);
}

void swr_free(struct SwrContext** s) {
    WT_DEFERRED_CALL(swresample, swr_free)(s);
}

int swr_get_out_samples(struct SwrContext* s, int in_samples) {
    // An upper bound that includes samples held inside: 1024 samples from 44100 to 48000 Hz need
    // room for at least 1115.
    return WT_DEFERRED_CALL(swresample, swr_get_out_samples)(s, in_samples);
}

int swr_init(struct SwrContext* s) {
    return WT_DEFERRED_CALL(swresample, swr_init)(s);
}

int swr_set_matrix(struct SwrContext* s, const double* matrix, int stride) {
    // Must precede swr_init. The weight of input i in output o is matrix[i + stride * o], so
    // stereo to mono with stride 2 and {0.5, 0.5} averages both channels.
    return WT_DEFERRED_CALL(swresample, swr_set_matrix)(s, matrix, stride);
}
