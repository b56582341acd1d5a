#include "platform/linux/SphinxSpeechRecognizer.h"

#include "platform/Clock.h"
#include "platform/Platform.h"
#include "platform/linux/SphinxModel.h"
#include "platform/linux/SpeechFileDecoder.h"
#include "recording/SerialQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <future>
#include <malloc.h>

#include <pocketsphinx.h>

namespace {
constexpr int kDecoderRate = 16000;
// Fed to the decoder a piece at a time, so a pause inside one large buffer still
// ends its utterance before the next speech starts.
constexpr std::size_t kChunkSamples = kDecoderRate / 10;

void appendWords(QString& text, const QString& words) {
    if (words.isEmpty()) return;
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += words;
}

QString hypothesis(ps_decoder_t* decoder) {
    std::int32_t score = 0;
    const char* hyp = ps_get_hyp(decoder, &score);
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
}
}  // namespace

// Lets the main loop's timer reach the recogniser only while it exists, whichever
// thread destroys it.
struct SphinxSpeechRecognizer::Alive {
    std::mutex mutex;
    SphinxSpeechRecognizer* self = nullptr;
};

SphinxSpeechRecognizer::SphinxSpeechRecognizer(QString modelDir, Clock* clock, LiveReports live)
    : modelDir_(std::move(modelDir)),
      live_(live),
      worker_(std::make_unique<SerialQueue>(QStringLiteral("com.wispertail.app.speech"))),
      clock_(clock),
      alive_(std::make_shared<Alive>()),
      timerContext_(std::make_unique<QObject>()),
      fileWorker_(std::make_unique<SerialQueue>(QStringLiteral("com.wispertail.app.speech-file"))),
      resampler_(kDecoderRate) {
    alive_->self = this;
    // The release timer is armed on the main loop, whichever thread ends a session.
    if (QCoreApplication* app = QCoreApplication::instance()) timerContext_->moveToThread(app->thread());
}

SphinxSpeechRecognizer::~SphinxSpeechRecognizer() {
    {
        std::lock_guard<std::mutex> lock(alive_->mutex);
        alive_->self = nullptr;
    }
    // Its timers go with it, and the stop below arms none.
    if (timerContext_->thread() == QThread::currentThread())
        timerContext_.reset();
    else
        timerContext_.release()->deleteLater();
    stopListening();
    worker_->async([this] {
        if (decoder_) ps_free(decoder_);
        decoder_ = nullptr;
    });
    worker_.reset();
    fileWorker_->async([this] {
        if (fileDecoder_) ps_free(fileDecoder_);
        fileDecoder_ = nullptr;
    });
    fileWorker_.reset();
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
        resampler_.reset();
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
        finishedText_.clear();
        utteranceHasSpeech_ = false;
        utteranceSamples_ = 0;
        if (buffersQueued_.load() == 0) caughtUpSession_.store(session);
    });
    return std::nullopt;
}

bool SphinxSpeechRecognizer::isWarmingUp() const {
    const quint64 session = session_.load();
    return session != 0 && caughtUpSession_.load() != session;
}

void SphinxSpeechRecognizer::setOnSpeechDetected(std::function<void()> handler) {
    std::lock_guard<std::recursive_mutex> lock(handlerMutex_);
    onSpeechDetected_ = std::move(handler);
}

void SphinxSpeechRecognizer::stopListening() {
    quint64 last;
    {
        std::lock_guard<std::recursive_mutex> lock(handlerMutex_);
        if (session_.exchange(0) == 0) return;
        last = nextSession_;
        onResult_ = nullptr;
        onSpeechDetected_ = nullptr;
        worker_->async([this] {
            if (decoder_ && decodingSession_ != 0) ps_end_utt(decoder_);
            decodingSession_ = 0;
        });
    }
    if (!timerContext_) return;
    QMetaObject::invokeMethod(
        timerContext_.get(),
        [alive = alive_, last] {
            std::lock_guard<std::mutex> lock(alive->mutex);
            if (alive->self) alive->self->scheduleRelease(last);
        },
        Qt::AutoConnection);
}

