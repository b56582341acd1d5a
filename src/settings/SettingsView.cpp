/*
 * Lays out the settings page, a sidebar beside a scrolling column that holds a title and one pane,
 * and keeps it in step with the services it is given. A change of selection runs through
 * setSelectedSidebarItem(), which sets the title and has rebuildPane() swap the pane. Signals from
 * notifications, defaults, updates and modals keep the rest current. contentDidAppear() and
 * contentDidDisappear() set contentShown_, which decides whether notifications other than a change
 * of translation are acted on and whether the modal sheet may show.
 */
#include "settings/SettingsView.h"

#include "account/APITokenService.h"
#include "account/UpdateManager.h"
#include "app/AppConfiguration.h"
#include "app/AppDelegate.h"
#include "app/AppInfo.h"
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "catalogs/LanguageService.h"
#include "history/TranscriptionHistoryManager.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "notify/ModalStateManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "settings/SettingsModalSheet.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsViewState.h"
#include "settings/SettingsWheelGuard.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGuiApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kEnableDictionaryKey = QStringLiteral("EnableDictionary");
const QString kHistory = QStringLiteral("History");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

// The lambdas look their service up at each call, not here. panes is not set, so sidebarSections()
// falls back on the selector's own names.
SettingsView::Dependencies SettingsView::sharedDependencies() {
    Dependencies d;
    d.defaults = &Defaults::shared();
    d.clock = Platform::shared().clock;
    d.notifications = &NotificationCenter::shared();
    d.modals = &ModalStateManager::shared();
    d.updates = &UpdateManager::shared();
    d.currentToken = [] { return APITokenService::shared().currentValidatedToken(); };
    d.systemLanguage = [] { return LanguageService::detectSystemLanguage().name; };
    d.localize = [](const QString& key) { return LocalizationService::shared().localizedString(key); };
    d.showDebugOptions = [] { return AppConfiguration::Features::Debug::showDebugOptions(); };
    d.stopPlayback = [] { TranscriptionHistoryManager::shared().stopPlayback(); };
    d.showHelpAndSupport = [] {
        if (AppDelegate* app = AppDelegate::shared()) app->showHelpAndSupport();
    };
    d.appVersion = [] { return AppInfo::version(); };
    d.buildPane = &SettingsPaneSelector::buildPane;
    return d;
}

// Starts with previous and selected alike, so leaving a page opened on History stops playback as
// well. The clock must be set, since it is dereferenced without a test; defaults, modals,
// notifications and updates may be null.
SettingsView::SettingsView(const QString& initialTab, Dependencies dependencies, QWidget* parent)
    : QWidget(parent),
      d_(std::move(dependencies)),
      state_(new SettingsViewState(this)),
      selectedSidebarItem_(initialTab),
      previousSidebarItem_(initialTab) {
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(800, 600);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    sidebar_ = new SettingsSidebar(*this, *d_.clock, this);
    layout->addWidget(sidebar_);

    detail_ = new QScrollArea(this);
    detail_->setObjectName(QStringLiteral("settingsDetail"));
    detail_->setFrameShape(QFrame::NoFrame);
    detail_->setWidgetResizable(true);
    detail_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detail_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    detail_->setMinimumWidth(kMinimumDetailWidth);
    column_ = new QWidget();
    column_->setObjectName(QStringLiteral("settingsColumn"));
    auto* columnLayout = new QVBoxLayout(column_);
    columnLayout->setContentsMargins(Spacing::paneInset, 30, Spacing::paneInset, 30);
    columnLayout->setSpacing(24);

    titleRow_ = new QHBoxLayout();
    titleRow_->setContentsMargins(0, 10, 0, 8);
    titleRow_->setSpacing(8);
    title_ = new QLabel(column_);
    title_->setObjectName(QStringLiteral("settingsTitle"));
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Typography::font(20, Typography::FontWeight::bold));
    titleRow_->addWidget(title_);
    titleRow_->addStretch(1);
    columnLayout->addLayout(titleRow_);
    // This stretch stays the last item of the column; rebuildPane() finds it there and changes its
    // share.
    columnLayout->addStretch(1);
    detail_->setWidget(column_);
    layout->addWidget(detail_, 1);
    new SettingsWheelGuard(detail_);

    if (d_.modals) {
        // The sheet exists only together with the modal manager, which lets syncSheet() test the
        // sheet alone.
        sheet_ = new SettingsModalSheet(*d_.modals, this);
        connect(d_.modals, &ModalStateManager::currentModalChanged, this, &SettingsView::scheduleSheetSync);
    }
    if (d_.notifications)
        connect(d_.notifications, &NotificationCenter::posted, this, &SettingsView::onNotification);
    if (d_.defaults) {
        // The Debug row follows the e-mail and the debug address; the Dictionary row its switch.
        connect(d_.defaults, &Defaults::valueChanged, this, [this](const QString& key) {
            if (key == kEnableDictionaryKey || key == QStringLiteral("context_email") ||
                key == AppConfiguration::kDebugAddressKey)
                sidebar_->update();
        });
    }
    if (d_.updates) {
        // Seeded with the present state, because a signal sent before the connection below would
        // be missed.
        sidebar_->setUpdateAvailable(d_.updates->isUpdateAvailable());
        connect(d_.updates, &UpdateManager::isUpdateAvailableChanged, sidebar_, &SettingsSidebar::setUpdateAvailable);
        connect(sidebar_->updateButton(), &QAbstractButton::clicked, d_.updates, &UpdateManager::checkForUpdates);
    }

    retranslate();
    rebuildPane();
}

