#include "platform/linux/QtSpeechSynthesizer.h"

#include "platform/Log.h"

#include <QTextToSpeech>
#include <memory>
#include <mutex>
#include <thread>

// Shared with the lister's thread, which may outlive the synthesizer (the program
// quits while it lists): it posts only while the owner is there.
struct QtSpeechSynthesizer::Listing {
    std::mutex mutex;
    QtSpeechSynthesizer* owner = nullptr;
};

QtSpeechSynthesizer::QtSpeechSynthesizer(QObject* parent) : QObject(parent) {}

QtSpeechSynthesizer::~QtSpeechSynthesizer() {
    if (!listing_) return;
    std::lock_guard lock(listing_->mutex);
    listing_->owner = nullptr;
}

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

QString QtSpeechSynthesizer::voiceId(const QLocale& locale, const QString& name) {
    const bool known = locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage;
    return (known ? locale.bcp47Name() : QStringLiteral("C")) + QLatin1Char('/') + name;
}

QList<SpeechSynthesizer::Voice> QtSpeechSynthesizer::gatherVoices() {
    std::unique_ptr<QTextToSpeech> voice;
    const QStringList installed = QTextToSpeech::availableEngines();
    for (const QString& name : {kPreferredEngine, kFallbackEngine}) {
        if (!installed.contains(name)) continue;
        auto candidate = std::make_unique<QTextToSpeech>(name);
        if (candidate->state() != QTextToSpeech::Error) {
            voice = std::move(candidate);
            break;
        }
    }
    QList<Voice> all;
    if (!voice) return all;
    // Qt lists the voices of one locale at a time.
    for (const QLocale& locale : voice->availableLocales()) {
        voice->setLocale(locale);
        for (const QVoice& v : voice->availableVoices()) {
            const QLocale own = v.locale();
            // Qt gives a voice of a language it cannot name the C locale, whose code reads "en".
            const bool known = own.language() != QLocale::C && own.language() != QLocale::AnyLanguage;
            all.append(Voice{voiceId(known ? own : locale, v.name()), v.name(), known ? own.bcp47Name() : QString()});
        }
    }
    return all;
}

void QtSpeechSynthesizer::listVoices(QObject* context, std::function<void()> ready) {
    if (voicesListed_) {
        QMetaObject::invokeMethod(context, std::move(ready), Qt::QueuedConnection);
        return;
    }
    waiting_.append(Waiting{context, std::move(ready)});
    if (listing_) return;
    listing_ = std::make_shared<Listing>();
    listing_->owner = this;
    std::thread([listing = listing_] {
        const QList<Voice> voices = gatherVoices();
        std::lock_guard lock(listing->mutex);
        if (QtSpeechSynthesizer* owner = listing->owner)
            QMetaObject::invokeMethod(owner, [owner, voices] { owner->voicesArrived(voices); }, Qt::QueuedConnection);
    }).detach();
}

void QtSpeechSynthesizer::voicesArrived(const QList<Voice>& voices) {
    voices_ = voices;
    voicesListed_ = true;
    Log::line(QStringLiteral("🗣️ QtSpeechSynthesizer: %1 voices listed").arg(voices.size()));
    for (const Waiting& w : std::exchange(waiting_, {}))
        if (w.context && w.ready) w.ready();
}

bool QtSpeechSynthesizer::isAvailable() const { return !QTextToSpeech::availableEngines().isEmpty(); }
