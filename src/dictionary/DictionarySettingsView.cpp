/*
 * Builds the page that lists the replacement rules and keeps it in step with the manager. User
 * actions go out as calls on the manager or as sheets, and the manager's signals come back into
 * rebuild() and refreshStatus(), which redraw the rows and the status line. The search text and
 * the page number live here, and rebuild() derives the visible rows from them through the
 * DictionaryPageLogic functions. A hidden page marks itself stale instead of drawing, and
 * showEvent() catches up. Row clicks are put off to the next turn of the event loop, because their
 * effect can remove the very row that was clicked.
 */
#include "dictionary/DictionarySettingsView.h"

#include "model/DesignTokens.h"

#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "dictionary/CSVExportModal.h"
#include "dictionary/CSVImportModal.h"
#include "dictionary/DictionaryManager.h"
#include "dictionary/DictionaryPageLogic.h"
#include "dictionary/DictionaryWidgets.h"
#include "dictionary/WordReplacementViewModal.h"
#include "dictionary/WordReplacementZebraRow.h"
#include "notify/ModalStateManager.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

using namespace DictionaryWidgets;
namespace L = DictionaryPageLogic;

namespace {
QString tr_(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }

// The rounded outline the rows sit in.
class RuleList : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-pixel inset puts the 1-pixel pen on pixel centres, so the outline stays sharp and
    // inside the widget: at a width of 200 it runs from 0.5 to 199.5.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = grey();
        c.setAlphaF(0.2);
        p.setPen(QPen(c, 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// Shared layout of the "no match" and "no rules" states. The parent owns the result, and rebuild()
// decides when it is seen.
QWidget* placeholderState(const QString& symbolName, const QString& title, const QString& line, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 40, 0, 40);
    v->setSpacing(12);
    QColor faint = secondaryText();
    // Scales the colour's own alpha instead of replacing it, so a colour that is already
    // translucent gets fainter still: 0.5 becomes 0.3.
    faint.setAlphaF(faint.alphaF() * 0.6);
    v->addWidget(symbolLabel(symbolName, 40, faint, w), 0, Qt::AlignHCenter);
    QLabel* t = text(title, 16, QFont::Medium, primaryText(), w);
    t->setAlignment(Qt::AlignCenter);
    v->addWidget(t);
    QLabel* l = text(line, 13, QFont::Normal, secondaryText(), w);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    v->addWidget(l);
    return w;
}

// The button starts without an icon. rebuild() sets it, since its colour depends on whether the
// button is enabled. The radius of 12 is half the side of 24, which makes the button a circle.
QPushButton* pagerButton(const QString& symbolName, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setFixedSize(24, 24);
    b->setIconSize(QSize(12, 12));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 12px; background: rgba(142,142,147,0.1); }"));
    b->setProperty("symbol", symbolName);
    return b;
}
}  // namespace

// Passes no clock, so the constructor below falls back to the platform's.
DictionarySettingsView::DictionarySettingsView()
    : DictionarySettingsView(DictionaryManager::shared(), ModalStateManager::shared(), OnboardingVideoService::shared()) {}

