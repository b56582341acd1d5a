/*
 * Lays out the actions page once and then keeps it in step with its services. Signals from the
 * action, permission and video services, and edits to the search text, all end in refresh, which
 * reads the current state again, sets what is visible and rebuilds the list, the diagnostics and
 * the footer. User input goes the other way: a click calls a service or opens a sheet, and the
 * page changes when the service signals back. Help and contacts are requested through the modal
 * queue, while the permission, details and edit sheets are opened here as dialogs on the window.
 * Services not supplied through the dependencies fall back to the shared instances.
 */
#include "actions/ActionsSettingsView.h"

#include "actions/ActionButtons.h"
#include "actions/ActionPainting.h"
#include "actions/ActionDetailsModal.h"
#include "actions/ActionZebraRow.h"
#include "actions/AutomationPermissionModal.h"
#include "actions/AddActionSheet.h"
#include "actions/CustomActionRow.h"
#include "app/AppConfiguration.h"
#include "app/LocalizationService.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "notify/ModalStateManager.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QFrame>
#include <QUuid>
#include <QVBoxLayout>

using namespace ActionPainting;

namespace {
// The first eight hex digits of a random UUID, which is its whole first group. Enough to tell
// instances and requests apart in the log and in modal ids, but not a guarantee of uniqueness.
QString shortUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).left(8); }

QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(symbolPixmap(symbol, size, color));
    l->setFixedSize(size, size);
    return l;
}

// The shared card look: a rounded fill (and optionally an outline) behind its children.
using WindowParts::Card;

QString countLine(qsizetype count) {
    return LocalizationService::shared().localizedCount(QStringLiteral("actions_count"), count,
                                                        QStringLiteral("%1 action"), QStringLiteral("%1 actions"));
}

// A section header of the list: symbol, name, count, on a faint band.
QWidget* sectionHeader(const QString& symbol, const QColor& symbolColor, const QString& name, qsizetype count,
                       const QColor& band, QWidget* parent) {
    // Radius 0 gives the band square corners, so that it runs straight across the list between the
    // rows.
    auto* header = new Card(band, 0, parent);
    header->setObjectName(QStringLiteral("actionsSectionHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    row->addWidget(symbolLabel(symbol, 14, symbolColor, header));
    row->addWidget(plainLabel(name, uiFont(14, QFont::DemiBold), AppColors::primaryText(), header));
    row->addStretch(1);
    row->addWidget(plainLabel(countLine(count), uiFont(12), AppColors::secondaryText(), header));
    return header;
}

// Takes localization keys, not finished texts: the title and the hint are looked up here, so
// callers must not pass strings they have already translated.
QWidget* emptyStateWidget(const QString& symbol, const QColor& symbolColor, const QString& titleKey,
                          const QString& hintKey, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("actionsEmptyState"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 40, 0, 40);
    column->setSpacing(12);
    column->addWidget(symbolLabel(symbol, 40, symbolColor, box), 0, Qt::AlignHCenter);
    QLabel* title = plainLabel(ActionsSettingsView::text(titleKey), uiFont(16, QFont::Medium), AppColors::primaryText(), box);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    QLabel* hint = plainLabel(ActionsSettingsView::text(hintKey), uiFont(13), AppColors::secondaryText(), box);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    return box;
}
}  // namespace

QString ActionsSettingsView::text(const QString& key) { return LocalizationService::shared().localizedString(key); }

// An edit is identified by its action's id and an addition by one fixed name, so two edits of the
// same action share an identity while edits of different actions don't.
QString ActionsSettingsView::sheetIdentity(const ActionSheetState& state) {
    if (const auto* edit = std::get_if<EditAction>(&state)) return edit->action.id;
    return QStringLiteral("add_new_action");
}

// The order of the tests is the priority: error, then loading, then empty, then loaded. A failed
// reload therefore shows its error even though the earlier catalogue is still listed, and a reload
// of a filled catalogue shows as loading rather than as loaded.
ActionsSettingsView::SyncStatus ActionsSettingsView::syncStatusFor(const std::optional<QString>& errorMessage,
                                                                   bool isLoading, bool catalogueEmpty) {
    if (errorMessage)
        return {QStringLiteral("exclamationmark.triangle.fill"), systemRed(), text(QStringLiteral("Load failed: ")) + *errorMessage};
    if (isLoading) return {QStringLiteral("arrow.clockwise"), systemBlue(), text(QStringLiteral("Loading actions..."))};
    if (catalogueEmpty) return {QStringLiteral("cloud"), systemGray(), text(QStringLiteral("Not loaded yet"))};
    return {QStringLiteral("checkmark.circle.fill"), systemGreen(), text(QStringLiteral("Actions loaded successfully"))};
}

// Keeps an action if its name, description or trigger contains the text, ignoring case. The text
// is matched as one piece: \"take screen\" finds \"Take screenshot\" but not \"Screen take\".
// Categories left without a match are dropped, so an empty result of a search means that nothing
// matched. An empty search text returns the map as it is.
QMap<QString, QList<Action>> ActionsSettingsView::filterActions(const QMap<QString, QList<Action>>& actions,
                                                                const QString& searchText) {
    if (searchText.isEmpty()) return actions;
    QMap<QString, QList<Action>> out;
    for (auto it = actions.begin(); it != actions.end(); ++it) {
        QList<Action> kept;
        for (const Action& a : it.value())
            if (a.name.contains(searchText, Qt::CaseInsensitive) ||
                a.description.contains(searchText, Qt::CaseInsensitive) ||
                a.trigger.contains(searchText, Qt::CaseInsensitive))
                kept << a;
        if (!kept.isEmpty()) out.insert(it.key(), kept);
    }
    return out;
}

ActionsSettingsView::ActionsSettingsView(QWidget* parent) : ActionsSettingsView(Dependencies{}, parent) {}

ActionsSettingsView::ActionsSettingsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), d_(std::move(dependencies)), instanceId_(shortUuid()) {
    setObjectName(QStringLiteral("actionsSettingsView"));
    if (debugOptions()) Log::line(QStringLiteral("🏗️ ActionsSettingsView: NEW INSTANCE CREATED - ID: ") + instanceId_);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(16);
    // The widgets must exist before anything can call refresh, which uses most of them without a
    // null test; the connections and the first refresh therefore come after this.
    buildFixedParts();

    ActionService& service = actions();
    connect(&service, &ActionService::catalogueChanged, this, &ActionsSettingsView::refresh);
    connect(&service, &ActionService::switchesChanged, this, &ActionsSettingsView::refresh);
    connect(&service, &ActionService::customActionsChanged, this, &ActionsSettingsView::refresh);
    connect(&service, &ActionService::loadingChanged, this, &ActionsSettingsView::refresh);
    // Follows the supplied permission service if there is one. Otherwise the shared service is
    // followed only when no automationStatus callback was given; with such a callback, the status
    // is simply read again whenever something else triggers a refresh.
    if (d_.permissions)
        connect(d_.permissions, &PermissionService::statusChanged, this, &ActionsSettingsView::refresh);
    else if (!d_.automationStatus)
        connect(&PermissionService::shared(), &PermissionService::statusChanged, this, &ActionsSettingsView::refresh);
    connect(&videos(), &OnboardingVideoService::changed, this, &ActionsSettingsView::refresh);
    refresh();
}

