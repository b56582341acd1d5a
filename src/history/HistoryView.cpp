/*
 * Builds a splitter with a page of record cards on the left and the chosen record on the right,
 * and keeps both in step with the history manager. Page turns, deletions and playback are asked of
 * the manager, and its signals then lead back to rebuild() for the cards and refreshDetail() for
 * the right pane. The selection is kept as an id, not as a record, so the detail looks the record
 * up again at each refresh. While the view is hidden, changes to the list only set stale_, and
 * showEvent() catches up once. started_ names the record this view last played, so that hiding the
 * view does not stop playback begun elsewhere.
 */
#include "history/HistoryView.h"

#include "account/AlertPresenter.h"
#include "app/MessageBoxAlertPresenter.h"
#include "app/NotificationCenter.h"
#include "history/HistoryItemCard.h"
#include "history/HistoryRetry.h"
#include "history/HistoryViewParts.h"
#include "history/TranscriptionDetailView.h"
#include "history/TranscriptionHistoryManager.h"
#include "model/DesignTokens.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "transcription/TranscriptionService.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

#include <utility>

using namespace HistoryViewParts;

namespace {
// These are positions in question.buttons in clearHistory(), so they must change together with the
// order of that list.
constexpr int kClearButton = 0;
constexpr int kCancelButton = 1;

// A pane on the window colour, or on the base colour at half opacity.
class Backdrop : public QWidget {
public:
    Backdrop(bool muted, QWidget* parent) : QWidget(parent), muted_(muted) {}

protected:
    void paintEvent(QPaintEvent*) override {
        // The window colour goes down opaque first, so the half-transparent field colour blends
        // with it and not with whatever was painted beneath. When not muted, both fills use the
        // window colour.
        QPainter p(this);
        QColor fill = AppColors::color(muted_ ? AppColors::Role::field : AppColors::Role::window, palette());
        if (muted_) fill.setAlphaF(0.5f);
        p.fillRect(rect(), AppColors::color(AppColors::Role::window, palette()));
        p.fillRect(rect(), fill);
    }

private:
    bool muted_;
};

// Tries the given presenter, then the shared one, then a message box. The fallback is static,
// built at first use and kept until the program ends, so the returned reference stays valid after
// the call.
AlertPresenter& presenterOr(AlertPresenter* given) {
    if (given) return *given;
    if (AlertPresenter* shared = AlertPresenter::shared()) return *shared;
    static MessageBoxAlertPresenter fallback;
    return fallback;
}
}  // namespace

HistoryView::HistoryView() : HistoryView(Dependencies{}) {}

