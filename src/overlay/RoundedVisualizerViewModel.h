#pragma once
#include "platform/Clock.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

enum class VisualizerMode { idle, recording, processing };
enum class VisualizerSize { large, medium, small };

// Every dimension of the rounded view for one size, in points.
struct VisualizerDimensions {
    QSize capsule;
    qreal rowHeight;
    qreal barWidth;
    qreal spacing;
    qreal maxH;
    qreal minH;
    qreal rowWidth(int bars) const { return bars * barWidth + (bars - 1) * spacing; }
};

// The state of the rounded overlay's view: band levels, one status line, what the
// bars show, the capsule size, the style settings and the speech and confidence
// figures the recorder reports. The overlay window writes it; the view draws it.
// Main thread only.
class RoundedVisualizerViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kBarCount = 16;
    static constexpr std::int64_t kAnimationIntervalMs = 33;

    explicit RoundedVisualizerViewModel(Clock& clock, QObject* parent = nullptr);
    ~RoundedVisualizerViewModel() override;

    static VisualizerDimensions dimensions(VisualizerSize size);
    static QSize capsuleSize(VisualizerSize size) { return dimensions(size).capsule; }
    // A status line shows unless it is empty or a processing text.
    static bool shouldShowText(const QString& statusText);

    const QList<float>& levels() const { return levels_; }
    void setLevels(const QList<float>& levels);
    const QString& statusText() const { return statusText_; }
    void setStatusText(const QString& text);
    VisualizerMode mode() const { return mode_; }
    // Idle flattens the bars; processing starts the travelling wave and its refresh.
    void setMode(VisualizerMode mode);
    bool isRecordingMode() const { return mode_ == VisualizerMode::recording; }
    VisualizerSize size() const { return size_; }
    void setSize(VisualizerSize size);
    bool isSpeechDetected() const { return isSpeechDetected_; }
    void setSpeechDetected(bool detected);
    bool isMonochrome() const { return isMonochrome_; }
    void setMonochrome(bool monochrome);
    const QString& monochromeStyle() const { return monochromeStyle_; }
    void setMonochromeStyle(const QString& style);
    const QString& animationStyle() const { return animationStyle_; }
    void setAnimationStyle(const QString& style);
    const QString& themeColor() const { return themeColor_; }
    void setThemeColor(const QString& color);
    const QString& confidenceLabel() const { return confidenceLabel_; }
    void setConfidenceLabel(const QString& label);
    float currentRMS() const { return currentRMS_; }
    void setCurrentRMS(float rms);
    bool isAnimating() const { return animationTimer_ != Clock::kNoTimer; }

signals:
    // Anything the view draws changed, including each frame of the processing wave.
    void changed();
    void levelsChanged();
    void modeChanged(VisualizerMode mode);
    void speechDetectedChanged(bool detected);
    void sizeChanged(VisualizerSize size);

private:
    void startAnimationTimer();
    void stopAnimationTimer();

    Clock& clock_;
    QList<float> levels_;
    QString statusText_;
    VisualizerMode mode_ = VisualizerMode::idle;
    VisualizerSize size_ = VisualizerSize::large;
    bool isSpeechDetected_ = false;
    bool isMonochrome_ = false;
    QString monochromeStyle_ = QStringLiteral("metallic");
    QString animationStyle_ = QStringLiteral("centerOut");
    QString themeColor_ = QStringLiteral("cyan");
    QString confidenceLabel_ = QStringLiteral("silence");
    float currentRMS_ = 0;
    Clock::TimerId animationTimer_ = Clock::kNoTimer;
};
