/*
 * Draws one page of the history store's records as a column of rows and turns clicks into calls on
 * that store. The constructor builds the fixed widgets and connects the store's signals; those
 * signals lead to rebuild or refreshPlayback, which read the store again through stateFor. While
 * hidden, the pane marks itself stale when records or the page change, and showEvent makes up for
 * it. Expanded rows, running retries, their errors and the known recordings are kept here by entry
 * id or path, so they survive the replacement of a row widget. Playback stops when the pane hides,
 * when another window takes focus and when the application goes inactive.
 */
#include "history/HistorySettingsView.h"

#include "account/AlertPresenter.h"
#include "app/MessageBoxAlertPresenter.h"
#include "history/HistoryRetry.h"
#include "history/HistoryViewParts.h"
#include "history/HistoryWindowController.h"
#include "history/TranscriptionHistoryManager.h"
#include "model/DesignTokens.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "transcription/TranscriptionService.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

using namespace HistoryViewParts;

namespace {
// The presenter answers with the index of the pressed button, so these must match the order of
// question.buttons in both confirmations: the destructive button first, Cancel second.
constexpr int kDeleteButton = 0;
constexpr int kCancelButton = 1;

// The search box: the base colour, radius 6.
class SearchBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is taken from the palette at paint time, so a changed palette shows at the next
    // repaint and no colour has to be stored.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, AppColors::color(AppColors::Role::field, palette()));
    }
};

// Chosen when a question is asked, not when the pane is built, so a pane made before the shared
// presenter was installed still uses it later. The given presenter wins over the shared one.
AlertPresenter& presenterOr(AlertPresenter* given) {
    if (given) return *given;
    if (AlertPresenter* shared = AlertPresenter::shared()) return *shared;
    // Before the program has installed its presenter: ask with message boxes all the same.
    static MessageBoxAlertPresenter fallback;
    // Static because a reference leaves the function: the presenter has to outlive the call that
    // asked for it.
    return fallback;
}

// Tells whether a focus change means that the user went to another window. Null, which Qt reports
// when no window of the application has focus, does not count; leaving the application is handled
// by the applicationStateChanged connection.
bool countsAsWindow(QWindow* window) {
    if (!window) return false;
    const Qt::WindowType type = window->type();
    // Our own menus and tooltips come and go over the window that stays active.
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}
}  // namespace

HistorySettingsView::HistorySettingsView() : HistorySettingsView(Dependencies{}) {}

