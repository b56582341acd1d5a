#pragma once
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
    // Opens nothing yet; fails (nullptr, *error set) only when no AAC encoder exists.
    static std::shared_ptr<AacStreamEncoder> create(const QString& outputPath, int sampleRate,
                                                    QString* error = nullptr);
    // Abandons when neither finished nor abandoned.
    ~AacStreamEncoder();
    AacStreamEncoder(const AacStreamEncoder&) = delete;
    AacStreamEncoder& operator=(const AacStreamEncoder&) = delete;

    // Any thread; copies the mono float samples and queues their encoding on the
    // encoder's own serial worker. Does nothing after a failure, the finish or
    // the abandon.
    void append(const float* samples, int frames);
    // Blocks until everything queued is encoded, flushes, writes the index (moov
    // after the audio: nothing is rewritten) and moves the file into place (written as <output>.part
    // until then). Returns an empty text on success, else what went wrong
    // (nothing left at the output path then). Later calls return the first result.
    QString finish();
    // Drops queued work and removes any partial file. Idempotent; after finish()
    // it leaves the finished file alone.
    void abandon();

    const QString& outputPath() const { return outputPath_; }
    std::int64_t framesAppended() const { return framesAppended_.load(); }

private:
    enum class State { recording, finished, abandoned };

    AacStreamEncoder(const QString& outputPath, int sampleRate);
    QString partialPath() const { return outputPath_ + QStringLiteral(".part"); }
    // These run on the worker.
    void encode(const float* samples, int frames);
    QString complete();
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