// Builds the fixed widgets once; afterwards only the rows are made anew, while the rest changes
// text, icon or visibility. The references are kept, not owned, so the manager, the modal manager
// and the video service must outlive the page.
DictionarySettingsView::DictionarySettingsView(DictionaryManager& manager, ModalStateManager& modals,
                                               OnboardingVideoService& videos, Clock* clock, QWidget* parent)
    : QWidget(parent), manager_(manager), modals_(modals), videos_(videos),
      clock_(clock ? clock : Platform::shared().clock) {
    setObjectName(QStringLiteral("DictionarySettingsView"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    // Header: the info button. In the settings window it moves up beside the window's title
    // "Dictionary", and this row is left empty (an empty row takes no room).
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    QPushButton* info = iconButton(QStringLiteral("info.circle"), 16, blue(), tr_("Learn how Dictionary works"), this);
    info->setObjectName(QStringLiteral("infoButton"));
    WindowParts::markTitleAccessory(info);
    connect(info, &QPushButton::clicked, this, [this] {
        Log::line(QStringLiteral("ℹ️ Dictionary info icon clicked"));
        requestHelp();
    });
    headerRow->addWidget(info);
    headerRow->addStretch(1);
    v->addLayout(headerRow);

    // Toolbar with rules: search field and Add, Import, Export.
    toolbarWithRules_ = new QWidget(this);
    auto* tb = new QHBoxLayout(toolbarWithRules_);
    tb->setContentsMargins(0, 0, 0, 0);
    tb->setSpacing(10);
    auto* search = new WindowParts::Card(QColor(142, 142, 147, 26), 8, toolbarWithRules_);
    search->setObjectName(QStringLiteral("searchBox"));
    auto* sb = new QHBoxLayout(search);
    sb->setContentsMargins(12, 8, 12, 8);
    sb->addWidget(symbolLabel(QStringLiteral("magnifyingglass"), 14, secondaryText(), search));
    searchField_ = new QLineEdit(search);
    searchField_->setObjectName(QStringLiteral("searchField"));
    searchField_->setFrame(false);
    searchField_->setFont(uiFont(14));
    searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    sb->addWidget(searchField_, 1);
    clearSearch_ = new WindowParts::CloseButton(search, 14);
    clearSearch_->setObjectName(QStringLiteral("clearSearch"));
    // Goes through setSearchText() so that the field, the stored text and the page number are
    // reset together.
    connect(clearSearch_, &QAbstractButton::clicked, this, [this] { setSearchText(QString()); });
    sb->addWidget(clearSearch_);
    tb->addWidget(search, 1);
    // The comparison ends a loop: setSearchText() stores the text before it writes to the field,
    // so the signal caused by that write finds both equal and stops here. Typed text still differs
    // and passes.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t != searchText_) setSearchText(t);
    });

    // A widget can sit under one parent only, so each toolbar gets its own Add button. Both carry
    // the same object name; a lookup by name from the page can find either.
    auto makeAdd = [this](QWidget* parent) {
        auto* add = new QPushButton(tr_("Add"), parent);
        add->setObjectName(QStringLiteral("addButton"));
        add->setIcon(symbol(QStringLiteral("plus"), 12, Qt::white));
        add->setIconSize(QSize(12, 12));
        add->setFont(uiFont(13, QFont::Medium));
        add->setCursor(Qt::PointingHandCursor);
        add->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none;"
                                          " border-radius: 8px; padding: 8px 16px; }")
                               .arg(AppColors::buttonFill(AppColors::blue()).name()));
        AppColors::setTextColor(add, AppColors::onAccent());
        connect(add, &QPushButton::clicked, this, [this] { openAddSheet(); });
        return add;
    };
    auto* group = new QHBoxLayout;
    group->setSpacing(8);
    group->addWidget(makeAdd(toolbarWithRules_));
    QPushButton* import = tintedButton(tr_("Import"), blue(), toolbarWithRules_);
    connect(import, &QPushButton::clicked, this, [this] { openImportSheet(); });
    QPushButton* exportButton = tintedButton(tr_("Export"), green(), toolbarWithRules_);
    connect(exportButton, &QPushButton::clicked, this, [this] { openExportSheet(); });
    group->addWidget(import);
    group->addWidget(exportButton);
    tb->addLayout(group);
    v->addWidget(toolbarWithRules_);

    // Toolbar for a manager without rules, where there is nothing to search or export. rebuild()
    // shows one of the two toolbars at a time.
    toolbarEmpty_ = new QWidget(this);
    auto* te = new QHBoxLayout(toolbarEmpty_);
    te->setContentsMargins(0, 0, 0, 0);
    te->setSpacing(8);
    te->addStretch(1);
    te->addWidget(makeAdd(toolbarEmpty_));
    QPushButton* importCsv = tintedButton(tr_("Import CSV"), blue(), toolbarEmpty_);
    connect(importCsv, &QPushButton::clicked, this, [this] { openImportSheet(); });
    te->addWidget(importCsv);
    v->addWidget(toolbarEmpty_);

    list_ = new RuleList(this);
    listLayout_ = new QVBoxLayout(list_);
    // The margin of 1 keeps the rows off the outline that RuleList paints; a row would cover it
    // otherwise, as children are drawn over their parent.
    listLayout_->setContentsMargins(1, 1, 1, 1);
    listLayout_->setSpacing(0);
    v->addWidget(list_);
    noMatch_ = placeholderState(QStringLiteral("magnifyingglass"), tr_("No rules found"),
                                tr_("Try adjusting your search terms"), this);
    v->addWidget(noMatch_);
    emptyState_ = placeholderState(QStringLiteral("textformat.abc.dottedunderline"), tr_("No replacement rules yet"),
                                   tr_("Add your first word replacement rule to get started"), this);
    v->addWidget(emptyState_);

    pager_ = new QWidget(this);
    auto* pg = new QHBoxLayout(pager_);
    pg->setContentsMargins(4, 8, 4, 0);
    pageLabel_ = text(QString(), 11, QFont::Normal, secondaryText(), pager_);
    pageLabel_->setObjectName(QStringLiteral("pageLabel"));
    pg->addWidget(pageLabel_);
    pg->addStretch(1);
    prev_ = pagerButton(QStringLiteral("chevron.left"), pager_);
    next_ = pagerButton(QStringLiteral("chevron.right"), pager_);
    connect(prev_, &QPushButton::clicked, this, &DictionarySettingsView::previousPage);
    connect(next_, &QPushButton::clicked, this, &DictionarySettingsView::nextPage);
    pg->addWidget(prev_);
    pg->addSpacing(12);
    pg->addWidget(next_);
    v->addWidget(pager_);

    // Takes up the spare height, so the status line stays at the bottom when the list is short.
    v->addStretch(1);

    auto* status = new QWidget(this);
    auto* st = new QVBoxLayout(status);
    st->setContentsMargins(0, 16, 0, 0);
    st->setSpacing(8);
    auto* divider = new QFrame(status);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(142,142,147,0.3);"));
    st->addWidget(divider);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(8, 0, 8, 0);
    statusSymbol_ = new QLabel(status);
    statusSymbol_->setFixedSize(12, 12);
    line->addWidget(statusSymbol_);
    statusText_ = text(QString(), 11, QFont::Normal, secondaryText(), status);
    statusText_->setObjectName(QStringLiteral("syncStatusText"));
    line->addWidget(statusText_);
    line->addStretch(1);
    retry_ = new QPushButton(tr_("Retry"), status);
    retry_->setObjectName(QStringLiteral("retryButton"));
    retry_->setFont(uiFont(11));
    retry_->setCursor(Qt::PointingHandCursor);
    retry_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    AppColors::setTextColor(retry_, AppColors::blueText());
    // Only asks for a sync. The line itself changes when the manager reports a new state through
    // syncStateChanged.
    connect(retry_, &QPushButton::clicked, this, [this] { manager_.triggerDictionarySync(); });
    line->addWidget(retry_);
    auto* bar = new QProgressBar(status);
    // Equal minimum and maximum put the bar in its busy mode, which shows movement without a
    // percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(12, 12);
    spinner_ = bar;
    line->addWidget(spinner_);
    st->addLayout(line);
    v->addWidget(status);

    connect(&manager_, &DictionaryManager::replacementsChanged, this, &DictionarySettingsView::rebuild);
    connect(&manager_, &DictionaryManager::syncStateChanged, this, &DictionarySettingsView::refreshStatus);
    // The notification centre is shared by the whole process, so the name is checked first. A page
    // that is not on screen ignores the request, which keeps help from opening for a page the user
    // cannot see.
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this, [this](const QString& name, const QVariant&) {
        if (name != kShowDictionaryHelp || !isVisible()) return;
        Log::line(QStringLiteral("ℹ️ ShowDictionaryHelp notification received"));
        requestHelp();
    });
    // The page is not visible during construction, so this call just leaves it marked stale and
    // the first showEvent() makes the rows. refreshStatus() has no such check and fills the status
    // line right away.
    rebuild();
    refreshStatus();
}