// Fills in missing dependencies, builds the widgets from top to bottom, connects the store and
// then draws the first page. The order matters: rebuild and the refresh lambda use search_,
// stack_, rowsLayout_ and the menus without a null check, so the store's signals may be connected
// only once these exist. The defaults, the alerts and the transcription service may stay null
// here, as they are looked up when needed.
HistorySettingsView::HistorySettingsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), d_(std::move(dependencies)) {
    if (!d_.history) d_.history = &TranscriptionHistoryManager::shared();
    if (!d_.pasteboard) d_.pasteboard = Platform::shared().pasteboard;
    if (!d_.clock) d_.clock = Platform::shared().clock;
    // Made after the clock has been filled in, because it keeps using it. Visibility is asked
    // again when the refresh fires, since the pane can have been hidden after the request; the
    // work is then left to showEvent.
    refresh_ = std::make_unique<ViewRefresh>(*this, d_.clock, [this] {
        if (!isVisible()) {
            stale_ = true;
            return;
        }
        refreshHeader();
        rebuild();
        checkRecordings();
    });
    // The controller is looked up when the button is clicked, so building the pane does not touch
    // it.
    if (!d_.openWindow) d_.openWindow = [] { HistoryWindowController::shared().showWindow(); };
    setObjectName(QStringLiteral("HistorySettingsView"));
    // Its list takes the height the settings window has left, rather than a box of its own height.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    auto* column = new QVBoxLayout(this);
    // The settings window's title stands just above.
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(0);

    // Header: the count, the window and Clear All; under it the search.
    auto* header = new QVBoxLayout();
    header->setSpacing(16);
    auto* firstLine = new QHBoxLayout();
    count_ = label(QString(), Typography::font(14, Typography::FontWeight::medium), AppColors::secondaryText(), this);
    firstLine->addWidget(count_);
    firstLine->addStretch(1);
    openWindow_ = symbolTextButton(QStringLiteral("macwindow"), localized(QStringLiteral("Open in Window")),
                                   AppColors::blue(), this);
    connect(openWindow_, &QPushButton::clicked, this, [this] {
        if (d_.openWindow) d_.openWindow();
    });
    firstLine->addWidget(openWindow_);
    clearAll_ = symbolTextButton(QStringLiteral("trash"), localized(QStringLiteral("Clear All")), AppColors::red(), this);
    connect(clearAll_, &QPushButton::clicked, this, [this] { clearHistory(); });
    firstLine->addWidget(clearAll_);
    header->addLayout(firstLine);
    unreadableNotice_ = label(QString(), Typography::font(12), AppColors::orangeText(), this);
    unreadableNotice_->setObjectName(QStringLiteral("historyUnreadableNotice"));
    unreadableNotice_->setWordWrap(true);
    unreadableNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    unreadableNotice_->hide();
    header->addWidget(unreadableNotice_);

    auto* searchBox = new SearchBox(this);
    auto* searchLine = new QHBoxLayout(searchBox);
    searchLine->setContentsMargins(8, 8, 8, 8);
    searchLine->setSpacing(6);
    searchLine->addWidget(new Symbol(QStringLiteral("magnifyingglass"), 13, AppColors::secondaryText(), searchBox));
    search_ = new QLineEdit(searchBox);
    search_->setObjectName(QStringLiteral("historySearch"));
    search_->setFrame(false);
    search_->setFont(Typography::font(13));
    search_->setPlaceholderText(localized(QStringLiteral("Search transcriptions...")));
    AppColors::setTextColor(search_, AppColors::primaryText());
    // The field is drawn on the box's fill.
    search_->setAttribute(Qt::WA_TranslucentBackground);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    search_->setText(d_.history->searchText());
    // textEdited fires for typing but not for setText, so rebuild can put the store's text into
    // the field without sending it back as a new search.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { d_.history->updateSearchText(text); });
    searchLine->addWidget(search_, 1);
    header->addWidget(searchBox);
    column->addLayout(header);
    column->addSpacing(16);
    column->addWidget(divider(this));
    column->addSpacing(12);

    // Shows either the empty state or the list; rebuild picks one by whether the current page has
    // entries.
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);

    // The empty state.
    empty_ = new QWidget(stack_);
    empty_->setObjectName(QStringLiteral("historyEmptyState"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setSpacing(16);
    emptyColumn->addStretch(1);
    auto* emptySymbol = new Symbol(QStringLiteral("doc.text.magnifyingglass"), 40, AppColors::secondaryText(), empty_);
    emptyColumn->addWidget(emptySymbol, 0, Qt::AlignHCenter);
    emptyHeadline_ = label(QString(), Typography::font(13, Typography::FontWeight::bold), AppColors::secondaryText(),
                           empty_);
    emptyHeadline_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyHeadline_);
    emptyCaption_ = label(QString(), Typography::font(11), AppColors::secondaryText(), empty_);
    emptyCaption_->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyCaption_);
    emptyColumn->addStretch(1);
    stack_->addWidget(empty_);

    // The list and its pagination bar.
    list_ = new QWidget(stack_);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    scroll_ = new QScrollArea(list_);
    scroll_->setObjectName(QStringLiteral("historyList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Made without a parent, because setWidget below hands the holder to the scroll area, which
    // then owns it.
    rowsHolder_ = new QWidget();
    rowsHolder_->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(rowsHolder_);
    rowsLayout_->setContentsMargins(0, 0, 4, 0);
    rowsLayout_->setSpacing(12);
    // This stretch stays behind the rows: rebuild inserts row i at index i, in front of it, so a
    // short page sits at the top instead of spreading over the height.
    rowsLayout_->addStretch(1);
    scroll_->setWidget(rowsHolder_);
    scroll_->viewport()->setAutoFillBackground(false);
    listColumn->addWidget(scroll_, 1);
    listColumn->addSpacing(12);
    listColumn->addWidget(divider(list_));
    listColumn->addSpacing(12);

    pagination_ = new QWidget(list_);
    pagination_->setObjectName(QStringLiteral("historyPagination"));
    auto* bar = new QHBoxLayout(pagination_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(20);
    bar->addStretch(1);
    previous_ = new SymbolButton(QStringLiteral("chevron.left"), 12, AppColors::primaryText(),
                                 localized(QStringLiteral("Previous page")), pagination_);
    connect(previous_, &QAbstractButton::clicked, this, [this] { d_.history->previousPage(); });
    bar->addWidget(previous_);
    auto* middle = new QHBoxLayout();
    middle->setSpacing(8);
    pageInfo_ = label(QString(), Typography::font(11), AppColors::secondaryText(), pagination_);
    middle->addWidget(pageInfo_);
    middle->addWidget(divider(pagination_, Qt::Vertical), 0, Qt::AlignVCenter);
    // The menus belong to the pane, the buttons that open them to the bar. Both are handed to
    // fillPageMenus at each refreshPagination, so nothing is put into them here.
    pageMenu_ = new QMenu(this);
    pageChooser_ = new MenuChooser(pageMenu_, pagination_);
    pageChooser_->setObjectName(QStringLiteral("pageChooser"));
    middle->addWidget(pageChooser_);
    middle->addWidget(divider(pagination_, Qt::Vertical), 0, Qt::AlignVCenter);
    pageSizeMenu_ = new QMenu(this);
    pageSizeChooser_ = new MenuChooser(pageSizeMenu_, pagination_);
    pageSizeChooser_->setObjectName(QStringLiteral("pageSizeChooser"));
    middle->addWidget(pageSizeChooser_);
    bar->addLayout(middle);
    next_ = new SymbolButton(QStringLiteral("chevron.right"), 12, AppColors::primaryText(),
                             localized(QStringLiteral("Next page")), pagination_);
    connect(next_, &QAbstractButton::clicked, this, [this] { d_.history->nextPage(); });
    bar->addWidget(next_);
    bar->addStretch(1);
    listColumn->addWidget(pagination_);
    stack_->addWidget(list_);

    connect(d_.history, &TranscriptionHistoryManager::itemsChanged, this, &HistorySettingsView::scheduleRefresh);
    // Loading can end after the pane was shown, so the notice is tried here as well as in
    // showEvent. A hidden pane skips it, or the keys would be marked as told without the text
    // having been seen.
    connect(d_.history, &TranscriptionHistoryManager::loaded, this, [this] {
        scheduleRefresh();
        if (isVisible()) tellOfUnreadableHistory();
    });
    connect(d_.history, &TranscriptionHistoryManager::pageChanged, this, [this] {
        // A pending refresh shows it, now that the user turned the page.
        if (refresh_->pending()) refresh_->request();
        else refreshList();
    });
    connect(d_.history, &TranscriptionHistoryManager::playbackChanged, this, [this] { refreshPlayback(); });
    // Covers the switch to another application. A state other than active stops the playback, so
    // inactive counts just like hidden or suspended.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && isVisible())
            stopForGuard(QStringLiteral("🛑 App resigned active. Stopping history playback."));
    });
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* w) { activeWindowChanged(w); });
    // The starting point for activeWindowChanged. If no window has focus yet, the first one that
    // gets it is recorded without stopping anything.
    activeWindow_ = QGuiApplication::focusWindow();

    // The first fill calls these directly and not through refreshList, which would only mark the
    // pane stale, as it is not visible yet.
    refreshHeader();
    rebuild();
    checkRecordings();
}