HistoryView::HistoryView(Dependencies dependencies, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), d_(std::move(dependencies)) {
    // Dependencies left null get the application's own objects. alerts is the exception: it may
    // stay null and is settled by presenterOr() when a question is asked, so a presenter shared
    // later still counts.
    if (!d_.history) d_.history = &TranscriptionHistoryManager::shared();
    if (!d_.transcription) d_.transcription = &TranscriptionService::shared();
    if (!d_.pasteboard) d_.pasteboard = Platform::shared().pasteboard;
    if (!d_.notifications) d_.notifications = &NotificationCenter::shared();
    if (!d_.clock) d_.clock = Platform::shared().clock;
    // The refresher needs d_.clock, so it comes after the defaults. Its callback tests visibility
    // again, because the view can be hidden between the request and the moment the callback runs;
    // the work is then left to showEvent().
    refresh_ = std::make_unique<ViewRefresh>(*this, d_.clock, [this] {
        if (!isVisible()) {
            stale_ = true;
            return;
        }
        rebuild();
        refreshDetail();
    });
    setObjectName(QStringLiteral("HistoryView"));
    setMinimumSize(900, 600);
    setChildrenCollapsible(false);
    setHandleWidth(1);
    // rebuild() hands this object to each new card, so it has to exist before the first rebuild()
    // at the end of the constructor.
    retry_ = new HistoryRetry(*d_.history, *d_.transcription, this);

    // The list pane.
    auto* listPane = new Backdrop(false, this);
    listPane->setMinimumWidth(350);
    auto* listColumn = new QVBoxLayout(listPane);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(20, 15, 20, 15);
    header->addWidget(label(localized(QStringLiteral("History")), Typography::font(24, Typography::FontWeight::bold),
                            AppColors::primaryText(), listPane));
    header->addStretch(1);
    clearAll_ = symbolTextButton(QStringLiteral("trash"), localized(QStringLiteral("Clear All")), AppColors::red(),
                                 listPane);
    connect(clearAll_, &QPushButton::clicked, this, [this] { clearHistory(); });
    header->addWidget(clearAll_);
    listColumn->addLayout(header);
    listColumn->addWidget(divider(listPane));

    // Holds two pages, the empty message and the cards; rebuild() picks one by the number of
    // records that pass the search.
    listStack_ = new QStackedWidget(listPane);
    listColumn->addWidget(listStack_, 1);
    empty_ = new QWidget(listStack_);
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(20);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new Symbol(QStringLiteral("doc.text.magnifyingglass"), 48, AppColors::secondaryText(), empty_),
                           0, Qt::AlignHCenter);
    emptyTitle_ = label(QString(), Typography::font(17), AppColors::secondaryText(), empty_);
    emptyTitle_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyTitle_);
    emptyCaption_ = label(QString(), Typography::font(11), AppColors::secondaryText(), empty_);
    emptyCaption_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyCaption_);
    emptyColumn->addStretch(1);
    listStack_->addWidget(empty_);

    list_ = new QWidget(listStack_);
    auto* cardsColumn = new QVBoxLayout(list_);
    cardsColumn->setContentsMargins(0, 0, 0, 0);
    cardsColumn->setSpacing(0);
    scroll_ = new QScrollArea(list_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Created without a parent because setWidget() below gives it to the scroll area, which then
    // owns it.
    cardsHolder_ = new QWidget();
    cardsLayout_ = new QVBoxLayout(cardsHolder_);
    cardsLayout_->setContentsMargins(20, 20, 20, 20);
    cardsLayout_->setSpacing(12);
    // This stretch has to stay the last entry: it takes up the spare height, so a short page keeps
    // its cards at the top. rebuild() inserts the cards in front of it by index.
    cardsLayout_->addStretch(1);
    scroll_->setWidget(cardsHolder_);
    scroll_->viewport()->setAutoFillBackground(false);
    cardsColumn->addWidget(scroll_, 1);
    paginationDivider_ = divider(list_);
    cardsColumn->addWidget(paginationDivider_);
    pagination_ = new Backdrop(true, list_);
    auto* bar = new QHBoxLayout(pagination_);
    bar->setContentsMargins(20, 12, 20, 12);
    bar->setSpacing(20);
    bar->addStretch(1);
    previous_ = new SymbolButton(QStringLiteral("chevron.left"), 12, AppColors::primaryText(),
                                 localized(QStringLiteral("Previous page")), pagination_);
    // Only the manager turns the page. The cards follow when it announces pageChanged, the same
    // way as for a page picked from the menu.
    connect(previous_, &QAbstractButton::clicked, this, [this] { d_.history->previousPage(); });
    bar->addWidget(previous_);
    auto* middle = new QHBoxLayout();
    middle->setSpacing(8);
    pageInfo_ = label(QString(), Typography::font(11), AppColors::secondaryText(), pagination_);
    middle->addWidget(pageInfo_);
    middle->addWidget(divider(pagination_, Qt::Vertical), 0, Qt::AlignVCenter);
    // Both menus start empty; refreshPagination() fills them, first during the rebuild() at the
    // end of the constructor.
    pageMenu_ = new QMenu(this);
    pageChooser_ = new MenuChooser(pageMenu_, pagination_);
    middle->addWidget(pageChooser_);
    middle->addWidget(divider(pagination_, Qt::Vertical), 0, Qt::AlignVCenter);
    pageSizeMenu_ = new QMenu(this);
    pageSizeChooser_ = new MenuChooser(pageSizeMenu_, pagination_);
    middle->addWidget(pageSizeChooser_);
    bar->addLayout(middle);
    next_ = new SymbolButton(QStringLiteral("chevron.right"), 12, AppColors::primaryText(),
                             localized(QStringLiteral("Next page")), pagination_);
    connect(next_, &QAbstractButton::clicked, this, [this] { d_.history->nextPage(); });
    bar->addWidget(next_);
    bar->addStretch(1);
    cardsColumn->addWidget(pagination_);
    listStack_->addWidget(list_);
    addWidget(listPane);

    // The detail pane.
    detailStack_ = new QStackedWidget(this);
    detailStack_->setMinimumWidth(400);
    placeholder_ = new Backdrop(true, detailStack_);
    auto* placeColumn = new QVBoxLayout(placeholder_);
    placeColumn->setSpacing(20);
    placeColumn->addStretch(1);
    placeColumn->addWidget(new Symbol(QStringLiteral("text.alignleft"), 48, AppColors::secondaryText(), placeholder_), 0,
                           Qt::AlignHCenter);
    QLabel* placeTitle = label(localized(QStringLiteral("Select a transcription")), Typography::font(17),
                               AppColors::secondaryText(), placeholder_);
    placeTitle->setAlignment(Qt::AlignCenter);
    placeColumn->addWidget(placeTitle);
    QLabel* placeCaption = label(localized(QStringLiteral("Choose an item from the history to view details")),
                                 Typography::font(11), AppColors::secondaryText(), placeholder_);
    placeCaption->setAlignment(Qt::AlignCenter);
    placeColumn->addWidget(placeCaption);
    placeColumn->addStretch(1);
    detailStack_->addWidget(placeholder_);
    detail_ = new TranscriptionDetailView(detailStack_);
    // The detail only reports these presses. What they act on is decided here from the selection,
    // so playPause() and copySelected() work on the record as it stands at that moment.
    detail_->onPlayPause = [this] { playPause(); };
    detail_->onCopy = [this] { copySelected(); };
    detailStack_->addWidget(detail_);
    addWidget(detailStack_);
    // The split starts at 400 to 600. With factors 0 and 1, the width gained when the window grows
    // goes to the detail, and the list keeps the width the user gave it.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({400, 600});

    // With nothing pending, a page turn skips the refresher and shows at once. The detail is left
    // alone in that case, because turning the page does not change the selection.
    connect(d_.history, &TranscriptionHistoryManager::pageChanged, this, [this] {
        // A pending refresh shows it, now that the user turned the page.
        if (refresh_->pending()) refresh_->request();
        else refreshList();
    });
    connect(d_.history, &TranscriptionHistoryManager::itemsChanged, this, &HistoryView::scheduleRefresh);
    // Playback changes go to the detail alone, so the cards are not gone through again while a
    // recording plays.
    connect(d_.history, &TranscriptionHistoryManager::playbackChanged, this, [this] { refreshDetail(); });
    // The signal carries the name of the notification, so others are dropped here. Audio that this
    // view did not start is left playing.
    connect(d_.notifications, &NotificationCenter::posted, this, [this](const QString& name) {
        if (name != kStopPlaybackNotification || !isPlayingOwn()) return;
        Log::line(QStringLiteral("⏸️ History Window lost focus - pausing audio playback"));
        d_.history->stopPlayback();
    });
    // Called directly and not through refreshList(): a view under construction is not visible yet,
    // so refreshList() would only mark it stale.
    rebuild();
    refreshDetail();
}

