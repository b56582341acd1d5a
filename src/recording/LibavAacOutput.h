#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

// The one AAC-in-M4A output of the program: the encoder and the muxer with the
// options every M4A is made with, so that the whole-file conversion and the
// encoding during a recording cannot drift apart. Samples go in as float planes
// in any count; the encoder gets whole frames. One thread at a time.
class LibavAacOutput {
public:
    static constexpr int kBitRatePerChannel = 48000;

    LibavAacOutput() = default;
    // Frees everything; a file that was not finished is left as it is, for the
    // caller to remove.
    ~LibavAacOutput();
    LibavAacOutput(const LibavAacOutput&) = delete;
    LibavAacOutput& operator=(const LibavAacOutput&) = delete;

    static bool available();
    static QString errorText(int code);

    // Opens the encoder for `channels` channels at `sampleRate`, creates the
    // file at `path` and writes its header. `finalPath` is the name the file
    // will be moved to (the muxer judges the file by its extension). Returns an
    // empty text on success.
    QString open(const QByteArray& path, const QByteArray& finalPath, int sampleRate, int channels);
    // The same into memory: nothing touches the disk until the caller writes
    // takeMemory() out (a busy disk holds even small writes for seconds).
    QString openInMemory(const QByteArray& finalPath, int sampleRate, int channels);
    // The finished file's bytes, once, after finish() of an output in memory.
    QByteArray takeMemory();
    // Encodes `frames` samples per channel (one float array per channel); what
    // does not fill a whole encoder frame waits for the next call.
    QString write(const float* const* planes, int frames);
    // Encodes the rest, flushes the encoder, writes the index (after the audio,
    // so nothing already written is moved) and closes the file.
    QString finish();

    // The encoder's format, once open.
    const AVCodecContext* encoder() const { return encoder_; }

private:
    QString openEncoder(const QByteArray& finalPath, int sampleRate, int channels);
    QString encode(AVFrame* frame);
    QString drain(bool all);
    void closeOutput();
    static int writeToMemory(void* opaque, uint8_t* data, int size);
    static int64_t seekInMemory(void* opaque, int64_t offset, int whence);

    // The output in memory: the muxer writes and seeks back (the audio's size goes
    // before the audio) as in a file.
    bool inMemory_ = false;
    QByteArray memory_;
    qint64 position_ = 0;

    AVFormatContext* muxer_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    std::int64_t nextPts_ = 0;
};
