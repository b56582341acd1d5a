#pragma once
#include "platform/AudioFilePlayer.h"
#include "platform/Clock.h"

#include <QUuid>
#include <QWidget>
#include <memory>
#include <optional>

class AudioEngineManager;
class QLabel;
class QPushButton;
class QTemporaryDir;

// The Mic Check card: records up to about 15 seconds from the shared audio engine
// into a clip of its own, shows a level bar and a speaking mark while recording,
// and plays the clip back. The clip lives in a folder only the user can read. The
// card changes no setting; deleting it stops its recording and its playback.
class MicCheckView : public QWidget {
    Q_OBJECT
public:
    static inline const QString kConsumerID = QStringLiteral("MicCheck");
    static inline const QString kFileName = QStringLiteral("mic_check_temp.wav");
    static constexpr double kLimitSeconds = 15.0;

    struct Dependencies {
        AudioEngineManager* engine = nullptr;  // null: the shared engine
        AudioFilePlayer* player = nullptr;     // null: the platform's
        Clock* clock = nullptr;                // null: the platform's
        // Where the clip goes; empty: $XDG_RUNTIME_DIR/Wispertail, else a private temporary folder.
        QString folder;
    };

    explicit MicCheckView(const QString& selectedMicrophoneName, QWidget* parent = nullptr);
    MicCheckView(const QString& selectedMicrophoneName, Dependencies dependencies, QWidget* parent = nullptr);
    ~MicCheckView() override;

    void setSelectedMicrophoneName(const QString& name);
    void startRecording();
    void stopRecording();
    void startPlayback();
    void stopPlayback();

    bool isRecording() const { return isRecording_; }
    bool isPlaying() const { return isPlaying_; }
    double duration() const { return duration_; }
    float audioLevel() const { return audioLevel_; }
    bool isSpeaking() const { return isSpeaking_; }
    std::optional<QString> recordingURL() const { return recordingURL_; }
    QString errorMessage() const;
    QPushButton* recordButton() const { return record_; }
    QPushButton* playButton() const { return play_; }

    // "00:%02d" of the whole seconds.
    static QString timeString(double seconds);
    // The bar's level and the speaking mark of one buffer: (dB + 60) / 60, at least 0,
    // to the power 0.8; speaking above −40 dBFS. Under four frames: 0, not speaking.
    static std::pair<float, bool> levelOf(const float* samples, int frames);

private:
    struct Tap;
    void refresh();
    QString clipFolder(QString* error);
    void setError(const QString& text);
    void cancelTimer();

    Dependencies d_;
    QString selectedMicrophoneName_;
    bool isRecording_ = false;
    bool isPlaying_ = false;
    std::optional<QUuid> observerID_;
    std::shared_ptr<Tap> tap_;
    std::unique_ptr<AudioFilePlayer::Playback> playback_;
    std::optional<QString> recordingURL_;
    double duration_ = 0;
    Clock::TimerId timer_ = Clock::kNoTimer;
    std::optional<QString> errorMessage_;
    float audioLevel_ = 0;
    bool isSpeaking_ = false;
    std::unique_ptr<QTemporaryDir> fallbackFolder_;

    QLabel* device_ = nullptr;
    QWidget* dot_ = nullptr;
    QWidget* panel_ = nullptr;
    QLabel* speaking_ = nullptr;
    QLabel* time_ = nullptr;
    QWidget* bar_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* play_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* description_ = nullptr;
};