// A view destroyed while on screen no longer reaches the hideEvent() below, since a virtual call
// made from the base destructor stops at the base class. One hidden earlier has stopped its
// playback at that point.
HistoryView::~HistoryView() {
    if (isVisible()) stopOwnPlayback();
}

void HistoryView::hideEvent(QHideEvent* event) {
    QSplitter::hideEvent(event);
    stopOwnPlayback();
}

void HistoryView::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    // The flag is cleared as it is read, so one showing catches up once. If nothing changed while
    // the view was hidden, the cards stay as they are.
    if (!std::exchange(stale_, false)) return;
    rebuild();
    refreshDetail();
}

void HistoryView::refreshList() {
    // A closed window is kept hidden: it catches up when it opens again.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    rebuild();
}

void HistoryView::scheduleRefresh() {
    // A dictation changes its record twice, and each change announces the page again.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    // The refresher's callback updates cards and detail together, unlike refreshList(), which
    // updates the cards only.
    refresh_->request();
}

// started_ is not cleared when playback ends, so on its own it proves nothing. It counts only
// while something plays and the id now playing is the same one.
bool HistoryView::isPlayingOwn() const {
    return d_.history->isPlaying() && started_ && d_.history->currentlyPlayingItemID() == started_;
}

void HistoryView::stopOwnPlayback() {
    if (isPlayingOwn()) d_.history->stopPlayback();
}