// hideEvent does not cover this case: by the time the QWidget destructor hides the widget, this
// class's part is gone and its override is no longer called.
HistorySettingsView::~HistorySettingsView() {
    // Leaving the screen stops the playback; a pane destroyed while shown leaves it too.
    if (isVisible() && d_.history->isPlaying()) d_.history->stopPlayback();
}

// The flag is read and cleared in one step, so many changes made while hidden cost one rebuild.
// The check for unreadable history runs at each showing, stale or not.
void HistorySettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (std::exchange(stale_, false)) {
        refreshHeader();
        rebuild();
        checkRecordings();
    }
    tellOfUnreadableHistory();
}

void HistorySettingsView::refreshList() {
    // The settings window is kept hidden when closed: the pane catches up when it opens again.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    // The count follows the store's, and a page read from it has its recordings looked for.
    refreshHeader();
    rebuild();
    // One unknown path is enough, because checkRecordings looks at the whole page. A path that
    // already has an answer is not asked about again here; a file that vanished is noticed at the
    // next scheduled refresh, which checks without this test.
    for (const TranscriptionHistoryItem& item : d_.history->paginatedItems()) {
        if (item.audioFilePath && !recordingExists_.contains(*item.audioFilePath)) {
            checkRecordings();
            break;
        }
    }
}

