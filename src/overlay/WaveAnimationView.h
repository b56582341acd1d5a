#pragma once
#include <QColor>
#include <QWidget>
#include <array>

// Five rounded bars side by side, grey while idle, green while recording, purple for
// intent recording; each bar's height is a fraction of the view's.
class WaveAnimationView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kGap = 3;
    static constexpr qreal kCornerRadius = 1.5;
    static inline const QColor normalGreen = QColor::fromRgbF(0.298F, 0.851F, 0.392F);
    static inline const QColor intentPurple = QColor::fromRgbF(0.612F, 0.153F, 0.69F);
    static inline const QColor idleGray = QColor::fromRgbF(0.6F, 0.6F, 0.6F, 0.5F);

    explicit WaveAnimationView(QWidget* parent = nullptr);

    bool isAnimating() const { return isAnimating_; }
    bool isIntentMode() const { return isIntentMode_; }
    const std::array<double, 5>& waveHeights() const { return waveHeights_; }
    QColor fillColor() const;
    // Where bar `index` (0 to 4) is drawn.
    QRectF barRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<double, 5> baseHeights_{0.2, 0.4, 0.6, 0.4, 0.2};
    std::array<double, 5> waveHeights_ = baseHeights_;
    std::array<double, 5> targetHeights_ = baseHeights_;
    bool isAnimating_ = false;
    bool isIntentMode_ = false;
    int animationStep_ = 0;
    float audioLevel_ = 0;
};