// Qt marks the widget visible before it delivers this event, so rebuild() gets past its own
// visibility check. The fetch runs after every show, not just the first; the zero timer lets the
// show finish beforehand and is dropped if the page is destroyed in the meantime.
void DictionarySettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) rebuild();
    // The help sheet finds the current video; the outcome is not the page's business.
    QTimer::singleShot(0, this, [this] { videos_.fetchOnboardingVideos(); });
}

// Computed from the manager's list at each call and not cached, so the answer follows the rules
// and the search text as they are now.
QList<WordReplacement> DictionarySettingsView::filteredReplacements() const {
    return L::filtered(manager_.replacements(), searchText_);
}
QList<WordReplacement> DictionarySettingsView::paginatedReplacements() const {
    return L::pageOf(filteredReplacements(), currentPage_);
}
int DictionarySettingsView::totalPages() const { return L::totalPages(int(filteredReplacements().size())); }

// "Now" comes from the page's clock, so a clock handed to the constructor also decides how the
// last sync date reads.
QString DictionarySettingsView::syncStatusText() const {
    return L::syncStatusText(manager_.syncStatus(), manager_.lastSyncDate(), manager_.syncErrorMessage(),
                             clock_->now());
}

// The text is stored before the field is written, which keeps the field's textChanged handler from
// calling back in here. The page returns to the first one, because the old number counted through
// a different result.
void DictionarySettingsView::setSearchText(const QString& t) {
    searchText_ = t;
    currentPage_ = 0;
    if (searchField_->text() != t) searchField_->setText(t);
    rebuild();
}