void HistorySettingsView::scheduleRefresh() {
    // A dictation changes its record twice, and each change announces the page again.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    // Unlike refreshList this does not draw now. The lambda given to refresh_ does, and it repeats
    // the recording check as well.
    refresh_->request();
}

// Collects the stored keys of damaged history, leaves out those already listed under
// kUnreadableToldKey and names the rest in the notice. Writing P for kUnreadableKey: with P and
// P-2 stored and P told, the notice names P-2 and the told list becomes P, P-2. The list is saved
// before the text is shown, so the same key does not come up again at the next showing.
void HistorySettingsView::tellOfUnreadableHistory() {
    // An empty page alone would say the history is gone; it was kept aside, and the user
    // hears once where.
    Defaults& defaults = d_.defaults ? *d_.defaults : Defaults::shared();
    const QString prefix = TranscriptionHistoryManager::kUnreadableKey;
    QStringList told = defaults.value(kUnreadableToldKey).toStringList();
    QStringList fresh;
    // The dash keeps out keys that merely begin with the same letters.
    for (const QString& key : defaults.storedKeys())
        if ((key == prefix || key.startsWith(prefix + QLatin1Char('-'))) && !told.contains(key)) fresh << key;
    if (fresh.isEmpty()) return;
    // Makes the notice and the log line independent of the order in which storedKeys returns the
    // keys.
    fresh.sort();
    told << fresh;
    defaults.set(kUnreadableToldKey, told);
    QStringList quoted;
    for (const QString& key : std::as_const(fresh)) quoted << QStringLiteral("“%1”").arg(key);
    // Both values go in through one arg call, so a percent sign followed by a digit in the file
    // path is not taken for the second placeholder.
    unreadableNotice_->setText(
        localized(QStringLiteral("Older history records could not be read. They were kept aside, unchanged, in the settings "
                                 "file %1 under %2."))
            .arg(QDir::toNativeSeparators(defaults.filePath()), quoted.join(QStringLiteral(", "))));
    unreadableNotice_->show();
    Log::line(QStringLiteral("⚠️ History: told the user that older records could not be read (") + fresh.join(", ") +
              QStringLiteral(")"));
}

// Qt also sends hide events when the window system hides the window, for instance on minimising,
// so the playback can end without the pane having been closed.
void HistorySettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Said once: the next opening shows the page as it is.
    unreadableNotice_->hide();
    if (d_.history->isPlaying()) d_.history->stopPlayback();
}

// Notices that another window of the application took over. activeWindow_ is updated even while
// the pane is hidden, so a later change is compared with the right window. It is a QPointer: if
// the former window was destroyed, before is null and nothing is stopped. Focus that returns to
// the same window, as after a menu, does nothing either.
void HistorySettingsView::activeWindowChanged(QWindow* window) {
    if (!countsAsWindow(window)) return;
    QWindow* before = activeWindow_;
    activeWindow_ = window;
    if (before && before != window && isVisible())
        stopForGuard(QStringLiteral("🛑 Window resigned key. Stopping history playback."));
}

// The reason is logged only when something was playing, so ordinary window changes leave no line
// in the log.
void HistorySettingsView::stopForGuard(const QString& reason) {
    if (!d_.history->isPlaying()) return;
    Log::line(reason);
    d_.history->stopPlayback();
}

QList<TranscriptionItemView*> HistorySettingsView::rows() const { return rows_; }

// Searches the rows of the current page. Null means that the entry is on another page or gone, and
// callers then skip the redraw.
TranscriptionItemView* HistorySettingsView::rowFor(const QUuid& id) const {
    for (TranscriptionItemView* row : rows_)
        if (row->item().id == id) return row;
    return nullptr;
}

std::optional<TranscriptionHistoryItem> HistorySettingsView::itemFor(const QUuid& id) const {
    return d_.history->find(id);
}

