#include "speech/SpeechSynthesisService.h"

SpeechSynthesisService::SpeechSynthesisService(QObject* parent) : QObject(parent) {}

SpeechSynthesisService& SpeechSynthesisService::shared() {
    static SpeechSynthesisService* instance = new SpeechSynthesisService;
    return *instance;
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
