#pragma once
#include "platform/Clock.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

enum class VisualizerMode { idle, recording, processing };
enum class VisualizerSize { large, medium, small };

// The state of the rounded overlay's view: band levels, one status line, what
// the bars show, and the speech and confidence figures the recorder reports.
// Main thread only.
class RoundedVisualizerViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kBarCount = 16;
    static constexpr std::int64_t kAnimationIntervalMs = 33;

    explicit RoundedVisualizerViewModel(Clock& clock, QObject* parent = nullptr);
    ~RoundedVisualizerViewModel() override;

    // Capsule (and window) size of each visualizer size.
    static QSize capsuleSize(VisualizerSize size);
    // A status line shows unless it is empty or a processing text.
    static bool shouldShowText(const QString& statusText);

    const QList<float>& levels() const { return levels_; }
    void setLevels(const QList<float>& levels);
    const QString& statusText() const { return statusText_; }
    void setStatusText(const QString& text);
    VisualizerMode mode() const { return mode_; }
    // Idle flattens the bars; processing starts the travelling wave.
    void setMode(VisualizerMode mode);
    bool isRecordingMode() const { return mode_ == VisualizerMode::recording; }
    VisualizerSize size() const { return size_; }
    void setSize(VisualizerSize size);
    bool isSpeechDetected() const { return isSpeechDetected_; }
    void setSpeechDetected(bool detected);
    const QString& confidenceLabel() const { return confidenceLabel_; }
    void setConfidenceLabel(const QString& label);
    float currentRMS() const { return currentRMS_; }
    void setCurrentRMS(float rms);

signals:
    void statusTextChanged(const QString& text);
    // Anything the view draws changed (including each frame of the processing wave).
    void changed();

private:
    void startAnimationTimer();
    void stopAnimationTimer();

    Clock& clock_;
    QList<float> levels_;
    QString statusText_;
    VisualizerMode mode_ = VisualizerMode::idle;
    VisualizerSize size_ = VisualizerSize::large;
    bool isSpeechDetected_ = false;
    QString confidenceLabel_ = QStringLiteral("silence");
    float currentRMS_ = 0;
    Clock::TimerId animationTimer_ = Clock::kNoTimer;
};