ActionsSettingsView::~ActionsSettingsView() = default;

ActionService& ActionsSettingsView::actions() const { return d_.actions ? *d_.actions : ActionService::shared(); }
ModalStateManager& ActionsSettingsView::modals() const { return d_.modals ? *d_.modals : ModalStateManager::shared(); }
OnboardingVideoService& ActionsSettingsView::videos() const {
    return d_.videos ? *d_.videos : OnboardingVideoService::shared();
}
bool ActionsSettingsView::debugOptions() const {
    return d_.showDebugOptions ? d_.showDebugOptions() : AppConfiguration::Features::Debug::showDebugOptions();
}
// A supplied callback wins over any service. An empty result means that the service has no entry
// for automation yet, and callers compare it with authorized, so unknown counts as not authorized.
std::optional<PermissionService::PermissionStatus> ActionsSettingsView::automationStatus() const {
    if (d_.automationStatus) return d_.automationStatus();
    const PermissionService& service = d_.permissions ? *d_.permissions : PermissionService::shared();
    const auto it = service.status().find(PermissionService::PermissionType::automation);
    if (it == service.status().end()) return std::nullopt;
    return it.value();
}

// Joins the lists of all categories into one, in the key order of the map. It is never filtered by
// the search, so counts and emptiness taken from it describe the whole catalogue.
QList<Action> ActionsSettingsView::allActions() const {
    QList<Action> all;
    for (const QList<Action>& list : actions().actions()) all << list;
    return all;
}

QString ActionsSettingsView::searchText() const { return searchField_->text(); }
void ActionsSettingsView::setSearchText(const QString& text) { searchField_->setText(text); }