SettingsView::~SettingsView() = default;

QColor SettingsView::accentColor() { return colorFromHex(kAccentHex); }

// Worked out afresh at each call from the current defaults. The main group has five fixed rows,
// and Dictionary and Debug can make it seven.
QList<SettingsView::SidebarSection> SettingsView::sidebarSections() const {
    SidebarSection section;
    section.items << SidebarItem{QStringLiteral("Account"), QStringLiteral("person.circle")}
                  << SidebarItem{QStringLiteral("General"), QStringLiteral("gearshape")}
                  << SidebarItem{QStringLiteral("Microphone"), QStringLiteral("mic")};
    if (d_.defaults && d_.defaults->boolOr(kEnableDictionaryKey, false))
        section.items << SidebarItem{QStringLiteral("Dictionary"), QStringLiteral("text.book.closed")};
    section.items << SidebarItem{kHistory, QStringLiteral("clock.arrow.circlepath")}
                  << SidebarItem{QStringLiteral("System"), QStringLiteral("slider.horizontal.3")};
    if (d_.showDebugOptions && d_.showDebugOptions())
        section.items << SidebarItem{QStringLiteral("Debug"), QStringLiteral("hammer")};
    QList<SidebarSection> sections{section};

    // Panes the main group has no row for would be out of reach; they follow in a group of their own.
    SidebarSection others;
    // mainGroupNames() lists Dictionary and Debug even while their rows are hidden, so they do not
    // slip into the second group.
    const QStringList panes = d_.panes ? d_.panes() : SettingsPaneSelector::paneNames();
    for (const QString& name : panes)
        if (!mainGroupNames().contains(name)) others.items << SidebarItem{name, paneSymbol(name)};
    if (!others.items.isEmpty()) sections << others;
    return sections;
}

const QStringList& SettingsView::mainGroupNames() {
    static const QStringList names{QStringLiteral("Account"), QStringLiteral("General"), QStringLiteral("Microphone"),
                                   QStringLiteral("Dictionary"), kHistory, QStringLiteral("System"),
                                   QStringLiteral("Debug")};
    return names;
}

QString SettingsView::paneSymbol(const QString& name) {
    static const QHash<QString, QString> symbols{
        {QStringLiteral("Styles"), QStringLiteral("paintbrush")},
        {QStringLiteral("Speech"), QStringLiteral("speaker.wave.2")},
        {QStringLiteral("Translation"), QStringLiteral("globe")},
        {QStringLiteral("Screen Intelligence"), QStringLiteral("text.viewfinder")},
        {QStringLiteral("Offline Transcription"), QStringLiteral("arrow.down.circle")},
        {QStringLiteral("Actions"), QStringLiteral("bolt")},
        {QStringLiteral("Hands-Free"), QStringLiteral("hand.raised")},
        {QStringLiteral("Notifications"), QStringLiteral("bell")},
        {QStringLiteral("AI"), QStringLiteral("wand.and.stars")},
        {QStringLiteral("Privacy"), QStringLiteral("lock.shield")},
        {QStringLiteral("Keyboard Shortcuts"), QStringLiteral("keyboard")},
        {QStringLiteral("Miscellaneous"), QStringLiteral("ellipsis.circle")},
        {QStringLiteral("Webhook"), QStringLiteral("link")},
        {QStringLiteral("About"), QStringLiteral("info.circle")},
    };
    return symbols.value(name, QStringLiteral("square.grid.2x2"));
}

QColor SettingsView::backgroundColor(const QString& name) const {
    // The selection token: a shape that stands off the sidebar, under light and dark palettes.
    if (selectedSidebarItem_ == name) return AppColors::selectionFill();
    // Reached only for a row that is not selected. With nothing hovered the optional is empty and
    // equals no name.
    if (hoveredSidebarItem_ == name) return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f);
    return QColor(Qt::transparent);
}

