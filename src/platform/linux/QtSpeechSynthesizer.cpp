/*
 * Speaks text and lists voices without making the calling thread wait for an engine. speakWith
 * numbers an utterance and queues it to a Speaker on its own thread, which loads the engine at
 * first use; the end comes back through Link::post to utteranceEnded, which calls the finished
 * handler. listVoices gathers the voices once on a detached thread and answers the waiting callers
 * in voicesArrived. The flags, the voice list and the utterance counter belong to the owner's
 * thread, so the other threads change them only by posting.
 */
#include "platform/linux/QtSpeechSynthesizer.h"

#include "platform/Log.h"

#include <QTextToSpeech>
#include <QThread>
#include <memory>
#include <mutex>
#include <thread>

// Shared with the speaker's and the lister's threads, which may outlive the
// synthesizer (the program quits while an engine loads): they post only while the
// owner is there.
struct QtSpeechSynthesizer::Link {
    std::mutex mutex;
    QtSpeechSynthesizer* owner = nullptr;

    // The lock is held while the call is queued, so the destructor cannot clear owner between the
    // test and the use. Once queued, Qt drops the call if the owner is destroyed first.
    void post(std::function<void(QtSpeechSynthesizer&)> call) {
        std::lock_guard lock(mutex);
        if (QtSpeechSynthesizer* o = owner)
            QMetaObject::invokeMethod(o, [o, call = std::move(call)] { call(*o); }, Qt::QueuedConnection);
    }
};

namespace {
// The first engine that starts; none when neither does.
std::unique_ptr<QTextToSpeech> startEngine(QString* name) {
    const QStringList installed = QTextToSpeech::availableEngines();
    for (const QString& candidateName : {QtSpeechSynthesizer::kPreferredEngine, QtSpeechSynthesizer::kFallbackEngine}) {
        if (!installed.contains(candidateName)) continue;
        auto candidate = std::make_unique<QTextToSpeech>(candidateName);
        if (candidate->state() != QTextToSpeech::Error) {
            if (name) *name = candidateName;
            return candidate;
        }
        if (name)  // only the speaker reports
            Log::line(QStringLiteral("⚠️ QtSpeechSynthesizer: %1 could not start (%2)")
                          .arg(candidateName, candidate->errorString()));
    }
    return nullptr;
}
}  // namespace

// The engine that speaks, on the speaker's thread. Utterances are numbered by the
// main thread; an end is reported with its number, so a late one is recognised there.
class QtSpeechSynthesizer::Speaker : public QObject {
public:
    explicit Speaker(std::shared_ptr<Link> link) : link_(std::move(link)) {}

    void say(quint64 number, const QString& text, const QString& voiceId) {
        QTextToSpeech* voice = engine();
        current_ = number;
        stopped_ = false;
        // Cleared before the new text is spoken, so a Ready that still belongs to the previous
        // utterance is not reported as the end of this one.
        speakingSeen_ = false;
        if (!voice) {
            link_->post([number](QtSpeechSynthesizer& o) { o.utteranceEnded(number); });
            return;
        }
        // "en-US/Some Voice" splits at index 5 into the locale "en-US" and the name "Some Voice";
        // later slashes stay in the name. An empty identifier has no slash and leaves the engine's
        // voice as it is. The locale is set first because availableVoices lists only the voices of
        // the current one.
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
    void stop() {
        // Set before the engine is told to stop, because the state change that follows must not be
        // posted as a natural end.
        stopped_ = true;
        if (engine_ && engine_->state() != QTextToSpeech::Error) engine_->stop(QTextToSpeech::BoundaryHint::Immediate);
    }

private:
    QTextToSpeech* engine() {
        if (!tried_) {
            // Set before the attempt, so a failed start is not repeated, with its long load, at
            // each utterance.
            tried_ = true;
            QString name;
            engine_ = startEngine(&name);
            if (engine_) {
                QObject::connect(engine_.get(), &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State state) {
                    if (state == QTextToSpeech::Speaking) speakingSeen_ = true;
                    const bool ended = (state == QTextToSpeech::Ready && speakingSeen_) || state == QTextToSpeech::Error;
                    if (!ended) return;
                    speakingSeen_ = false;
                    if (stopped_) return;
                    link_->post([number = current_](QtSpeechSynthesizer& o) { o.utteranceEnded(number); });
                });
                link_->post([name](QtSpeechSynthesizer& o) { o.engineName_ = name; });
            }
        }
        if (!engine_ || engine_->state() == QTextToSpeech::Error) {
            if (!reportedMissing_) {
                reportedMissing_ = true;
                Log::line(QStringLiteral("⚠️ QtSpeechSynthesizer: No speech engine available (%1)")
                              .arg(!engine_ ? QStringLiteral("none usable") : engine_->errorString()));
            }
            return nullptr;
        }
        return engine_.get();
    }

