// The tray item's set-up, its dependencies and the notifications it follows.
#include "statusbar/StatusBarManager.h"

#include "account/APITokenService.h"
#include "account/UpdateManager.h"
#include "account/UserAccountService.h"
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "account/UserSettingsService.h"
#include "catalogs/LanguageService.h"
#include "catalogs/ToneService.h"
#include "delivery/SelectedTextCapture.h"
#include "dictionary/CorrectionWindow.h"
#include "history/HistoryRetry.h"
#include "history/StatsManager.h"
#include "history/TranscriptionHistoryManager.h"
#include "notify/NotificationService.h"
#include "notify/PermissionService.h"
#include "onboarding/LoginWindow.h"
#include "onboarding/OnboardingWindow.h"
#include "platform/AudioInput.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/GlobalHotKeys.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/PanelColors.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioRecorder.h"
#include "recording/HotKeyManager.h"
#include "settings/SettingsWindowController.h"
#include "statusbar/ImageIconEngine.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "statusbar/MenuBarVisualizer.h"
#include "statusbar/StatusBarManagerDetail.h"
#include "statusbar/StatusBarMenuDelegate.h"
#include "statusbar/StatusBarStateManager.h"
#include "transcription/TranscriptionService.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include "statusbar/NoTrayWindow.h"

#include <QSystemTrayIcon>

using namespace status_bar_detail;

namespace {
using Kind = StatusBarState::Kind;

const QString kStyleChanged = QStringLiteral("MenuBarIconStyleChanged");
const QString kInitRequester = QStringLiteral("StatusBarManager-Init");
}  // namespace

// Collects the process-wide services and wraps others in callbacks, so that the manager can be
// built with replacements instead. Several entries stay empty when the platform lacks the part
// behind them, and code that uses those tests them first. Services not set here, such as the
// accounts or the history, are looked up by the accessors further down.
StatusBarManager::Dependencies StatusBarManager::sharedDependencies() {
    Dependencies d;
    d.defaults = &Defaults::shared();
    d.clock = Platform::shared().clock;
    d.stateManager = &StatusBarStateManager::shared();
    d.network = &NetworkMonitor::shared();
    d.tokens = &APITokenService::shared();
    d.notifications = &NotificationCenter::shared();
    d.highlights = &MenuBarHighlightManager::shared();
    // Without the desktop's global keys (a bare test platform) there is no shortcut to register.
    d.hotKeys = Platform::shared().globalHotKeys ? &HotKeyManager::shared() : nullptr;
    d.pasteboard = Platform::shared().pasteboard;
    // Without audio input neither audio singleton is touched, and the device and sound server
    // callbacks stay empty.
    if (Platform::shared().audioInput) {
        useDevices(d, AudioDeviceManager::shared());
        useEngine(d, AudioEngineManager::shared());
    }
    d.pushSettings = [](std::function<void(bool, std::optional<QString>)> done) {
        UserSettingsService::shared().syncFromUserDefaults(std::move(done));
    };
    d.applyMicrophone = [] {
        // The recorder may not exist, in which case there is nothing to switch. Both callbacks are
        // empty, so the outcome of the switch is not reported to the caller.
        if (AudioRecorder* recorder = AudioRecorder::shared())
            recorder->updateSelectedMicrophoneAsync([](const QString&) {}, [](bool, const std::optional<QString>&) {});
    };
    d.captureSelectedText = [](QObject* context, std::function<void(std::optional<QString>)> done) {
        SelectedTextCapture::shared().captureSelectedTextAsync(context, std::move(done));
    };
    d.refreshStats = [](QObject* context, std::function<void(bool)> done) {
        // Only success or failure is passed on; the response itself is dropped.
        UserAccountService::shared().refreshStats(
            context, [done](const AccountResult<UserAccountResponse>& result) { done(result.ok()); });
    };
    d.touchLocalStats = [] { StatsManager::shared(); };
    d.retryTranscript = [](QObject* context, const TranscriptionHistoryItem& item,
                           std::function<void(std::optional<QString>)> done) {
        // One retry object is made at the first use and kept for the rest of the process, so it
        // outlives any context that asked for a retry. The QPointer drops the answer when that
        // context was deleted in the meantime.
        static auto* retry = new HistoryRetry(TranscriptionHistoryManager::shared(), TranscriptionService::shared());
        retry->retry(item, [context = QPointer<QObject>(context),
                            done = std::move(done)](std::optional<QString> error) {
            if (context) done(std::move(error));
        });
    };
    d.showSettings = [](const QString& tab) { SettingsWindowController::shared().showWithTab(tab); };
    d.showSignIn = [] { LoginWindow::shared().show(); };
    d.checkForUpdates = [] { UpdateManager::shared().checkForUpdates(); };
    d.openUrl = [](const QUrl& url) {
        if (Workspace* desktop = Platform::shared().workspace) desktop->openURL(url);
    };
    d.applicationIdentifier = [] { return QGuiApplication::desktopFileName(); };
    // The sign-out notice goes to the desktop's notification server where there is one.
    if (Notifier* notifier = Platform::shared().notifier) {
        // The callback keeps the bare notifier pointer, so the notifier must live as long as any
        // copy of these dependencies. Without one both notice callbacks stay empty.
        d.postUserNotification = [notifier](const QString& title, const QString& body) { notifier->post(title, body); };
        d.postNoTrayNotice = d.postUserNotification;
    }
    return d;
}

