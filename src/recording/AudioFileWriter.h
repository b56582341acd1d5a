#pragma once
#include "platform/AudioFormat.h"

#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class PcmBuffer;
struct SwrContext;

struct AudioFileWriterError {
    QString domain;  // "AudioFileWriter", or the library the failure came from
    int code = 0;
    QString description;
};

// Writes microphone buffers, in whatever format the input has, into one mono
// linear-PCM WAV file at a fixed rate and bit depth. The file is created by the
// first buffer. Writes and the close may come from different threads: they are
// serialised, and a write after the close is refused without touching the file.
class AudioFileWriter {
public:
    // Codes of the writer's own errors.
    enum ErrorCode {
        invalidBitDepth = -1,
        converterNotInitialized = -2,
        outputBufferFailed = -3,
        fileCreationFailed = -4,
        converterCreationFailed = -5,
        writerClosed = -6,
    };

    // Fails with invalidBitDepth unless the depth is 16, 24 or 32. Opens nothing.
    static std::shared_ptr<AudioFileWriter> create(const QString& filePath, double targetSampleRate,
                                                   int targetBitDepth, int targetBitRate,
                                                   AudioFileWriterError* error = nullptr);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    std::optional<AudioFileWriterError> write(const PcmBuffer& buffer);
    // Writes what the resampler still holds, completes the header, closes the file.
    void close();
    // Hands what is buffered to the file system, so its size is what was written.
    void flush();
    // The file's size once what is buffered reaches it (header included; 0 before the
    // first buffer made the file), known without touching the disk.
    qint64 writtenBytes() const;

    // Receives every block of samples the file gets, as written (float, one
    // channel, at the target rate), the tail drained at close included. Called
    // under the writer's lock from the thread that writes or closes; set before
    // the first write.
    using SampleTap = std::function<void(const float* samples, int frames)>;
    void setSampleTap(SampleTap tap);

    const QString& filePath() const { return path_; }
    double targetSampleRate() const { return targetSampleRate_; }
    int targetBitDepth() const { return targetBitDepth_; }
    int targetBitRate() const { return targetBitRate_; }
    // What the writer hands the file: float, one channel, at the target rate.
    AudioFormat processingFormat() const;
    bool isClosed() const;

    // Output frames made room for per buffer: the rate ratio times the frame
    // count, truncated, plus 1024 frames of headroom.
    static int outputCapacity(double targetRate, double inputRate, int frames);

private:
    AudioFileWriter(const QString& filePath, double targetSampleRate, int targetBitDepth, int targetBitRate);

    std::optional<AudioFileWriterError> initializeFile(const AudioFormat& format);
    std::optional<AudioFileWriterError> makeConverter(const AudioFormat& format);
    std::optional<AudioFileWriterError> convertAndWrite(const PcmBuffer* buffer);  // nullptr drains
    std::optional<AudioFileWriterError> writeSamples(const float* samples, int frames);
    void freeConverter();
    void finishFile();

    QString path_;
    double targetSampleRate_;
    int targetBitDepth_;
    int targetBitRate_;

    mutable std::mutex mutex_;  // guards everything below
    bool closed_ = false;
    std::unique_ptr<QFile> file_;
    std::int64_t dataBytes_ = 0;
    SwrContext* converter_ = nullptr;
    std::optional<AudioFormat> converterFormat_;
    std::optional<AudioFormat> inputFormat_;
    std::vector<float> output_;
    std::vector<char> encoded_;
    SampleTap tap_;
};