// Joins the store's playback, the pane's own sets and the recording table into what one row shows.
// The current entry keeps its progress and position even while isPlaying is false; other rows get
// 0. A path without an answer yet counts as not available.
TranscriptionItemView::State HistorySettingsView::stateFor(const TranscriptionHistoryItem& item) const {
    TranscriptionItemView::State s;
    const bool current = d_.history->currentlyPlayingItemID() == item.id;
    s.isExpanded = expanded_.contains(item.id);
    s.isPlaying = current && d_.history->isPlaying();
    s.playbackProgress = current ? d_.history->playbackProgress() : 0.0;
    s.playbackPosition = current ? d_.history->playbackPosition() : 0.0;
    s.audioAvailable = item.audioFilePath && recordingExists_.value(*item.audioFilePath, false);
    s.canRetry = HistoryRetry::canRetry(item);
    s.isRetrying = retrying_.contains(item.id);
    s.retryError = retryErrors_.value(item.id);
    return s;
}

// At a count of 0 the label is emptied as well as hidden, so countLabel() does not go on returning
// an old number.
void HistorySettingsView::refreshHeader() {
    const qsizetype total = d_.history->totalCount();
    count_->setText(total > 0 ? QString::number(total) + localized(QStringLiteral(" Transcriptions")) : QString());
    count_->setVisible(total > 0);
    clearAll_->setVisible(total > 0);
}

// Makes the rows match the store's page while keeping the widgets of entries that stay. If A, B, C
// were shown and the page is now D, A, B, then C's row is discarded, D gets a new row at index 0,
// and A and B are put at 1 and 2 with fresh items and states. Callers that change the store need
// not know which rows are affected.
void HistorySettingsView::rebuild() {
    ++listUpdates_;
    // Written only when it differs, because setText moves the cursor to the end and would disturb
    // someone typing in the middle of the text.
    if (search_->text() != d_.history->searchText()) search_->setText(d_.history->searchText());
    const QList<TranscriptionHistoryItem> page = d_.history->paginatedItems();
    // Rows are kept by entry; those that leave the page go first.
    QHash<QUuid, TranscriptionItemView*> kept;
    for (TranscriptionItemView* row : std::as_const(rows_)) kept.insert(row->item().id, row);
    QSet<QUuid> onPage;
    for (const TranscriptionHistoryItem& item : page) onPage.insert(item.id);
    for (auto it = kept.begin(); it != kept.end();) {
        if (onPage.contains(it.key())) {
            ++it;
            continue;
        }
        TranscriptionItemView* row = it.value();
        row->leave();
        row->hide();
        // Deleted from the event loop, so a row whose own callback led to this rebuild is not
        // destroyed under it. It stays in the layout until then, which is why it is hidden first.
        row->deleteLater();
        it = kept.erase(it);
    }
    // Entries that are gone are collapsed for good.
    for (auto it = expanded_.begin(); it != expanded_.end();)
        it = itemFor(*it) ? std::next(it) : expanded_.erase(it);

    rows_.clear();
    for (int i = 0; i < page.size(); ++i) {
        const TranscriptionHistoryItem& item = page.at(i);
        TranscriptionItemView* row = kept.value(item.id);
        if (!row) {
            row = new TranscriptionItemView(item, *d_.pasteboard, *d_.clock, rowsHolder_);
            // The callbacks hold the id and not the item: a kept row gets newer items through
            // setItem, and the entry is looked up again when the user clicks.
            const QUuid id = item.id;
            row->onToggleExpand = [this, id] { toggleExpand(id); };
            row->onPlayPause = [this, id] { playPause(id); };
            // Stop on a row that is not the current one must not end the playback of another
            // entry.
            row->onStop = [this, id] {
                if (d_.history->currentlyPlayingItemID() == id) d_.history->stopPlayback();
            };
            row->onSeek = [this, id](double seconds) { seek(id, seconds); };
            row->onRetry = [this, id] { retry(id); };
            row->onDelete = [this, id] {
                if (const auto entry = itemFor(id)) deleteItemWithConfirmation(*entry);
            };
        } else {
            row->setItem(item);
        }
        // A kept row is taken out first, or the layout would hold it twice. For a new row there is
        // nothing to remove.
        rowsLayout_->removeWidget(row);
        rowsLayout_->insertWidget(i, row);
        row->refreshAge(d_.clock->now());
        row->setState(stateFor(item));
        // A child created after its parent was shown stays hidden until it is shown itself.
        row->show();
        rows_ << row;
    }
    // The page decides whether the empty state appears; the search text only picks the wording
    // that explains it.
    const bool empty = page.isEmpty();
    const bool searching = !d_.history->searchText().isEmpty();
    emptyHeadline_->setText(localized(searching ? QStringLiteral("No results found")
                                                : QStringLiteral("No transcriptions yet")));
    emptyCaption_->setText(localized(searching ? QStringLiteral("Try a different search term")
                                               : QStringLiteral("Your transcription history will appear here")));
    stack_->setCurrentWidget(empty ? empty_ : list_);
    refreshPagination();
}

