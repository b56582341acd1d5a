#pragma once
#include "platform/ScreenCapture.h"
#include "platform/SpeechSynthesizer.h"
#include "platform/TextRecognizer.h"

#include <QStringList>
#include <mutex>

// A scripted screen: the picture and frame the test sets.
class FakeScreenCapture final : public ScreenCapture {
public:
    std::optional<QImage> captureMainDisplay() override {
        ++captures;
        return image;
    }
    std::optional<QRect> mainScreenFrame() override { return frame; }
    std::optional<QImage> image;
    std::optional<QRect> frame;
    int captures = 0;
};

// Recognition that "finds" the words the test placed. Thread-safe.
class FakeTextRecognizer final : public TextRecognizer {
public:
    QList<Word> recognize(const QImage&) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        return words_;
    }
    void setWords(QList<Word> words) {
        std::lock_guard lock(mutex_);
        words_ = std::move(words);
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    QList<Word> words_;
    int calls_ = 0;
};

// Records what would have been spoken.
class FakeSpeechSynthesizer final : public SpeechSynthesizer {
public:
    void speak(const QString& text) override {
        log << QStringLiteral("speak ") + text;
        speaking = true;
    }
    void stop() override {
        log << QStringLiteral("stop");
        speaking = false;
    }
    bool isSpeaking() const override { return speaking; }
    QStringList log;
    bool speaking = false;
};