void SettingsView::setSelectedSidebarItem(const QString& name) {
    // Choosing the current item again does nothing, so its pane keeps its state.
    if (name == selectedSidebarItem_) return;
    if (previousSidebarItem_ == kHistory && name != kHistory) {
        Log::line(QStringLiteral("🛑 Navigating away from History. Stopping playback."));
        if (d_.stopPlayback) d_.stopPlayback();
    }
    // Both names change before the calls below, which read the selection; the signal goes out
    // last, when the new pane is in place.
    previousSidebarItem_ = name;
    selectedSidebarItem_ = name;
    retranslate();
    rebuildPane();
    emit selectedSidebarItemChanged(name);
}

void SettingsView::setHoveredSidebarItem(const std::optional<QString>& name) {
    if (name == hoveredSidebarItem_) return;
    hoveredSidebarItem_ = name;
    emit hoveredSidebarItemChanged();
}

void SettingsView::rebuildPane() {
    // The old pane goes with everything it started; it may be the sender of this change, so later.
    if (QWidget* old = pane_.data()) {
        // Deletion waits for the event loop, so the old pane is hidden at once and takes no room
        // in the layout beside the new one.
        old->hide();
        old->deleteLater();
    }
    if (QWidget* accessory = titleAccessory_.data()) {
        // The accessory was moved from its pane into the title row, so it is not deleted along
        // with that pane.
        accessory->hide();
        accessory->deleteLater();
    }
    SettingsPaneContext context;
    context.state = state_;
    context.defaults = d_.defaults;
    QWidget* pane = d_.buildPane ? d_.buildPane(selectedSidebarItem_, context)
                                 : SettingsPaneSelector::buildPane(selectedSidebarItem_, context);
    // Stored before the test, so a null result also clears the pointer to the old pane; only the
    // title is left then.
    pane_ = pane;
    if (!pane) return;
    pane->setParent(column_);
    // The page sets the inset, the same for the title and every pane: a pane's own side
    // margins would move its content sideways against the title and the pane before.
    if (QLayout* own = pane->layout()) {
        const QMargins m = own->contentsMargins();
        own->setContentsMargins(0, m.top(), 0, m.bottom());
    }
    auto* layout = static_cast<QVBoxLayout*>(column_->layout());
    // Under the title row, over the closing stretch. A pane that grows (one with a list) takes the
    // height the window has left; any other keeps its own and the stretch takes the rest.
    const bool grows = pane->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
    layout->insertWidget(1, pane, grows ? 1 : 0);
    // The old pane may still wait for deletion at index 2, but the closing stretch is last either
    // way. A growing pane has factor 1 and the stretch 0; for any other pane the two are
    // exchanged.
    layout->setStretch(layout->count() - 1, grows ? 0 : 1);
    pane->show();
    // The pane's info button goes beside the title it explains, shown or hidden as the pane had it.
    for (QWidget* child : pane->findChildren<QWidget*>()) {
        if (!WindowParts::isTitleAccessory(child)) continue;
        // Read before the move, because changing a widget's parent hides it. The attribute tells a
        // child the pane hid on purpose from one that has merely not been shown yet.
        const bool hiddenByPane = child->testAttribute(Qt::WA_WState_ExplicitShowHide) && child->isHidden();
        titleRow_->insertWidget(1, child, 0, Qt::AlignVCenter);
        child->setVisible(!hiddenByPane);
        titleAccessory_ = child;
        break;
    }
    // A new pane opens at its top, not where the one before was read to.
    detail_->verticalScrollBar()->setValue(0);
}

QString SettingsView::title() const { return title_->text(); }

void SettingsView::retranslate() {
    title_->setText(d_.localize ? d_.localize(selectedSidebarItem_) : selectedSidebarItem_);
    sidebar_->retranslate();
}

void SettingsView::loadSettings() {
    // Without a token function or a validated token a default Secret is set, so an earlier token
    // does not linger in the state.
    state_->setApiToken(d_.currentToken ? d_.currentToken().value_or(Secret()) : Secret());
    // The recorder stores the threshold as a single-precision value; it is read back as one.
    const std::optional<double> stored =
        d_.defaults ? d_.defaults->doubleValue(QStringLiteral("VADThreshold")) : std::nullopt;
    // A stored 0.3 turns into about 0.300000012 and is passed on as that double. Without a stored
    // value the fallback applies.
    const float threshold = stored ? static_cast<float>(*stored) : kVoiceThresholdFallback;
    state_->setVoiceThreshold(static_cast<double>(threshold));
    applyLanguageRule(false);
}

