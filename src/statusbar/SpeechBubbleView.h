#pragma once
#include <QPainterPath>
#include <QString>
#include <QWidget>
#include <functional>

// The small callout with a short message: a pointer toward the tray icon over a
// card with a wave, "Welcome!", the message and a "Got it!" button.
class SpeechBubbleView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 120;
    static constexpr int kPointerWidth = 20;
    static constexpr int kPointerHeight = 10;

    // `pointerUp`: the icon is above the bubble (a tray at the top of the screen).
    explicit SpeechBubbleView(const QString& message, bool pointerUp = true, QWidget* parent = nullptr);

    std::function<void()> onDismiss;
    const QString& message() const { return message_; }
    bool pointsUp() const { return pointerUp_; }
    // The drawn shape: pointer and card.
    QPainterPath shape() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString message_;
    bool pointerUp_;
};
