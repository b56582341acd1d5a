#pragma once
#include "overlay/OverlayWindows.h"

#include <QPointer>
#include <QWidget>

class HorizontalAudioMonitor;

// The classic overlay's window and content: a dark rounded box with mirrored
// level bars, or a status text in their place, and a capsule under the box for
// a text shown beside the bars. Paints what its monitor holds.
class HorizontalWaveformView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWindowWidth = 95;
    static constexpr int kWindowHeight = 65;
    static constexpr int kWaveformHeight = 40;
    static constexpr int kBarCount = 27;
    static constexpr int kBarWidth = 2;
    static constexpr int kBarSpacing = 1;
    static constexpr int kMaxBarHeight = 14;
    static constexpr int kCollapsedBarHeight = 2;
    static constexpr int kTextPixelSize = 11;
    static inline const QString kNoSpeechText = QStringLiteral("No speech detected");

    explicit HorizontalWaveformView(HorizontalAudioMonitor* audioMonitor);

    // Where text goes: the message inside the box, or the capsule under it.
    static QRectF messageArea();
    static QRectF capsuleArea();
    // How the text that is shown now is laid out (empty when none is shown).
    OverlayWindows::FittedText fittedText() const;
    bool showsTextInCapsule() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintBars(class QPainter& painter, const QRectF& box) const;
    QString boxText() const;

    QPointer<HorizontalAudioMonitor> monitor_;
};
