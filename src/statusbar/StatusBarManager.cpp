#include "statusbar/StatusBarManager.h"

#include "account/APITokenService.h"
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "onboarding/LoginWindow.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "settings/SettingsWindowController.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "statusbar/MenuBarVisualizer.h"
#include "statusbar/StatusBarMenuDelegate.h"
#include "statusbar/StatusBarStateManager.h"

#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {
const QString kAppName = QStringLiteral("Wispertail");
const QString kIconStyleKey = QStringLiteral("menuBarIconStyle");

QString localized(const char* key) { return LocalizationService::shared().localizedString(QString::fromUtf8(key)); }
}  // namespace

StatusBarManager::Dependencies StatusBarManager::sharedDependencies() {
    Dependencies d;
    d.defaults = &Defaults::shared();
    d.stateManager = &StatusBarStateManager::shared();
    d.network = &NetworkMonitor::shared();
    d.tokens = &APITokenService::shared();
    d.notifications = &NotificationCenter::shared();
    d.highlights = &MenuBarHighlightManager::shared();
    d.showSettings = [](const QString& tab) { SettingsWindowController::shared().showWithTab(tab); };
    d.showSignIn = [] { LoginWindow::shared().show(); };
    return d;
}

StatusBarManager::StatusBarManager(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)), visualizer_(std::make_unique<MenuBarVisualizer>()) {}

StatusBarManager::~StatusBarManager() {
    // The tray icon goes first: it still points at the menu.
    statusBarItem_.reset();
}

StatusBarMenuDelegate* StatusBarManager::delegate() const { return delegateObject_ ? delegate_ : nullptr; }

void StatusBarManager::setup(StatusBarMenuDelegate* delegate) {
    if (isSetUp_) return;
    isSetUp_ = true;

    // 1. The delegate, weakly.
    delegate_ = delegate;
    delegateObject_ = dynamic_cast<QObject*>(delegate);

    Log::line(QStringLiteral("🔴 Setting up status bar..."));

    // A tray that is not there yet (a panel started after us) embeds the icon
    // when it appears, so the icon is always created.
    statusBarItem_ = std::make_unique<QSystemTrayIcon>();
    const bool hasTray = QSystemTrayIcon::isSystemTrayAvailable();
    connect(statusBarItem_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left click opens the menu too, as a menu-bar item does.
        if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
    });

    stateManager_ = d_.stateManager;
    if (stateManager_)
        connect(stateManager_, &StatusBarStateManager::stateChanged, this,
                [this](const StatusBarState& state) { updateIcon(state); });
    Log::line(QStringLiteral("📊 StatusBarStateManager configured with StatusBarManager"));
    Log::line(QStringLiteral("📊 State manager configured"));

    updateIcon(StatusBarState::idle());
    Log::line(QStringLiteral("🔧 UI: Set initial icon via Visualizer"));

    if (d_.network) d_.network->setDelegate(this);
    Log::line(QStringLiteral("🌐 Network monitoring delegate set"));

    registerObservers();

    if (stateManager_) stateManager_->requestIdleState(StatePriority::normal, QStringLiteral("StatusBarManager-Init"));
    if (hasTray)
        Log::line(QStringLiteral("✅ Status bar button created"));
    else
        Log::line(QStringLiteral("❌ Failed to create status bar button"));
    // Without a tray the menu is still assigned, ready for when one appears.
    assignMenu(createMenu());
    if (hasTray) Log::line(QStringLiteral("✅ Menu assigned to status bar"));

    statusBarItem_->setVisible(true);
}

void StatusBarManager::registerObservers() {
    if (d_.notifications)
        connect(d_.notifications, &NotificationCenter::posted, this, &StatusBarManager::onNotification);

    struct Observer {
        const char* name;
        std::function<void(const QVariant&)> handler;
        const char* logLine;
    };
    const Observer table[] = {
        {"TranscriptionHistoryUpdated", [this](const QVariant& o) { historyUpdated(o); }, nullptr},
        {"ProcessingModeChanged", [this](const QVariant& o) { processingModeChanged(o); },
         "🎯 Processing mode monitoring started"},
        {"AccountDataUpdated", [this](const QVariant& o) { accountDataUpdated(o); }, "💰 Account data monitoring started"},
        {"APITokenUpdated", [this](const QVariant& o) { apiTokenUpdated(o); }, "🔑 API token monitoring started"},
        {"AllTimeStatsUpdated", [this](const QVariant& o) { allTimeStatsUpdated(o); },
         "📊 All-time stats monitoring started"},
        {"LanguagesUpdated", [this](const QVariant& o) { languagesUpdated(o); }, "🌐 Languages monitoring started"},
        {"LanguageSelectionChanged", [this](const QVariant& o) { languageSelectionChanged(o); },
         "🌐 Language selection monitoring started"},
        {"AppLanguageChanged", [this](const QVariant& o) { appLanguageChanged(o); },
         "🌍 App interface language monitoring started"},
        {"TonesLoaded", [this](const QVariant& o) { tonesLoaded(o); }, "🎵 Tones loading monitoring started"},
        {"ShowTokenDialog", [this](const QVariant&) { showTokenInSettings(); },
         "🔑 Token dialog request monitoring started"},
    };
    bool first = true;
    for (const Observer& observer : table) {
        observers_.insert(QString::fromUtf8(observer.name), observer.handler);
        if (observer.logLine) Log::line(QString::fromUtf8(observer.logLine));
        if (first && d_.highlights) d_.highlights->statusBarItem = statusBarItem_.get();
        first = false;
    }
}