// Runs once, from the constructor. Parts whose number of children varies get an empty host widget
// with a layout here, which rebuildList and rebuildDebugSection fill later; the other parts stay
// for the life of the page and only have their state changed by refresh.
void ActionsSettingsView::buildFixedParts() {
    // 1. Help row. In the settings window the button moves up beside the window's title "Actions".
    helpRow_ = new QWidget(this);
    auto* help = new QHBoxLayout(helpRow_);
    help->setContentsMargins(0, 0, 0, 0);
    auto* info = new SymbolButton(QStringLiteral("info.circle"), 16, systemBlue(), helpRow_);
    info->setObjectName(QStringLiteral("actionsHelpButton"));
    WindowParts::markTitleAccessory(info);
    helpButton_ = info;
    info->setToolTip(QStringLiteral("Learn how Actions work"));
    connect(info, &QAbstractButton::clicked, this, [this] {
        Log::line(QStringLiteral("ℹ️ Info icon clicked - Instance: ") + instanceId_);
        requestHelpModal();
    });
    help->addWidget(info);
    help->addStretch(1);
    layout_->addWidget(helpRow_);

    // 2. Global card.
    globalCard_ = new Card(withAlpha(systemBlue(), 0.05), 8, this);
    globalCard_->setObjectName(QStringLiteral("actionsGlobalCard"));
    auto* card = new QVBoxLayout(globalCard_);
    card->setContentsMargins(16, 12, 16, 12);
    card->setSpacing(8);
    auto* top = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    texts->addWidget(plainLabel(text(QStringLiteral("actions_system_title")), uiFont(14, QFont::DemiBold),
                           AppColors::primaryText(), globalCard_));
    QLabel* hint = plainLabel(text(QStringLiteral("actions_global_toggle_hint")), uiFont(12), AppColors::secondaryText(),
                         globalCard_);
    hint->setWordWrap(true);
    texts->addWidget(hint);
    top->addLayout(texts, 1);
    globalSwitch_ = new SwitchButton(globalCard_);
    globalSwitch_->setObjectName(QStringLiteral("actionsGlobalSwitch"));
    globalSwitch_->setToolTip(QStringLiteral("Enable/disable all voice actions"));
    // The wanted state is the opposite of what the service holds, not of what the switch shows.
    // setGlobalSwitch may refuse to turn it on and ask for permission first.
    connect(globalSwitch_, &QAbstractButton::clicked, this, [this] { setGlobalSwitch(!actions().isGlobalActionEnabled()); });
    top->addWidget(globalSwitch_, 0, Qt::AlignVCenter);
    card->addLayout(top);
    // Sits inside the global card, so it disappears with the card while the catalogue is empty,
    // whatever the permission status.
    automationWarning_ = new QWidget(globalCard_);
    auto* warning = new QHBoxLayout(automationWarning_);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(6);
    warning->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), 11, systemOrange(), automationWarning_));
    warning->addWidget(plainLabel(QStringLiteral("Requires Automation permission to detect app context"), uiFont(10),
                             systemOrange(), automationWarning_));
    warning->addStretch(1);
    card->addWidget(automationWarning_);
    layout_->addWidget(globalCard_);

    // 3. Search row or load row.
    searchRow_ = new QWidget(this);
    auto* search = new QHBoxLayout(searchRow_);
    search->setContentsMargins(0, 0, 0, 0);
    search->setSpacing(10);
    auto* box = new Card(withAlpha(systemGray(), 0.10), 8, searchRow_);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 8, 12, 8);
    boxRow->setSpacing(8);
    boxRow->addWidget(symbolLabel(QStringLiteral("magnifyingglass"), 14, AppColors::secondaryText(), box));
    searchField_ = new QLineEdit(box);
    searchField_->setObjectName(QStringLiteral("actionsSearchField"));
    // No frame and a clear background, so that the field looks like part of the rounded card
    // around it.
    searchField_->setFrame(false);
    searchField_->setFont(uiFont(14));
    searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    boxRow->addWidget(searchField_, 1);
    clearSearch_ = new WindowParts::CloseButton(box, 14);
    // Clearing the field emits textChanged, so this button needs no refresh of its own.
    connect(clearSearch_, &QAbstractButton::clicked, searchField_, &QLineEdit::clear);
    boxRow->addWidget(clearSearch_);
    // Filters on each change of the text, including changes made through setSearchText. Only the
    // list already loaded is searched; typing fetches nothing.
    connect(searchField_, &QLineEdit::textChanged, this, &ActionsSettingsView::refresh);
    search->addWidget(box, 1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    refreshButton_ = new PillButton(QStringLiteral("arrow.clockwise"), text(QStringLiteral("refresh_button")),
                                    systemBlue(), 14, searchRow_);
    connect(refreshButton_, &QAbstractButton::clicked, this, &ActionsSettingsView::fetchCatalogue);
    addButton_ = new PillButton(QStringLiteral("plus.circle.fill"), text(QStringLiteral("add_new_button")),
                                systemGreen(), 12, searchRow_);
    connect(addButton_, &QAbstractButton::clicked, this, [this] { openActionSheet(AddAction{}); });
    buttons->addWidget(refreshButton_);
    buttons->addWidget(addButton_);
    search->addLayout(buttons);
    layout_->addWidget(searchRow_);

    // The counterpart of the search row: refresh shows exactly one of the two, this one while the
    // catalogue is empty.
    loadRow_ = new QWidget(this);
    auto* load = new QHBoxLayout(loadRow_);
    load->setContentsMargins(0, 0, 0, 0);
    load->addStretch(1);
    loadButton_ = new PillButton(QStringLiteral("arrow.clockwise"), text(QStringLiteral("Load Actions")), systemBlue(), 12,
                                 loadRow_);
    connect(loadButton_, &QAbstractButton::clicked, this, &ActionsSettingsView::fetchCatalogue);
    load->addWidget(loadButton_);
    layout_->addWidget(loadRow_);

    // 4. The list, 5. the diagnostics: rebuilt with the state.
    listHost_ = new QWidget(this);
    auto* listLayout = new QVBoxLayout(listHost_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    layout_->addWidget(listHost_);
    debugSection_ = new QWidget(this);
    debugSection_->setObjectName(QStringLiteral("actionsDebugSection"));
    auto* debugLayout = new QVBoxLayout(debugSection_);
    debugLayout->setContentsMargins(0, 16, 0, 16);
    debugLayout->setSpacing(12);
    layout_->addWidget(debugSection_);

    // 6. Spacer, 7. footer.
    layout_->addStretch(1);
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("actionsFooter"));
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(6);
    auto* divider = new QFrame(footer);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(142,142,147,0.35);"));
    footerColumn->addWidget(divider);
    auto* footerRow = new QHBoxLayout();
    footerRow->setContentsMargins(8, 0, 8, 0);
    footerRow->setSpacing(6);
    footerIcon_ = new QLabel(footer);
    footerIcon_->setFixedSize(12, 12);
    footerRow->addWidget(footerIcon_);
    footerText_ = plainLabel(QString(), uiFont(11), AppColors::secondaryText(), footer);
    footerText_->setObjectName(QStringLiteral("actionsFooterText"));
    footerRow->addWidget(footerText_, 1);
    auto* retry = new QPushButton(text(QStringLiteral("Retry")), footer);
    retry->setObjectName(QStringLiteral("actionsRetryButton"));
    retry->setFlat(true);
    retry->setFont(uiFont(11));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0 2px; }"));
    AppColors::setTextColor(retry, AppColors::blueText());
    connect(retry, &QAbstractButton::clicked, this, &ActionsSettingsView::fetchCatalogue);
    footerRetry_ = retry;
    footerRow->addWidget(retry);
    footerSpinner_ = new SpinnerMark(12, systemBlue(), footer);
    footerRow->addWidget(footerSpinner_);
    footerColumn->addLayout(footerRow);
    layout_->addSpacing(0);
    layout_->addWidget(footer);
}

