#pragma once
#include "overlay/Tween.h"
#include "platform/Clock.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <cstdint>

// Holds one widget of a pane column that enters and leaves by sliding in from the
// top edge with a fade, stepped on the Clock. Its height follows, so what lies
// below moves along instead of jumping. While it moves, the box paints a picture of
// its content (live while entering, the last look while leaving) and keeps the
// real widget out of sight, so no opacity effect is needed; settled, the content
// is a plain child again. The content counts as shown until a leave has ended.
// It can also cross-fade the content's current look into its next one.
class RevealBox : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kFrameMs = 16;

    // Without a clock every change is at once.
    RevealBox(Clock* clock, QWidget* content, std::int64_t durationMs, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // Where it is going (true while entering, false while leaving).
    bool isShown() const { return shown_; }
    bool isAnimating() const { return timer_ != Clock::kNoTimer; }
    // Settled and shown: the content is the live widget in place.
    bool isSettledShown() const { return shown_ && !isAnimating(); }
    void setShown(bool shown, bool animated);

    // Takes a picture of how the content looks now and fades it into what it shows
    // after the caller's change. Only a settled, shown box on screen does this.
    void crossFade(std::int64_t durationMs);
    bool isCrossFading() const { return fading_ && isAnimating(); }

    // What is painted now: how far it is in (0 … 1 through the curve), its opacity and
    // the content's top relative to the box (negative while sliding).
    double progress() const;
    double opacity() const;
    int offset() const;
    // The cross-fade's share of the new look (1 when not fading).
    double fadeProgress() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int contentHeight(int width) const;
    int shownHeight(int width) const;
    // The height that moves: the last look's while leaving, else the content's.
    int movingHeight(int width) const;
    void run();
    void step();
    void settle();
    void place();
    QPixmap picture() const;
    std::int64_t now() const;

    Clock* clock_;
    QPointer<QWidget> content_;
    std::int64_t durationMs_;
    bool shown_ = true;
    Tween reveal_;  // 0 out … 1 in
    Tween fade_;    // 0 the old look … 1 the new one
    bool fading_ = false;
    int fadeFromHeight_ = 0;
    int leavingHeight_ = 0;
    QPixmap leaving_;  // the last look, while leaving or fading from it
    QPixmap live_;     // the content now, while entering or fading to it
    Clock::TimerId timer_ = Clock::kNoTimer;
};
