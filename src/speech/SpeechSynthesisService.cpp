#include "speech/SpeechSynthesisService.h"

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SpeechSynthesizer.h"

SpeechSynthesisService::SpeechSynthesisService(QObject* parent) : QObject(parent) {}

SpeechSynthesisService::SpeechSynthesisService(SpeechSynthesizer* synthesizer, Defaults* defaults, QObject* parent)
    : QObject(parent), synthesizer_(synthesizer), defaults_(defaults) {}

SpeechSynthesisService& SpeechSynthesisService::shared() {
    static SpeechSynthesisService* instance = new SpeechSynthesisService;
    return *instance;
}

SpeechSynthesizer* SpeechSynthesisService::synthesizer() const {
    return synthesizer_ ? synthesizer_ : Platform::shared().speechSynthesizer;
}

Defaults& SpeechSynthesisService::defaults() const {
    if (defaults_) return *defaults_;
    if (Defaults* platformDefaults = Platform::shared().defaults) return *platformDefaults;
    return Defaults::shared();
}

void SpeechSynthesisService::beginSpeaking(std::function<void()> stop) {
    stop_ = std::move(stop);
    if (!isSpeaking_) {
        isSpeaking_ = true;
        emit isSpeakingChanged(true);
    }
}

void SpeechSynthesisService::stopSpeaking() {
    if (!isSpeaking_) return;
    if (auto stop = std::exchange(stop_, nullptr)) stop();
    isSpeaking_ = false;
    emit isSpeakingChanged(false);
}

void SpeechSynthesisService::speak(const QString& text) {
    stopSpeaking();
    // The voice may still be talking after the flag went down (it ended the read-back on its own terms).
    SpeechSynthesizer* voice = synthesizer();
    if (voice && voice->isSpeaking()) voice->stop();

    if (!defaults().boolOr(kFeedbackEnabledKey, true)) return;
    if (defaults().stringOr(kEngineKey) == kCloudEngine)
        Log::line(QStringLiteral("🔊 SpeechSynthesisService: Cloud voice not available, using the system voice"));
    if (!voice) {
        Log::line(QStringLiteral("⚠️ SpeechSynthesisService: No system voice available"));
        return;
    }
    voice->speak(text);
    beginSpeaking([voice] { voice->stop(); });
}