// Prefers the manager's current record, so edits show through. If find() has none, the copy in the
// detail stands in, but only while the manager counts more records than it holds in items(). With
// 900 counted and 500 held, a record not found may still be stored, and the copy is returned. With
// 500 and 500 it is gone, and the result is empty.
std::optional<TranscriptionHistoryItem> HistoryView::selectedItem() const {
    if (!selected_) return std::nullopt;
    if (std::optional<TranscriptionHistoryItem> item = d_.history->find(*selected_)) return item;
    // An older record only the store holds, whose page is no longer shown, stays as it was chosen.
    if (d_.history->totalCount() > d_.history->items().size() && detail_->item().id == *selected_)
        return detail_->item();
    return std::nullopt;
}

void HistoryView::select(const QUuid& id) {
    // Set before refreshDetail(), which reads it through selectedItem(). An id that belongs to no
    // known record marks no card, and refreshDetail() clears it again.
    selected_ = id;
    for (HistoryItemCard* card : std::as_const(cards_)) card->setSelected(card->item().id == id);
    refreshDetail();
}

// Searches the shown page only; a record on another page gives nullptr.
HistoryItemCard* HistoryView::cardFor(const QUuid& id) const {
    for (HistoryItemCard* card : cards_)
        if (card->item().id == id) return card;
    return nullptr;
}

