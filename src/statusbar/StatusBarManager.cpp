#include "statusbar/StatusBarManager.h"

#include "account/APITokenService.h"
#include "account/UpdateManager.h"
#include "account/UserAccountService.h"
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "app/ResourceBundle.h"
#include "catalogs/LanguageService.h"
#include "delivery/SelectedTextCapture.h"
#include "dictionary/CorrectionWindow.h"
#include "history/StatsManager.h"
#include "history/TranscriptionHistoryManager.h"
#include "model/ProcessingMode.h"
#include "notify/NotificationService.h"
#include "notify/PermissionService.h"
#include "onboarding/LoginWindow.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "onboarding/OnboardingWindow.h"
#include "platform/AudioInput.h"
#include "platform/CheckedNumber.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/GlobalHotKeys.h"
#include "platform/Log.h"
#include "platform/Notifier.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioRecorder.h"
#include "recording/HotKeyManager.h"
#include "recording/KeyboardMonitor.h"
#include "settings/SettingsWindowController.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "statusbar/MenuBarVisualizer.h"
#include "statusbar/StatusBarMenuDelegate.h"
#include "statusbar/StatusBarStateManager.h"
#include "transcription/ServiceEndpoints.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace {
using Kind = StatusBarState::Kind;

const QString kStyleChanged = QStringLiteral("MenuBarIconStyleChanged");
const QString kLanguageSelectionChanged = QStringLiteral("LanguageSelectionChanged");
const QString kAudioInputChanged = QStringLiteral("AudioInputChanged");
const QString kInitRequester = QStringLiteral("StatusBarManager-Init");
const QString kTimeoutRequester = QStringLiteral("StatusBarManager-Timeout");
const QString kAutoDetect = QStringLiteral("Auto Detect");

const QString kRecordingTooltip = QStringLiteral("Recording... (Release fn Function to stop) [Transcription Only]");
const QString kTranscribingTooltip = QStringLiteral("Transcribing audio...");
const QString kOfflineTooltip = QStringLiteral("Wispertail\n(Offline - Transcription unavailable)");
const QString kOfflineRecordingTooltip = QStringLiteral("🔌 Recording Offline (Release key to stop)");

struct Duration {
    const char* key;
    double seconds;
};
constexpr Duration kDurations[] = {
    {"hands_free_1_min", 60},    {"hands_free_5_min", 300},   {"hands_free_10_min", 600},
    {"hands_free_15_min", 900},  {"hands_free_20_min", 1200}, {"hands_free_25_min", 1500},
    {"hands_free_30_min", 1800}, {"hands_free_35_min", 2100}, {"hands_free_40_min", 2400},
    {"hands_free_45_min", 2700}, {"hands_free_50_min", 3000},
};

bool isHandsFree(Kind kind) { return kind == Kind::handsFree || kind == Kind::intentHandsFree; }

// Replaces the format's one string placeholder.
QString formatted(const QString& format, const QString& argument) {
    QString result = format;
    for (const QString& placeholder : {QStringLiteral("%1$@"), QStringLiteral("%@")}) {
        const qsizetype at = result.indexOf(placeholder);
        if (at >= 0) return result.replace(at, placeholder.size(), argument);
    }
    return result;
}

// Code points, so that text compares as plain Unicode text.
bool codePointLess(const QString& a, const QString& b) {
    const QList<uint> x = a.toUcs4(), y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// The program's own drawing of a system symbol, in the panel's text colour.
QImage symbolImage(const QString& name, QSize size, const QColor& ink) {
    const QString path = ResourceBundle::moduleBundle() + QStringLiteral("/Assets/Symbols/") + name +
                         QStringLiteral(".svg");
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpr = screen ? screen->devicePixelRatio() : 1.0;
    QImage image(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), ink);
    return image;
}

QVariantMap languageRecord(const QString& language, const QString& type, const std::optional<QString>& accent = {}) {
    QVariantMap record{{QStringLiteral("language"), language}, {QStringLiteral("type"), type}};
    if (accent) record.insert(QStringLiteral("accent"), *accent);
    return record;
}
}  // namespace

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
    if (Platform::shared().audioInput) {
        useDevices(d, AudioDeviceManager::shared());
        useEngine(d, AudioEngineManager::shared());
    }
    d.applyMicrophone = [] {
        if (AudioRecorder* recorder = AudioRecorder::shared())
            recorder->updateSelectedMicrophoneAsync([](const QString&) {}, [](bool, const std::optional<QString>&) {});
    };
    d.captureSelectedText = [](QObject* context, std::function<void(std::optional<QString>)> done) {
        SelectedTextCapture::shared().captureSelectedTextAsync(context, std::move(done));
    };
    d.refreshStats = [](QObject* context, std::function<void(bool)> done) {
        UserAccountService::shared().refreshStats(
            context, [done](const AccountResult<UserAccountResponse>& result) { done(result.ok()); });
    };
    d.touchLocalStats = [] { StatsManager::shared(); };
    d.showSettings = [](const QString& tab) { SettingsWindowController::shared().showWithTab(tab); };
    d.showSignIn = [] { LoginWindow::shared().show(); };
    d.checkForUpdates = [] { UpdateManager::shared().checkForUpdates(); };
    d.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    d.applicationIdentifier = [] { return QGuiApplication::desktopFileName(); };
    // The sign-out notice goes to the desktop's notification server where there is one.
    if (Notifier* notifier = Platform::shared().notifier) {
        d.postUserNotification = [notifier](const QString& title, const QString& body) { notifier->post(title, body); };
        d.postNoTrayNotice = d.postUserNotification;
    }
    return d;
}

void StatusBarManager::useDevices(Dependencies& d, AudioDeviceManager& devices) {
    AudioDeviceManager* manager = &devices;
    d.inputDevices = [manager] {
        // A server that was not reachable at start gets another chance, in the background.
        manager->ensureMonitoringInBackground();
        return manager->cachedInputDevices();
    };
    d.watchInputDevices = [manager](QObject* context, std::function<void()> changed) {
        QObject::connect(manager, &AudioDeviceManager::cachedInputDevicesChanged, context, [changed] { changed(); });
    };
}