void StatusBarManager::onNotification(const QString& name, const QVariant& object) {
    const auto it = observers_.constFind(name);
    if (it == observers_.constEnd()) return;
    (*it)(object);
    emit notificationHandled(name);
}

// What each notification changes in the menu; the rest have nothing to show yet.
void StatusBarManager::historyUpdated(const QVariant&) { refreshMenu(); }
void StatusBarManager::processingModeChanged(const QVariant&) {}
void StatusBarManager::accountDataUpdated(const QVariant&) { refreshMenu(); }
void StatusBarManager::apiTokenUpdated(const QVariant&) { refreshMenu(); }
void StatusBarManager::allTimeStatsUpdated(const QVariant&) {}
void StatusBarManager::languagesUpdated(const QVariant&) { refreshMenu(); }
void StatusBarManager::languageSelectionChanged(const QVariant&) { refreshMenu(); }
void StatusBarManager::appLanguageChanged(const QVariant&) { refreshMenu(); }
void StatusBarManager::tonesLoaded(const QVariant&) { refreshMenu(); }

void StatusBarManager::showTokenInSettings() {
    if (d_.showSettings) d_.showSettings(QStringLiteral("Account"));
}

std::unique_ptr<QMenu> StatusBarManager::createMenu() {
    auto menu = std::make_unique<QMenu>();
    const std::optional<Secret> token = d_.tokens ? d_.tokens->currentValidatedToken() : std::nullopt;
    const bool signedIn = token && !token->isEmpty();

    if (signedIn) {
        QAction* header = menu->addAction(kAppName);
        header->setObjectName(QStringLiteral("headerAction"));
        header->setEnabled(false);
        QAction* settings = menu->addAction(localized("Settings..."));
        settings->setObjectName(QStringLiteral("settingsAction"));
        connect(settings, &QAction::triggered, this, [this] {
            if (d_.showSettings) d_.showSettings(QStringLiteral("General"));
        });
    } else {
        QAction* signIn = menu->addAction(localized("Sign In..."));
        signIn->setObjectName(QStringLiteral("signInAction"));
        connect(signIn, &QAction::triggered, this, [this] {
            if (d_.showSignIn) d_.showSignIn();
        });
    }
    menu->addSeparator();
    QAction* quit = menu->addAction(localized("Quit Wispertail"));
    quit->setObjectName(QStringLiteral("quitAction"));
    connect(quit, &QAction::triggered, this, [this] {
        if (StatusBarMenuDelegate* d = delegate()) d->quitApplication();
    });
    return menu;
}

void StatusBarManager::refreshMenu() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(this, &StatusBarManager::rebuildMenu, Qt::QueuedConnection);
}

void StatusBarManager::rebuildMenu() {
    refreshQueued_ = false;
    assignMenu(createMenu());
}

void StatusBarManager::assignMenu(std::unique_ptr<QMenu> menu) {
    std::unique_ptr<QMenu> old = std::move(menu_);
    menu_ = std::move(menu);
    if (statusBarItem_) statusBarItem_->setContextMenu(menu_.get());
    if (old) {
        QMenu* retired = old.release();
        // An open menu goes when it closes; deleting it under the user's pointer would crash.
        if (retired->isVisible())
            connect(retired, &QMenu::aboutToHide, retired, &QObject::deleteLater, Qt::QueuedConnection);
        else
            retired->deleteLater();
    }
    emit menuRebuilt();
}

void StatusBarManager::startHandsFreeWithDuration(double seconds) {
    isHandsFreeActive_ = true;
    refreshMenu();
    if (StatusBarMenuDelegate* d = delegate()) d->startHandsFreeMode(seconds);
}

void StatusBarManager::networkStatusDidChange(NetworkStatus to) {
    // Unknown counts as online.
    const bool offline = to == NetworkStatus::offline;
    if (offline == isOffline_) return;
    isOffline_ = offline;
    updateIcon(displayedState_);
    refreshMenu();
}

QString StatusBarManager::iconStyle() const {
    return d_.defaults ? d_.defaults->stringOr(kIconStyleKey, QStringLiteral("sine-wave")) : QStringLiteral("sine-wave");
}

void StatusBarManager::updateIcon(const StatusBarState& state) {
    displayedState_ = state;
    const bool handsFree =
        state.kind() == StatusBarState::Kind::handsFree || state.kind() == StatusBarState::Kind::intentHandsFree;
    if (handsFree != isHandsFreeActive_) {
        isHandsFreeActive_ = handsFree;
        refreshMenu();
    }
    currentIcon_ = visualizer_->generateIcon(state, 0.0f, false, isOffline_, kIconSize, iconStyle());
    if (!statusBarItem_) return;
    statusBarItem_->setIcon(QIcon(QPixmap::fromImage(currentIcon_)));
    statusBarItem_->setToolTip(tooltipFor(state, isOffline_));
}

QString StatusBarManager::tooltipFor(const StatusBarState& state, bool isOffline) {
    using Kind = StatusBarState::Kind;
    QString words;
    switch (state.kind()) {
    case Kind::idle: words = isOffline ? localized("Offline") : QString(); break;
    case Kind::waitingForLongPress: words = localized("Keep holding to record"); break;
    case Kind::handsFree: words = localized("Hands-free recording"); break;
    case Kind::intentHandsFree: words = localized("Hands-free recording (intent)"); break;
    case Kind::recording: words = localized("Recording"); break;
    case Kind::transcribing: words = localized("Transcribing"); break;
    case Kind::offline: words = localized("Offline"); break;
    case Kind::offlineRecording: words = localized("Recording offline"); break;
    }
    return words.isEmpty() ? kAppName : kAppName + QStringLiteral(" — ") + words;
}
