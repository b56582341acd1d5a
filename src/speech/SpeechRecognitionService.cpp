/*
 * Passes live and file recognition on to the platform recogniser, adding log lines and one answer,
 * recognizerUnavailable, for when there is none. The mutex guards only listening_, which decides
 * whether a stop is logged; it is never held while the recogniser is called. File recognition does
 * not touch that flag, so it can run beside a live session.
 */
#include "speech/SpeechRecognitionService.h"

#include "platform/Log.h"
#include "platform/Platform.h"

SpeechRecognitionService::SpeechRecognitionService(SpeechRecognizer* recognizer) : recognizer_(recognizer) {}

SpeechRecognitionService& SpeechRecognitionService::shared() {
    // The platform's recogniser is read once, at the first call; one set there later is not picked
    // up.
    static SpeechRecognitionService* instance = new SpeechRecognitionService(Platform::shared().speechRecognizer);
    return *instance;
}

SpeechRecognizer::Language SpeechRecognitionService::recognizerLanguage(const LanguageMapper::Language& language) {
    // An absent and an empty primary locale count alike. With none and appleLocales of "de-DE",
    // "de-AT" the result is "de-DE"; with neither it is "en-US".
    QString locale = language.primaryLocale.value_or(QString());
    if (locale.isEmpty() && !language.appleLocales.isEmpty()) locale = language.appleLocales.first();
    if (locale.isEmpty()) locale = QStringLiteral("en-US");
    return Language{language.displayName, locale};
}

std::optional<QString> SpeechRecognitionService::startListening(const Language& language, bool forceOffline,
                                                                 ResultHandler onResult) {
    if (!recognizer_) return QStringLiteral("recognizerUnavailable");
    // Every recogniser here runs on the device, so an offline request is always met.
    std::optional<QString> failure = recognizer_->startListening(language, forceOffline, std::move(onResult));
    // A failed start returns before listening_ is set, so the next stop logs nothing for it.
    if (failure) return failure;
    {
        std::lock_guard lock(mutex_);
        listening_ = true;
    }
    Log::line(QStringLiteral("✅ SpeechRecognitionService: Started listening for ") + language.displayName);
    return std::nullopt;
}

void SpeechRecognitionService::setOnSpeechDetected(std::function<void()> handler) {
    if (!recognizer_) return;
    // The wrapper is installed even for an empty handler, so detection is still logged; the
    // handler itself is tested when speech is heard.
    recognizer_->setOnSpeechDetected([handler = std::move(handler)] {
        Log::line(QStringLiteral("🗣️ FAST VAD: Apple Speech Recognizer detected speech! (Delegate Method)"));
        if (handler) handler();
    });
}

void SpeechRecognitionService::processAudioBuffer(const AudioSamples& samples) {
    if (recognizer_) recognizer_->processAudioBuffer(samples);
}

void SpeechRecognitionService::stopListening() {
    if (!recognizer_) return;
    // Called whether or not listening_ is set; the flag only keeps a repeated stop from logging
    // twice.
    recognizer_->stopListening();
    bool was = false;
    {
        std::lock_guard lock(mutex_);
        was = listening_;
        listening_ = false;
    }
    if (was) Log::line(QStringLiteral("🛑 SpeechRecognitionService: Stopped listening"));
}

SpeechRecognizer::FileResult SpeechRecognitionService::recognizeFile(const QString& path, const Language& language) {
    if (!recognizer_) return FileResult{{}, Error{kUnavailableErrorCode, QStringLiteral("recognizerUnavailable")}};
    return recognizer_->recognizeFile(path, language);
}

SpeechRecognizer::FileResult SpeechRecognitionService::transcribeAudioFile(const QString& path,
                                                                           const LanguageMapper::Language& language,
                                                                           bool) {
    FileResult result = recognizeFile(path, recognizerLanguage(language));
    // Silence is a normal outcome here: its error code becomes an empty result without an error,
    // so callers can tell it from a real failure, such as a missing recogniser, which passes
    // through unchanged.
    if (result.error && result.error->code == kNoSpeechErrorCode) {
        Log::line(QStringLiteral("🔇 SpeechRecognitionService: No speech detected in file (error 1110)"));
        return FileResult{};
    }
    return result;
}