// An injected answer comes first. Otherwise the desktop is asked anew on each call, so a tray that
// appears later is noticed.
bool StatusBarManager::trayAvailable() const {
    return d_.trayAvailable ? d_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool StatusBarManager::showNoTrayWindowIfNoTray() {
    if (trayAvailable()) {
        if (noTrayWindow_) noTrayWindow_->close();
        return false;
    }
    // The window is made once and kept after closing, so its two signals are connected a single
    // time and a click cannot act twice.
    if (!noTrayWindow_) {
        noTrayWindow_ = std::make_unique<NoTrayWindow>();
        connect(noTrayWindow_.get(), &NoTrayWindow::settingsRequested, this, [this] { showSettings(); });
        connect(noTrayWindow_.get(), &NoTrayWindow::quitRequested, this, [this] { quitApp(); });
    }
    noTrayWindow_->present();
    return true;
}

// The callbacks keep the address of `devices`, which must therefore outlive every copy of `d`.
void StatusBarManager::useDevices(Dependencies& d, AudioDeviceManager& devices) {
    AudioDeviceManager* manager = &devices;
    d.inputDevices = [manager] {
        // A server that was not reachable at start gets another chance, in the background.
        manager->ensureMonitoringInBackground();
        return manager->cachedInputDevices();
    };
    d.watchInputDevices = [manager](QObject* context, std::function<void()> changed) {
        // With `context` as the receiver the connection ends when that object is destroyed, so
        // `changed` may capture it.
        QObject::connect(manager, &AudioDeviceManager::cachedInputDevicesChanged, context, [changed] { changed(); });
    };
}

void StatusBarManager::useEngine(Dependencies& d, AudioEngineManager& engine) {
    AudioEngineManager* source = &engine;
    // Both signals are delivered queued: `reachable` runs from the event loop of the context's
    // thread and not inside the engine's own start code. The engine must outlive `d`, as its
    // address is kept.
    d.watchSoundServer = [source](QObject* context, std::function<void(bool)> reachable) {
        QObject::connect(source, &AudioEngineManager::started, context, [reachable] { reachable(true); },
                         Qt::QueuedConnection);
        QObject::connect(
            source, &AudioEngineManager::startFailed, context,
            [reachable](AudioEngineManager::StartFailure failure, const QString&) {
                // Other start failures tell nothing about the server, so they leave the last known
                // answer standing.
                if (failure == AudioEngineManager::StartFailure::soundServerUnreachable) reachable(false);
            },
            Qt::QueuedConnection);
    };
}

// The visualizer is built from d_, so d_ must stay declared before visualizer_ in the class.
// Construction only connects observers; the tray item and the menu come with setup(), so a
// notification can arrive before either exists.
StatusBarManager::StatusBarManager(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      d_(std::move(dependencies)),
      visualizer_(std::make_unique<MenuBarVisualizer>(d_.defaults, d_.clock)) {
    if (!d_.showTraining)
        d_.showTraining = [this](const QString& step) {
            // A new window every time: an earlier training window is not reused.
            auto* window = new OnboardingWindow(true);
            // A step name that is not known starts the training at the logo animation.
            window->showTraining(OnboardingSteps::fromRawValue(step).value_or(OnboardingStep::logoAnimation));
        };
    setupObservers();
}

StatusBarManager::~StatusBarManager() {
    // The arbiter's back pointer is cleared only while it still names this object; another manager
    // may have registered itself since, and must keep its place.
    if (stateManager_ && stateManager_->statusBarManager == this) stateManager_->statusBarManager = nullptr;
    // A timeout still pending would otherwise come due after this object is gone.
    if (d_.clock) d_.clock->cancel(stateTimeoutTimer_);
    // The tray icon goes first: it still points at the menu.
    statusBarItem_.reset();
}

// delegateObject_ guards the plain pointer delegate_. A delegate that is not a QObject casts to
// null in setup(), so this returns null for it.
StatusBarMenuDelegate* StatusBarManager::delegate() const { return delegateObject_ ? delegate_ : nullptr; }

// This accessor and those below choose the injected service if there is one, else the shared one.
// They do so at each call, so a shared service is not touched before it is needed.
UserAccountService& StatusBarManager::accounts() const {
    return d_.accounts ? *d_.accounts : UserAccountService::shared();
}
LanguageService& StatusBarManager::languages() const {
    return d_.languages ? *d_.languages : LanguageService::shared();
}
ToneService& StatusBarManager::tones() const { return d_.tones ? *d_.tones : ToneService::shared(); }
TranscriptionHistoryManager& StatusBarManager::history() const {
    return d_.history ? *d_.history : TranscriptionHistoryManager::shared();
}
NotificationService& StatusBarManager::toasts() const {
    return d_.toasts ? *d_.toasts : NotificationService::shared();
}
PermissionService& StatusBarManager::permissions() const {
    return d_.permissions ? *d_.permissions : PermissionService::shared();
}

QString StatusBarManager::localized(const QString& key) const {
    return LocalizationService::shared().localizedString(key);
}

// Created at the first request, by the injected factory if there is one, and reused from then on.
CorrectionWindow& StatusBarManager::correctionWindow() {
    if (!correctionWindow_)
        correctionWindow_ = d_.makeCorrectionWindow ? d_.makeCorrectionWindow() : std::make_unique<CorrectionWindow>();
    return *correctionWindow_;
}

// MARK: - Set-up and observers

void StatusBarManager::setupObservers() {
    if (d_.notifications)
        connect(d_.notifications, &NotificationCenter::posted, this, &StatusBarManager::onNotification);
    // The token read at start, a sign-in, a sign-out: the menu follows, an open one too.
    if (d_.tokens)
        connect(d_.tokens, &APITokenService::tokenChanged, this, [this] {
            // Cleared before the refresh, so the rebuilt menu no longer finds the manager waiting
            // for a token.
            awaitingToken_ = false;
            refreshMenu();
        });
    // observers_ maps a notification name to its handler, and onNotification() looks names up
    // there. These entries work from construction on; registerSetupObservers() adds the others
    // during setup().
    const auto rebuild = [this](const QVariant&) { refreshMenu(); };
    observers_.insert(kAudioInputChanged, rebuild);
    observers_.insert(QStringLiteral("AudioDeviceListChanged"), rebuild);
    observers_.insert(QStringLiteral("GlobalActionStateChanged"), rebuild);
    observers_.insert(kStyleChanged, [this](const QVariant&) { handleMenuBarIconStyleChanged(); });
    if (d_.watchInputDevices) d_.watchInputDevices(this, [this] { refreshMenu(); });
    if (d_.tokens) connect(d_.tokens, &APITokenService::tokenStateChanged, this, [this] { refreshMenu(); });
    // The Translation pane writes the same settings: the menu's ticks and its presence follow them.
    if (d_.defaults)
        connect(d_.defaults, &Defaults::valueChanged, this, [this](const QString& key) {
            // Only keys with this prefix rebuild the menu; a change to any other setting passes
            // without work.
            if (key.startsWith(QLatin1String("translation_"))) refreshMenu();
        });

    // Super+Shift+W anywhere opens the correction panel.
    if (d_.hotKeys) {
        // The key handler is held outside this object and is not tied to its lifetime, so it
        // carries a guarded pointer. The queued call then opens the panel from the event loop
        // instead of inside the key callback.
        QPointer<StatusBarManager> self(this);
        correctionHotKey_ = d_.hotKeys->registerHotKey(
            kCorrectionKeyCode, GlobalHotKeys::kCommand | GlobalHotKeys::kShift, [self] {
                if (self)
                    QMetaObject::invokeMethod(self.data(), [self] { if (self) self->showCorrectionWindow(); },
                                              Qt::QueuedConnection);
            });
    }
}

// Puts an idle, online icon in the tray before a manager exists. The caller hands the result to
// setup(), which takes over the item instead of creating a second one. An empty `style` means the
// one in the settings.
StatusBarManager::ShownIcon StatusBarManager::showRestingIcon(const QString& style, Defaults* defaults, Clock* clock,
                                                              QObject* holder) {
    ShownIcon shown;
    // Drawn as setup() draws it, so taking it over changes no pixel.
    MenuBarVisualizer visualizer(defaults, clock);
    visualizer.setStyle(style);
    shown.image = visualizer.panelIcon(StatusBarState::idle(), false, QSize(kIconSize, kIconSize));
    shown.item = std::make_unique<QSystemTrayIcon>(ImageIconEngine::icon(shown.image), holder);
    shown.item->setVisible(true);
    return shown;
}

void StatusBarManager::setup(StatusBarMenuDelegate* delegate) { setup(delegate, ShownIcon{}); }

// Runs once; a later call returns at once and ignores its arguments, a new delegate included. The
// order matters: the item exists before the arbiter learns of this object, since the arbiter draws
// through it, and the observers are in place before the first idle request and the first menu.
void StatusBarManager::setup(StatusBarMenuDelegate* delegate, ShownIcon&& shown) {
    if (isSetUp_) return;
    isSetUp_ = true;

    // 1. The delegate, weakly.
    delegate_ = delegate;
    delegateObject_ = dynamic_cast<QObject*>(delegate);
    Log::line(QStringLiteral("🔴 Setting up status bar..."));

    // 2. The item. A tray that is not there yet (a panel started after us) embeds
    // the icon when it appears, so the icon is always created.
    if (shown.item) {
        statusBarItem_ = std::move(shown.item);
        // From here the unique_ptr owns the item. Without removing the parent, the holder would
        // delete it a second time.
        statusBarItem_->setParent(nullptr);
        currentIcon_ = shown.image;
    } else {
        statusBarItem_ = std::make_unique<QSystemTrayIcon>();
    }
    // Asked once, so the log lines, the notice and the grace timer below all follow the same
    // answer.
    const bool hasTray = trayAvailable();
    connect(statusBarItem_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Interacting with the item closes the sign-in popover, as a click on its anchor would.
                if (d_.highlights) d_.highlights->dismissPopover();
                // A left click opens the menu too, as a menu-bar item does.
                if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
            });

    // 3. The arbiter draws on this item from now on.
    stateManager_ = d_.stateManager;
    if (stateManager_) stateManager_->statusBarManager = this;
    Log::line(QStringLiteral("📊 StatusBarStateManager configured with StatusBarManager"));
    Log::line(QStringLiteral("📊 State manager configured"));

    // 4. The first icon.
    setIcon(drawState(StatusBarState::idle(), false));
    Log::line(QStringLiteral("🔧 UI: Set initial icon via Visualizer"));

    // 5. The network.
    if (d_.network) d_.network->setDelegate(this);
    Log::line(QStringLiteral("🌐 Network monitoring delegate set"));

    // 6. The notifications of the menu, and the callouts' anchor.
    registerSetupObservers();

    // 7. The first idle request and the first menu (assigned without a tray too,
    // ready for when one appears).
    if (stateManager_) stateManager_->requestIdleState(StatePriority::normal, kInitRequester);
    Log::line(hasTray ? QStringLiteral("✅ Status bar button created")
                      : QStringLiteral("❌ Failed to create status bar button"));
    assignMenu(createMenu());
    if (hasTray) Log::line(QStringLiteral("✅ Menu assigned to status bar"));
    // Set without a tray too, so that the item can embed when one turns up.
    statusBarItem_->setVisible(true);
    // Without a tray nothing of the program would be seen: the desktop's notification
    // server says it runs (the icon embeds by itself once a tray appears).
    if (!hasTray && d_.postNoTrayNotice) {
        Log::line(QStringLiteral("📣 No system tray: telling the user through a desktop notification"));
        d_.postNoTrayNotice(kNoTrayTitle, kNoTrayBody);
    }
    // A notice alone may reach nobody (no notification server either): when no tray has
    // appeared after a grace, a window of ours stands in for the icon.
    if (!hasTray && d_.clock)
        d_.clock->singleShot(kNoTrayGraceMs, this, [this] {
            // The tray is looked for again when the grace ends, so one that came up in the
            // meantime means no window. Passing `this` to the timer ties the call to this object.
            if (showNoTrayWindowIfNoTray())
                Log::line(QStringLiteral("🪟 No system tray appeared: showing the window that stands in for it"));
        });

    // 8. The sound server, as the microphone's permission and every microphone start find it.
    connect(&permissions(), &PermissionService::statusChanged, this, [this](PermissionService::PermissionType type) {
        if (type == PermissionService::PermissionType::microphone) followMicrophonePermission();
    });
    // A signal reaches only connections that exist when it is sent, so a status settled before the
    // connect is picked up by this direct call.
    followMicrophonePermission();
    if (d_.watchSoundServer)
        d_.watchSoundServer(this, [this](bool reachable) { setSoundServerUnreachable(!reachable); });

    // 9. The panel's own symbol colour, where the tray names it: the forms are drawn in it.
    if (PanelColors* colours = d_.panelColors ? d_.panelColors : Platform::shared().panelColors)
        colours->watch(this, [this](std::optional<QColor> ink) {
            // The same colour again, or again none, ends here without a log line or a redraw.
            if (ink == visualizer_->panelInk()) return;
            visualizer_->setPanelInk(ink);
            Log::line(ink ? QStringLiteral("🎨 Tray: the panel draws its symbols in ") + ink->name()
                          : QStringLiteral("🎨 Tray: the panel names no colour; the icon is outlined for any panel"));
            // The new ink shows only once something is drawn, so the current state is drawn again.
            // Without an arbiter the ink waits for the next drawing.
            if (stateManager_) updateStatusBarIcon(stateManager_->currentState());
        });
}

// Derives the sound server flag from the microphone permission. Only a denial whose reason is
// exactly the "unreachable" text sets it; a grant, or a denial for another reason, clears it.
void StatusBarManager::followMicrophonePermission() {
    const PermissionService& service = permissions();
    using Status = PermissionService::PermissionStatus;
    const Status status = service.statusOf(PermissionService::PermissionType::microphone);
    // While the answer is still open the flag keeps its value, so a check in progress does not
    // switch the icon back and forth.
    if (status == Status::checking || status == Status::notDetermined) return;
    setSoundServerUnreachable(status == Status::denied &&
                              service.reason(PermissionService::PermissionType::microphone) ==
                                  AudioInput::kUnreachableText);
}

// Two sources report here, the permission and the audio engine, and the latest report wins. A
// repeat of the same value stops at the first line, so it neither logs nor redraws.
void StatusBarManager::setSoundServerUnreachable(bool unreachable) {
    if (soundServerUnreachable_ == unreachable) return;
    soundServerUnreachable_ = unreachable;
    Log::line(unreachable ? QStringLiteral("🔇 Status bar: ") + AudioInput::kUnreachableText
                          : QStringLiteral("🔊 Status bar: sound server reachable again"));
    // The idle rule is applied only while the idle state is showing; during another state the flag
    // is just stored. The first test covers a report that arrives before setup() has made the
    // item.
    if (statusBarItem_ && previousState_.kind() == Kind::idle) applyIdleRule();
}

// Registers the handlers that need the finished set-up. statusBarItem_ must exist by now, because
// its address is handed to the highlight manager in the loop.
void StatusBarManager::registerSetupObservers() {
    // One row of the table. `name` must match the posted notification letter for letter, or the
    // handler is never found; a null `logLine`, as in the history row, logs nothing.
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
        // Done in the first pass only, after the first observer is in place. The highlight manager
        // gets a plain pointer, while this object keeps the ownership.
        if (first && d_.highlights) d_.highlights->statusBarItem = statusBarItem_.get();
        first = false;
    }
}