// Brings the cards in line with the manager's page and reuses those whose record is still on it.
// If the page A, B, C becomes D, A, B, then C is discarded, D gets a new card, and A and B are
// given their current records and moved down.
void HistoryView::rebuild() {
    ++listUpdates_;
    const QList<TranscriptionHistoryItem> page = d_.history->paginatedItems();
    QHash<QUuid, HistoryItemCard*> kept;
    for (HistoryItemCard* card : std::as_const(cards_)) kept.insert(card->item().id, card);
    QSet<QUuid> onPage;
    for (const TranscriptionHistoryItem& item : page) onPage.insert(item.id);
    for (auto it = kept.begin(); it != kept.end();) {
        if (onPage.contains(it.key())) {
            ++it;
            continue;
        }
        // Hidden at once, because deleteLater() frees the card only when control is back in the
        // event loop. The delay also matters when the card's own handler led here: the object must
        // outlive that call.
        it.value()->hide();
        it.value()->deleteLater();
        it = kept.erase(it);
    }
    cards_.clear();
    for (int i = 0; i < page.size(); ++i) {
        const TranscriptionHistoryItem& item = page.at(i);
        HistoryItemCard* card = kept.value(item.id);
        if (!card) {
            card = new HistoryItemCard(item, *retry_, cardsHolder_);
            // The handlers keep the id and not the record, since a reused card is given newer
            // versions of its record. A delete looks the record up when pressed and does nothing
            // if it has gone.
            const QUuid id = item.id;
            card->onSelect = [this, id] { select(id); };
            card->onDelete = [this, id] {
                if (const std::optional<TranscriptionHistoryItem> entry = d_.history->find(id)) deleteItem(*entry);
            };
        } else {
            card->setItem(item);
        }
        card->setNow(d_.clock->now());
        card->setSelected(selected_ == item.id);
        // Cards 0 to i-1 already stand in place, so after the removal index i is the spot right
        // behind them. Cards waiting to be freed are pushed further back. For a new card the
        // removal has no effect.
        cardsLayout_->removeWidget(card);
        cardsLayout_->insertWidget(i, card);
        card->show();
        cards_ << card;
    }
    // An empty list has two causes, no records or no match for the search, and the message has to
    // tell them apart.
    const bool searching = !d_.history->searchText().isEmpty();
    emptyTitle_->setText(localized(searching ? QStringLiteral("No results found") : QStringLiteral("No transcriptions yet")));
    emptyCaption_->setText(localized(searching ? QStringLiteral("Try a different search term")
                                               : QStringLiteral("Your transcription history will appear here")));
    listStack_->setCurrentWidget(d_.history->filteredCount() == 0 ? empty_ : list_);
    // Goes by all records and not by the search result, so the button stays while a search finds
    // nothing.
    clearAll_->setVisible(d_.history->totalCount() > 0);
    refreshPagination();
}

void HistoryView::refreshPagination() {
    const int page = d_.history->currentPage();
    const int pages = d_.history->totalPages();
    // Page numbers start at 1, and a single page needs no bar. On page 1 of 3 only the next button
    // is enabled, on page 3 only the previous one.
    paginationDivider_->setVisible(pages >= 2);
    pagination_->setVisible(pages >= 2);
    pageInfo_->setText(d_.history->pageInfo());
    previous_->setEnabled(page >= 2);
    previous_->setColor(page >= 2 ? AppColors::primaryText() : AppColors::secondaryText());
    next_->setEnabled(page < pages);
    next_->setColor(page < pages ? AppColors::primaryText() : AppColors::secondaryText());
    pageChooser_->setText(localized(QStringLiteral("Page ")) + QString::number(page) + localized(QStringLiteral(" of ")) +
                          QString::number(pages));
    pageChooser_->updateGeometry();
    pageSizeChooser_->setText(QString::number(d_.history->itemsPerPage()) + localized(QStringLiteral(" per page")));
    pageSizeChooser_->updateGeometry();
    fillPageMenus(pageMenu_, pageSizeMenu_, *d_.history, kPageSizes);
}

void HistoryView::refreshDetail() {
    // The detail follows the store's record: a retry's result shows at once, a deleted record goes.
    const std::optional<TranscriptionHistoryItem> item = selectedItem();
    if (!item) {
        // Without a record the selection is dropped as well, so later refreshes do not go on
        // looking for it.
        selected_.reset();
        detailStack_->setCurrentWidget(placeholder_);
        return;
    }
    const bool current = d_.history->currentlyPlayingItemID() == item->id;
    // Playback changes come through here too, and setItem() is followed by a look at the disk, so
    // it runs only when one of these fields differs. A further field shown in the detail has to
    // join this comparison, or a change to it alone is not passed on.
    if (detail_->item().id != item->id || detail_->item().text != item->text ||
        detail_->item().status != item->status || detail_->item().retryCount != item->retryCount ||
        detail_->item().audioTranscription != item->audioTranscription || detail_->item().uid != item->uid ||
        detail_->item().audioFilePath != item->audioFilePath) {
        detail_->setItem(*item);
        checkRecording(*item);
    }
    // A record can be the current one without playing; its progress and position are then still
    // passed on. Another record's progress is not shown: the detail gets zeros.
    detail_->setPlayback(current && d_.history->isPlaying(), current ? d_.history->playbackProgress() : 0.0,
                         current ? d_.history->playbackPosition() : 0.0);
    detailStack_->setCurrentWidget(detail_);
}

