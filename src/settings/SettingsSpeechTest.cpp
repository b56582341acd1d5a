/*
 * Runs a speech recogniser on live audio and logs what it returns. start() prepares the recogniser
 * in the background and posts it to the main thread, where registerSession() connects it to the
 * audio engine. Results travel from the recogniser's callback through the main event loop into
 * handleResult(), which keeps the latest text and calls analyseLanguage(). stop() takes the
 * session down and resets the state. Set-up and results carry the value generation_ had when their
 * run began, so work from an ended run is recognised and dropped.
 */
#include "settings/SettingsSpeechTest.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/PcmBuffer.h"
#include "platform/Platform.h"
#include "recording/AudioEngineManager.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QThreadPool>

namespace {
QString yesNo(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

SettingsSpeechTest::SettingsSpeechTest(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
    locale_ = d_.locale.isEmpty() ? QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-')) : d_.locale;
}

SettingsSpeechTest::~SettingsSpeechTest() {
    // Before a start, after a stop or after a refused set-up both flags are false and the engine
    // is left alone. A set-up still running later finds its pointer to this object null and stops
    // its own recogniser.
    if (isActive_ || starting_) stop();
}

QString SettingsSpeechTest::languageCode(const QString& locale) {
    // replace() changes a string in place, hence the copy. "zh_Hant_TW" becomes "zh-Hant-TW" and
    // its first section "zh"; "-US" has an empty first section and gives "unknown".
    const QString code = QString(locale).replace(QLatin1Char('_'), QLatin1Char('-')).section(QLatin1Char('-'), 0, 0);
    return code.isEmpty() ? QStringLiteral("unknown") : code.toLower();
}

int SettingsSpeechTest::countWords(const QString& text) {
    return static_cast<int>(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

void SettingsSpeechTest::start() {
    Defaults& defaults = d_.defaults ? *d_.defaults : Defaults::shared();
    // An unset source counts as the microphone. The refusal comes before any state changes, so a
    // session already running goes on.
    if (defaults.stringOr(QStringLiteral("audio_input_source"), QStringLiteral("mic")) == QLatin1String("system")) {
        Log::line(QStringLiteral("🔇 Speech detector not started - Microphone access restricted by Active Input Source"));
        return;
    }
    if (isActive_ || starting_) return;
    starting_ = true;
    // With a first start numbered 1, a stop makes it 2 and the next start 3; a late result marked
    // 1 then matches nothing.
    const int generation = ++generation_;
    const QString locale = locale_;
    auto make = d_.makeRecognizer ? d_.makeRecognizer : Platform::shared().makeSpeechRecognizer;
    // The object may be deleted while the set-up runs. The pointer turns null then, and it is
    // tested and followed only in the calls posted to the main thread.
    QPointer<SettingsSpeechTest> self(this);
    auto setup = [self, generation, locale, make] {
        Log::line(QStringLiteral("\n🌍 ===== SPEECH RECOGNIZER INITIALIZATION (Background) ====="));
        Log::line(QStringLiteral("📍 Locale.current: ") + locale);
        std::shared_ptr<SpeechRecognizer> recognizer(make ? make().release() : nullptr);
        // Counts as refused until startListening() returns an empty optional, so a missing
        // recogniser takes the same path as one that declines.
        std::optional<QString> refused = QStringLiteral("no recogniser");
        if (recognizer) {
            // Results come on the recogniser's thread; they are handled on the main one.
            refused = recognizer->startListening(
                {QLocale(locale).nativeLanguageName(), locale}, false,
                [self, generation](const QString& text, bool isFinal, const std::optional<SpeechRecognizer::Error>& error) {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [self, generation, text, isFinal, error] {
                            // A result that gets here before registerSession() has set isActive_
                            // is dropped too, even with the right number.
                            if (self && self->generation_ == generation && self->isActive_)
                                self->handleResult(text, isFinal, error);
                        },
                        Qt::QueuedConnection);
                });
        }
        if (refused) {
            Log::line(QStringLiteral("❌ Speech recognizer not available for detection"));
            recognizer.reset();
        } else {
            Log::line(QStringLiteral("✅ Recognizer created successfully"));
            Log::line(QStringLiteral("\n🎙️ ===== RECOGNITION REQUEST PARAMETERS ====="));
            Log::line(QStringLiteral("📍 shouldReportPartialResults: true"));
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, recognizer, generation] {
                // With the owner gone no stop() can reach this recogniser, so it is stopped here.
                if (!self) {
                    if (recognizer) recognizer->stopListening();
                    return;
                }
                self->registerSession(recognizer, generation);
            },
            Qt::QueuedConnection);
    };
    if (d_.runInBackground)
        d_.runInBackground(setup);
    else
        QThreadPool::globalInstance()->start(setup);
}

void SettingsSpeechTest::registerSession(std::shared_ptr<SpeechRecognizer> recognizer, int generation) {
    if (generation != generation_) {
        // Stopped while it was being set up: the stop wins.
        if (recognizer) recognizer->stopListening();
        // starting_ stays as it is, since it may belong to a newer run: after start, stop, start
        // the number is 3, and the set-up marked 1 must not end the wait for the one marked 3.
        return;
    }
    starting_ = false;
    // A refused set-up leaves both flags false, so start() can be tried again.
    if (!recognizer) return;
    recognizer_ = recognizer;
    isActive_ = true;
    isSpeechCurrentlyDetected_ = false;
    currentTranscription_.clear();
    transcriptionConfidence_ = 0;
    wordCount_ = 0;
    Clock& clock = d_.clock ? *d_.clock : *Platform::shared().clock;
    transcriptionStartMs_ = clock.monotonicMs();
    AudioEngineManager& engine = d_.engine ? *d_.engine : AudioEngineManager::shared();
    // The observer holds no ownership: once the session lets go of the recogniser and it is
    // destroyed, lock() gives null and buffers are ignored. While lock() succeeds, it keeps the
    // recogniser alive for that one buffer.
    std::weak_ptr<SpeechRecognizer> weak = recognizer;
    observerID_ = engine.registerBufferObserver([weak](const PcmBufferRef& buffer) {
        const std::shared_ptr<SpeechRecognizer> target = weak.lock();
        if (!target || !buffer) return;
        // Float samples are preferred, 16-bit ones are the fallback, and a buffer with neither is
        // skipped. Only channel 0 is passed on.
        if (const float* samples = buffer->floatChannelData(0))
            target->processAudioBuffer(AudioSamples::of(samples, buffer->frameLength(), buffer->format().sampleRate));
        else if (const std::int16_t* ints = buffer->int16ChannelData(0))
            target->processAudioBuffer(AudioSamples::of(ints, buffer->frameLength(), buffer->format().sampleRate));
    });
    engine.startMonitoring(kConsumerID);
    Log::line(QStringLiteral("\n🚀 ===== STARTING RECOGNITION TASK ====="));
    Log::line(QStringLiteral("✅ Settings: Speech detector started (via Audio Manager)"));
}

void SettingsSpeechTest::stop() {
    Log::line(QStringLiteral("🛑 Settings: Stopping speech detector..."));
    ++generation_;
    starting_ = false;
    AudioEngineManager& engine = d_.engine ? *d_.engine : AudioEngineManager::shared();
    // The observer goes before the recogniser it feeds. A stop during the set-up finds neither and
    // skips both.
    if (observerID_) engine.removeBufferObserver(*observerID_);
    observerID_.reset();
    if (recognizer_) recognizer_->stopListening();
    recognizer_.reset();
    engine.stopMonitoring(kConsumerID);
    currentTranscription_.clear();
    transcriptionConfidence_ = 0;
    wordCount_ = 0;
    isActive_ = false;
    isSpeechCurrentlyDetected_ = false;
    Log::line(QStringLiteral("🛑 Settings: Speech detector stopped"));
}

void SettingsSpeechTest::handleResult(const QString& text, bool isFinal,
                                      const std::optional<SpeechRecognizer::Error>& error) {
    Log::line(QStringLiteral("\n📞 ===== RECOGNITION CALLBACK TRIGGERED ====="));
    if (error) {
        Log::line(QStringLiteral("\n❌ ===== SPEECH RECOGNITION ERROR ====="));
        Log::line(QStringLiteral("📍 Error code: ") + QString::number(error->code));
        Log::line(QStringLiteral("📍 Error description: ") + error->message);
        // Silence does not end the session: only the detection flag falls, and the last text and
        // word count stay.
        if (error->code == SpeechRecognizer::kNoSpeechErrorCode) {
            Log::line(QStringLiteral("📍 This is normal 'no speech' error"));
            isSpeechCurrentlyDetected_ = false;
        } else {
            Log::line(QStringLiteral("❌ Real error - stopping detector"));
            // Results from start() arrive through the event loop, so the recogniser is not
            // released from inside its own callback.
            stop();
        }
        Log::line(QStringLiteral("📍 Callback processing complete\n"));
        return;
    }
    // Trimming only decides whether there is text. Two spaces log a length of 2 and still count as
    // empty; text that passes is stored untrimmed.
    const QString trimmed = text.trimmed();
    const bool hasText = !trimmed.isEmpty();
    Defaults& defaults = d_.defaults ? *d_.defaults : Defaults::shared();
    // With privacy mode on, what was said stays out of the log: only its size.
    const bool privacy = defaults.boolOr(QStringLiteral("PrivacyModeEnabled"), false);
    Log::line(QStringLiteral("\n🎯 ===== SPEECH RESULT ====="));
    Log::line(QStringLiteral("📍 Result isFinal: ") + yesNo(isFinal));
    if (!privacy) Log::line(QStringLiteral("📍 bestTranscription.formattedString: '") + text + QStringLiteral("'"));
    Log::line(QStringLiteral("📍 hasText: ") + yesNo(hasText));
    Log::line(QStringLiteral("📍 text length: ") + QString::number(text.size()) + QStringLiteral(" characters"));
    // In privacy mode hasText can be true with an empty text; the analysis then reports
    // "undetectable", not "no_text_produced".
    analyseLanguage(privacy ? QString() : text, hasText);
    if (!hasText) {
        Log::line(QStringLiteral("⚠️ EMPTY RESULT: Recognition returned but no usable text"));
        isSpeechCurrentlyDetected_ = false;
    } else {
        Log::line(QStringLiteral("✅ PROCESSING: Text found, updating transcription"));
        currentTranscription_ = text;
        transcriptionConfidence_ = isFinal ? 0.85f : 0.65f;
        wordCount_ = countWords(text);
        isSpeechCurrentlyDetected_ = true;
        if (privacy) Log::line(QStringLiteral("📍 words: ") + QString::number(wordCount_));
    }
    if (isFinal) {
        Log::line(QStringLiteral("🏁 FINAL RESULT: Recognition complete for this utterance"));
        isSpeechCurrentlyDetected_ = false;
    } else {
        Log::line(QStringLiteral("⏳ PARTIAL RESULT: More audio expected"));
    }
    Log::line(QStringLiteral("📍 Callback processing complete\n"));
}

void SettingsSpeechTest::analyseLanguage(const QString& text, bool hasText) {
    QString detected = QStringLiteral("no_text_produced");
    double confidence = 0;
    if (hasText) {
        // No identifier, an empty text and no guess all end as "undetectable" with confidence 0.
        LanguageIdentifier* identifier = d_.languages ? d_.languages : Platform::shared().languageIdentifier;
        // In privacy mode the text is not handed over: its language is not looked for.
        const std::optional<LanguageIdentifier::Guess> guess =
            identifier && !text.isEmpty() ? identifier->dominantLanguage(text) : std::nullopt;
        detected = guess ? guess->code : QStringLiteral("undetectable");
        confidence = guess ? guess->confidence : 0;
    }
    const QString expected = languageCode(locale_);
    // Prefixes count both ways, so a guess of "en-GB" matches an expected "en". The placeholder is
    // ruled out first because "undetectable" starts with "und" and would match that code.
    const bool match = hasText && detected != QLatin1String("undetectable") &&
                       (detected == expected || detected.startsWith(expected) || expected.startsWith(detected));
    Log::line(QStringLiteral("\n🌐 ===== LANGUAGE ANALYSIS ====="));
    Log::line(QStringLiteral("📍 Expected locale: ") + locale_ + QStringLiteral(" (") + expected + QStringLiteral(")"));
    Log::line(QStringLiteral("📍 Detected language: ") + detected);
    Log::line(QStringLiteral("📍 Language confidence: ") + QString::asprintf("%.2f", confidence * 100) + QStringLiteral("%"));
    Log::line(QStringLiteral("📍 Language match: ") + (match ? QStringLiteral("✅ TRUE") : QStringLiteral("❌ FALSE")));
    if (match) return;
    Log::line(QStringLiteral("📍 Language mismatch reasons:"));
    if (detected == QLatin1String("no_text_produced"))
        Log::line(QStringLiteral("   - No text produced (likely wrong language or poor audio)"));
    else if (detected == QLatin1String("undetectable"))
        Log::line(QStringLiteral("   - Text too short/unclear for language detection"));
    else
        Log::line(QStringLiteral("   - Speaking ") + detected + QStringLiteral(" to ") + locale_ + QStringLiteral(" recognizer"));
}
