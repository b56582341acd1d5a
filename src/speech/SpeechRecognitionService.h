#pragma once
#include "catalogs/LanguageMapper.h"
#include "platform/SpeechRecognizer.h"

#include <mutex>

// The live recognition of a recording: the voice-activity detector starts and
// stops it, the recorder feeds it buffers until speech is heard. Wraps the
// platform recogniser with the program's own log lines; safe from the threads
// the recogniser interface allows.
class SpeechRecognitionService final : public SpeechRecognizer {
public:
    explicit SpeechRecognitionService(SpeechRecognizer* recognizer);
    static SpeechRecognitionService& shared();

    // The recogniser's form of a dictation language; "en-US" when it names no locale.
    static Language recognizerLanguage(const LanguageMapper::Language& language);

    std::optional<QString> startListening(const Language& language, bool forceOffline,
                                          ResultHandler onResult) override;
    void setOnSpeechDetected(std::function<void()> handler) override;
    void processAudioBuffer(const AudioSamples& samples) override;
    void stopListening() override;
    bool isWarmingUp() const override { return recognizer_ && recognizer_->isWarmingUp(); }
    QStringList supportedLocales() const override { return recognizer_ ? recognizer_->supportedLocales() : QStringList{}; }
    FileResult recognizeFile(const QString& path, const Language& language) override;

    // The text of a whole file in the dictation language, on a decoder apart from the
    // live session. Empty text when the file holds no speech; any other failure is
    // the error. Every recogniser here is on the device, so forceOffline is always met.
    // Blocking: call it on a worker.
    FileResult transcribeAudioFile(const QString& path, const LanguageMapper::Language& language, bool forceOffline);

private:
    SpeechRecognizer* recognizer_;
    std::mutex mutex_;
    bool listening_ = false;
};
