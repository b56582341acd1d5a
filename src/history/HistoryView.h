#pragma once
#include "history/TranscriptionHistoryItem.h"
#include "model/ViewRefresh.h"

#include <QHash>
#include <QSplitter>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class Clock;
class HistoryItemCard;
class HistoryRetry;
class NotificationCenter;
class Pasteboard;
class QAbstractButton;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TranscriptionDetailView;
class TranscriptionHistoryManager;
class TranscriptionService;
namespace HistoryViewParts {
class SymbolButton;
}

// The history window's content: the records as cards, page by page, beside the
// selected record's detail. Shows the store's current search result and page.
class HistoryView : public QSplitter {
    Q_OBJECT
public:
    static inline const QString kStopPlaybackNotification = QStringLiteral("StopHistoryPlayback");
    static inline const QList<int> kPageSizes{10, 20, 30, 40, 50, 100, 500};

    struct Dependencies {
        TranscriptionHistoryManager* history = nullptr;
        TranscriptionService* transcription = nullptr;
        AlertPresenter* alerts = nullptr;
        Pasteboard* pasteboard = nullptr;
        NotificationCenter* notifications = nullptr;
        Clock* clock = nullptr;
    };
    HistoryView();
    explicit HistoryView(Dependencies dependencies, QWidget* parent = nullptr);
    ~HistoryView() override;

    // The selected record as the store holds it now.
    std::optional<TranscriptionHistoryItem> selectedItem() const;
    void select(const QUuid& id);
    QList<HistoryItemCard*> cards() const { return cards_; }
    HistoryItemCard* cardFor(const QUuid& id) const;
    TranscriptionDetailView* detail() const { return detail_; }
    QWidget* placeholder() const { return placeholder_; }
    QPushButton* clearAllButton() const { return clearAll_; }
    QWidget* emptyState() const { return empty_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QWidget* paginationBar() const { return pagination_; }
    QLabel* pageInfoLabel() const { return pageInfo_; }
    HistoryViewParts::SymbolButton* previousButton() const { return previous_; }
    HistoryViewParts::SymbolButton* nextButton() const { return next_; }
    QMenu* pageSizeMenu() const { return pageSizeMenu_; }
    HistoryRetry& retry() const { return *retry_; }

    void playPause();
    void copySelected();
    void deleteItem(const TranscriptionHistoryItem& item);
    void clearHistory();
    // The record playing is one this view started.
    bool isPlayingOwn() const;
    // How often the cards have been brought up to date since the view was built.
    int listUpdates() const { return listUpdates_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Tells the detail whether the record's recording is still there.
    void checkRecording(const TranscriptionHistoryItem& item);
    void rebuild();
    // The cards now, or when next shown.
    void refreshList();
    // The store's records changed: once for a burst of changes (see ViewRefresh).
    void scheduleRefresh();
    void refreshDetail();
    void refreshPagination();
    void stopOwnPlayback();

    Dependencies d_;
    HistoryRetry* retry_ = nullptr;
    std::optional<QUuid> selected_;
    std::optional<QUuid> started_;
    std::unique_ptr<ViewRefresh> refresh_;  // made once the clock is known
    bool stale_ = false;
    int listUpdates_ = 0;

    QPushButton* clearAll_ = nullptr;
    QStackedWidget* listStack_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyCaption_ = nullptr;
    QWidget* list_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* cardsHolder_ = nullptr;
    QVBoxLayout* cardsLayout_ = nullptr;
    QList<HistoryItemCard*> cards_;
    QWidget* paginationDivider_ = nullptr;
    QWidget* pagination_ = nullptr;
    QLabel* pageInfo_ = nullptr;
    HistoryViewParts::SymbolButton* previous_ = nullptr;
    HistoryViewParts::SymbolButton* next_ = nullptr;
    QAbstractButton* pageChooser_ = nullptr;
    QAbstractButton* pageSizeChooser_ = nullptr;
    QMenu* pageMenu_ = nullptr;
    QMenu* pageSizeMenu_ = nullptr;
    QStackedWidget* detailStack_ = nullptr;
    TranscriptionDetailView* detail_ = nullptr;
    QWidget* placeholder_ = nullptr;
};
