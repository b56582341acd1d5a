/*
 * Simulates one recognition session at a time: startListening() stores the result handler, the
 * emit methods call it on the test's thread, and stopListening() drops it. The emit methods copy
 * the handler under the lock and call it after unlocking, so a handler can call stopListening()
 * without deadlocking or destroying the function being run.
 */
#include "support/FakeSpeechRecognizer.h"

std::optional<QString> FakeSpeechRecognizer::startListening(const Language& language, bool forceOffline,
                                                            ResultHandler onResult) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ << QStringLiteral("start %1 offline=%2").arg(language.displayName, forceOffline ? "true" : "false");
    // Returning here leaves an earlier session's handlers and listening state as they were. The
    // reason is not cleared, so later starts fail too until the test resets it.
    if (failStartWith) return failStartWith;
    listening_ = true;
    onResult_ = std::move(onResult);
    // A speech handler from before this start is dropped, so setOnSpeechDetected() has to follow
    // startListening().
    onSpeech_ = nullptr;
    return std::nullopt;
}

void FakeSpeechRecognizer::setOnSpeechDetected(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    onSpeech_ = std::move(handler);
}

void FakeSpeechRecognizer::processAudioBuffer(const AudioSamples&) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Buffers outside a session are ignored; the count runs on across sessions.
    if (listening_) ++buffers_;
}

void FakeSpeechRecognizer::stopListening() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ << QStringLiteral("stop");
    listening_ = false;
    onResult_ = nullptr;
    onSpeech_ = nullptr;
}

void FakeSpeechRecognizer::emitResult(const QString& text, bool isFinal) {
    ResultHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!listening_) return;
        handler = onResult_;
    }
    if (handler) handler(text, isFinal, std::nullopt);
}

void FakeSpeechRecognizer::emitError(int code, const QString& message) {
    ResultHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!listening_) return;
        handler = onResult_;
    }
    // An error arrives as a final result with empty text; the session stays open until
    // stopListening().
    if (handler) handler(QString(), true, Error{code, message});
}

void FakeSpeechRecognizer::emitSpeechStart() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!listening_) return;
        handler = onSpeech_;
    }
    if (handler) handler();
}

bool FakeSpeechRecognizer::isListening() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listening_;
}

int FakeSpeechRecognizer::buffersReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return buffers_;
}

QStringList FakeSpeechRecognizer::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

QStringList FakeSpeechRecognizer::supportedLocales() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return locales_;
}

void FakeSpeechRecognizer::setSupportedLocales(QStringList locales) {
    std::lock_guard<std::mutex> lock(mutex_);
    locales_ = std::move(locales);
}

SpeechRecognizer::FileResult FakeSpeechRecognizer::recognizeFile(const QString& path, const Language& language) {
    std::lock_guard lock(mutex_);
    log_ << QStringLiteral("file %1 %2").arg(path, language.locale);
    return fileResult;
}