QAbstractButton* ActionsSettingsView::retryButton() const { return static_cast<QAbstractButton*>(footerRetry_); }

// Reads everything from the services instead of tracking what changed, so it can be connected to
// any of their signals and called at any time after buildFixedParts. The cost is that the rows are
// created anew on each call, so nothing may hold on to a row across a refresh.
void ActionsSettingsView::refresh() {
    ActionService& service = actions();
    // One flag splits the page in two: before the first load only the load button is offered, and
    // once there is at least one action the global card and the search row take its place.
    const bool catalogueEmpty = allActions().isEmpty();
    const bool hasVideo = videos().hasActionsVideo();
    if (helpButton_) helpButton_->setVisible(hasVideo);
    // Empty once the button sits beside the window's title.
    helpRow_->setVisible(hasVideo && helpButton_ && helpButton_->parentWidget() == helpRow_);
    globalCard_->setVisible(!catalogueEmpty);
    // The switch is always set from the stored value, so a click that didn't change the service
    // leaves no false position behind.
    globalSwitch_->setOn(service.isGlobalActionEnabled());
    // Only the published status counts; a missing entry is not a grant.
    automationWarning_->setVisible(automationStatus() != PermissionService::PermissionStatus::authorized);
    searchRow_->setVisible(!catalogueEmpty);
    loadRow_->setVisible(catalogueEmpty);
    searchField_->setPlaceholderText(LocalizationService::shared().localizedCount(
        QStringLiteral("search_actions_placeholder"), allActions().size(), QStringLiteral("Search %1 action..."),
        QStringLiteral("Search %1 actions...")));
    clearSearch_->setVisible(!searchField_->text().isEmpty());
    // Both fetch buttons are disabled during a load, so neither can start a second one on top of
    // it.
    refreshButton_->setBusy(service.isLoading());
    refreshButton_->setEnabled(!service.isLoading());
    loadButton_->setEnabled(!service.isLoading());
    rebuildList();
    rebuildDebugSection();
    updateFooter();
}

// Searches the whole tree below the host, since the rows sit inside the list's frame. It finds
// only current rows because rebuildList detaches the old ones at once instead of leaving them as
// children until they are deleted.
QList<ActionZebraRow*> ActionsSettingsView::actionRows() const { return listHost_->findChildren<ActionZebraRow*>(); }
QList<CustomActionRow*> ActionsSettingsView::customRows() const { return listHost_->findChildren<CustomActionRow*>(); }

