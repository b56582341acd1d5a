#pragma once
#include "screen/HighlightStyle.h"

#include <QColor>
#include <QSizeF>

class QPainter;
class QPointF;

// One highlight figure as it looks a given time after it was first shown. The figure
// appears at once (its appear animations start at 0) and starts its loops 0.1 s later;
// a new figure starts afresh. Pure drawing: nothing is kept between two frames.
struct HighlightFigure {
    static constexpr double kLoopDelay = 0.1;

    QColor color = Qt::cyan;
    HighlightStyle style = HighlightStyle::circuit;
    QSizeF size{150, 150};  // only the bounding box takes its shape from it
    double opacity = 0.9;
    double scale = 1.0;     // about the centre; the bounding box ignores it

    // Draws the figure centred on `centre` at `seconds` after it was shown.
    void paint(QPainter& painter, const QPointF& centre, double seconds) const;

private:
    void paintOpaque(QPainter& painter, const QPointF& centre, double seconds) const;
};

// The timing curves of the figures (progress 0 to 1 over time in seconds).
namespace HighlightMotion {
double spring(double response, double damping, double seconds);
double easeIn(double t);
double easeOut(double t);
double easeInOut(double t);
}  // namespace HighlightMotion
