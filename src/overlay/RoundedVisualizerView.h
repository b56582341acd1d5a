#pragma once
#include "overlay/OverlayWindows.h"

#include <QPointer>
#include <QWidget>

class Clock;
class RoundedVisualizerViewModel;

// The rounded overlay's window and content: a dark capsule with sixteen rounded
// bars (levels while recording, a travelling wave while processing) and one
// status line over them. Paints what its model holds.
class RoundedVisualizerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTextPixelSize = 12;
    static constexpr int kHorizontalPadding = 8;

    RoundedVisualizerView(RoundedVisualizerViewModel* viewModel, Clock& clock);

    // Height of bar `index` in the current mode and size.
    qreal calculateHeight(int index) const;
    // The status line as it is laid out now (empty when none shows).
    OverlayWindows::FittedText fittedText() const;
    QRectF textArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<RoundedVisualizerViewModel> viewModel_;
    Clock& clock_;
};