void HistoryView::checkRecording(const TranscriptionHistoryItem& item) {
    if (!item.audioFilePath) return;
    // A stat of the disk, off the main thread; the answer counts only for the record still shown.
    const QString path = *item.audioFilePath;
    const QUuid id = item.id;
    QPointer<HistoryView> self(this);
    QThreadPool::globalInstance()->start([self, path, id] {
        const bool exists = QFileInfo(path).isFile();
        // The answer is posted to qApp, which outlives the view, and runs on the main thread. self
        // is tested only there, where widgets are destroyed, so the view cannot vanish between the
        // test and the use.
        QMetaObject::invokeMethod(
            qApp,
            [self, path, id, exists] {
                if (!self || self->detail_->item().id != id || self->detail_->item().audioFilePath != path) return;
                self->detail_->setRecordingAvailable(exists);
            },
            Qt::QueuedConnection);
    });
}

// Pressing again on the record that plays stops it, whoever started it. If a different record is
// playing, the selected one is handed to playAudio() instead.
void HistoryView::playPause() {
    const std::optional<TranscriptionHistoryItem> item = selectedItem();
    if (d_.history->isPlaying() && item && d_.history->currentlyPlayingItemID() == item->id) {
        d_.history->stopPlayback();
        return;
    }
    if (!item) return;
    // Noted before playback begins, so isPlayingOwn() already answers correctly for signals sent
    // from within playAudio().
    started_ = item->id;
    d_.history->playAudio(*item);
}

void HistoryView::copySelected() {
    const std::optional<TranscriptionHistoryItem> item = selectedItem();
    // These tests come before clearContents(), so a press with nothing to copy leaves the
    // clipboard's content as it was.
    if (!item || !d_.pasteboard || !item->hasTranscript()) return;
    d_.pasteboard->clearContents();
    d_.pasteboard->setString(copyText(*item));
    Log::line(QStringLiteral("✅ Copied to clipboard"));
}

void HistoryView::deleteItem(const TranscriptionHistoryItem& item) {
    // The recording goes with the record: it does not play on.
    const bool playing = d_.history->currentlyPlayingItemID() == item.id;
    // Has to be cleared here: selectedItem() falls back on the detail's copy when find() fails,
    // and could otherwise keep the deleted record on show.
    if (selected_ == item.id) selected_.reset();
    d_.history->deleteItem(item);
    if (playing) d_.history->stopPlayback();
    refreshDetail();
}

void HistoryView::clearHistory() {
    AlertRequest question;
    question.title = localized(QStringLiteral("Clear All History?"));
    question.text = localized(QStringLiteral(
        "This will permanently delete all transcriptions and audio recordings. This action cannot be undone."));
    question.style = AlertRequest::Style::warning;
    question.buttons = {localized(QStringLiteral("Clear All")), localized(QStringLiteral("Cancel"))};
    question.destructiveButton = kClearButton;
    question.cancelButton = kCancelButton;
    question.window = window();
    // The answer arrives through a callback, possibly after the view is gone, hence the guarded
    // pointer.
    QPointer<HistoryView> self(this);
    presenterOr(d_.alerts).present(question, [self](int button) {
        if (!self || button != kClearButton) return;
        // Stops playback no matter who started it, since every recording is about to go, and does
        // so before the records are cleared.
        if (self->d_.history->isPlaying()) self->d_.history->stopPlayback();
        self->d_.history->clearHistory();
        self->selected_.reset();
        self->refreshDetail();
    });
}