// Pages count from 0, so with 3 pages the number stops at 2. At either end the number stays as it
// is, yet the rows are still redrawn.
void DictionarySettingsView::nextPage() {
    if (currentPage_ < totalPages() - 1) ++currentPage_;
    rebuild();
}
void DictionarySettingsView::previousPage() {
    if (currentPage_ >= 1) --currentPage_;
    rebuild();
}

// The rows come in the order they were added to the list. rebuild() takes old rows out of list_ at
// once, so those still waiting for deletion are not found here.
QList<WordReplacementZebraRow*> DictionarySettingsView::rows() const {
    return list_->findChildren<WordReplacementZebraRow*>(QString(), Qt::FindDirectChildrenOnly);
}

// A row holds a copy of its rule from the time it was drawn, and the manager's version may have
// changed since. The id finds the current one; if the rule is gone, the caller gets its own copy
// back.
WordReplacement DictionarySettingsView::ruleNow(const WordReplacement& rule) const {
    for (const WordReplacement& r : manager_.replacements())
        if (r.id == rule.id) return r;
    return rule;
}

// Redraws in a fixed order: filter, correct the page number, replace the rows, then set the
// visibility of the states and the pager.
void DictionarySettingsView::rebuild() {
    // A hidden page only notes the change: it is drawn from the manager when it shows.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    const QList<WordReplacement> filtered = filteredReplacements();
    // A deletion or a narrower search can leave the page number past the end, so it is corrected
    // before the rows and the pager use it. With 11 rules and the second page shown (number 1),
    // deleting one leaves 10 and brings the number back to 0.
    currentPage_ = L::clampedPage(currentPage_, int(filtered.size()));
    // Asks the unfiltered list, so a search without matches keeps the toolbar with the search
    // field and the user can still clear it.
    const bool hasRules = !manager_.replacements().isEmpty();
    toolbarWithRules_->setVisible(hasRules);
    toolbarEmpty_->setVisible(!hasRules);
    searchField_->setPlaceholderText(L::searchPlaceholder(int(manager_.replacements().size())));
    clearSearch_->setVisible(!searchText_.isEmpty());

    // takeAt() hands over the layout item but does not delete its widget, so both are dealt with
    // here. deleteLater() lets a row finish an event it is still handling, while hiding and
    // detaching it removes it from view now. The commas keep all three calls under the if.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater(), w->hide(), w->setParent(nullptr);
        delete item;
    }
    const QList<WordReplacement> page = L::pageOf(filtered, currentPage_);
    for (qsizetype n = 0; n < page.size(); ++n) {
        // Copied because the callbacks below capture it by value: the page list is gone by the
        // time a button is clicked.
        const WordReplacement rule = page.at(n);
        // The flag is true for rows 0, 2, 4 and so on, counted afresh on each page. Every callback
        // waits for a zero timer, so the click handler has returned before the manager's change
        // signal leads to a rebuild() that discards the row. Toggle and delete pass on the copy
        // the row was built with.
        auto* row = new WordReplacementZebraRow(
            rule, n % 2 == 0,
            [this, rule] { QTimer::singleShot(0, this, [this, rule] { manager_.toggleReplacement(rule); }); },
            [this, rule] {
                Log::line(QStringLiteral("🔧 Edit button clicked for replacement: ") + rule.id.toString(QUuid::WithoutBraces));
                // ruleNow() runs when the timer fires, not at the click, so the editor opens with
                // the rule as it stands then.
                QTimer::singleShot(0, this, [this, rule] { openEditSheet(ruleNow(rule)); });
            },
            [this, rule] { QTimer::singleShot(0, this, [this, rule] { manager_.deleteReplacement(rule); }); },
            [this, rule] { QTimer::singleShot(0, this, [this, rule] { openDetailsSheet(ruleNow(rule)); }); }, list_);
        listLayout_->addWidget(row);
    }
    // Exactly one of the three is visible: the list when something matches, otherwise noMatch_ for
    // a search and emptyState_ without one.
    list_->setVisible(!filtered.isEmpty());
    noMatch_->setVisible(filtered.isEmpty() && !searchText_.isEmpty());
    emptyState_->setVisible(filtered.isEmpty() && searchText_.isEmpty());
    pager_->setVisible(!filtered.isEmpty());
    const int pages = L::totalPages(int(filtered.size()));
    pageLabel_->setText(L::pageLabel(currentPage_, pages));
    prev_->setEnabled(currentPage_ > 0);
    next_->setEnabled(currentPage_ < pages - 1);
    // The icons are drawn after setEnabled() because their colour reads the new state. With 3
    // pages, page 0 has a grey left arrow and a blue right one, and page 2 the reverse.
    prev_->setIcon(symbol(QStringLiteral("chevron.left"), 12, prev_->isEnabled() ? blue() : grey()));
    next_->setIcon(symbol(QStringLiteral("chevron.right"), 12, next_->isEnabled() ? blue() : grey()));
}

