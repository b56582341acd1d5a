#include "platform/linux/QtSpeechSynthesizer.h"

#include "platform/Log.h"

#include <QTextToSpeech>

QtSpeechSynthesizer::QtSpeechSynthesizer(QObject* parent) : QObject(parent) {}

QtSpeechSynthesizer::~QtSpeechSynthesizer() = default;

// Loading an engine can take a moment; it waits for the first read-back.
QTextToSpeech* QtSpeechSynthesizer::engine() {
    if (!engine_) engine_ = new QTextToSpeech(this);
    if (engine_->state() == QTextToSpeech::Error) {
        if (!reportedMissing_) {
            reportedMissing_ = true;
            Log::line(QStringLiteral("⚠️ QtSpeechSynthesizer: No speech engine available (%1)")
                          .arg(QTextToSpeech::availableEngines().isEmpty() ? QStringLiteral("none installed")
                                                                           : engine_->errorString()));
        }
        return nullptr;
    }
    return engine_;
}

void QtSpeechSynthesizer::speak(const QString& text) {
    if (QTextToSpeech* voice = engine()) voice->say(text);
}

void QtSpeechSynthesizer::stop() {
    if (engine_ && engine_->state() != QTextToSpeech::Error) engine_->stop(QTextToSpeech::BoundaryHint::Immediate);
}

bool QtSpeechSynthesizer::isSpeaking() const {
    return engine_ && engine_->state() == QTextToSpeech::Speaking;
}

bool QtSpeechSynthesizer::isAvailable() const { return !QTextToSpeech::availableEngines().isEmpty(); }
