#pragma once
#include "history/TranscriptionHistoryItem.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
namespace HistoryViewParts {
class SymbolButton;
}

// The history window's detail of one record: its player, its texts and its facts.
// It changes none of its inputs itself: play/pause and copy are reported.
class TranscriptionDetailView : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptionDetailView(QWidget* parent = nullptr);

    void setItem(const TranscriptionHistoryItem& item);
    // Progress 0 to 1; position in seconds (the player's own).
    void setPlayback(bool isPlaying, double progress, double position);
    // Whether the record's recording is still on disk (checked off the main thread by the
    // window); none while unknown. A removed one leaves the player shown, disabled, with why.
    void setRecordingAvailable(std::optional<bool> available);
    static inline const QString kRecordingRemoved =
        QStringLiteral("The recording of this dictation was removed, so it cannot be played.");
    const TranscriptionHistoryItem& item() const { return item_; }

    std::function<void()> onPlayPause;
    std::function<void()> onCopy;

    HistoryViewParts::SymbolButton* playButton() const { return play_; }
    QPushButton* copyButton() const { return copy_; }
    QLabel* timeLabel() const { return time_; }
    QLabel* recordingNote() const { return recordingNote_; }
    bool isPlaying() const { return isPlaying_; }
    double progress() const { return progress_; }

private:
    void rebuildSections();

    TranscriptionHistoryItem item_;
    bool isPlaying_ = false;
    double progress_ = 0;
    double position_ = 0;
    QLabel* title_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* player_ = nullptr;
    HistoryViewParts::SymbolButton* play_ = nullptr;
    QWidget* track_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* recordingNote_ = nullptr;
    std::optional<bool> recordingAvailable_;
    QPushButton* copy_ = nullptr;
    QWidget* sections_ = nullptr;
    QVBoxLayout* sectionsLayout_ = nullptr;
};