void StatusBarManager::useEngine(Dependencies& d, AudioEngineManager& engine) {
    AudioEngineManager* source = &engine;
    d.watchSoundServer = [source](QObject* context, std::function<void(bool)> reachable) {
        QObject::connect(source, &AudioEngineManager::started, context, [reachable] { reachable(true); },
                         Qt::QueuedConnection);
        QObject::connect(
            source, &AudioEngineManager::startFailed, context,
            [reachable](AudioEngineManager::StartFailure failure, const QString&) {
                if (failure == AudioEngineManager::StartFailure::soundServerUnreachable) reachable(false);
            },
            Qt::QueuedConnection);
    };
}

StatusBarManager::StatusBarManager(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      d_(std::move(dependencies)),
      visualizer_(std::make_unique<MenuBarVisualizer>(d_.defaults, d_.clock)) {
    if (!d_.showTraining)
        d_.showTraining = [this](const QString& step) {
            // A new window every time: an earlier training window is not reused.
            auto* window = new OnboardingWindow(d_.defaults ? *d_.defaults : Defaults::shared(), this);
            window->setResumeStep(step);
            window->show();
        };
    setupObservers();
}

StatusBarManager::~StatusBarManager() {
    if (stateManager_ && stateManager_->statusBarManager == this) stateManager_->statusBarManager = nullptr;
    if (d_.clock) d_.clock->cancel(stateTimeoutTimer_);
    // The tray icon goes first: it still points at the menu.
    statusBarItem_.reset();
}

StatusBarMenuDelegate* StatusBarManager::delegate() const { return delegateObject_ ? delegate_ : nullptr; }

UserAccountService& StatusBarManager::accounts() const {
    return d_.accounts ? *d_.accounts : UserAccountService::shared();
}
LanguageService& StatusBarManager::languages() const {
    return d_.languages ? *d_.languages : LanguageService::shared();
}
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

CorrectionWindow& StatusBarManager::correctionWindow() {
    if (!correctionWindow_)
        correctionWindow_ = d_.makeCorrectionWindow ? d_.makeCorrectionWindow() : std::make_unique<CorrectionWindow>();
    return *correctionWindow_;
}

// MARK: - Set-up and observers

void StatusBarManager::setupObservers() {
    if (d_.notifications)
        connect(d_.notifications, &NotificationCenter::posted, this, &StatusBarManager::onNotification);
    const auto rebuild = [this](const QVariant&) { refreshMenu(); };
    observers_.insert(kAudioInputChanged, rebuild);
    observers_.insert(QStringLiteral("AudioDeviceListChanged"), rebuild);
    observers_.insert(QStringLiteral("GlobalActionStateChanged"), rebuild);
    observers_.insert(kStyleChanged, [this](const QVariant&) { handleMenuBarIconStyleChanged(); });
    if (d_.watchInputDevices) d_.watchInputDevices(this, [this] { refreshMenu(); });

    // Super+Shift+W anywhere opens the correction panel.
    if (d_.hotKeys) {
        QPointer<StatusBarManager> self(this);
        correctionHotKey_ = d_.hotKeys->registerHotKey(
            kCorrectionKeyCode, GlobalHotKeys::kCommand | GlobalHotKeys::kShift, [self] {
                if (self)
                    QMetaObject::invokeMethod(self.data(), [self] { if (self) self->showCorrectionWindow(); },
                                              Qt::QueuedConnection);
            });
    }
}

void StatusBarManager::setup(StatusBarMenuDelegate* delegate) {
    if (isSetUp_) return;
    isSetUp_ = true;

    // 1. The delegate, weakly.
    delegate_ = delegate;
    delegateObject_ = dynamic_cast<QObject*>(delegate);
    Log::line(QStringLiteral("🔴 Setting up status bar..."));

    // 2. The item. A tray that is not there yet (a panel started after us) embeds
    // the icon when it appears, so the icon is always created.
    statusBarItem_ = std::make_unique<QSystemTrayIcon>();
    const bool hasTray = d_.trayAvailable ? d_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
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
    setIcon(visualizer_->generateIcon(StatusBarState::idle(), 0.0f, false, false, QSize(kIconSize, kIconSize)));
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
    statusBarItem_->setVisible(true);
    // Without a tray nothing of the program would be seen: the desktop's notification
    // server says it runs (the icon embeds by itself once a tray appears).
    if (!hasTray && d_.postNoTrayNotice) {
        Log::line(QStringLiteral("📣 No system tray: telling the user through a desktop notification"));
        d_.postNoTrayNotice(kNoTrayTitle, kNoTrayBody);
    }

    // 8. The sound server, as the microphone's permission and every microphone start find it.
    connect(&permissions(), &PermissionService::statusChanged, this, [this](PermissionService::PermissionType type) {
        if (type == PermissionService::PermissionType::microphone) followMicrophonePermission();
    });
    followMicrophonePermission();
    if (d_.watchSoundServer)
        d_.watchSoundServer(this, [this](bool reachable) { setSoundServerUnreachable(!reachable); });
}

void StatusBarManager::followMicrophonePermission() {
    const PermissionService& service = permissions();
    using Status = PermissionService::PermissionStatus;
    const Status status = service.statusOf(PermissionService::PermissionType::microphone);
    if (status == Status::checking || status == Status::notDetermined) return;
    setSoundServerUnreachable(status == Status::denied &&
                              service.reason(PermissionService::PermissionType::microphone) ==
                                  AudioInput::kUnreachableText);
}

void StatusBarManager::setSoundServerUnreachable(bool unreachable) {
    if (soundServerUnreachable_ == unreachable) return;
    soundServerUnreachable_ = unreachable;
    Log::line(unreachable ? QStringLiteral("🔇 Status bar: ") + AudioInput::kUnreachableText
                          : QStringLiteral("🔊 Status bar: sound server reachable again"));
    if (statusBarItem_ && previousState_.kind() == Kind::idle) applyIdleRule();
}

QString StatusBarManager::soundServerTooltipLine() {
    return QStringLiteral("\n⚠️ ") + AudioInput::kUnreachableText + QStringLiteral(" (PulseAudio/PipeWire)");
}

void StatusBarManager::registerSetupObservers() {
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

void StatusBarManager::historyUpdated(const QVariant&) {
    Log::line(QStringLiteral("📜 TranscriptionHistoryUpdated received - refreshing menu"));
    refreshMenu();
}
void StatusBarManager::processingModeChanged(const QVariant&) { refreshMenu(); }
void StatusBarManager::accountDataUpdated(const QVariant&) {
    Log::line(QStringLiteral("💰 AccountDataUpdated received - refreshing menu"));
    refreshMenu();
}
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
void StatusBarManager::tonesLoaded(const QVariant&) {
    Log::line(QStringLiteral("🎵 TonesLoaded received - refreshing menu"));
    refreshMenu();
}

// MARK: - Drawing

void StatusBarManager::updateStatusBarIcon(const StatusBarState& state) {
    // 1. A change of drawn state re-arms the transcribing guard.
    const bool changed = state != previousState_;
    previousState_ = state;
    if (changed) setupStateTimeoutProtection(state);

    // 2. The hands-free flag, which the menu shows.
    if (isHandsFree(state.kind()) != isHandsFreeActive_) {
        isHandsFreeActive_ = isHandsFree(state.kind());
        refreshMenu();
    }

    // 3. The item itself, on the next turn of the loop.
    QMetaObject::invokeMethod(this, [this, state] { updateButton(state); }, Qt::QueuedConnection);
}

void StatusBarManager::updateButton(const StatusBarState& state) {
    if (!statusBarItem_) {
        Log::line(QStringLiteral("❌ No status bar button available"));
        return;
    }
    stopVisualizer();
    switch (state.kind()) {
    case Kind::idle: applyIdleRule(); break;
    case Kind::waitingForLongPress:
        redrawVisualizer();
        setTooltip(waitingTooltip(state.progress()));
        break;
    case Kind::recording:
        redrawVisualizer();
        setTooltip(kRecordingTooltip);
        break;
    case Kind::transcribing:
        redrawVisualizer();
        setTooltip(kTranscribingTooltip);
        break;
    case Kind::handsFree:
    case Kind::intentHandsFree:
        redrawVisualizer();
        applyCountdown(state);
        break;
    case Kind::offline:
        setIcon(drawState(state, true));
        setTooltip(kOfflineTooltip);
        break;
    case Kind::offlineRecording:
        setIcon(visualizer_->createOfflineIcon(MenuBarVisualizer::systemRed()));
        setTooltip(kOfflineRecordingTooltip);
        break;
    }
    emit buttonUpdated(state);
}

void StatusBarManager::applyIdleRule() {
    // A hands-free state drawn after this idle was asked for wins: only the plain idle here.
    const QString soundServer = soundServerUnreachable_ ? soundServerTooltipLine() : QString();
    if (isHandsFreeActive_) {
        setIcon(drawState(StatusBarState::idle(), false));
        setTooltip(kAppName + soundServer);
        return;
    }
    const int mode = d_.defaults ? static_cast<int>(std::clamp<qint64>(
                                       d_.defaults->intOr(QStringLiteral("ProcessingMode"), 0), -1, 100))
                                 : 0;
    setIcon(drawState(StatusBarState::idle(), isCurrentlyOffline_));
    setTooltip(idleTooltip(mode) + soundServer);
}

void StatusBarManager::applyCountdown(const StatusBarState& state) {
    handsFreeTimeRemaining_ = state.timeRemaining();
    if (state.isTranslation()) {
        const QImage globe = symbolImage(QStringLiteral("globe"), QSize(kIconSize, kIconSize),
                                         MenuBarVisualizer::labelColor());
        setIcon(globe.isNull() ? drawState(StatusBarState::recording(), false) : globe);
    } else {
        const bool offline = state.kind() == Kind::handsFree && isCurrentlyOffline_;
        setIcon(drawState(state, offline));
    }
    // A tray has no title: the countdown stands in the tooltip and in the stop entry.
    if (stopEntry_) {
        const QString title = stopEntryTitle();
        if (stopEntry_->text() != title) stopEntry_->setText(title);
    }
    setTooltip(handsFreeTooltip(state));
}

QImage StatusBarManager::drawState(const StatusBarState& state, bool offline) {
    return visualizer_->generateIcon(state, 0.0f, false, offline, QSize(kIconSize, kIconSize));
}

void StatusBarManager::setIcon(const QImage& image) {
    // The tray is told only when the pixels change: frames of a still image cost nothing.
    if (image == currentIcon_ && image.devicePixelRatio() == currentIcon_.devicePixelRatio()) return;
    currentIcon_ = image;
    if (statusBarItem_) statusBarItem_->setIcon(QIcon(QPixmap::fromImage(image)));
}

void StatusBarManager::setTooltip(const QString& text) {
    if (text == currentTooltip_ && statusBarItem_ && statusBarItem_->toolTip() == text) return;
    currentTooltip_ = text;
    if (statusBarItem_) statusBarItem_->setToolTip(text);
}

QString StatusBarManager::currentTooltip() const { return statusBarItem_ ? statusBarItem_->toolTip() : QString(); }

void StatusBarManager::redrawVisualizer() {
    if (!statusBarItem_ || !stateManager_) return;
    setIcon(drawState(stateManager_->currentState(), isCurrentlyOffline_));
}

void StatusBarManager::startVisualizer() { stopVisualizer(); }

void StatusBarManager::stopVisualizer() {
    // The icon shows no live level: there is nothing to reset.
}

void StatusBarManager::handleMenuBarIconStyleChanged() {
    QMetaObject::invokeMethod(
        this, [this] {
            if (stateManager_) updateStatusBarIcon(stateManager_->currentState());
        },
        Qt::QueuedConnection);
}

void StatusBarManager::handleAudioInputChanged() {
    QMetaObject::invokeMethod(this, [this] { refreshMenu(); }, Qt::QueuedConnection);
}

QString StatusBarManager::countdownText(double timeRemaining) {
    const qint64 s = std::isfinite(timeRemaining) && timeRemaining > 0
                         ? CheckedNumber::exactInteger<qint64>(std::trunc(std::min(timeRemaining, 1e15))).value_or(0)
                         : 0;
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
}

QString StatusBarManager::warningSuffix(double timeRemaining) {
    const double s = std::isfinite(timeRemaining) ? std::trunc(timeRemaining) : 0;
    if (s > 30) return {};
    if (s > 10) return QStringLiteral(" ⚠️");
    return QStringLiteral(" ⚠️ ENDING SOON");
}

QString StatusBarManager::waitingTooltip(double progress) {
    const double percent = std::isfinite(progress) ? std::trunc(progress * 100.0) : 0;
    return QStringLiteral("Hold fn Function... (%1%) [Transcription Only]")
        .arg(static_cast<qint64>(std::clamp(percent, -1e6, 1e6)));
}

QString StatusBarManager::handsFreeTooltip(const StatusBarState& state) {
    const QString countdown = countdownText(state.timeRemaining());
    const QString text =
        state.kind() == Kind::intentHandsFree
            ? QStringLiteral("🔵 Intent hands-free recording active • ") + countdown +
                  QStringLiteral(" remaining • Tap Right Alt to stop")
            : QStringLiteral("🟢 Hands-free recording active • ") + countdown +
                  QStringLiteral(" remaining • Tap fn Function to stop");
    return text + warningSuffix(state.timeRemaining());
}

QString StatusBarManager::idleTooltip(int processingMode) {
    QString text = QStringLiteral("Wispertail\nfn Function: Always transcription only\nRight Alt: Respects Processing Mode");
    if (processingMode == static_cast<int>(ProcessingMode::detectIntent)) text += QStringLiteral(" (Intent Mode)");
    return text;
}

// MARK: - Transcribing guard and network

bool StatusBarManager::hasTranscribingGuard() const { return d_.clock && d_.clock->isActive(stateTimeoutTimer_); }

void StatusBarManager::setupStateTimeoutProtection(const StatusBarState& state) {
    if (!d_.clock) return;
    d_.clock->cancel(stateTimeoutTimer_);
    stateTimeoutTimer_ = 0;
    if (state.kind() == Kind::transcribing) {
        Log::line(QStringLiteral("🔒 Setting up 10-second timeout protection for ") + state.caseName());
        stateTimeoutStartMs_ = d_.clock->monotonicMs();
        stateTimeoutTimer_ = d_.clock->singleShot(kTranscribingTimeoutMs, this, [this, state] {
            stateTimeoutTimer_ = 0;
            handleStateTimeout(state);
        });
    } else if (state.kind() == Kind::idle) {
        stateTimeoutStartMs_.reset();
        Log::line(QStringLiteral("✅ Timeout protection cleared - reached idle state"));
    }
}

void StatusBarManager::handleStateTimeout(const StatusBarState& originalState) {
    QString line = QStringLiteral("⏰ State ") + originalState.caseName() +
                   QStringLiteral(" persisted for 10+ seconds - forcing idle");
    if (stateTimeoutStartMs_ && d_.clock)
        line += QStringLiteral(" (%1s elapsed)")
                    .arg(static_cast<double>(d_.clock->monotonicMs() - *stateTimeoutStartMs_) / 1000.0, 0, 'f', 1);
    Log::line(line);
    QMetaObject::invokeMethod(
        this, [this] {
            if (!stateManager_) return;
            stateManager_->clearAllStates();
            stateManager_->requestIdleState(StatePriority::normal, kTimeoutRequester);
        },
        Qt::QueuedConnection);
    if (d_.clock) d_.clock->cancel(stateTimeoutTimer_);
    stateTimeoutTimer_ = 0;
    stateTimeoutStartMs_.reset();
    Log::line(QStringLiteral("✅ Forced transition to idle due to timeout"));
}

void StatusBarManager::networkStatusDidChange(NetworkStatus to) {
    const bool wasOffline = isCurrentlyOffline_;
    isCurrentlyOffline_ = to == NetworkStatus::offline;  // unknown counts as online
    Log::line(QStringLiteral("🌐 Network status changed: %1 (offline: %2 -> %3)")
                  .arg(description(to), wasOffline ? QStringLiteral("true") : QStringLiteral("false"),
                       isCurrentlyOffline_ ? QStringLiteral("true") : QStringLiteral("false")));
    if (wasOffline == isCurrentlyOffline_) return;
    // Drawn directly: the arbiter's state stays as it is, and its next change replaces this.
    updateStatusBarIcon(isCurrentlyOffline_ ? StatusBarState::offline() : StatusBarState::idle());
    if (horizontalWaveformWindow) horizontalWaveformWindow->updateForNetworkStatus();
    refreshMenu();
}

// MARK: - Menu

QAction* StatusBarManager::addAction(QMenu* menu, const QString& key, void (StatusBarManager::*action)()) {
    QAction* item = menu->addAction(localized(key));
    item->setObjectName(key);
    if (action) connect(item, &QAction::triggered, this, action);
    return item;
}

std::unique_ptr<QMenu> StatusBarManager::createMenu() {
    auto menu = std::make_unique<QMenu>();
    const std::optional<Secret> token = d_.tokens ? d_.tokens->currentValidatedToken() : std::nullopt;
    if (token && !token->isEmpty()) {
        menu->addAction(createLanguageMenuItem(menu.get()));
        menu->addAction(createMicrophoneMenuItem(menu.get()));
        menu->addAction(createRecentTranscriptsMenuItem(menu.get()));
        menu->addSeparator();
        menu->addAction(createHandsFreeMenuItem(menu.get()));
        addAction(menu.get(), QStringLiteral("settings_menu_item"), &StatusBarManager::showSettings);
        menu->addSeparator();
        addAction(menu.get(), QStringLiteral("training_menu_item"), &StatusBarManager::showTraining);
        menu->addAction(createStatsMenuItem(menu.get()));
        menu->addSeparator();
        QAction* updates = menu->addAction(QStringLiteral("Check for Updates..."));
        updates->setObjectName(QStringLiteral("check_for_updates"));
        connect(updates, &QAction::triggered, this, &StatusBarManager::checkForUpdates);
        menu->addSeparator();
        addAction(menu.get(), QStringLiteral("sign_out_menu_item"), &StatusBarManager::signOut);
        QAction* quit = addAction(menu.get(), QStringLiteral("quit_menu_item"), &StatusBarManager::quitApp);
        quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    } else {
        addAction(menu.get(), QStringLiteral("sign_in_menu_item"), &StatusBarManager::showLoginWindow);
        menu->addSeparator();
        QAction* quit = addAction(menu.get(), QStringLiteral("quit_app_menu_item"), &StatusBarManager::quitApp);
        quit->setText(formatted(localized(QStringLiteral("quit_app_menu_item")), kAppName));
        quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    }
    Log::line(QStringLiteral("📋 Menu created with %1 items").arg(menu->actions().size()));
    return menu;
}

QAction* StatusBarManager::createLanguageMenuItem(QMenu* parent) {
    auto* submenu = new QMenu(localized(QStringLiteral("language_sub_menu_item")), parent);
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("language_sub_menu_item"));
    const QString current = d_.defaults ? d_.defaults->stringOr(LanguageService::kSelectedLanguageKey,
                                                                 QStringLiteral("English"))
                                        : QStringLiteral("English");
    const std::optional<QString> savedAccent =
        d_.defaults ? d_.defaults->stringValue(LanguageService::kSelectedAccentKey) : std::nullopt;
    const bool hasAccent = savedAccent && !savedAccent->isEmpty();

    auto entry = [this, submenu](const QString& title, const QVariantMap& record, bool ticked) {
        QAction* action = submenu->addAction(title);
        action->setData(record);
        action->setCheckable(true);
        action->setChecked(ticked);
        connect(action, &QAction::triggered, this, [this, action] { selectLanguageOption(action); });
        return action;
    };
    entry(localized(QStringLiteral("auto_detect_menu_item")), languageRecord(kAutoDetect, QStringLiteral("main")),
          current.toLower() == QStringLiteral("auto detect"))
        ->setObjectName(QStringLiteral("auto_detect_menu_item"));
    submenu->addSeparator();

    QList<Language> sorted = languages().availableLanguages();
    if (sorted.isEmpty()) {
        QAction* loading = submenu->addAction(localized(QStringLiteral("loading_languages_menu_item")));
        loading->setObjectName(QStringLiteral("loading_languages_menu_item"));
        loading->setEnabled(false);
        return item;
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Language& a, const Language& b) {
        const bool aEnglish = a.name.toLower() == QStringLiteral("english");
        const bool bEnglish = b.name.toLower() == QStringLiteral("english");
        if (aEnglish != bEnglish) return aEnglish;
        if (aEnglish) return false;
        return codePointLess(a.displayName(), b.displayName());
    });
    for (const Language& language : std::as_const(sorted)) {
        const bool ownLanguage = language.name.toLower() == current.toLower();
        entry(getLanguageDisplayText(language), languageRecord(language.name, QStringLiteral("main")),
              ownLanguage && !hasAccent);
        if (!language.accents) continue;
        for (const LanguageAccent& accent : *language.accents) {
            // Two languages may name an accent alike: only the chosen language's is ticked.
            entry(QStringLiteral("    ") + accent.name + QLatin1Char(' ') + accent.flag,
                  languageRecord(language.name, QStringLiteral("accent"), accent.name),
                  hasAccent && *savedAccent == accent.name && ownLanguage);
        }
    }
    return item;
}