// Ignores an entry that is gone, already being retried or not fit for a retry. The last error is
// removed and the row redrawn before the request goes out, so the row shows the running retry at
// once.
void HistorySettingsView::retry(const QUuid& id) {
    const std::optional<TranscriptionHistoryItem> entry = itemFor(id);
    if (!entry || retrying_.contains(id) || !HistoryRetry::canRetry(*entry)) return;
    retrying_.insert(id);
    retryErrors_.remove(id);
    if (TranscriptionItemView* row = rowFor(id)) row->setState(stateFor(*entry));
    if (!retry_) {
        // The service and the retry object are fetched at the first retry and used again for later
        // ones. retrying_ blocks only a second retry of the same entry.
        if (!d_.transcription) d_.transcription = &TranscriptionService::shared();
        retry_ = new HistoryRetry(*d_.history, *d_.transcription, this);
    }
    // The retry object is this pane's child: its answer never comes after the pane is gone.
    retry_->retry(*entry, [this, id](std::optional<QString> error) {
        // Entry and row are looked up again when the answer comes: the entry may have changed or
        // been deleted, or the page turned. The error is kept even if no row is there, so it shows
        // once the entry's page is drawn again.
        retrying_.remove(id);
        if (error) retryErrors_.insert(id, *error);
        if (const std::optional<TranscriptionHistoryItem> now = itemFor(id))
            if (TranscriptionItemView* row = rowFor(id)) row->setState(stateFor(*now));
    });
}

// Pages count from 1: on page 3 of 3 Previous is enabled and Next is not. The symbol's colour is
// set along with the enabled state, so both must be changed together.
void HistorySettingsView::refreshPagination() {
    const int page = d_.history->currentPage();
    const int pages = d_.history->totalPages();
    pageInfo_->setText(d_.history->pageInfo());
    previous_->setEnabled(page > 1);
    previous_->setColor(page > 1 ? AppColors::primaryText() : AppColors::secondaryText());
    next_->setEnabled(page < pages);
    next_->setColor(page < pages ? AppColors::primaryText() : AppColors::secondaryText());
    pageChooser_->setText(localized(QStringLiteral("Page ")) + QString::number(page) +
                          localized(QStringLiteral(" of ")) + QString::number(pages));
    pageChooser_->setEnabled(pages >= 2);
    // The new text can be wider or narrower than the old one; this tells the layout to ask for the
    // size again.
    pageChooser_->updateGeometry();
    pageSizeChooser_->setText(QString::number(d_.history->itemsPerPage()) + localized(QStringLiteral(" per page")));
    pageSizeChooser_->updateGeometry();
    fillPageMenus(pageMenu_, pageSizeMenu_, *d_.history, kPageSizes);
}

// Touches the state of the existing rows only, so progress can be shown without the cost of a
// rebuild.
void HistorySettingsView::refreshPlayback() {
    for (TranscriptionItemView* row : std::as_const(rows_)) row->setState(stateFor(row->item()));
}

// A check takes a new generation number, and only the answer with the newest number is stored.
// With checks 1 and 2 under way, the answer to 1 lowers checks_ from 2 to 1 and is dropped; the
// answer to 2 lowers it to 0 and fills the table. That is why checks_ is lowered before the
// generations are compared.
void HistorySettingsView::checkRecordings() {
    // Whether each recording of the shown page exists, off the main thread; rows show
    // their players when it is known.
    QStringList paths;
    for (const TranscriptionHistoryItem& item : d_.history->paginatedItems())
        if (item.audioFilePath) paths << *item.audioFilePath;
    const std::uint64_t generation = ++checkGeneration_;
    ++checks_;
    // The worker carries this pointer but does not look at it. It is tested in the queued lambda
    // on the main thread, where the pane is also destroyed; qApp as the receiver brings the call
    // there without the worker touching the pane.
    QPointer<HistorySettingsView> self(this);
    QThreadPool::globalInstance()->start([self, paths, generation] {
        QHash<QString, bool> found;
        for (const QString& path : paths) found.insert(path, QFileInfo(path).isFile());
        QMetaObject::invokeMethod(
            qApp,
            [self, found, generation] {
                if (!self) return;
                --self->checks_;
                if (generation != self->checkGeneration_) return;  // a newer check follows
                // Replaces the whole table, so answers for recordings on other pages are dropped;
                // refreshList asks again when such a page returns.
                self->recordingExists_ = found;
                self->refreshPlayback();
            },
            Qt::QueuedConnection);
    });
}

