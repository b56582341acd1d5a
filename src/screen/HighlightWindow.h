#pragma once
#include "screen/HighlightFigure.h"

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <cstdint>

class Clock;
class Defaults;
class ScreenGeometry;

// One on-screen highlight: a frameless, transparent, click-through window that stays
// above everything, never takes the focus and bypasses the window manager, showing one
// figure centred on a point. Its owner calls advance() once a frame: that repaints the
// figure and runs the fade-out. Without a compositing manager the window is cut to the
// pixels the figure paints, and a fade ends at once. Main thread.
class HighlightWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSide = 150;
    static constexpr std::int64_t kFadeMs = 300;
    static inline const QString kScaleKey = QStringLiteral("cursor_highlight_scale");
    static inline const QString kOpacityKey = QStringLiteral("cursor_highlight_opacity");

    struct Dependencies {
        Defaults* defaults = nullptr;       // null: the platform's, for each
        Clock* clock = nullptr;
        ScreenGeometry* geometry = nullptr;
    };
    HighlightWindow();
    explicit HighlightWindow(Dependencies dependencies);

    // The stored scale and opacity; a missing or 0 value gives 1.0 and 0.9.
    static double scaleSetting(const Defaults& defaults);
    static double opacitySetting(const Defaults& defaults);
    // A point of the desktop (top-left origin, the X11 root) in the overlays' bottom-left
    // coordinates of the primary screen.
    static QPointF toBottomLeft(const QPointF& topLeft, const ScreenGeometry& geometry);

    // A square of 150 times the stored scale centred on the point, with a new figure.
    // `bottomLeft`: the point is in the overlays' coordinates already, else top-left.
    void showAt(const QPointF& point, const QColor& color, HighlightStyle style, bool bottomLeft);
    // A window of `size` centred on a point in the overlays' coordinates.
    void showFigure(const QPointF& centre, const QSizeF& size, const QColor& color, HighlightStyle style,
                    double scale);
    // Fades out over 0.3 s, then leaves the screen; a later show cancels the fade.
    void fadeOut();
    // One frame of the animation.
    void advance();

    bool isFading() const { return fadeStartMs_ >= 0; }
    // Where the window stands, in the overlays' bottom-left coordinates.
    QRectF frame() const { return frame_; }
    const HighlightFigure& figure() const { return figure_; }
    QColor color() const { return figure_.color; }
    HighlightStyle style() const { return figure_.style; }
    // Seconds since the figure was shown.
    double figureAge() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Defaults& defaults() const;
    Clock& clock() const;
    ScreenGeometry& screens() const;
    void applyMask();

    Dependencies d_;
    HighlightFigure figure_;
    QRectF frame_;
    std::int64_t shownAtMs_ = 0;
    std::int64_t fadeStartMs_ = -1;
};