QString StatusBarManager::getLanguageDisplayText(const Language& language) {
    QString text = language.name.isEmpty() ? language.name : language.name.left(1).toUpper() + language.name.mid(1);
    text += language.name.toLower() == QStringLiteral("english") ? QStringLiteral(" (Default) ") : QStringLiteral(" ");
    return text + (language.flag ? *language.flag : getLanguageFlag(language.code));
}

QString StatusBarManager::getLanguageFlag(const QString& code) {
    static const QHash<QString, const char*> regions{
        {"en", "US"}, {"es", "ES"}, {"fr", "FR"}, {"de", "DE"}, {"it", "IT"}, {"pt", "PT"}, {"ru", "RU"},
        {"ja", "JP"}, {"ko", "KR"}, {"zh", "CN"}, {"ar", "SA"}, {"hi", "IN"}, {"nl", "NL"}, {"sv", "SE"},
        {"no", "NO"}, {"da", "DK"}, {"fi", "FI"}, {"pl", "PL"}, {"tr", "TR"}, {"th", "TH"},
    };
    const auto it = regions.constFind(code.toLower());
    if (it == regions.constEnd()) return QStringLiteral("🌍");
    QString flag;
    for (const char* letter = *it; *letter; ++letter)
    {
        const char32_t indicator = 0x1F1E6 + static_cast<char32_t>(*letter - 'A');
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

QAction* StatusBarManager::createMicrophoneMenuItem(QMenu* parent) {
    auto* submenu = new QMenu(localized(QStringLiteral("microphone_sub_menu_item")), parent);
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("microphone_sub_menu_item"));
    const QString source = d_.defaults ? d_.defaults->stringOr(QStringLiteral("audio_input_source"), QStringLiteral("mic"))
                                       : QStringLiteral("mic");
    const QString selection = d_.defaults ? d_.defaults->stringOr(QStringLiteral("SelectedMicrophone"),
                                                                  QStringLiteral("Default"))
                                          : QStringLiteral("Default");
    const bool microphone = source != QStringLiteral("system");
    auto entry = [this, submenu](const QString& title, const QString& value, bool ticked) {
        QAction* action = submenu->addAction(title);
        action->setData(value);
        action->setCheckable(true);
        action->setChecked(ticked);
        connect(action, &QAction::triggered, this, [this, action] { selectMicrophone(action); });
        return action;
    };
    entry(localized(QStringLiteral("default_system_mic_menu_item")), QStringLiteral("Default"),
          microphone && selection == QStringLiteral("Default"))
        ->setObjectName(QStringLiteral("default_system_mic_menu_item"));
    submenu->addSeparator();
    if (d_.inputDevices)
        for (const AudioDeviceManager::AudioDevice& device : d_.inputDevices())
            entry(device.name, device.id, microphone && selection == device.id);
    return item;
}

QString StatusBarManager::recentTranscriptTitle(const QString& text) {
    const QString trimmed = text.trimmed();
    // Characters as the user sees them: an emoji or an accented letter is one.
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) boundaries << at;
    if (boundaries.size() <= kTitleLimit) return trimmed;
    return trimmed.left(boundaries.at(kTitleLimit - 4)) + QStringLiteral("...");
}