void SphinxSpeechRecognizer::scheduleRelease(quint64 lastSession) {
    Clock* clock = clock_ ? clock_ : Platform::shared().clock;
    if (!clock) return;  // no main loop's clock: the decoder stays, as before
    // An earlier session's timer finds a later session and does nothing, so none is cancelled.
    clock->singleShot(kReleaseAfterIdleMs, timerContext_.get(), [alive = alive_, lastSession] {
        std::lock_guard<std::mutex> aliveLock(alive->mutex);
        SphinxSpeechRecognizer* self = alive->self;
        if (!self) return;
        {
            std::lock_guard<std::recursive_mutex> lock(self->handlerMutex_);
            if (self->session_.load() != 0 || self->nextSession_ != lastSession) return;  // a later session arms its own
        }
        self->worker_->async([self] { self->releaseIfIdle(); });
    });
}

void SphinxSpeechRecognizer::releaseIfIdle() {
    // A session started since the timer fired keeps the decoder it is about to use.
    if (!decoder_ || session_.load() != 0 || decodingSession_ != 0) return;
    ps_free(decoder_);
    decoder_ = nullptr;
    liveDecoderBuilt_.store(false);
    // The decoder is many small blocks; hand the pages back, or the process keeps them.
    malloc_trim(0);
}

QStringList SphinxSpeechRecognizer::supportedLocales() const { return SphinxModel::installedLocales(modelDir_); }

void SphinxSpeechRecognizer::processAudioBuffer(const AudioSamples& buffer) {
    const quint64 session = session_.load();
    if (session == 0) return;
    std::vector<std::int16_t> samples;
    {
        std::lock_guard<std::mutex> lock(resampleMutex_);
        resampler_.append(buffer, samples);
    }
    if (samples.empty()) return;
    ++buffersQueued_;
    worker_->async([this, session, samples = std::move(samples)] {
        decode(session, samples);
        decoded(session);
    });
}

void SphinxSpeechRecognizer::decoded(quint64 session) {
    if (--buffersQueued_ == 0 && decoder_ && decodingSession_ == session) caughtUpSession_.store(session);
}

void SphinxSpeechRecognizer::waitUntilDecoded() { worker_->drain(); }

bool SphinxSpeechRecognizer::ensureDecoder() {
    const bool built = buildDecoder(decoder_, decoderFailed_, reportsText());
    liveDecoderBuilt_.store(built);
    return built;
}

bool SphinxSpeechRecognizer::buildDecoder(ps_decoder_s*& decoder, bool& failed, bool withWords) const {
    if (decoder) return true;
    if (failed) return false;
    const QByteArray hmm = QFile::encodeName(modelDir_ + QStringLiteral("/en-us"));
    if (withWords) {
        const QByteArray lm = QFile::encodeName(modelDir_ + QStringLiteral("/en-us.lm.bin"));
        const QByteArray dict = QFile::encodeName(modelDir_ + QStringLiteral("/cmudict-en-us.dict"));
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                       "-dict", dict.constData(), "-logfn", "/dev/null", nullptr);
        if (config) decoder = ps_init(config);
        if (config) cmd_ln_free_r(config);
    } else {
        // The acoustic model alone, and a search for one word so the decoder has
        // something to run: no language model or dictionary is read.
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-logfn", "/dev/null",
                                       nullptr);
        if (config) decoder = ps_init(config);
        if (config) cmd_ln_free_r(config);
        if (decoder && (ps_add_word(decoder, "speech", "S P IY CH", TRUE) < 0 ||
                        ps_set_keyphrase(decoder, "speech-start", "speech") < 0 ||
                        ps_set_search(decoder, "speech-start") < 0)) {
            ps_free(decoder);
            decoder = nullptr;
        }
    }
    failed = decoder == nullptr;
    return decoder != nullptr;
}

SpeechRecognizer::FileResult SphinxSpeechRecognizer::recognizeFile(const QString& path, const Language& language) {
    if (!SphinxModel::availableFor(language.locale, modelDir_))
        return FileResult{{}, Error{kUnavailableErrorCode, QStringLiteral("recognizerUnavailable")}};
    QString why;
    const auto samples = SpeechFileDecoder::decode(path, &why);
    if (!samples) return FileResult{{}, Error{kUnreadableFileErrorCode, why}};

    std::promise<FileResult> promise;
    std::future<FileResult> outcome = promise.get_future();
    ++filesWaiting_;
    fileWorker_->async([this, &samples, &promise] {
        FileResult result = decodeFile(*samples);
        // Files are rare (offline transcription) and their decoder is as large as a
        // live one: it goes once no other file waits, before the caller hears back.
        if (--filesWaiting_ == 0 && fileDecoder_) {
            ps_free(fileDecoder_);
            fileDecoder_ = nullptr;
            // The decoder is many small blocks; hand the pages back, or the process keeps them.
            malloc_trim(0);
        }
        promise.set_value(std::move(result));
    });
    return outcome.get();
}

