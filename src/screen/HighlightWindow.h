#pragma once
#include "screen/HighlightStyle.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

// One on-screen highlight: a frameless, transparent, click-through window that
// stays above everything and never takes the focus. "Bounding Box" frames the
// found place; every other style marks its centre.
class HighlightWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameMargin = 4;
    static constexpr int kMarkSize = 64;

    HighlightWindow(const QRectF& target, const QColor& color, HighlightStyle style);

    QRectF target() const { return target_; }
    QColor color() const { return color_; }
    HighlightStyle style() const { return style_; }
    // Where the window goes for a found place, in screen coordinates.
    static QRect frameFor(const QRectF& target, HighlightStyle style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintFrame(QPainter& painter);
    void paintMark(QPainter& painter);

    QRectF target_;
    QColor color_;
    HighlightStyle style_;
};