QAction* StatusBarManager::createRecentTranscriptsMenuItem(QMenu* parent) {
    auto* submenu = new QMenu(localized(QStringLiteral("recent_transcripts_sub_menu_item")), parent);
    submenu->setTitle(localized(QStringLiteral("recent_transcripts_sub_menu_item")));
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("recent_transcripts_sub_menu_item"));
    const QList<TranscriptionHistoryItem>& items = history().items();
    if (items.isEmpty()) {
        QAction* none = submenu->addAction(localized(QStringLiteral("no_transcripts_menu_item")));
        none->setObjectName(QStringLiteral("no_transcripts_menu_item"));
        none->setEnabled(false);
        return item;
    }
    for (qsizetype i = 0; i < std::min<qsizetype>(items.size(), kRecentTranscripts); ++i) {
        QAction* entry = submenu->addAction(recentTranscriptTitle(items.at(i).text));
        entry->setData(items.at(i).text);
        connect(entry, &QAction::triggered, this, [this, entry] { handleRecentTranscriptSelection(entry); });
    }
    return item;
}

QString StatusBarManager::stopEntryTitle() const {
    QString title = localized(QStringLiteral("hands_free_stop_menu_item"));
    if (isHandsFree(previousState_.kind())) title += QStringLiteral(" (") + countdownText(handsFreeTimeRemaining_) + ')';
    return title;
}

