#pragma once
#include "model/SessionState.h"
#include "overlay/AudioLevelMonitor.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <memory>

class MicrophoneView;
class QWidget;
class WindowAnimator;

enum class FloatingMicState { hidden, slidingIn, idle, recording, intentRecording, slidingOut };

// A small transparent panel just beyond the right edge of the main screen's usable
// area that shows the status item's icon, drawn large, for a status state. Built
// with its content and level monitor at creation; nothing in the program makes one
// or brings it on screen.
class FloatingMicIndicator : public QObject, public AudioLevelMonitorDelegate {
    Q_OBJECT
public:
    static constexpr qreal kWidth = 80;
    static constexpr qreal kHeight = 90;

    explicit FloatingMicIndicator(QObject* parent = nullptr);
    ~FloatingMicIndicator() override;

    void updateState(const StatusBarState& state, bool isSpeechDetected);

    QWidget* window() const { return window_.get(); }
    MicrophoneView* microphoneView() const { return microphoneView_; }
    AudioLevelMonitor* audioLevelMonitor() const { return audioLevelMonitor_.get(); }
    FloatingMicState currentState() const { return currentState_; }
    bool useExternalAudioLevel() const { return useExternalAudioLevel_; }
    const QString& currentInputSource() const { return currentInputSource_; }
    // The panel's frame in the main screen's coordinates (origin bottom-left); empty without a panel.
    QRectF frame() const { return frame_; }

private:
    void setupWindow();
    void setupMicrophoneView();
    void setupAudioMonitoring();

    std::unique_ptr<QWidget> window_;
    MicrophoneView* microphoneView_ = nullptr;
    FloatingMicState currentState_ = FloatingMicState::hidden;
    std::unique_ptr<AudioLevelMonitor> audioLevelMonitor_;
    bool useExternalAudioLevel_ = false;
    QString currentInputSource_ = QStringLiteral("mic");
    QRectF frame_;
};