void ActionsSettingsView::rebuildList() {
    QLayout* listLayout = listHost_->layout();
    // Taking an item out of a layout passes the item to the caller but leaves its widget alone, so
    // both are disposed of here. The widget goes through deleteLater because the rebuild may have
    // been started by that row's own click: a toggle makes the service signal, and the signal
    // leads back here while the row's handler is still running.
    while (QLayoutItem* item = listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
            w->setParent(nullptr);
        }
        delete item;
    }
    // The old empty state was among the widgets just discarded; the pointer stays null unless a
    // new one is made below.
    emptyState_ = nullptr;
    ActionService& service = actions();
    const QString search = searchField_->text();
    const QMap<QString, QList<Action>> filtered = filterActions(service.actions(), search);
    if (filtered.isEmpty()) {
        // An empty search means that there is nothing to list, so the hint is about the missing
        // actions; otherwise the search text is the reason and the hint is about changing it.
        emptyState_ = search.isEmpty()
                          ? emptyStateWidget(QStringLiteral("bolt"), withAlpha(AppColors::secondaryText(), 0.6),
                                             QStringLiteral("no_actions_available_title"),
                                             QStringLiteral("no_actions_available_hint"), listHost_)
                          : emptyStateWidget(QStringLiteral("magnifyingglass"), AppColors::secondaryText(),
                                             QStringLiteral("no_actions_found"), QStringLiteral("try_adjusting_search"),
                                             listHost_);
        listLayout->addWidget(emptyState_);
        return;
    }
    auto* frame = new Card(QColor(0, 0, 0, 0), 8, listHost_, withAlpha(systemGray(), 0.2));
    frame->setObjectName(QStringLiteral("actionsList"));
    auto* column = new QVBoxLayout(frame);
    // One pixel on each side keeps the rows from covering the card's outline.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    const QList<CustomAction>& own = service.customActions();
    if (!own.isEmpty()) {
        column->addWidget(sectionHeader(QStringLiteral("star.fill"), systemYellow(),
                                        text(QStringLiteral("custom_actions_header")), own.size(),
                                        withAlpha(systemYellow(), 0.10), frame));
        for (qsizetype i = 0; i < own.size(); ++i) {
            // A copy, because the callbacks below outlive this loop and the service's list may
            // have changed by the time they run.
            const CustomAction action = own.at(i);
            auto* row = new CustomActionRow(action, i % 2 == 0, frame);
            // The flag is the one this row was built with, so a click asks for the opposite of
            // what the row displays. The row is rebuilt after customActionsChanged and then
            // carries the new flag.
            row->onToggle = [this, id = action.id, enabled = action.enabled] {
                actions().toggleCustomAction(id, !enabled);
            };
            row->onEdit = [this, action] { openActionSheet(EditAction{action}); };
            // The answer may come after a rebuild has replaced this row.
            row->onDelete = [self = QPointer<ActionsSettingsView>(this), id = action.id] {
                if (self) self->actions().deleteCustomAction(id);
            };
            row->alerts = d_.alerts;
            column->addWidget(row);
        }
    }
    // May still be null if the platform has no clock; the rows take it as a pointer.
    Clock* clock = d_.clock ? d_.clock : Platform::shared().clock;
    // The sections follow the order of the service's category list, not the key order of the map.
    // Asking for a key that the search has removed gives an empty list, so that section is left
    // out together with its header.
    for (const ActionCategoryInfo& category : service.availableCategories()) {
        const QList<Action> list = filtered.value(category.key);
        if (list.isEmpty()) continue;
        column->addWidget(sectionHeader(category.icon, systemBlue(), category.displayName, list.size(),
                                        withAlpha(systemGray(), 0.05), frame));
        for (qsizetype i = 0; i < list.size(); ++i) {
            // Striping starts again in each section: index 0 is even, index 1 odd, so the first
            // row below a header always has the same shade.
            auto* row = new ActionZebraRow(list.at(i), i % 2 == 0, service.isGlobalActionEnabled(), service, clock, frame);
            // A flip stores the opposite of what the row shows.
            row->onToggle = [this, id = list.at(i).id] { actions().toggleAction(id, !actions().isActionEnabled(id)); };
            row->onPermissionRequest = [this](const QString& key, const PermissionInfo&, const Action&) {
                Log::line(QStringLiteral("🔘 Permission request received for: ") + key);
                // The answer isn't needed here: the empty callback drops it, and the page relies
                // on signals to redraw.
                actions().requestPermission(key, this, [](bool) {});
            };
            row->presentDetails = [this](const Action& a, std::function<void()> closed) { presentDetails(a, std::move(closed)); };
            column->addWidget(row);
        }
    }
    listLayout->addWidget(frame);
}

// The parts are set independently. If an error is still recorded while a new load runs, the error
// text, the retry button and the spinner are all visible, because syncStatusFor puts the error
// first.
void ActionsSettingsView::updateFooter() {
    ActionService& service = actions();
    const SyncStatus status = syncStatusFor(service.errorMessage(), service.isLoading(), allActions().isEmpty());
    footerIcon_->setPixmap(symbolPixmap(status.icon, 12, status.color));
    footerText_->setText(status.text);
    footerRetry_->setVisible(service.errorMessage().has_value());
    footerSpinner_->setVisible(service.isLoading());
}