    std::shared_ptr<Link> link_;
    std::unique_ptr<QTextToSpeech> engine_;
    bool tried_ = false;
    bool reportedMissing_ = false;
    quint64 current_ = 0;
    bool stopped_ = false;
    bool speakingSeen_ = false;
};

QtSpeechSynthesizer::QtSpeechSynthesizer(QObject* parent) : QObject(parent), link_(std::make_shared<Link>()) {
    link_->owner = this;
}

QtSpeechSynthesizer::~QtSpeechSynthesizer() {
    {
        std::lock_guard lock(link_->mutex);
        link_->owner = nullptr;
    }
    if (!thread_) return;
    post([](Speaker& s) { s.stop(); });
    thread_->quit();
    // An engine still loading is not waited for long: the thread then ends on its own.
    if (!thread_->wait(500)) {
        Log::line(QStringLiteral("⚠️ QtSpeechSynthesizer: the speech engine is still loading; not waiting for it"));
        // A QThread must not be destroyed while it runs, so the object is left alone. The finished
        // connection still deletes the speaker when the thread ends, and the speaker's shared
        // link_ keeps Link alive until then.
        return;
    }
    delete thread_;
}

void QtSpeechSynthesizer::post(std::function<void(Speaker&)> call) {
    // The thread starts with the first utterance. stop() returns early without one, so stopping
    // before any speech loads no engine.
    if (!thread_) {
        thread_ = new QThread;
        thread_->setObjectName(QStringLiteral("speech"));
        speaker_ = new Speaker(link_);
        speaker_->moveToThread(thread_);
        // The engine goes on its own thread, as the thread ends.
        Speaker* speaker = speaker_;
        connect(thread_, &QThread::finished, speaker, [speaker] { delete speaker; }, Qt::DirectConnection);
        thread_->start();
    }
    QMetaObject::invokeMethod(speaker_, [speaker = speaker_, call = std::move(call)] { call(*speaker); },
                              Qt::QueuedConnection);
}

void QtSpeechSynthesizer::speak(const QString& text) { speakWith(text, {}); }

void QtSpeechSynthesizer::speakWith(const QString& text, const QString& voiceId) {
    const quint64 number = ++utterance_;
    speaking_ = true;
    post([number, text, voiceId](Speaker& s) { s.say(number, text, voiceId); });
}

void QtSpeechSynthesizer::stop() {
    if (!thread_) return;
    speaking_ = false;
    post([](Speaker& s) { s.stop(); });
}

void QtSpeechSynthesizer::utteranceEnded(quint64 number) {
    // If utterance 2 is started while 1 still speaks, a late end of 1 arrives with number 1 and is
    // dropped. After stop() the number still matches, but speaking_ is false.
    if (number != utterance_ || !speaking_) return;  // stopped, or an older one
    speaking_ = false;
    if (finished_) finished_();
}

QString QtSpeechSynthesizer::voiceId(const QLocale& locale, const QString& name) {
    const bool known = locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage;
    return (known ? locale.bcp47Name() : QStringLiteral("C")) + QLatin1Char('/') + name;
}

QList<SpeechSynthesizer::Voice> QtSpeechSynthesizer::gatherVoices() {
    const std::unique_ptr<QTextToSpeech> voice = startEngine(nullptr);
    QList<Voice> all;
    if (!voice) return all;
    // Qt lists the voices of one locale at a time.
    for (const QLocale& locale : voice->availableLocales()) {
        voice->setLocale(locale);
        for (const QVoice& v : voice->availableVoices()) {
            const QLocale own = v.locale();
            // Qt gives a voice of a language it cannot name the C locale, whose code reads "en".
            const bool known = own.language() != QLocale::C && own.language() != QLocale::AnyLanguage;
            // A voice without a known language of its own is filed under the locale it was listed
            // for, because say() must set that locale to find it again; its language code is left
            // empty.
            all.append(Voice{voiceId(known ? own : locale, v.name()), v.name(), known ? own.bcp47Name() : QString()});
        }
    }
    return all;
}

void QtSpeechSynthesizer::listVoices(QObject* context, std::function<void()> ready) {
    if (voicesListed_) {
        // Queued even though the list is there, so that ready does not run inside listVoices,
        // whichever way the call goes.
        QMetaObject::invokeMethod(context, std::move(ready), Qt::QueuedConnection);
        return;
    }
    waiting_.append(Waiting{context, std::move(ready)});
    if (std::exchange(listing_, true)) return;
    // The thread holds the shared link and not this object, which may be gone before the voices
    // are gathered.
    std::thread([link = link_] {
        const QList<Voice> voices = gatherVoices();
        link->post([voices](QtSpeechSynthesizer& o) { o.voicesArrived(voices); });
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