// Unlike rebuild(), this also runs while the page is hidden, so the line needs no catching up on
// show. Retry appears only after a failure and the spinner only during a sync.
void DictionarySettingsView::refreshStatus() {
    const SyncStatus s = manager_.syncStatus();
    QString name;
    QColor color;
    // There is no default branch: a new SyncStatus value needs its own case, or the name and
    // colour stay unset.
    switch (s) {
    case SyncStatus::success: name = QStringLiteral("checkmark.circle.fill"), color = green(); break;
    case SyncStatus::failed: name = QStringLiteral("exclamationmark.triangle.fill"), color = red(); break;
    case SyncStatus::inProgress: name = QStringLiteral("arrow.clockwise"), color = blue(); break;
    case SyncStatus::never: name = QStringLiteral("cloud"), color = grey(); break;
    }
    statusSymbol_->setPixmap(symbolPixmap(name, 12, color));
    statusSymbol_->setProperty("symbol", name);
    statusText_->setText(syncStatusText());
    retry_->setVisible(s == SyncStatus::failed);
    spinner_->setVisible(s == SyncStatus::inProgress);
}

// Does not open help itself but asks the modal manager for it. Eight hex digits of a new UUID end
// the id, as in "dictionary-help-3F2A91BC", to tell one request from the next.
void DictionarySettingsView::requestHelp() {
    ModalRequest request;
    request.modalId = QStringLiteral("dictionary-help-") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    request.modalType = ModalType::help;
    request.priority = ModalPriority::normal;
    request.requesterId = QStringLiteral("DictionarySettingsView");
    QPointer<DictionarySettingsView> self(this);
    // The timer is tied to the modal manager, not to the page, so the request still goes out if
    // the page is destroyed first. The lambda works on its own copy of the request.
    QTimer::singleShot(0, &modals_, [self, request, modals = &modals_] { modals->requestModal(request); });
}

