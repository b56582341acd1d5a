#include "platform/linux/SphinxSpeechRecognizer.h"

#include "platform/linux/SphinxModel.h"
#include "recording/SerialQueue.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include <pocketsphinx.h>

namespace {
constexpr double kDecoderRate = 16000.0;
}

SphinxSpeechRecognizer::SphinxSpeechRecognizer(QString modelDir)
    : modelDir_(std::move(modelDir)), worker_(std::make_unique<SerialQueue>(QStringLiteral("com.wispertail.app.speech"))) {}

SphinxSpeechRecognizer::~SphinxSpeechRecognizer() {
    stopListening();
    worker_->async([this] {
        if (decoder_) ps_free(decoder_);
        decoder_ = nullptr;
    });
    worker_.reset();
}

std::optional<QString> SphinxSpeechRecognizer::startListening(const Language& language, bool,
                                                              ResultHandler onResult) {
    if (!SphinxModel::availableFor(language.locale, modelDir_)) return QStringLiteral("recognizerUnavailable");
    quint64 session;
    {
        std::lock_guard<std::recursive_mutex> lock(handlerMutex_);
        session = ++nextSession_;
        onResult_ = std::move(onResult);
        onSpeechDetected_ = nullptr;
        session_.store(session);
    }
    {
        std::lock_guard<std::mutex> lock(resampleMutex_);
        resamplePosition_ = 0;
    }
    worker_->async([this, session] {
        if (!ensureDecoder()) {
            std::lock_guard<std::recursive_mutex> lock(handlerMutex_);
            if (session_.load() == session && onResult_)
                onResult_(QString(), true, Error{1, QStringLiteral("The speech model could not be loaded.")});
            return;
        }
        if (decodingSession_ != 0) ps_end_utt(decoder_);
        ps_start_utt(decoder_);
        decodingSession_ = session;
        speechReported_ = false;
        lastHypothesis_.clear();
    });
    return std::nullopt;
}

void SphinxSpeechRecognizer::setOnSpeechDetected(std::function<void()> handler) {
    std::lock_guard<std::recursive_mutex> lock(handlerMutex_);
    onSpeechDetected_ = std::move(handler);
}

void SphinxSpeechRecognizer::stopListening() {
    std::lock_guard<std::recursive_mutex> lock(handlerMutex_);
    if (session_.exchange(0) == 0) return;
    onResult_ = nullptr;
    onSpeechDetected_ = nullptr;
    worker_->async([this] {
        if (decoder_ && decodingSession_ != 0) ps_end_utt(decoder_);
        decodingSession_ = 0;
    });
}

QStringList SphinxSpeechRecognizer::supportedLocales() const { return SphinxModel::installedLocales(modelDir_); }

void SphinxSpeechRecognizer::processAudioBuffer(const AudioSamples& buffer) {
    const quint64 session = session_.load();
    if (session == 0) return;
    std::vector<std::int16_t> samples;
    resampleInto(buffer, samples);
    if (samples.empty()) return;
    worker_->async([this, session, samples = std::move(samples)] { decode(session, samples); });
}

void SphinxSpeechRecognizer::resampleInto(const AudioSamples& buffer, std::vector<std::int16_t>& out) {
    const int frames = buffer.frames;
    if (frames <= 0 || buffer.sampleRate <= 0) return;
    const float* floats = buffer.floats;
    const std::int16_t* ints = buffer.ints;
    if (!floats && !ints) return;
    auto sampleAt = [&](int i) {
        return floats ? floats[i] : static_cast<float>(ints[i]) / 32768.0f;
    };
    const double step = buffer.sampleRate / kDecoderRate;
    std::lock_guard<std::mutex> lock(resampleMutex_);
    double pos = resamplePosition_;
    out.reserve(static_cast<std::size_t>(frames / step) + 2);
    for (; pos < frames; pos += step) {
        const int i = static_cast<int>(pos);
        const double frac = pos - i;
        const float a = sampleAt(i);
        const float b = i + 1 < frames ? sampleAt(i + 1) : a;
        const double v = (a + (b - a) * frac) * 32767.0;
        out.push_back(static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
    }
    resamplePosition_ = pos - frames;
}

bool SphinxSpeechRecognizer::ensureDecoder() {
    if (decoder_) return true;
    if (decoderFailed_) return false;
    const QByteArray hmm = QFile::encodeName(modelDir_ + QStringLiteral("/en-us"));
    const QByteArray lm = QFile::encodeName(modelDir_ + QStringLiteral("/en-us.lm.bin"));
    const QByteArray dict = QFile::encodeName(modelDir_ + QStringLiteral("/cmudict-en-us.dict"));
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                                   dict.constData(), "-logfn", "/dev/null", nullptr);
    if (config) decoder_ = ps_init(config);
    if (config) cmd_ln_free_r(config);
    decoderFailed_ = decoder_ == nullptr;
    return decoder_ != nullptr;
}

void SphinxSpeechRecognizer::decode(quint64 session, const std::vector<std::int16_t>& samples) {
    if (!decoder_ || decodingSession_ != session || session_.load() != session) return;
    ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE);
    const bool inSpeech = ps_get_in_speech(decoder_) != 0;
    std::int32_t score = 0;
    const char* hyp = ps_get_hyp(decoder_, &score);
    const QString text = hyp ? QString::fromUtf8(hyp).trimmed() : QString();

    std::lock_guard<std::recursive_mutex> lock(handlerMutex_);
    if (session_.load() != session) return;
    if (inSpeech && !speechReported_) {
        speechReported_ = true;
        if (onSpeechDetected_) {
            const auto handler = onSpeechDetected_;
            handler();
        }
    }
    if (session_.load() != session) return;
    if (!text.isEmpty() && text != lastHypothesis_) {
        lastHypothesis_ = text;
        if (onResult_) {
            const auto handler = onResult_;
            handler(text, false, std::nullopt);
        }
    }
}