SpeechRecognizer::FileResult SphinxSpeechRecognizer::decodeFile(const std::vector<std::int16_t>& samples) {
    if (!buildDecoder(fileDecoder_, fileDecoderFailed_, true))
        return FileResult{{}, Error{kUnavailableErrorCode, QStringLiteral("The speech model could not be loaded.")}};
    // Utterances end at pauses, as in a live session, so a long file never grows
    // one search without bound.
    QString text;
    bool inUtterance = false;
    std::size_t utteranceSamples = 0;
    constexpr std::size_t cap = static_cast<std::size_t>(kMaxUtteranceSeconds) * kDecoderRate;
    ps_start_utt(fileDecoder_);
    for (std::size_t at = 0; at < samples.size(); at += kChunkSamples) {
        const std::size_t count = std::min(kChunkSamples, samples.size() - at);
        ps_process_raw(fileDecoder_, samples.data() + at, count, FALSE, FALSE);
        const bool inSpeech = ps_get_in_speech(fileDecoder_) != 0;
        if (inSpeech) inUtterance = true;
        if (inUtterance) utteranceSamples += count;
        if (inUtterance && (!inSpeech || utteranceSamples >= cap)) {
            ps_end_utt(fileDecoder_);
            appendWords(text, hypothesis(fileDecoder_));
            ps_start_utt(fileDecoder_);
            inUtterance = false;
            utteranceSamples = 0;
        }
    }
    ps_end_utt(fileDecoder_);
    appendWords(text, hypothesis(fileDecoder_));
    if (text.isEmpty()) return FileResult{{}, Error{kNoSpeechErrorCode, QStringLiteral("No speech detected")}};
    return FileResult{text, std::nullopt};
}

QString SphinxSpeechRecognizer::decodeChunk(const std::int16_t* samples, std::size_t count, bool& sawSpeech) {
    ps_process_raw(decoder_, samples, count, FALSE, FALSE);
    const bool inSpeech = ps_get_in_speech(decoder_) != 0;
    if (inSpeech) utteranceHasSpeech_ = sawSpeech = true;
    if (utteranceHasSpeech_) utteranceSamples_ += count;
    constexpr std::size_t cap = static_cast<std::size_t>(kMaxUtteranceSeconds) * kDecoderRate;
    if (utteranceHasSpeech_ && (!inSpeech || utteranceSamples_ >= cap)) {
        // A pause (or the cap) ends the utterance: its final hypothesis, from the
        // full search, joins the session's text and the decoder starts afresh.
        ps_end_utt(decoder_);
        if (reportsText()) appendWords(finishedText_, hypothesis(decoder_));
        ps_start_utt(decoder_);
        utteranceHasSpeech_ = false;
        utteranceSamples_ = 0;
        return finishedText_;
    }
    QString text = finishedText_;
    if (utteranceHasSpeech_ && reportsText()) appendWords(text, hypothesis(decoder_));
    return text;
}

void SphinxSpeechRecognizer::decode(quint64 session, const std::vector<std::int16_t>& samples) {
    if (!decoder_ || decodingSession_ != session || session_.load() != session) return;
    QString text;
    bool inSpeech = false;
    for (std::size_t at = 0; at < samples.size(); at += kChunkSamples)
        text = decodeChunk(samples.data() + at, std::min(kChunkSamples, samples.size() - at), inSpeech);

    std::lock_guard<std::recursive_mutex> lock(handlerMutex_);
    if (session_.load() != session) return;
    // Until someone hears it: a handler set just after the session started still
    // gets the start, which is all a recogniser without words reports.
    if (inSpeech && !speechReported_ && onSpeechDetected_) {
        speechReported_ = true;
        const auto handler = onSpeechDetected_;
        handler();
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
