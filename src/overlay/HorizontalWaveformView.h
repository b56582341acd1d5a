#pragma once
#include "overlay/OverlayWindows.h"
#include "overlay/Tween.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class Clock;
class FramePacer;
class HorizontalAudioMonitor;
class StatusMessageCapsule;

// The classic overlay's window and content: 27 thin mirrored bars on a dark rounded
// box that follow the voice, collapse into dots under a sweeping light while the
// recording is transcribed, or give way to a short text; a capsule beside the box
// for a text shown with the bars, and the mode icon in the box's top right corner
// once speech is heard. Paints what its monitor holds; its 25-a-second update step
// runs on the monitor's shared timer while the window is up.
class HorizontalWaveformView : public QWidget {
    Q_OBJECT
public:
    static constexpr int barCount = 27;
    static constexpr qreal barWidth = 2;
    static constexpr qreal barSpacing = 1;
    static constexpr qreal maxBarHeight = 14;
    static constexpr qreal windowWidth = 95;
    static constexpr qreal windowHeight = 65;
    static constexpr qreal waveformHeight = 40;
    static constexpr qreal collapsedBarHeight = 2;
    static constexpr int kTextPixelSize = 11;
    static inline const QString kNoSpeechKey = QStringLiteral("No speech detected");

    // `isOffline` tells whether the network is offline (greys the mode icon).
    HorizontalWaveformView(HorizontalAudioMonitor* audioMonitor, Clock& clock, std::function<bool()> isOffline);
    ~HorizontalWaveformView() override;

    // One update step of the bars (25 a second while recording).
    void updateWaveform();
    // The light of the loading sweep on bar `index`: 0.6 under it, 0.1 half a row away.
    double calculateLoadingOpacity(int index) const;
    const std::array<double, barCount>& waveformData() const { return waveformData_; }
    // Height of one half of bar `index` as it is drawn now.
    qreal barHalfHeight(int index) const;
    bool isOffline() const { return isOffline_; }
    // Draws r of the voice step, uniformly from [0.8, 1.0] unless a test fixes it.
    std::function<double()> randomFactor;

    // The box and the capsule as they lie in the window now.
    QRectF boxRect() const;
    QRectF capsuleRect() const;
    bool showsTextInCapsule() const;
    StatusMessageCapsule* capsule() const { return capsule_; }
    // The text shown inside the box now (empty when the bars show) and its layout.
    QString boxText() const;
    OverlayWindows::FittedText fittedText() const;
    QRectF messageArea() const;
    // What the mode icon shows now: "globe", "ϟ", "viewfinder", "gearshape.fill", "⊘",
    // "dot", or empty when no icon is up.
    QString modeIcon() const;
    QColor modeIconColor() const;
    FramePacer* pacer() const { return pacer_.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onMonitorChanged();
    void startAnimating();
    void stopAnimating();
    void updateNetworkStatus();
    void retargetBars(std::int64_t durationMs, TimingCurve curve);
    void layoutCapsule();
    void paintBars(class QPainter& painter, const QRectF& box) const;
    void paintModeIcon(QPainter& painter, const QRectF& box) const;

    QPointer<HorizontalAudioMonitor> monitor_;
    Clock& clock_;
    std::function<bool()> networkOffline_;
    std::unique_ptr<FramePacer> pacer_;
    StatusMessageCapsule* capsule_ = nullptr;
    std::array<double, barCount> waveformData_{};
    std::array<Tween, barCount> halves_{};
    bool isOffline_ = false;
    bool wasLoading_ = false;
};
