#pragma once
#include "platform/SpeechRecognizer.h"
#include "platform/linux/MonoResampler.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class Clock;
class QObject;
class SerialQueue;
struct ps_decoder_s;

// Live recognition with PocketSphinx and its packaged en-US model. Buffers are
// converted to 16 kHz mono on the caller's thread (a copy) and decoded on a
// worker; the decoder's own speech detection gives the start-of-speech signal.
// A session is decoded as a run of utterances, each ended at a pause (or at a
// length cap), so the decoder's memory is that of one utterance, not of the
// whole dictation; every result is the text of the session so far.
//
// A live decoder with the full vocabulary is about 90 MB of heap (the language
// model and dictionary are copied out of their files), so it goes a while after
// the last session and is built again, on the worker, when the next one starts;
// audio of that session waits in order and is decoded once it is there, and
// isWarmingUp() tells the level detector to decide meanwhile. A recogniser that
// only has to say when speech starts builds its live decoder without them (about
// 3 MB): the start of speech is the decoder's front end's, the same either way.
class SphinxSpeechRecognizer final : public SpeechRecognizer {
public:
    static inline const QString kModelDir = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

    // What a live session reports: its text as it is heard and the start of
    // speech, or the start of speech alone (no text ever).
    enum class LiveReports { textAndSpeechStart, speechStartOnly };

    // The release timer runs on `clock` (null: the installed platform's clock, if any).
    explicit SphinxSpeechRecognizer(QString modelDir = kModelDir, Clock* clock = nullptr,
                                    LiveReports live = LiveReports::textAndSpeechStart);
    ~SphinxSpeechRecognizer() override;

    std::optional<QString> startListening(const Language& language, bool forceOffline,
                                          ResultHandler onResult) override;
    void setOnSpeechDetected(std::function<void()> handler) override;
    void processAudioBuffer(const AudioSamples& buffer) override;
    void stopListening() override;
    bool isWarmingUp() const override;
    QStringList supportedLocales() const override;
    // Decodes the file to 16 kHz mono on the calling thread, then recognises it on
    // a decoder and worker of its own, built for the file and released once no
    // other file waits.
    FileResult recognizeFile(const QString& path, const Language& language) override;

    // Blocks until the audio handed over so far is decoded and its results
    // reported (tests and benchmarks; not on the main thread).
    void waitUntilDecoded();
    // Whether the live decoder is built (tests and benchmarks).
    bool holdsLiveDecoder() const { return liveDecoderBuilt_.load(); }

    // Idle time after a session before the live decoder is released.
    static constexpr std::int64_t kReleaseAfterIdleMs = 20000;

    // Longest stretch decoded as one utterance when no pause ends it sooner.
    static constexpr int kMaxUtteranceSeconds = 30;

private:
    void decode(quint64 session, const std::vector<std::int16_t>& samples);
    // worker: the session's text so far; sets sawSpeech when the decoder is in speech
    QString decodeChunk(const std::int16_t* samples, std::size_t count, bool& sawSpeech);
    bool ensureDecoder();  // worker
    void scheduleRelease(quint64 lastSession);  // main thread
    void releaseIfIdle();                       // worker
    void decoded(quint64 session);               // worker: a queued buffer is done
    FileResult decodeFile(const std::vector<std::int16_t>& samples);  // file worker
    // The decoder of that worker, built on first use; false when the model cannot load.
    // Without words it recognises nothing but still tells speech from silence.
    bool buildDecoder(ps_decoder_s*& decoder, bool& failed, bool withWords) const;
    bool reportsText() const { return live_ == LiveReports::textAndSpeechStart; }

    QString modelDir_;
    LiveReports live_;
    std::unique_ptr<SerialQueue> worker_;
    ps_decoder_s* decoder_ = nullptr;  // worker only
    bool decoderFailed_ = false;       // worker only
    quint64 decodingSession_ = 0;      // worker only: the session the utterance belongs to
    bool speechReported_ = false;      // worker only
    QString lastHypothesis_;           // worker only
    QString finishedText_;             // worker only: the session's ended utterances
    bool utteranceHasSpeech_ = false;  // worker only
    std::size_t utteranceSamples_ = 0; // worker only: fed since the utterance's speech began
    std::atomic<bool> liveDecoderBuilt_{false};
    // Buffers handed to the worker and not yet decoded.
    std::atomic<int> buffersQueued_{0};
    // The session whose audio the decoder has caught up with.
    std::atomic<quint64> caughtUpSession_{0};

    Clock* clock_;
    struct Alive;
    std::shared_ptr<Alive> alive_;
    std::unique_ptr<QObject> timerContext_;  // lives on the main thread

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
