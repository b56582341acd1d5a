#pragma once
#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class LibavAacOutput;
class SerialQueue;

// Encodes a recording to AAC in M4A while it is being recorded, so that the stop
// only flushes the encoder and writes the index. The file has the format of
// AudioConverter's output (mono at the given rate).
class AacStreamEncoder {
public:
    // Opens nothing yet and loads no library: a missing AAC encoder is the first
    // encode's failure, which finish() returns.
    static std::shared_ptr<AacStreamEncoder> create(const QString& outputPath, int sampleRate);
    // Abandons when neither finished nor abandoned.
    ~AacStreamEncoder();
    AacStreamEncoder(const AacStreamEncoder&) = delete;
    AacStreamEncoder& operator=(const AacStreamEncoder&) = delete;

    // Any thread; copies the mono float samples and queues their encoding on the
    // encoder's own serial worker. Does nothing after a failure, the finish or
    // the abandon.
    void append(const float* samples, int frames);
    // Blocks until everything queued is encoded, flushes and writes the index
    // (moov after the audio: nothing is rewritten). The recording is encoded in
    // memory; with `encoded` the finished file's bytes go there and nothing is
    // written (the caller saves them with saveFile, off the path the user waits
    // on), else they are saved at the output path here. Returns an empty text on
    // success, else what went wrong (nothing left at the output path then).
    // Later calls return the first result.
    QString finish(QByteArray* encoded = nullptr);
    // Drops queued work. Idempotent.
    void abandon();
    // Writes `bytes` as <path>.part, owner-only, and moves it into place; an
    // empty text on success, else what went wrong (nothing left at `path`).
    static QString saveFile(const QString& path, const QByteArray& bytes);

    const QString& outputPath() const { return outputPath_; }
    std::int64_t framesAppended() const { return framesAppended_.load(); }

private:
    enum class State { recording, finished, abandoned };

    AacStreamEncoder(const QString& outputPath, int sampleRate);
    // These run on the worker.
    void encode(const float* samples, int frames);
    QString complete(QByteArray* encoded);
    void discard();

    const QString outputPath_;
    const int sampleRate_;
    std::atomic<std::int64_t> framesAppended_{0};

    std::mutex controlMutex_;  // serialises finish() and abandon()
    QString result_;           // guarded by controlMutex_

    std::mutex stateMutex_;  // guards state_ against append()
    State state_ = State::recording;

    // Set and read on the worker; failed_ is also read by append().
    std::atomic<bool> failed_{false};
    std::atomic<bool> dropping_{false};  // the abandon skips what is queued
    QString error_;
    std::unique_ptr<LibavAacOutput> output_;

    std::unique_ptr<SerialQueue> worker_;  // last: its thread ends before the rest goes
};