void SettingsView::loadLanguageSettings() { applyLanguageRule(true); }

void SettingsView::applyLanguageRule(bool log) {
    const std::optional<QString> stored =
        d_.defaults ? d_.defaults->stringValue(LanguageService::kSelectedLanguageKey) : std::nullopt;
    // The system's language stands in only for a missing value; a stored empty string is used as
    // it is.
    const QString base = stored ? *stored : (d_.systemLanguage ? d_.systemLanguage() : QStringLiteral("english"));
    const QString accent = d_.defaults ? d_.defaults->stringOr(LanguageService::kSelectedAccentKey) : QString();
    // A non-empty accent wins over the base, which then appears only in the log: with base
    // "english" and an accent set, the state receives the accent.
    if (!accent.isEmpty()) {
        state_->setSelectedLanguage(accent);
        if (log)
            Log::line(QStringLiteral("🌐 Main Settings: Updated to accent: ") + accent + QStringLiteral(" (base: ") +
                      base + QStringLiteral(")"));
    } else {
        state_->setSelectedLanguage(base);
        if (log) Log::line(QStringLiteral("🌐 Main Settings: Updated to base language: ") + base);
    }
}

void SettingsView::onNotification(const QString& name, const QVariant&) {
    // Handled even when the content is not shown, since contentDidAppear() does not translate
    // anew.
    if (name == LocalizationService::kChangedNotification) {
        retranslate();
        return;
    }
    // Changes to language or token that arrive while hidden are picked up by loadSettings() in
    // contentDidAppear(); a request for the Account tab is not kept.
    if (!contentShown_) return;
    if (name == QStringLiteral("LanguageSelectionChanged")) {
        Log::line(QStringLiteral("🌐 Main Settings: Language selection changed - reloading settings"));
        loadLanguageSettings();
    } else if (name == QStringLiteral("APITokenUpdated")) {
        Log::line(QStringLiteral("🔑 Main Settings: API Token updated - reloading settings"));
        loadSettings();
    } else if (name == QStringLiteral("SwitchToMyAccountTab")) {
        setSelectedSidebarItem(QStringLiteral("Account"));
    }
}

void SettingsView::contentDidAppear() {
    if (contentShown_) return;
    // Set before the sync is queued, because syncSheet() opens nothing while it is false.
    contentShown_ = true;
    loadSettings();
    scheduleSheetSync();
}

// Ends playback, then dismisses modals one at a time, since a dismissal can bring up the next
// queued one. The loop runs at most maxQueueSize + 1 times, one for the modal shown and one for
// each place in the queue: a size of 3 would allow 4 rounds. The bound ends it even if a dismissal
// brings new requests.
void SettingsView::contentDidDisappear() {
    if (!contentShown_) return;
    contentShown_ = false;
    Log::line(QStringLiteral("🛑 SettingsView disappeared. Stopping playback."));
    if (d_.stopPlayback) d_.stopPlayback();
    // Requests come from the panes of this window; with it closed, no one waits for them.
    if (d_.modals)
        for (int i = 0; i <= ModalStateManager::maxQueueSize && d_.modals->isModalPresented(); ++i)
            d_.modals->dismissCurrentModal();
    // Called directly, so the sheet is hidden before this returns; a sync still in the queue just
    // compares the state again.
    syncSheet();
}

void SettingsView::scheduleSheetSync() {
    // A dismissal that shows the next request passes through "no modal": the sheet
    // looks at the outcome and swaps its content in place.
    if (sheetSyncQueued_) return;
    // Several changes before the queued call runs lead to one sync. Dismissing one modal and
    // showing the next may signal twice, yet the sheet is looked at once and stays open.
    sheetSyncQueued_ = true;
    // With this object as the context, Qt drops the call if the view is deleted first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            sheetSyncQueued_ = false;
            syncSheet();
        },
        Qt::QueuedConnection);
}

void SettingsView::syncSheet() {
    if (!sheet_) return;
    // Acts only where wanted and visible differ, so repeated calls neither reopen the sheet nor
    // log again.
    const bool wanted = contentShown_ && d_.modals->isModalPresented();
    if (wanted && !sheet_->isVisible()) {
        sheet_->open();
        Log::line(QStringLiteral("🎭 📋 SETTINGS MODAL: Sheet appeared - isModalPresented: ") +
                  boolText(d_.modals->isModalPresented()));
        d_.modals->logCurrentState();
    } else if (!wanted && sheet_->isVisible()) {
        sheet_->hide();
        Log::line(QStringLiteral("🎭 📋 SETTINGS MODAL: Sheet disappeared"));
    }
}
