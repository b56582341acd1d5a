#pragma once
#include "platform/SpeechRecognizer.h"

#include <QStringList>
#include <atomic>
#include <mutex>

// Scripted recogniser: the test decides when speech starts and what text or
// error comes back, on the thread it calls from.
class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    std::optional<QString> startListening(const Language& language, bool forceOffline,
                                          ResultHandler onResult) override;
    void setOnSpeechDetected(std::function<void()> handler) override;
    void processAudioBuffer(const AudioSamples& samples) override;
    void stopListening() override;
    QStringList supportedLocales() const override;
    // Answers with `fileResult`; logs "file <path> <locale>".
    FileResult recognizeFile(const QString& path, const Language& language) override;
    FileResult fileResult{QStringLiteral("hello world"), std::nullopt};

    // What supportedLocales() reports; the packaged model's locale by default.
    void setSupportedLocales(QStringList locales);

    // Next start fails with this reason.
    std::optional<QString> failStartWith;

    // Test side: deliver events of the current session (nothing when none).
    void emitResult(const QString& text, bool isFinal = false);
    void emitError(int code, const QString& message);
    void emitSpeechStart();

    // What isWarmingUp() reports.
    std::atomic<bool> warmingUp{false};
    bool isWarmingUp() const override { return warmingUp.load(); }

    bool isListening() const;
    int buffersReceived() const;
    QStringList log() const;  // "start English offline=false", "stop"

private:
    mutable std::mutex mutex_;
    bool listening_ = false;
    ResultHandler onResult_;
    std::function<void()> onSpeech_;
    int buffers_ = 0;
    QStringList log_;
    QStringList locales_{QStringLiteral("en-US")};
};
