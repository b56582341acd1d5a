#pragma once
#include "history/TranscriptionHistoryItem.h"

#include <QWidget>
#include <functional>

class Clock;
class InteractiveTranscriptionView;
class Pasteboard;
class QLabel;
class QPushButton;
class QVBoxLayout;
namespace HistoryViewParts {
class CopyButton;
class ExpandedSection;
class Symbol;
class SymbolButton;
}  // namespace HistoryViewParts

// One entry of the History pane: a header row that expands into the recording's
// player, the language and date, the word-timed transcript and the other texts.
// Owns no state of the history: the pane hands it the entry and the playback
// values, and it reports every action through its callbacks.
class TranscriptionItemView : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool isExpanded = false;
        bool isPlaying = false;
        double playbackProgress = 0;   // 0 to 1
        double playbackPosition = 0;   // seconds into the recording
        bool audioAvailable = false;   // its recording exists (checked by the pane)
        bool canRetry = false;         // a failed entry whose recording can be sent again
        bool isRetrying = false;
        QString retryError;            // why the last retry failed; empty when none
    };

    TranscriptionItemView(const TranscriptionHistoryItem& item, Pasteboard& pasteboard, Clock& clock,
                          QWidget* parent = nullptr);

    void setItem(const TranscriptionHistoryItem& item);
    void setState(const State& state);
    const TranscriptionHistoryItem& item() const { return item_; }
    const State& state() const { return state_; }

    std::function<void()> onToggleExpand;
    std::function<void()> onPlayPause;
    std::function<void()> onStop;
    std::function<void(double seconds)> onSeek;
    std::function<void()> onDelete;
    std::function<void()> onRetry;

    // Called by the pane before the row goes: a row leaving while it plays stops its audio.
    void leave();
    // Redraws the age against `now`.
    void refreshAge(const QDateTime& now);

    // What the row shows, for its tests.
    QString tag() const;
    QString statusSymbol() const;  // empty when none
    QString modeMark() const;       // a symbol name, the character, or "dot"
    QString elapsedText() const;
    HistoryViewParts::SymbolButton* headerPlayButton() const { return headerPlay_; }
    HistoryViewParts::SymbolButton* deleteButton() const { return delete_; }
    HistoryViewParts::SymbolButton* panelPlayButton() const { return panelPlay_; }
    QWidget* header() const { return header_; }
    // A failed entry's error message, its Retry and a failed retry's reason.
    QWidget* failureRow() const { return failureRow_; }
    QLabel* failureLabel() const { return failure_; }
    QPushButton* retryButton() const { return retry_; }
    QLabel* retryErrorLabel() const { return retryError_; }
    QWidget* details() const { return details_; }
    QWidget* audioPanel() const { return audioPanel_; }
    InteractiveTranscriptionView* transcript() const { return transcript_; }
    QWidget* transcriptSection() const { return transcriptSection_; }
    HistoryViewParts::CopyButton* transcriptCopyButton() const { return transcriptCopy_; }
    HistoryViewParts::ExpandedSection* contextSection() const { return context_; }
    HistoryViewParts::ExpandedSection* processedSection() const { return processed_; }
    double progressShown() const;

    static QString tagOf(const QString& uid);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void buildDetails();
    void refresh();

    TranscriptionHistoryItem item_;
    State state_;
    Pasteboard& pasteboard_;
    Clock& clock_;
    QDateTime ageNow_;

    QWidget* header_ = nullptr;
    HistoryViewParts::Symbol* chevron_ = nullptr;
    QWidget* modeBox_ = nullptr;
    QLabel* tag_ = nullptr;
    QLabel* age_ = nullptr;
    HistoryViewParts::Symbol* status_ = nullptr;
    QLabel* duration_ = nullptr;
    HistoryViewParts::SymbolButton* headerPlay_ = nullptr;
    HistoryViewParts::SymbolButton* delete_ = nullptr;
    QWidget* failureRow_ = nullptr;
    QLabel* failure_ = nullptr;
    QPushButton* retry_ = nullptr;
    QLabel* retryError_ = nullptr;

    QWidget* details_ = nullptr;
    QWidget* audioPanel_ = nullptr;
    HistoryViewParts::SymbolButton* panelPlay_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* language_ = nullptr;
    QLabel* date_ = nullptr;
    QWidget* transcriptSection_ = nullptr;
    InteractiveTranscriptionView* transcript_ = nullptr;
    HistoryViewParts::CopyButton* transcriptCopy_ = nullptr;
    HistoryViewParts::ExpandedSection* context_ = nullptr;
    HistoryViewParts::ExpandedSection* processed_ = nullptr;
};
