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

// Recognition that "finds" the lines the test placed. Thread-safe.
class FakeTextRecognizer final : public TextRecognizer {
public:
    std::optional<QList<Line>> recognizeLines(const QImage&) override {
        std::lock_guard lock(mutex_);
        ++calls_;
        if (failing_) return std::nullopt;
        return lines_;
    }
    void setLines(QList<Line> lines) {
        std::lock_guard lock(mutex_);
        lines_ = std::move(lines);
    }
    void setFailing(bool failing) {
        std::lock_guard lock(mutex_);
        failing_ = failing;
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // A line whose characters share its box evenly (spaces get none), as a recogniser
    // reports them: text and box in image pixels, origin top left.
    static Line line(const QString& text, const QRectF& box) {
        Line l{text, box, {}, 90};
        const double step = text.isEmpty() ? 0 : box.width() / double(text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            l.unitBoxes << (text.at(i).isSpace() ? QRectF() : QRectF(box.x() + step * double(i), box.y(), step, box.height()));
        return l;
    }

private:
    mutable std::mutex mutex_;
    QList<Line> lines_;
    bool failing_ = false;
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
