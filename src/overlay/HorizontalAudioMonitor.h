#pragma once
#include "model/KeyUsed.h"
#include "model/ProcessingMode.h"
#include "platform/Clock.h"
#include "platform/PcmBuffer.h"

#include <QObject>
#include <QString>
#include <mutex>

// The model of the classic overlay's bar view: the smoothed input level, the
// speech indicator with its debounce, the loading phase and the message fields
// the overlay window sets. Published state changes on the main thread only.
class HorizontalAudioMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kSpeechDebounceMs = 500;

    explicit HorizontalAudioMonitor(Clock& clock, QObject* parent = nullptr);

    // Any thread: measures the buffer and publishes the new level on the main thread.
    void processAudioBuffer(const PcmBufferRef& buffer);
    // Any thread. True shows the indicator at once; false ends it after the debounce.
    void updateSpeechDetection(bool active);
    // The mode whose icon shows once speech is heard; hides the indicator until then.
    void startElectricEffect(const KeyUsed& keyUsed, ProcessingMode mode, bool isTranslation);
    void stopElectricEffect();
    void startLoading();
    void stopLoading();
    // Every display field back to its initial state (the level smoothing and the mode stay).
    void forceResetToFresh();

    // Level of one buffer before smoothing: 0 at -80 dBFS and below, 1 at full scale.
    static double levelOf(const PcmBuffer& buffer, bool* measured = nullptr);

    double currentLevel() const { return currentLevel_; }
    bool isLoading() const { return isLoading_; }
    bool showNoSpeechMessage() const { return showNoSpeechMessage_; }
    bool showSpeechIndicator() const { return showSpeechIndicator_; }
    ProcessingMode currentProcessingMode() const { return currentProcessingMode_; }
    bool isTranslationMode() const { return isTranslationMode_; }
    bool showStatusMessage() const { return showStatusMessage_; }
    const QString& statusMessageText() const { return statusMessageText_; }
    bool showWaveformWithStatus() const { return showWaveformWithStatus_; }

    void setShowNoSpeechMessage(bool show);
    void setShowStatusMessage(bool show);
    void setStatusMessageText(const QString& text);
    void setShowWaveformWithStatus(bool show);

signals:
    void currentLevelChanged(double level);
    // Any display field changed.
    void changed();

private:
    void cancelSpeechDebounce();

    Clock& clock_;
    std::mutex levelMutex_;  // processAudioBuffer runs on the audio thread and the main thread
    double smoothedLevel_ = 0;

    double currentLevel_ = 0;
    bool isLoading_ = false;
    bool showNoSpeechMessage_ = false;
    bool showSpeechIndicator_ = false;
    ProcessingMode currentProcessingMode_ = ProcessingMode::transcribeOnly;
    bool isTranslationMode_ = false;
    bool showStatusMessage_ = false;
    QString statusMessageText_;
    bool showWaveformWithStatus_ = false;

    bool speechDetected_ = false;
    Clock::TimerId speechDebounceTimer_ = Clock::kNoTimer;
};
