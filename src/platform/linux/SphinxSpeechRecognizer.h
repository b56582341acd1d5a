#pragma once
#include "platform/SpeechRecognizer.h"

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

private:
    void decode(quint64 session, const std::vector<std::int16_t>& samples);
    bool ensureDecoder();  // worker
    void resampleInto(const AudioSamples& buffer, std::vector<std::int16_t>& out);

    QString modelDir_;
    std::unique_ptr<SerialQueue> worker_;
    ps_decoder_s* decoder_ = nullptr;  // worker only
    bool decoderFailed_ = false;       // worker only
    quint64 decodingSession_ = 0;      // worker only: the session the utterance belongs to
    bool speechReported_ = false;      // worker only
    QString lastHypothesis_;           // worker only

    // Handlers run with this held, so stopListening can wait for one in flight;
    // recursive because a handler may stop the session itself.
    std::recursive_mutex handlerMutex_;
    std::atomic<quint64> session_{0};  // 0: not listening
    quint64 nextSession_ = 0;
    ResultHandler onResult_;
    std::function<void()> onSpeechDetected_;

    std::mutex resampleMutex_;  // audio thread
    double resamplePosition_ = 0;
};
