#pragma once
#include "model/SessionState.h"
#include "statusbar/MenuBarVisualizer.h"

#include <QWidget>

class QLabel;

// The floating microphone indicator's content: the status item's icon for a state,
// drawn large in the middle of a faint dark rounded square.
class MicrophoneView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 64;

    explicit MicrophoneView(QWidget* parent = nullptr);

    // Draws the icon of `state` anew.
    void updateState(const StatusBarState& state, bool isSpeechDetected);

    QLabel* visualizerImageView() const { return visualizerImageView_; }
    QLabel* systemAudioLabel() const { return systemAudioLabel_; }
    const StatusBarState& currentState() const { return currentState_; }
    bool isSpeechDetected() const { return isSpeechDetected_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setupSubviews();
    void layoutSubviews();

    QLabel* visualizerImageView_ = nullptr;
    QLabel* systemAudioLabel_ = nullptr;
    bool isRecording_ = false;
    bool isIntentMode_ = false;
    float currentAudioLevel_ = 0;
    MenuBarVisualizer visualizer_;
    StatusBarState currentState_ = StatusBarState::idle();
    bool isSpeechDetected_ = false;
};
