#pragma once
#include "history/TranscriptionItemView.h"
#include "model/ViewRefresh.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>

class AlertPresenter;
class Clock;
class Defaults;
class HistoryRetry;
class Pasteboard;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWindow;
class TranscriptionHistoryManager;
class TranscriptionService;
namespace HistoryViewParts {
class SymbolButton;
}

// The History pane: the stored dictations a page at a time, a search, playback
// beside the word-timed transcript, copy, delete and clear (both confirmed). Search,
// page and playback live in the history store and outlive the pane; the pane keeps
// only which rows are expanded.
class HistorySettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t kSeekAfterStartMs = 100;
    static inline const QList<int> kPageSizes{10, 20, 50, 100};

    struct Dependencies {
        TranscriptionHistoryManager* history = nullptr;
        AlertPresenter* alerts = nullptr;
        Pasteboard* pasteboard = nullptr;
        Clock* clock = nullptr;
        // Opens the history window.
        std::function<void()> openWindow;
        Defaults* defaults = nullptr;  // where damaged history is kept aside; none: the process-wide ones
        // Where a failed entry's recording is sent again; none: the process-wide client.
        TranscriptionService* transcription = nullptr;
    };
    // The stored keys of damaged history values the user has been told of (once each).
    static inline const QString kUnreadableToldKey = QStringLiteral("HistoryUnreadableNoticeShown");
    // The process-wide store, alerts, clipboard and clock.
    HistorySettingsView();
    explicit HistorySettingsView(Dependencies dependencies, QWidget* parent = nullptr);
    ~HistorySettingsView() override;

    // The rows of the current page, in order.
    QList<TranscriptionItemView*> rows() const;
    TranscriptionItemView* rowFor(const QUuid& id) const;
    QLabel* countLabel() const { return count_; }
    QPushButton* clearAllButton() const { return clearAll_; }
    QPushButton* openWindowButton() const { return openWindow_; }
    QLineEdit* searchField() const { return search_; }
    QWidget* emptyState() const { return empty_; }
    QLabel* emptyHeadline() const { return emptyHeadline_; }
    QLabel* emptyCaption() const { return emptyCaption_; }
    QWidget* paginationBar() const { return pagination_; }
    QLabel* pageInfoLabel() const { return pageInfo_; }
    HistoryViewParts::SymbolButton* previousButton() const { return previous_; }
    HistoryViewParts::SymbolButton* nextButton() const { return next_; }
    QAbstractButton* pageChooser() const { return pageChooser_; }
    QAbstractButton* pageSizeChooser() const { return pageSizeChooser_; }
    QMenu* pageMenu() const { return pageMenu_; }
    QMenu* pageSizeMenu() const { return pageSizeMenu_; }
    const QSet<QUuid>& expandedSections() const { return expanded_; }
    // Recording checks still running.
    bool isCheckingRecordings() const { return checks_ > 0; }

    // The row actions, as the rows call them.
    void toggleExpand(const QUuid& id);
    void playPause(const QUuid& id);
    void seek(const QUuid& id, double seconds);
    // Sends a failed entry's recording again; its row shows the retry and why one failed.
    void retry(const QUuid& id);
    void deleteItemWithConfirmation(const TranscriptionHistoryItem& item);
    void clearHistory();

    // Shown while the pane is open, the first time older records could not be read.
    QLabel* unreadableNotice() const { return unreadableNotice_; }
    // How often the rows have been brought up to date since the pane was built.
    int listUpdates() const { return listUpdates_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void tellOfUnreadableHistory();
    void rebuild();
    // The rows now, or when next shown.
    void refreshList();
    // The store's records changed: once for a burst of changes (see ViewRefresh).
    void scheduleRefresh();
    void refreshPlayback();
    void refreshHeader();
    void refreshPagination();
    void checkRecordings();
    void stopForGuard(const QString& reason);
    void activeWindowChanged(QWindow* window);
    std::optional<TranscriptionHistoryItem> itemFor(const QUuid& id) const;
    TranscriptionItemView::State stateFor(const TranscriptionHistoryItem& item) const;

    Dependencies d_;
    QSet<QUuid> expanded_;
    HistoryRetry* retry_ = nullptr;
    QSet<QUuid> retrying_;
    QHash<QUuid, QString> retryErrors_;
    QHash<QString, bool> recordingExists_;
    int checks_ = 0;
    std::unique_ptr<ViewRefresh> refresh_;  // made once the clock is known
    bool stale_ = false;  // the rows and the recording checks wait for the next showing
    int listUpdates_ = 0;
    std::uint64_t checkGeneration_ = 0;
    QPointer<QWindow> activeWindow_;

    QLabel* count_ = nullptr;
    QLabel* unreadableNotice_ = nullptr;
    QPushButton* openWindow_ = nullptr;
    QPushButton* clearAll_ = nullptr;
    QLineEdit* search_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyHeadline_ = nullptr;
    QLabel* emptyCaption_ = nullptr;
    QWidget* list_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QList<TranscriptionItemView*> rows_;
    QWidget* pagination_ = nullptr;
    QLabel* pageInfo_ = nullptr;
    HistoryViewParts::SymbolButton* previous_ = nullptr;
    HistoryViewParts::SymbolButton* next_ = nullptr;
    QAbstractButton* pageChooser_ = nullptr;
    QAbstractButton* pageSizeChooser_ = nullptr;
    QMenu* pageMenu_ = nullptr;
    QMenu* pageSizeMenu_ = nullptr;
};