// Runs the handler registered for `name`; an unknown name is ignored and sends no signal. A
// handler must not add or remove observers, as `it` points into that container while the handler
// runs.
void StatusBarManager::onNotification(const QString& name, const QVariant& object) {
    const auto it = observers_.constFind(name);
    if (it == observers_.constEnd()) return;
    (*it)(object);
    // Sent after the handler has returned. The menu rebuild it asked for is queued, so the menu
    // may still be the old one at this point.
    emit notificationHandled(name);
}

// The payload is ignored here and in the handlers below, so a sender may post these notifications
// with an empty one.
void StatusBarManager::historyUpdated(const QVariant&) {
    Log::line(QStringLiteral("📜 TranscriptionHistoryUpdated received - refreshing menu"));
    refreshMenu();
}
void StatusBarManager::processingModeChanged(const QVariant&) { refreshMenu(); }
void StatusBarManager::accountDataUpdated(const QVariant&) {
    Log::line(QStringLiteral("💰 AccountDataUpdated received - refreshing menu"));
    refreshMenu();
}
// Only refreshes the menu. Unlike the tokenChanged connection in setupObservers(), it leaves
// awaitingToken_ as it is.
void StatusBarManager::apiTokenUpdated(const QVariant&) {
    Log::line(QStringLiteral("🔑 APITokenUpdated received - refreshing menu"));
    refreshMenu();
}
void StatusBarManager::allTimeStatsUpdated(const QVariant&) {
    Log::line(QStringLiteral("📊 AllTimeStatsUpdated received - refreshing menu"));
    refreshMenu();
}
void StatusBarManager::languagesUpdated(const QVariant&) {
    Log::line(QStringLiteral("🌐 LanguagesUpdated received - refreshing menu"));
    refreshMenu();
}
void StatusBarManager::languageSelectionChanged(const QVariant&) {
    Log::line(QStringLiteral("🌐 LanguageSelectionChanged received - refreshing menu"));
    refreshMenu();
}
void StatusBarManager::appLanguageChanged(const QVariant&) {
    Log::line(QStringLiteral("🌍 AppLanguageChanged received - refreshing menu"));
    // The table is reloaded before the notification is posted, and the rebuild is
    // queued anyway: a hop of its own would make a second rebuild in a busy turn.
    refreshMenu();
}
// The tones can finish loading after setup() has assigned the first menu, so their arrival asks
// for a new one.
void StatusBarManager::tonesLoaded(const QVariant&) {
    Log::line(QStringLiteral("🎵 TonesLoaded received - refreshing menu"));
    refreshMenu();
}