QAction* StatusBarManager::createHandsFreeMenuItem(QMenu* parent) {
    if (isHandsFreeActive_) {
        auto* stop = new QAction(stopEntryTitle(), parent);
        stop->setObjectName(QStringLiteral("hands_free_stop_menu_item"));
        connect(stop, &QAction::triggered, this, &StatusBarManager::toggleHandsFreeMode);
        stopEntry_ = stop;
        return stop;
    }
    if (!d_.defaults || !d_.defaults->boolOr(QStringLiteral("hands_free_enabled"), false)) {
        auto* hidden = new QAction(QStringLiteral("Hands-Free Mode"), parent);
        hidden->setObjectName(QStringLiteral("hands_free_hidden"));
        hidden->setVisible(false);
        return hidden;
    }
    if (isCurrentlyOffline_) {
        auto* offline = new QAction(localized(QStringLiteral("hands_free_offline_menu_item")), parent);
        offline->setObjectName(QStringLiteral("hands_free_offline_menu_item"));
        offline->setEnabled(false);
        return offline;
    }
    auto* submenu = new QMenu(localized(QStringLiteral("hands_free_sub_menu_item")), parent);
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("hands_free_sub_menu_item"));
    for (const Duration& duration : kDurations) {
        QAction* entry = submenu->addAction(localized(QString::fromLatin1(duration.key)));
        entry->setObjectName(QString::fromLatin1(duration.key));
        entry->setData(duration.seconds);
        entry->setCheckable(true);
        entry->setChecked(duration.seconds == handsFreeTimerDuration_);
        connect(entry, &QAction::triggered, this,
                [this, entry] { startHandsFreeWithDuration(entry); });
    }
    return item;
}

