#include "platform/linux/QtSpeechSynthesizer.h"

#include "platform/Log.h"

#include <QTextToSpeech>

QtSpeechSynthesizer::QtSpeechSynthesizer(QObject* parent) : QObject(parent) {}

QtSpeechSynthesizer::~QtSpeechSynthesizer() = default;

// Loading an engine can take a moment; it waits for the first read-back.
QTextToSpeech* QtSpeechSynthesizer::engine() {
    if (!engine_) {
        const QStringList installed = QTextToSpeech::availableEngines();
        for (const QString& name : {kPreferredEngine, kFallbackEngine}) {
            if (!installed.contains(name)) continue;
            auto* candidate = new QTextToSpeech(name, this);
            if (candidate->state() != QTextToSpeech::Error) {
                engine_ = candidate;
                engineName_ = name;
                break;
            }
            Log::line(QStringLiteral("⚠️ QtSpeechSynthesizer: %1 could not start (%2)").arg(name, candidate->errorString()));
            delete candidate;
        }
        if (engine_) {
            connect(engine_, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
                if (state != QTextToSpeech::Ready && state != QTextToSpeech::Error) return;
                if (std::exchange(stopping_, false)) return;
                if (finished_) finished_();
            });
        }
    }
    if (!engine_ || engine_->state() == QTextToSpeech::Error) {
        if (!reportedMissing_) {
            reportedMissing_ = true;
            Log::line(QStringLiteral("⚠️ QtSpeechSynthesizer: No speech engine available (%1)")
                          .arg(QTextToSpeech::availableEngines().isEmpty() || !engine_ ? QStringLiteral("none usable")
                                                                                        : engine_->errorString()));
        }
        return nullptr;
    }
    return engine_;
}

void QtSpeechSynthesizer::speak(const QString& text) { speakWith(text, {}); }

void QtSpeechSynthesizer::speakWith(const QString& text, const QString& voiceId) {
    QTextToSpeech* voice = engine();
    if (!voice) return;
    const qsizetype slash = voiceId.indexOf(QLatin1Char('/'));
    if (slash > 0) {
        const QLocale locale(voiceId.left(slash));
        const QString name = voiceId.mid(slash + 1);
        if (voice->locale() != locale) voice->setLocale(locale);
        for (const QVoice& v : voice->availableVoices())
            if (v.name() == name) {
                voice->setVoice(v);
                break;
            }
    }
    voice->say(text);
}

void QtSpeechSynthesizer::stop() {
    if (!engine_ || engine_->state() == QTextToSpeech::Error) return;
    if (engine_->state() == QTextToSpeech::Speaking || engine_->state() == QTextToSpeech::Paused) stopping_ = true;
    engine_->stop(QTextToSpeech::BoundaryHint::Immediate);
}

bool QtSpeechSynthesizer::isSpeaking() const { return engine_ && engine_->state() == QTextToSpeech::Speaking; }

QList<SpeechSynthesizer::Voice> QtSpeechSynthesizer::voices() {
    QTextToSpeech* voice = engine();
    if (!voice) return {};
    // The installed voices do not change while the program runs; asking the engine
    // locale by locale is slow, so once is enough.
    if (voicesListed_) return voices_;
    voicesListed_ = true;
    // Qt lists the voices of one locale at a time.
    const QLocale current = voice->locale();
    const QVoice chosen = voice->voice();
    QList<Voice> all;
    for (const QLocale& locale : voice->availableLocales()) {
        voice->setLocale(locale);
        for (const QVoice& v : voice->availableVoices()) {
            const QString language = v.locale().bcp47Name();
            all.append(Voice{language + QLatin1Char('/') + v.name(), v.name(), language});
        }
    }
    voice->setLocale(current);
    voice->setVoice(chosen);
    voices_ = all;
    return voices_;
}

bool QtSpeechSynthesizer::isAvailable() const { return !QTextToSpeech::availableEngines().isEmpty(); }
