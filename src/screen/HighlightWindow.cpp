/*
 * Places, animates and fades one highlight window around a HighlightFigure. showFigure stores the
 * figure, the frame and the start time, and both the painting and the mask then derive the picture
 * from figureAge. advance must be called regularly, as it requests the repaints and carries on the
 * fade that fadeOut merely starts. The fade start time doubles as the state: a negative value
 * means no fade is running.
 */
#include "screen/HighlightWindow.h"

#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "platform/ScreenGeometry.h"

#include <QBitmap>
#include <QPainter>

HighlightWindow::HighlightWindow() : HighlightWindow(Dependencies{}) {}

HighlightWindow::HighlightWindow(Dependencies dependencies)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                           Qt::BypassWindowManagerHint),
      d_(dependencies) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    resize(int(kSide), int(kSide));
}

Defaults& HighlightWindow::defaults() const { return d_.defaults ? *d_.defaults : *Platform::shared().defaults; }
Clock& HighlightWindow::clock() const { return d_.clock ? *d_.clock : *Platform::shared().clock; }
ScreenGeometry& HighlightWindow::screens() const {
    return d_.geometry ? *d_.geometry : *Platform::shared().screenGeometry;
}

double HighlightWindow::scaleSetting(const Defaults& defaults) {
    const double scale = defaults.doubleOr(kScaleKey, 0);
    return scale == 0 ? 1.0 : scale;
}

double HighlightWindow::opacitySetting(const Defaults& defaults) {
    const double opacity = defaults.doubleOr(kOpacityKey, 0);
    return opacity == 0 ? 0.9 : opacity;
}

QPointF HighlightWindow::toBottomLeft(const QPointF& topLeft, const ScreenGeometry& geometry) {
    // Against the primary screen only, as every overlay frame is.
    const QRect primary = geometry.primaryScreen().value_or(QRect());
    // Flips y against the primary screen's bottom edge: on one 1080 high at the origin, y 100
    // becomes 980. With no primary screen the height is 0 and y is just negated.
    return QPointF(topLeft.x() - primary.x(), primary.y() + primary.height() - topLeft.y());
}

void HighlightWindow::showAt(const QPointF& point, const QColor& color, HighlightStyle style, bool bottomLeft) {
    const double scale = scaleSetting(defaults());
    const QPointF centre = bottomLeft ? point : toBottomLeft(point, screens());
    // The scale is needed twice: for the window's side, where 2.0 gives 300, and for the figure
    // drawn inside it.
    showFigure(centre, QSizeF(kSide * scale, kSide * scale), color, style, scale);
}

void HighlightWindow::showFigure(const QPointF& centre, const QSizeF& size, const QColor& color,
                                 HighlightStyle style, double scale) {
    figure_ = HighlightFigure{color, style, size, opacitySetting(defaults()), scale};
    frame_ = QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    // frame_ keeps the bottom-left coordinates, so it can be passed to showFigure again; just the
    // native geometry is converted.
    setGeometry(screens().toWindowSystem(frame_));
    // The geometry and the start time must be set before applyMask, which draws the figure at the
    // window's size and current age.
    shownAtMs_ = clock().monotonicMs();
    fadeStartMs_ = -1;  // showing again ends a fade still running
    setWindowOpacity(1.0);
    applyMask();
    show();
    raise();
    update();
}

void HighlightWindow::fadeOut() {
    if (!isVisible()) {
        fadeStartMs_ = -1;
        return;
    }
    if (!screens().isCompositing()) {
        // Window opacity needs a compositing manager: the fade jumps to its end.
        fadeStartMs_ = -1;
        hide();
        return;
    }
    // A second call during a fade keeps the first start time, so repeated hides do not prolong it.
    if (fadeStartMs_ < 0) fadeStartMs_ = clock().monotonicMs();
}

double HighlightWindow::figureAge() const { return double(clock().monotonicMs() - shownAtMs_) / 1000.0; }

void HighlightWindow::advance() {
    if (!isVisible()) return;
    if (fadeStartMs_ >= 0) {
        const std::int64_t elapsed = clock().monotonicMs() - fadeStartMs_;
        if (elapsed >= kFadeMs) {
            fadeStartMs_ = -1;
            hide();
            return;
        }
        // Linear in time: 150 ms of the 300 gives 0.5.
        setWindowOpacity(1.0 - double(elapsed) / double(kFadeMs));
    }
    // The figure changes shape from frame to frame, so the mask has to follow before the repaint.
    applyMask();
    update();
}

void HighlightWindow::applyMask() {
    if (screens().isCompositing()) {
        clearMask();
        return;
    }
    // Without a compositing manager transparent pixels would show black: keep only
    // the pixels the figure paints.
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        // The inner scope finishes the drawing before the alpha mask is taken from the picture.
        QPainter painter(&picture);
        figure_.paint(painter, QRectF(rect()).center(), figureAge());
    }
    const QBitmap mask = QBitmap::fromImage(picture.createAlphaMask());
    if (mask.isNull() || QRegion(mask).isEmpty())
        setMask(QRegion(0, 0, 1, 1));  // an empty mask would mean none at all
    else
        setMask(mask);
}

void HighlightWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode replaces the old pixels with transparent ones; blending transparency over them
    // would leave the previous frame visible.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    figure_.paint(painter, QRectF(rect()).center(), figureAge());
}