qint64 StatusBarManager::wholeSeconds(double seconds) {
    if (!std::isfinite(seconds)) return 0;
    return CheckedNumber::exactInteger<qint64>(std::trunc(seconds)).value_or(0);
}

QAction* StatusBarManager::createStatsMenuItem(QMenu* parent) {
    auto* submenu = new QMenu(localized(QStringLiteral("stats_sub_menu_item")), parent);
    QAction* item = submenu->menuAction();
    item->setObjectName(QStringLiteral("stats_sub_menu_item"));
    auto figures = [this, submenu](qint64 words, qint64 seconds) {
        QAction* wordsEntry = submenu->addAction(
            formatted(localized(QStringLiteral("words_processed_menu_item")), formatNumber(words)));
        wordsEntry->setObjectName(QStringLiteral("words_processed_menu_item"));
        connect(wordsEntry, &QAction::triggered, this, &StatusBarManager::showStatsInSettings);
        QAction* timeEntry = submenu->addAction(
            formatted(localized(QStringLiteral("time_saved_menu_item")), formatTimeSavedForMenu(seconds)));
        timeEntry->setObjectName(QStringLiteral("time_saved_menu_item"));
        connect(timeEntry, &QAction::triggered, this, &StatusBarManager::showStatsInSettings);
    };

    UserAccountService& account = accounts();
    const bool hasValidData = account.hasValidData();
    if (hasValidData && account.accountInfo()) {
        const UsageAllTimeData& allTime = account.accountInfo()->usage.allTime;
        figures(allTime.wordsUsed, allTime.timeSaved.seconds);
        return item;
    }

    if (d_.touchLocalStats) d_.touchLocalStats();
    const qint64 words = d_.defaults ? d_.defaults->intOr(StatsManager::kTotalWordsKey, 0) : 0;
    const qint64 seconds = d_.defaults ? wholeSeconds(d_.defaults->doubleOr(StatsManager::kTotalTimeSavedKey, 0)) : 0;
    Log::line(QStringLiteral("📊 Local stats: %1 words, %2 seconds saved (hasValidData: %3, accountInfo: %4)")
                  .arg(words)
                  .arg(seconds)
                  .arg(hasValidData ? QStringLiteral("true") : QStringLiteral("false"),
                       account.accountInfo() ? QStringLiteral("present") : QStringLiteral("none")));

    // One refresh at a time; the menu its success rebuilds does not start another.
    const bool skip = skipNextStatsRefresh_;
    skipNextStatsRefresh_ = false;
    if (!skip && !statsRefreshInFlight_ && d_.refreshStats) {
        statsRefreshInFlight_ = true;
        QPointer<StatusBarManager> self(this);
        d_.refreshStats(this, [self](bool ok) {
            if (!self) return;
            self->statsRefreshInFlight_ = false;
            if (!ok) return;
            self->skipNextStatsRefresh_ = true;
            self->refreshMenu();
        });
    }

    if (words == 0 && seconds == 0) {
        QAction* none = submenu->addAction(localized(QStringLiteral("no_stats_yet_menu_item")));
        none->setObjectName(QStringLiteral("no_stats_yet_menu_item"));
        none->setEnabled(false);
    } else {
        figures(words, seconds);
    }
    return item;
}

