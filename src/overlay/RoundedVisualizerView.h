#pragma once
#include "overlay/OverlayWindows.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "overlay/Tween.h"

#include <QLinearGradient>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

class Clock;
class FramePacer;

// The rounded overlay's window and content: a dark capsule with sixteen rounded bars
// that follow the band levels while recording, roll as a travelling wave while the
// recording is processed, and carry a one-line status text. In monochrome mode a
// coloured copy of the bars opens over the grey ones once speech is heard. Reads
// only its model, its own reveal progress and two settings (`processingColorStyle`
// and the debug-options gate).
class RoundedVisualizerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTextPixelSize = 12;
    static constexpr int kDebugPixelSize = 9;
    static constexpr qreal kHorizontalPadding = 8;
    static constexpr std::int64_t kBarAnimationMs = 80;
    static constexpr std::int64_t kRevealMs = 440;
    static constexpr std::int64_t kConcealMs = 200;
    static constexpr std::int64_t kDefaultAnimationMs = 350;

    RoundedVisualizerView(RoundedVisualizerViewModel* viewModel, Clock& clock, int barCount = 16);
    ~RoundedVisualizerView() override;

    int barCount() const { return barCount_; }
    // Height of bar `index` in the current mode and size (what it moves towards).
    qreal calculateHeight(int index) const;
    // Height of bar `index` as it is drawn now.
    qreal displayedHeight(int index) const;
    // A bar's gradient, bottom colour first.
    QGradientStops calculateColor(int index, bool isHighlight) const;
    bool shouldShowText() const;
    QString debugLabel() const;
    QColor debugLabelColor() const;
    // How much of the coloured layer is revealed now (0 … 1).
    double colorProgress() const;
    // The part of the bar row the coloured layer shows now, in window coordinates.
    QRectF revealedArea() const;
    QRectF barRowRect() const;
    // The status line as it is laid out now (empty when none shows) and where it goes.
    OverlayWindows::FittedText fittedText() const;
    QRectF textArea() const;
    FramePacer* pacer() const { return pacer_.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onChanged();
    void onSpeechDetectedChanged(bool detected);
    void onModeChanged(VisualizerMode mode);
    void retargetBars(std::int64_t durationMs);
    void applySize();
    void animateProgress(double target, std::int64_t durationMs, TimingCurve curve);
    void paintBars(class QPainter& painter, bool isHighlight) const;

    QPointer<RoundedVisualizerViewModel> viewModel_;
    Clock& clock_;
    int barCount_;
    std::unique_ptr<FramePacer> pacer_;
    std::vector<Tween> bars_;
    Tween colorProgress_;
    bool shownOnce_ = false;
};