// Collapsing the current entry stops its playback. The test is on the current id and not on
// isPlaying, so it applies to a current entry that is not running too.
void HistorySettingsView::toggleExpand(const QUuid& id) {
    if (expanded_.contains(id)) {
        expanded_.remove(id);
        if (d_.history->currentlyPlayingItemID() == id) d_.history->stopPlayback();
    } else {
        expanded_.insert(id);
    }
    if (TranscriptionItemView* row = rowFor(id)) row->setState(stateFor(row->item()));
}

// A press on the playing entry stops it. Otherwise playAudio is called if the entry still exists,
// even while another one is playing.
void HistorySettingsView::playPause(const QUuid& id) {
    if (d_.history->currentlyPlayingItemID() == id && d_.history->isPlaying()) {
        d_.history->stopPlayback();
        return;
    }
    if (const auto item = itemFor(id)) d_.history->playAudio(*item);
}

// The current entry is moved directly. Another entry is started first and moved kSeekAfterStartMs,
// 100 ms, later, so that the seek meets a playback that has begun.
void HistorySettingsView::seek(const QUuid& id, double seconds) {
    if (d_.history->currentlyPlayingItemID() == id) {
        d_.history->seekPlayback(seconds);
        return;
    }
    const auto item = itemFor(id);
    if (!item) return;
    d_.history->playAudio(*item);
    QPointer<HistorySettingsView> self(this);
    d_.clock->singleShot(kSeekAfterStartMs, this, [self, id, seconds] {
        // Only while this entry is still the one playing: another may have started meanwhile.
        if (!self || self->d_.history->currentlyPlayingItemID() != id) return;
        self->d_.history->seekPlayback(seconds);
    });
}

// The answer may come after the pane is gone or the row has been replaced, so the callback holds a
// guarded pointer and its own copy of the item.
void HistorySettingsView::deleteItemWithConfirmation(const TranscriptionHistoryItem& item) {
    AlertRequest question;
    question.title = localized(QStringLiteral("Delete Transcription?"));
    question.text = localized(QStringLiteral("Delete transcription ")) + item.uid +
                    localized(QStringLiteral("? This action cannot be undone."));
    question.style = AlertRequest::Style::warning;
    question.buttons = {localized(QStringLiteral("Delete")), localized(QStringLiteral("Cancel"))};
    question.destructiveButton = kDeleteButton;
    question.cancelButton = kCancelButton;
    question.window = window();
    QPointer<HistorySettingsView> self(this);
    presenterOr(d_.alerts).present(question, [self, item](int button) {
        if (!self || button != kDeleteButton) return;
        TranscriptionHistoryManager& history = *self->d_.history;
        // Asked before the deletion, because the store may no longer name the entry as current
        // afterwards.
        const bool playing = history.currentlyPlayingItemID() == item.id;
        history.deleteItem(item);
        if (playing) history.stopPlayback();
    });
}

// Asks like the single deletion, but stops whichever entry is playing before the recordings go.
// The expanded set is emptied and the rows are rebuilt right here, without waiting for a signal
// from the store.
void HistorySettingsView::clearHistory() {
    AlertRequest question;
    question.title = localized(QStringLiteral("Clear All History?"));
    question.text = localized(QStringLiteral(
        "This will permanently delete all transcriptions and audio recordings. This action cannot be undone."));
    question.style = AlertRequest::Style::warning;
    question.buttons = {localized(QStringLiteral("Clear All")), localized(QStringLiteral("Cancel"))};
    question.destructiveButton = kDeleteButton;
    question.cancelButton = kCancelButton;
    question.window = window();
    QPointer<HistorySettingsView> self(this);
    presenterOr(d_.alerts).present(question, [self](int button) {
        if (!self || button != kDeleteButton) return;
        TranscriptionHistoryManager& history = *self->d_.history;
        // The recordings go: nothing of them plays on.
        if (history.isPlaying()) history.stopPlayback();
        history.clearHistory();
        self->expanded_.clear();
        self->rebuild();
    });
}
