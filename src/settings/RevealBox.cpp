/*
 * Slides one child widget in and out of a column, or cross-fades it, by repainting pictures of it
 * while the box's height follows. setShown and crossFade aim a tween and call run, which starts
 * the shared timer; step then redraws per tick until the tween ends and settle puts the live
 * widget back. A set timer_ is what counts as animating, and the height, placement and painting
 * code branch on it, so it has to change before they are called. Progress is computed from the
 * clock, not from a count of ticks, so late ticks do not lengthen a move.
 */
#include "settings/RevealBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <cmath>

// The content becomes a child of the box and is watched for layout requests. The tween starts at 1
// to agree with shown_, and the Fixed vertical policy makes a layout follow sizeHint as it
// changes.
RevealBox::RevealBox(Clock* clock, QWidget* content, std::int64_t durationMs, QWidget* parent)
    : QWidget(parent), clock_(clock), content_(content), durationMs_(durationMs) {
    content->setParent(this);
    content->installEventFilter(this);
    reveal_.jump(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (!content->objectName().isEmpty()) setObjectName(content->objectName() + QStringLiteral("Box"));
}

// Without a clock time stands at 0, which is enough because setShown then jumps and crossFade does
// nothing.
std::int64_t RevealBox::now() const { return clock_ ? clock_->monotonicMs() : 0; }

double RevealBox::progress() const { return reveal_.valueAt(now()); }

double RevealBox::fadeProgress() const { return fading_ ? fade_.valueAt(now()) : 1.0; }

double RevealBox::opacity() const { return fading_ ? 1.0 : progress(); }

int RevealBox::offset() const {
    if (fading_) return 0;
    const int h = movingHeight(width());
    return static_cast<int>(std::lround(h * progress())) - h;
}

int RevealBox::contentHeight(int width) const {
    if (!content_) return 0;
    // A negative height means the content gives none for this width, so its size hint decides.
    int h = content_->hasHeightForWidth() ? content_->heightForWidth(width) : -1;
    if (h < 0) h = content_->sizeHint().height();
    return std::max(h, 0);
}

// A leave uses the height stored at its start, so a caller changing the content meanwhile does not
// make the slide jump.
int RevealBox::movingHeight(int width) const {
    return !shown_ && !fading_ && isAnimating() ? leavingHeight_ : contentHeight(width);
}

int RevealBox::shownHeight(int width) const {
    if (fading_) {
        const int h = contentHeight(width);
        // Blends the old height into the new one: from 80 to 120, halfway through the fade, gives
        // 100.
        return static_cast<int>(std::lround(fadeFromHeight_ + (h - fadeFromHeight_) * fadeProgress()));
    }
    return static_cast<int>(std::lround(movingHeight(width) * progress()));
}

QSize RevealBox::sizeHint() const {
    if (!content_) return {};
    const int w = content_->sizeHint().width();
    return {w, shownHeight(w)};
}

QSize RevealBox::minimumSizeHint() const {
    if (!content_) return {};
    // The height is 0 because a layout takes the larger of the two hints for a Fixed policy; the
    // content's own minimum would keep the box from shrinking.
    return {content_->minimumSizeHint().width(), 0};
}

bool RevealBox::hasHeightForWidth() const { return content_ && content_->hasHeightForWidth(); }

int RevealBox::heightForWidth(int width) const { return shownHeight(width); }

void RevealBox::setShown(bool shown, bool animated) {
    if (shown == shown_) return;  // already there or on its way
    shown_ = shown;
    fading_ = false;
    // The parent's visibility is tested, not the box's own, since a box about to enter is still
    // hidden.
    if (!animated || !clock_ || !parentWidget() || !parentWidget()->isVisible()) {
        reveal_.jump(shown ? 1 : 0);
        settle();
        return;
    }
    if (shown) {
        leaving_ = QPixmap();
        setVisible(true);
    } else {
        // It leaves looking as it does now, whatever the caller changes next.
        leaving_ = picture();
        leavingHeight_ = content_ ? content_->height() : 0;
    }
    reveal_.retarget(shown ? 1 : 0, now(), durationMs_, TimingCurve::easeInEaseOut());
    run();
}

void RevealBox::crossFade(std::int64_t durationMs) {
    // A running move is never interrupted by a fade, as both use the same timer and leaving_
    // picture.
    if (!clock_ || durationMs <= 0 || !isSettledShown() || !isVisible()) return;
    leaving_ = picture();
    live_ = QPixmap();
    fadeFromHeight_ = contentHeight(width());
    fading_ = true;
    fade_.jump(0);
    fade_.retarget(1, now(), durationMs, TimingCurve::easeInEaseOut());
    run();
}

// A reversal midway finds the timer running and keeps it. The timer is set before place, which
// would otherwise leave the content at the top.
void RevealBox::run() {
    if (timer_ == Clock::kNoTimer)
        timer_ = clock_->repeating(kFrameMs, this, [this] { step(); });
    // The first frame at once: the content leaves its place before anything repaints.
    updateGeometry();
    place();
    // A cross-fade skips this: the caller has not made its change yet, so the new look is first
    // taken in step.
    if (shown_ && !fading_) live_ = picture();
    update();
}

void RevealBox::step() {
    const std::int64_t t = now();
    const bool moving = fading_ ? fade_.isRunningAt(t) : reveal_.isRunningAt(t);
    if (!moving) return settle();
    updateGeometry();
    place();
    if (shown_) live_ = picture();
    update();
}

// Ends any move, or applies a change at once. The timer is cleared first so that place puts the
// content at the top, and the pictures are dropped since the live widget paints itself again.
void RevealBox::settle() {
    if (timer_ != Clock::kNoTimer) clock_->cancel(timer_);
    timer_ = Clock::kNoTimer;
    fading_ = false;
    fade_.jump(1);
    reveal_.jump(shown_ ? 1 : 0);
    leaving_ = QPixmap();
    live_ = QPixmap();
    setVisible(shown_);
    updateGeometry();
    place();
    update();
}

void RevealBox::place() {
    if (!content_) return;
    const int h = contentHeight(width());
    // While moving, the real content waits just below the box, out of sight.
    const int y = isAnimating() ? height() : 0;
    // The content gets its full height even while the box is lower, so its pictures are not
    // squashed.
    const QRect target(0, y, width(), h);
    if (content_->geometry() != target) content_->setGeometry(target);
}

QPixmap RevealBox::picture() const {
    if (!content_ || content_->width() <= 0 || content_->height() <= 0) return {};
    // Applies pending layout changes before the look is taken.
    if (QLayout* layout = content_->layout()) layout->activate();
    return content_->grab(QRect(QPoint(0, 0), content_->size()));
}

bool RevealBox::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

// The filter sees the request before the content handles it, so a new one is posted to the box and
// event measures later.
bool RevealBox::eventFilter(QObject* watched, QEvent* event) {
    // The content's own layout changed: its height may have, after it has settled.
    if (watched == content_ && event->type() == QEvent::LayoutRequest)
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    return QWidget::eventFilter(watched, event);
}

void RevealBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void RevealBox::paintEvent(QPaintEvent*) {
    if (!isAnimating()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Both looks are drawn from the top with opposite opacities: at 0.25 the old one has 0.75 and
    // the new one 0.25.
    if (fading_) {
        const double q = fadeProgress();
        p.setOpacity(1.0 - q);
        p.drawPixmap(0, 0, leaving_);
        p.setOpacity(q);
        p.drawPixmap(0, 0, live_);
        return;
    }
    p.setOpacity(opacity());
    p.drawPixmap(0, offset(), shown_ ? live_ : leaving_);
}