void ActionsSettingsView::rebuildDebugSection() {
    QLayout* l = debugSection_->layout();
    while (QLayoutItem* item = l->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
            w->setParent(nullptr);
        }
        delete item;
    }
    // Tested only after the old contents are gone, so switching the diagnostics off leaves no
    // stale rows in the hidden section.
    const bool show = debugOptions();
    debugSection_->setVisible(show);
    if (!show) return;
    auto* section = debugSection_->layout();
    // Makes the button a child of the section; callers that want it inside a row move it there
    // with setParent before adding it to the row's layout.
    auto small = [this](const QString& text, const QColor& fill, int radius, qreal size) {
        auto* b = new QPushButton(text, debugSection_);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(uiFont(size, QFont::Medium));
        const QColor shade = AppColors::buttonFill(fill);
        b->setStyleSheet(QStringLiteral("QPushButton { background: rgb(%1,%2,%3); border-radius: %4px;"
                                        " padding: 4px 8px; }")
                             .arg(shade.red()).arg(shade.green()).arg(shade.blue()).arg(radius));
        AppColors::setTextColor(b, AppColors::onAccent());
        return b;
    };
    // Passed to the click handlers by copy, since this local is gone by the time a button is
    // clicked. Only the this pointer is captured, and the connections end with the view.
    auto testPermission = [this](const QString& key) {
        Log::line(QStringLiteral("🧪 Testing permission request for: ") + key);
        actions().requestPermission(key, this, [](bool) {});
    };
    auto demoRow = [this, small](const QString& buttonText, std::function<void()> click) {
        auto* row = new QWidget(debugSection_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 8, 0, 0);
        h->addWidget(plainLabel(QStringLiteral("🧪 DEMO:"), uiFont(12, QFont::Medium), systemPurple(), row));
        QPushButton* b = small(buttonText, systemPurple(), 8, 11);
        b->setParent(row);
        connect(b, &QAbstractButton::clicked, this, std::move(click));
        h->addWidget(b);
        h->addStretch(1);
        return row;
    };
    const QMap<QString, PermissionInfo>& table = actions().permissions();
    // Without a permission table there is nothing to test, so the demo button only writes to the
    // log and the method ends before the lists of permissions and actions.
    if (table.isEmpty()) {
        QLabel* notice = plainLabel(QStringLiteral("🔧 DEBUG: No permissions loaded"), uiFont(12), systemOrange(), debugSection_);
        notice->setStyleSheet(QStringLiteral("QLabel { background: rgba(255,149,0,0.1); border-radius: 6px; padding: 8px 12px; }"));
        section->addWidget(notice);
        section->addWidget(demoRow(QStringLiteral("Test Modal (No Data)"), [] {
            Log::line(QStringLiteral("🧪 DEMO (No Data): Button clicked"));
            Log::line(QStringLiteral("🧪 Demo manual request (simulated)"));
        }));
        return;
    }
    section->addWidget(plainLabel(QStringLiteral("🔧 DEBUG: Permission Status"), uiFont(14, QFont::DemiBold), systemOrange(), debugSection_));
    QStringList keys = table.keys();
    std::sort(keys.begin(), keys.end());
    for (const QString& key : keys) {
        if (!table.contains(key)) continue;
        auto* row = new Card(withAlpha(systemGray(), 0.1), 6, debugSection_);
        row->setObjectName(QStringLiteral("debugPermissionRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 6, 12, 6);
        h->setSpacing(12);
        QLabel* name = plainLabel(key, uiFont(12, QFont::Medium), AppColors::primaryText(), row);
        name->setMinimumWidth(120);
        h->addWidget(name);
        // checkPermission answers only yes or no, so a permission the user was never asked for is
        // shown as DENIED just like one that was refused.
        const bool granted = actions().checkPermission(key);
        const QColor color = granted ? systemGreen() : systemRed();
        auto* state = new QHBoxLayout();
        state->setSpacing(4);
        state->addWidget(symbolLabel(granted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
                                     12, color, row));
        state->addWidget(plainLabel(granted ? QStringLiteral("GRANTED") : QStringLiteral("DENIED"), uiFont(11, QFont::Medium), color, row));
        h->addLayout(state);
        h->addStretch(1);
        h->addWidget(plainLabel(table.value(key).displayName, uiFont(11), AppColors::secondaryText(), row));
        QPushButton* test = small(QStringLiteral("Test Modal"), systemOrange(), 4, 10);
        test->setParent(row);
        connect(test, &QAbstractButton::clicked, this, [key, testPermission] {
            Log::line(QStringLiteral("🧪 Testing modal for permission: ") + key);
            testPermission(key);
        });
        h->addWidget(test);
        // Only this permission has data that the page can display, hence the extra button; it runs
        // the full path from authorization to the contacts modal.
        if (key == QLatin1String("addressbook")) {
            QPushButton* show = small(QStringLiteral("Show Contacts"), systemBlue(), 4, 10);
            show->setParent(row);
            connect(show, &QAbstractButton::clicked, this, [this] {
                Log::line(QStringLiteral("📱 Fetching Address Book contacts..."));
                fetchAddressBookContacts();
            });
            h->addWidget(show);
        }
        section->addWidget(row);
    }
    QLabel* caption = plainLabel(QStringLiteral("Actions requiring permissions:"), uiFont(12, QFont::Medium),
                            AppColors::secondaryText(), debugSection_);
    caption->setContentsMargins(0, 8, 0, 0);
    section->addWidget(caption);
    for (const Action& a : allActions()) {
        // An action without a list and one with an empty list both need no permission and are left
        // out.
        if (!a.permissionsRequired || a.permissionsRequired->isEmpty()) continue;
        auto* row = new Card(withAlpha(systemBlue(), 0.1), 4, debugSection_);
        row->setObjectName(QStringLiteral("debugActionRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 4, 12, 4);
        h->setSpacing(8);
        h->addWidget(plainLabel(a.name, uiFont(11), AppColors::primaryText(), row));
        h->addWidget(plainLabel(QStringLiteral("→"), uiFont(11), AppColors::secondaryText(), row));
        h->addWidget(plainLabel(a.permissionsRequired->join(QStringLiteral(", ")), uiFont(11), systemBlue(), row));
        h->addStretch(1);
        section->addWidget(row);
    }
    section->addWidget(demoRow(QStringLiteral("Test Permission Modal"), [this, testPermission] {
        Log::line(QStringLiteral("🧪 DEMO: Button clicked"));
        // The keys are read at the time of the click, not when the button was made, so the table
        // may have changed since. The empty test below is needed because first() on an empty list
        // is invalid.
        const QStringList available = actions().permissions().keys();
        Log::line(QStringLiteral("🧪 Available permissions: [") + available.join(QStringLiteral(", ")) + QLatin1Char(']'));
        if (available.isEmpty()) {
            Log::line(QStringLiteral("🧪 ERROR: No permissions available"));
            return;
        }
        Log::line(QStringLiteral("🧪 Testing with first available permission: ") + available.first());
        testPermission(available.first());
    }));
}

// Shared by the refresh, load and retry buttons and by showEvent. It returns nothing: results and
// errors reach the page through the service's signals.
void ActionsSettingsView::fetchCatalogue() { actions().fetchActions(this); }

void ActionsSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Ignoring them limits the automatic fetch to the times when the program itself
    // shows the page.
    if (event->spontaneous()) return;
    if (debugOptions()) {
        Log::line(QStringLiteral("🎯 🅰️ ActionsSettingsView appeared - Instance: ") + instanceId_);
        Log::line(QStringLiteral("🎯 Categories: %1, actions: %2").arg(actions().actions().size()).arg(allActions().size()));
        Log::line(QStringLiteral("🎯 Fetching latest actions..."));
    }
    if (!d_.fetchOnShow) return;
    fetchCatalogue();
    // Doesn't start a second video fetch while one is running. The view needs no result here,
    // since the changed signal already leads to refresh; the callback only writes a log line.
    if (!videos().isLoading()) {
        // The callback gets no context object, so it may run after the view has been destroyed;
        // the guarded pointer is then null and nothing is done.
        QPointer<ActionsSettingsView> self(this);
        videos().fetchOnboardingVideos([self] {
            if (self && self->debugOptions())
                Log::line(QStringLiteral("🎬 After fetch - hasActionsVideo: ") +
                          (self->videos().hasActionsVideo() ? QStringLiteral("true") : QStringLiteral("false")));
        });
    }
}

// Turning off always works. Turning on needs the automation permission: if it is authorized the
// service is switched at once, otherwise the sheet opens and the service is switched only if the
// sheet calls back. An unknown status takes the path through the sheet too.
void ActionsSettingsView::setGlobalSwitch(bool on) {
    if (!on) {
        actions().toggleGlobalAction(false);
        return;
    }
    if (automationStatus() == PermissionService::PermissionStatus::authorized) {
        actions().toggleGlobalAction(true);
        return;
    }
    showAutomationPermissionModal_ = true;
    // Nothing has been switched yet, so the switch is put back to the stored value while the sheet
    // asks.
    globalSwitch_->setOn(actions().isGlobalActionEnabled());
    presentAutomationSheet();
}

void ActionsSettingsView::presentAutomationSheet() {
    // One sheet at a time: asking again while it exists does nothing.
    if (automationSheet_) return;
    PermissionService& permissions = d_.permissions ? *d_.permissions : PermissionService::shared();
    Clock* clock = d_.clock ? d_.clock : Platform::shared().clock;
    AutomationPermissionModal::Dependencies md = d_.automationModal ? d_.automationModal()
                                                                    : AutomationPermissionModal::from(permissions, clock);
    auto* modal = new AutomationPermissionModal(md, [this] { actions().toggleGlobalAction(true); }, window());
    // The sheet deletes itself when it closes, so no code here has to release it.
    modal->setAttribute(Qt::WA_DeleteOnClose);
    connect(modal, &QDialog::finished, this, [this] { showAutomationPermissionModal_ = false; });
    // Sheets built from supplied dependencies aren't wired to the permission service. For the
    // others the modal is the context object, so the connection goes away with it and the captured
    // pointer isn't used after its deletion. Changes of other permission types are filtered out.
    if (!d_.automationModal)
        connect(&permissions, &PermissionService::statusChanged, modal,
                [modal](PermissionService::PermissionType type, PermissionService::PermissionStatus) {
                    if (type == PermissionService::PermissionType::automation) modal->statusChanged();
                });
    automationSheet_ = modal;
    // open() returns at once and the event loop goes on, which is why the outcome is handled
    // through the callback and the finished signal rather than after this line.
    modal->open();
}

void ActionsSettingsView::presentDetails(const Action& action, std::function<void()> closed) {
    // The window is the parent, not the row that asked, because a refresh may delete that row
    // while the sheet is still open.
    auto* sheet = new ActionDetailsModal(action, window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted for both accepting and rejecting, so closed runs however the user leaves
    // the sheet. The view is the context: if it is destroyed first, closed isn't called, which
    // matters because it may refer to a row of this view.
    connect(sheet, &QDialog::finished, this, [closed] {
        if (closed) closed();
    });
    sheet->open();
}

void ActionsSettingsView::openActionSheet(ActionSheetState state) {
    if (sheet_) return;
    // Records what the sheet is for while it is open; the finished handler below clears it again
    // whatever the result.
    actionSheetState_ = state;
    // Stays empty for a new action; for an edit it receives a copy, so the sheet doesn't depend on
    // the row or on the service's list.
    std::optional<CustomAction> editing;
    if (const auto* edit = std::get_if<EditAction>(&state)) editing = edit->action;
    AddActionSheet::Dependencies sd;
    sd.actions = &actions();
    sd.clock = d_.clock;
    sheet_ = new AddActionSheet(editing, sd, window());
    connect(sheet_, &QDialog::finished, this, [this] { actionSheetState_.reset(); });
    sheet_->open();
}

// Only files a request: the manager decides when the help appears, and this view never creates the
// modal. The random part gives each click its own modal id, while the requester id stays the same
// for the life of this view.
void ActionsSettingsView::requestHelpModal() {
    Log::line(QStringLiteral("ℹ️ requestHelpModal() called - Instance: ") + instanceId_);
    ModalRequest request;
    request.modalId = QStringLiteral("actions-help-") + shortUuid();
    request.modalType = ModalType::help;
    request.priority = ModalPriority::normal;
    request.requesterId = QStringLiteral("ActionsSettingsView-") + instanceId_;
    Log::line(QStringLiteral("ℹ️ Requesting help modal: ") + request.modalId);
    modals().requestModal(request);
}

// Has two paths. With access already authorized it fetches and then requests the modal. Without
// it, permission is asked for first, and a grant leads back into this method, which then takes the
// first path. A refusal or a failed fetch still requests the modal, with an empty list.
void ActionsSettingsView::fetchAddressBookContacts() {
    Contacts* contacts = d_.contacts ? d_.contacts : Platform::shared().contacts;
    const bool debug = debugOptions();
    if (debug) Log::line(QStringLiteral("📱 Fetching Address Book contacts..."));
    // A platform without a contacts service counts as denied, so it takes the permission path and
    // contacts isn't dereferenced.
    const Contacts::AuthorizationStatus status =
        contacts ? contacts->authorizationStatus() : Contacts::AuthorizationStatus::denied;
    if (debug) Log::line(QStringLiteral("📱 Contact authorization status: ") + QString::number(int(status)));
    // Clears the list first, so that contacts from an earlier fetch aren't shown after access was
    // refused.
    auto requestEmpty = [this] {
        addressBookContacts_.clear();
        requestContactsModal();
    };
    if (status == Contacts::AuthorizationStatus::authorized && contacts) {
        if (debug) Log::line(QStringLiteral("📱 Contact access already granted - fetching contacts directly"));
        // Read on the contacts worker; the answer comes back on the main thread.
        contacts->fetch(kContactsLimit, this, [this](const Contacts::FetchResult& result) {
            if (result.error) {
                Log::line(QStringLiteral("📱 Error fetching contacts: ") + *result.error);
                addressBookContacts_.clear();
            } else {
                // Cuts the list to the limit here as well, so it holds however many contacts the
                // answer contains.
                addressBookContacts_ = result.contacts.mid(0, kContactsLimit);
                Log::line(QStringLiteral("📱 Successfully fetched %1 contacts").arg(addressBookContacts_.size()));
                if (addressBookContacts_.isEmpty()) Log::line(QStringLiteral("📱 No contacts found to display"));
            }
            requestContactsModal();
        });
        return;
    }
    if (debug) Log::line(QStringLiteral("📱 Contact access not granted - showing permission modal"));
    Log::line(QStringLiteral("📱 Requesting contact permission via modal... Status: ") + QString::number(int(status)));
    actions().requestPermission(QStringLiteral("addressbook"), this, [this, requestEmpty](bool granted) {
        Log::line(QStringLiteral("📱 Contact permission result: ") + (granted ? QStringLiteral("true") : QStringLiteral("false")));
        if (granted) {
            Contacts* c = d_.contacts ? d_.contacts : Platform::shared().contacts;
            // The status is read again before starting over. If the grant isn't yet reflected
            // there, the method stops here; calling itself regardless would ask for the permission
            // again and could repeat without end.
            if (c && c->authorizationStatus() == Contacts::AuthorizationStatus::authorized) fetchAddressBookContacts();
            return;
        }
        Log::line(QStringLiteral("📱 Contact permission denied or cancelled"));
        requestEmpty();
    });
}

void ActionsSettingsView::requestContactsModal() {
    ModalRequest request;
    request.modalId = QStringLiteral("contacts-list-") + shortUuid();
    request.modalType = ModalType::settings;
    request.priority = ModalPriority::normal;
    request.requesterId = QStringLiteral("ActionsSettingsView");
    // The contacts travel inside the request as a value, so a later fetch that changes
    // addressBookContacts_ doesn't alter a request already waiting in the queue.
    request.contextData.insert(QStringLiteral("contacts"), QVariant::fromValue(addressBookContacts_));
    modals().requestModal(request);
    // Emitted after the request has been handed over, with the same id, so a listener can match
    // the signal to that request.
    emit contactsRequested(request.modalId);
}