// No rule is passed, which makes the sheet one for a new rule. open() returns at once, so the
// caller receives a sheet that is still on screen and the save callback runs later.
WordReplacementEditModal* DictionarySettingsView::openAddSheet() {
    auto* sheet = new WordReplacementEditModal(
        std::nullopt,
        [this](const QString& terms, const QString& repl, SpacingOption spacing, const std::optional<QString>& type) {
            manager_.addReplacement(terms, repl, spacing, type);
        },
        window(), clock_, typesSource_);
    // A QPointer, so it turns null by itself when the sheet is deleted; it does not own the sheet.
    sheet_ = sheet;
    sheet->open();
    return sheet;
}

WordReplacementEditModal* DictionarySettingsView::openEditSheet(const WordReplacement& rule) {
    const QString id = rule.id.toString(QUuid::WithoutBraces);
    auto* sheet = new WordReplacementEditModal(
        rule,
        [this, rule](const QString& terms, const QString& repl, SpacingOption spacing, const std::optional<QString>& type) {
            Log::line(QStringLiteral("🔧 Saving edited rule: ") + Log::lengthOf(terms) + QStringLiteral(" → ") +
                      Log::lengthOf(repl) + QStringLiteral(" (Type: ") + type.value_or(QStringLiteral("None")) +
                      QStringLiteral(")"));
            // Starts from the manager's present version and replaces just the four edited fields,
            // so a change made to another field while the sheet was open is kept.
            WordReplacement copy = ruleNow(rule);
            copy.searchTerms = terms;
            copy.replacement = repl;
            copy.spacingOption = spacing;
            copy.type = type;
            manager_.updateReplacement(copy);
        },
        window(), clock_, typesSource_);
    // finished is emitted for saving and cancelling alike, so the log line covers both.
    connect(sheet, &QDialog::finished, this, [] { Log::line(QStringLiteral("🔧 Edit modal dismissed")); });
    Log::line(QStringLiteral("🔧 Edit modal should open"));
    sheet_ = sheet;
    sheet->open();
    Log::line(QStringLiteral("🔧 Edit modal opened for replacement: ") + id);
    return sheet;
}

// The sheet gets a copy of the rule and neither the manager nor a save callback, so it does not
// follow later changes to the rule.
QDialog* DictionarySettingsView::openDetailsSheet(const WordReplacement& rule) {
    auto* sheet = new WordReplacementViewModal(rule, window());
    sheet_ = sheet;
    sheet->open();
    return sheet;
}

// The sheet works on the manager directly. The page has no result to collect: its rows follow
// through replacementsChanged.
QDialog* DictionarySettingsView::openImportSheet() {
    auto* sheet = new CSVImportModal(manager_, window(), clock_);
    sheet_ = sheet;
    sheet->open();
    return sheet;
}

QDialog* DictionarySettingsView::openExportSheet() {
    auto* sheet = new CSVExportModal(manager_, window(), clock_);
    sheet_ = sheet;
    sheet->open();
    return sheet;
}