QString StatusBarManager::formatNumber(qint64 value) {
    const QString text = QLocale().toString(value);
    return text.isEmpty() ? QString::number(value) : text;
}

QString StatusBarManager::formatTimeSavedForMenu(qint64 seconds) {
    if (seconds >= 3600) return QString::number(seconds / 3600) + QLatin1Char('h');
    return QString::number(seconds / 60) + QLatin1Char('m');
}

void StatusBarManager::refreshMenu() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QMetaObject::invokeMethod(this, &StatusBarManager::rebuildMenu, Qt::QueuedConnection);
}

void StatusBarManager::rebuildMenu() {
    refreshQueued_ = false;
    if (!statusBarItem_ || !menu_) return;
    assignMenu(createMenu());
    Log::line(QStringLiteral("🔄 Menu refreshed with %1 items").arg(menu_->actions().size()));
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

// MARK: - Actions

void StatusBarManager::selectLanguageOption(QAction* item) {
    if (!item || item->data().metaType().id() != QMetaType::QVariantMap) return;
    const QVariantMap record = item->data().toMap();
    if (!record.contains(QStringLiteral("language")) || !record.contains(QStringLiteral("type"))) return;
    const QString language = record.value(QStringLiteral("language")).toString();
    std::optional<QString> accent;
    if (record.value(QStringLiteral("type")).toString() == QStringLiteral("accent") &&
        record.contains(QStringLiteral("accent")))
        accent = record.value(QStringLiteral("accent")).toString();
    Log::line(QStringLiteral("🌐 Language selected: ") + language +
              (accent ? QStringLiteral(" (") + *accent + QStringLiteral(")") : QString()));
    languages().setSelectedLanguage(language, accent);
    if (d_.notifications) d_.notifications->post(kLanguageSelectionChanged);
    refreshMenu();
}

void StatusBarManager::selectMicrophone(QAction* item) {
    const QVariant value = item ? item->data() : QVariant();
    const QString device = value.metaType().id() == QMetaType::QString ? value.toString() : QStringLiteral("Default");
    Log::line(QStringLiteral("🎤 Microphone selected: ") + device);
    if (d_.defaults) {
        d_.defaults->set(QStringLiteral("SelectedMicrophone"), device);
        d_.defaults->set(QStringLiteral("audio_input_source"), QStringLiteral("mic"));
    }
    refreshMenu();
    if (d_.applyMicrophone) d_.applyMicrophone();
    if (d_.notifications) d_.notifications->post(kAudioInputChanged);
}

void StatusBarManager::startHandsFreeWithDuration(QAction* item) {
    if (!item || item->data().metaType().id() != QMetaType::Double) return;
    startHandsFreeWithDuration(item->data().toDouble());
}

void StatusBarManager::startHandsFreeWithDuration(double seconds) {
    handsFreeTimerDuration_ = seconds;
    StatusBarMenuDelegate* d = delegate();
    KeyboardMonitor* monitor = d ? d->keyboardMonitor() : nullptr;
    // The stop entry shows at once; it stays only while a recording is on its way.
    isHandsFreeActive_ = d != nullptr;
    refreshMenu();
    if (!d) return;
    Log::line(QStringLiteral("👐 Hands-free from the menu: %1 minutes").arg(seconds / 60.0));
    d->startHandsFreeMode(seconds);
    if (monitor && !monitor->isHandsFreeActive() && !monitor->isHandsFreeAllowedForMode(ProcessingMode::transcribeOnly) &&
        !isHandsFree(previousState_.kind())) {
        isHandsFreeActive_ = false;
        refreshMenu();
    }
}

void StatusBarManager::toggleHandsFreeMode() {
    StatusBarMenuDelegate* d = delegate();
    if (!d) return;
    KeyboardMonitor* monitor = d->keyboardMonitor();
    if (monitor && monitor->isHandsFreeActive()) {
        monitor->toggleHandsFreeMode();
        return;
    }
    if (monitor && monitor->isHandsFreeStartPending()) {
        // Chosen while the held dictation was still ending: hands-free never begins.
        monitor->toggleHandsFreeMode();
        if (isHandsFreeActive_ && !isHandsFree(previousState_.kind())) {
            isHandsFreeActive_ = false;
            refreshMenu();
        }
        return;
    }
    // The entry stops; with nothing running there is nothing to stop, and nothing starts.
    Log::line(QStringLiteral("👐 Hands-free recording has already ended - nothing to stop"));
    if (isHandsFreeActive_ && !isHandsFree(previousState_.kind())) {
        isHandsFreeActive_ = false;
        refreshMenu();
    }
}

void StatusBarManager::handleRecentTranscriptSelection(QAction* item) {
    if (!item || item->data().metaType().id() != QMetaType::QString) return;
    const QString text = item->data().toString();
    Log::line(QStringLiteral("📋 Recent transcript copied: ") + Log::lengthOf(text));
    if (d_.pasteboard) {
        d_.pasteboard->clearContents();
        d_.pasteboard->setString(text);
    }
    toasts().showTranscriptionNotification(text);
}

void StatusBarManager::showSettings() {
    if (d_.showSettings) d_.showSettings(QStringLiteral("Account"));
}

void StatusBarManager::showTokenInSettings() {
    if (d_.showSettings) d_.showSettings(QStringLiteral("Account"));
}

void StatusBarManager::showStatsInSettings() {
    if (d_.showSettings) d_.showSettings(QStringLiteral("Stats"));
}

void StatusBarManager::showTraining() {
    // Any stored token counts here, even an empty one.
    const bool hasToken = d_.tokens && d_.tokens->currentValidatedToken().has_value();
    const bool onboarded = d_.defaults && d_.defaults->boolOr(QStringLiteral("onboardingCompleted"), false);
    if (!hasToken || !onboarded) {
        openTrainingFor(false);
        return;
    }
    // The desktop is asked afresh: what it allows may have changed since start-up.
    using Type = PermissionService::PermissionType;
    PermissionService& service = permissions();
    QPointer<StatusBarManager> self(this);
    auto remaining = std::make_shared<int>(3);
    for (Type type : {Type::microphone, Type::speechRecognition, Type::accessibility}) {
        service.checkStatus(type, [self, remaining, &service] {
            if (--*remaining > 0 || !self) return;
            const bool granted = service.statusOf(Type::microphone) == PermissionService::PermissionStatus::authorized &&
                                 service.statusOf(Type::speechRecognition) ==
                                     PermissionService::PermissionStatus::authorized &&
                                 service.statusOf(Type::accessibility) == PermissionService::PermissionStatus::authorized;
            self->openTrainingFor(granted);
        });
    }
}

void StatusBarManager::openTrainingFor(bool existingUser) {
    Log::line(existingUser ? QStringLiteral("🎓 Starting training from transcription practice for existing user")
                           : QStringLiteral("🎓 Starting full training flow for new/incomplete user"));
    Log::line(QStringLiteral("📍 OnboardingWindow.forTraining() called - creating training mode window"));
    if (d_.showTraining) d_.showTraining(existingUser ? QStringLiteral("readyToUse") : QStringLiteral("logoAnimation"));
}

void StatusBarManager::checkForUpdates() {
    Log::line(QStringLiteral("🔄 Checking for updates..."));
    if (d_.checkForUpdates) d_.checkForUpdates();
}

void StatusBarManager::quitApp() {
    if (StatusBarMenuDelegate* d = delegate()) d->quitApplication();
}

void StatusBarManager::showLoginWindow() {
    Log::line(QStringLiteral("🔑 Showing Login Window"));
    if (d_.showSignIn) d_.showSignIn();
}

void StatusBarManager::signOut() {
    Log::line(QStringLiteral("🚪 Signing out..."));
    QMetaObject::invokeMethod(this, &StatusBarManager::finishSignOut, Qt::QueuedConnection);
}

void StatusBarManager::finishSignOut() {
    if (d_.tokens) d_.tokens->removeStoredToken();
    if (d_.defaults) {
        for (const char* key : {"APIToken", "openai_api_key", "api_token", "apiToken"})
            d_.defaults->remove(QString::fromLatin1(key));
        d_.defaults->synchronize();
    }
    accounts().clearAccountInfo();
    refreshMenu();
    Log::line(QStringLiteral("✅ Signed out"));

    const QString identifier = d_.applicationIdentifier ? d_.applicationIdentifier() : QString();
    if (identifier.isEmpty()) {
        Log::line(QStringLiteral("⚠️ No application identifier - skipping the sign-out notification"));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] {
            const QString title = QStringLiteral("Signed Out"), body = QStringLiteral("You have been signed out.");
            if (d_.postUserNotification)
                d_.postUserNotification(title, body);
            else if (statusBarItem_)
                statusBarItem_->showMessage(title, body, QSystemTrayIcon::Information);
        },
        Qt::QueuedConnection);
}

void StatusBarManager::showCorrectionWindow() {
    Log::line(QStringLiteral("🪄 Correction shortcut: capturing the selection"));
    // The window the selection is in, before anything of ours comes to the front.
    correctionWindow().recordTargetWindow();
    if (!d_.captureSelectedText) {
        correctionWindow().show(QString());
        return;
    }
    d_.captureSelectedText(this, [this](std::optional<QString> text) {
        correctionWindow().show(text && !text->isEmpty() ? *text : QString());
    });
}

void StatusBarManager::openDashboard() {
    if (!d_.defaults || !d_.openUrl) return;
    const QUrl dashboard = ServiceEndpoints::apiUrl(*d_.defaults, QStringLiteral("/dashboard"));
    if (ServiceEndpoints::isWebPage(dashboard)) d_.openUrl(dashboard);
}
