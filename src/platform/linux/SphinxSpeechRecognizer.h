#pragma once
#include "platform/SpeechRecognizer.h"
#include "platform/linux/MonoResampler.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class SerialQueue;
struct ps_decoder_s;

// Live recognition with PocketSphinx and its packaged en-US model. Buffers are
// converted to 16 kHz mono on the caller's thread (a copy) and decoded on a
// worker; the decoder's own speech detection gives the start-of-speech signal.
// A session is decoded as a run of utterances, each ended at a pause (or at a
// length cap), so the decoder's memory is that of one utterance, not of the
// whole dictation; every result is the text of the session so far.
class SphinxSpeechRecognizer final : public SpeechRecognizer {
public:
    static inline const QString kModelDir = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

    explicit SphinxSpeechRecognizer(QString modelDir = kModelDir);
    ~SphinxSpeechRecognizer() override;

    std::optional<QString> startListening(const Language& language, bool forceOffline,
                                          ResultHandler onResult) override;
    void setOnSpeechDetected(std::function<void()> handler) override;
    void processAudioBuffer(const AudioSamples& buffer) override;
    void stopListening() override;
    QStringList supportedLocales() const override;
    // Decodes the file to 16 kHz mono on the calling thread, then recognises it on
    // a decoder and worker of its own, built for the file and released once no
    // other file waits.
    FileResult recognizeFile(const QString& path, const Language& language) override;

    // Blocks until the audio handed over so far is decoded and its results
    // reported (tests and benchmarks; not on the main thread).
    void waitUntilDecoded();

    // Longest stretch decoded as one utterance when no pause ends it sooner.
    static constexpr int kMaxUtteranceSeconds = 30;

private:
    void decode(quint64 session, const std::vector<std::int16_t>& samples);
    // worker: the session's text so far; sets sawSpeech when the decoder is in speech
    QString decodeChunk(const std::int16_t* samples, std::size_t count, bool& sawSpeech);
    bool ensureDecoder();  // worker
    FileResult decodeFile(const std::vector<std::int16_t>& samples);  // file worker
    // The decoder of that worker, built on first use; false when the model cannot load.
    bool buildDecoder(ps_decoder_s*& decoder, bool& failed) const;

    QString modelDir_;
    std::unique_ptr<SerialQueue> worker_;
    ps_decoder_s* decoder_ = nullptr;  // worker only
    bool decoderFailed_ = false;       // worker only
    quint64 decodingSession_ = 0;      // worker only: the session the utterance belongs to
    bool speechReported_ = false;      // worker only
    QString lastHypothesis_;           // worker only
    QString finishedText_;             // worker only: the session's ended utterances
    bool utteranceHasSpeech_ = false;  // worker only
    std::size_t utteranceSamples_ = 0; // worker only: fed since the utterance's speech began

    // Handlers run with this held, so stopListening can wait for one in flight;
    // recursive because a handler may stop the session itself.
    std::recursive_mutex handlerMutex_;
    std::atomic<quint64> session_{0};  // 0: not listening
    quint64 nextSession_ = 0;
    ResultHandler onResult_;
    std::function<void()> onSpeechDetected_;

    std::unique_ptr<SerialQueue> fileWorker_;
    ps_decoder_s* fileDecoder_ = nullptr;  // file worker only
    bool fileDecoderFailed_ = false;       // file worker only
    std::atomic<int> filesWaiting_{0};

    std::mutex resampleMutex_;  // audio thread
    MonoResampler resampler_;
};
