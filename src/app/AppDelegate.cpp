#include "app/AppDelegate.h"

#include "account/APITokenService.h"
#include "account/KeyringNotices.h"
#include "account/AlertPresenter.h"
#include "account/UserSettingsService.h"
#include "account/WebhookManager.h"
#include "app/AppInfo.h"
#include "app/AsyncStartup.h"
#include "app/DeviceUUIDManager.h"
#include "app/LaunchRouter.h"
#include "app/LocalizationService.h"
#include "app/LoginItemManager.h"
#include "app/MessageBoxAlertPresenter.h"
#include "app/NotificationCenter.h"
#include "app/ResourceBundle.h"
#include "app/SettingsTrouble.h"
#include "app/StartupMigrations.h"
#include "app/URLCallbackHandler.h"
#include "app/WindowStateManager.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageService.h"
#include "catalogs/ToneService.h"
#include "diagnostics/PingService.h"
#include "diagnostics/TimingLogService.h"
#include "history/TranscriptionHistoryManager.h"
#include "model/HotkeyConfiguration.h"
#include "notify/NotificationService.h"
#include "notify/PermissionService.h"
#include "onboarding/LoginWindow.h"
#include "onboarding/OnboardingService.h"
#include "onboarding/OnboardingWindow.h"
#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/HorizontalWaveformWindow.h"
#include "overlay/OverlayAudioFeed.h"
#include "overlay/RoundedWaveformWindow.h"
#include "overlay/WaveformAudioProcessor.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/AudioInput.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/SingleInstance.h"
#include "platform/UrlSchemes.h"
#include "recording/AudioFeedback.h"
#include "recording/AudioRecorder.h"
#include "recording/KeyboardMonitor.h"
#include "recording/SerialQueue.h"
#include "recording/MicrophoneService.h"
#include "recording/RecordingsManager.h"
#include "recording/SystemSoundManager.h"
#include "settings/SettingsWindowController.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "statusbar/StatusBarManager.h"
#include "transcription/APISessionManager.h"
#include "transcription/DNSPrefetchService.h"
#include "transcription/ErrorHandlingService.h"
#include "transcription/NetworkMonitor.h"
#include "transcription/ServiceEndpoints.h"
#include "transcription/TranscriptionService.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <iterator>

namespace {
AppDelegate* g_shared = nullptr;

const QString kHelpUrlKey = QStringLiteral("help_support_url");
const QString kDefaultHelpUrl = QStringLiteral("https://wispertail.com/help");

void openWebPage(const QUrl& url) {
    if (ServiceEndpoints::isWebPage(url)) QDesktopServices::openUrl(url);
}

AlertPresenter& alerts() { return MessageBoxAlertPresenter::installShared(); }
}  // namespace

AppDelegate::AppDelegate(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {
    // Every view and service asks through the shared presenter: it exists before any can ask.
    alerts();
}

AppDelegate::~AppDelegate() {
    if (g_shared == this) g_shared = nullptr;
    // The monitor holds the recorder; the recorder's threads stop before the overlays go.
    keyboardMonitor_.reset();
    audioRecorder_.reset();
}

AppDelegate* AppDelegate::shared() { return g_shared; }

bool AppDelegate::claimInstanceAndShowTrayIcon() {
    if (instanceClaimed_) return true;
    // 1. One instance per user.
    if (!guardSingleInstance()) return false;
    instanceClaimed_ = true;
    g_shared = this;
    // The tray icon at rest comes first of what the user sees, drawn in the style that
    // steps 4-6 will settle; step 14 gives it its menu and states.
    Defaults& defaults = *platform_.defaults;
    StatusBarManager::ShownIcon shown = StatusBarManager::showRestingIcon(
        StartupMigrations::iconStyleAfterMigration(defaults), &defaults, platform_.clock, this);
    restingTrayItem_ = std::move(shown.item);
    restingTrayImage_ = shown.image;
    return true;
}

bool AppDelegate::applicationDidFinishLaunching() {
    if (launched_) return true;
    // 1. One instance per user, and the tray icon.
    if (!claimInstanceAndShowTrayIcon()) return false;
    launched_ = true;
    Defaults& defaults = *platform_.defaults;

    // 2. Identity and device.
    AppInfo::printAppInfo();
    // A damaged or unreadable settings file: not a first launch, and the user hears
    // of it once, as of changes that stop reaching the disk.
    if (auto alert = SettingsTrouble::atStart(defaults))
        QMetaObject::invokeMethod(this, [alert = *alert] { alerts().present(alert, [](int) {}); }, Qt::QueuedConnection);
    connect(&defaults, &Defaults::writeFailed, this, [&defaults](const QString& reason) {
        alerts().present(SettingsTrouble::writeFailureAlert(defaults.filePath(), reason), [](int) {});
    });
    const QString uuid = DeviceUUIDManager::shared().getOrCreateDeviceUUID();
    Log::line(QStringLiteral("🆔 Device UUID: ") + uuid.left(8) + QStringLiteral("..."));
    DeviceUUIDManager::shared().verifyUUIDIntegrity();

    // 3. Sound feedback.
    AudioFeedback::shared();
    SystemSoundManager::shared();
    Log::line(QStringLiteral("🔊 Audio feedback system initialized"));
    Log::line(QStringLiteral("🚀 Initializing Wispertail..."));

    // 4-6. Registered defaults and the two migrations.
    StartupMigrations::registerDefaults(defaults);
    StartupMigrations::migrateHotkeys(defaults);
    StartupMigrations::migrateIconStyle(defaults);

    // 7. Application icon.
    setApplicationIcon();

    // 8-9. Network and background services, none awaited.
    startServices();

    // 10-12. Core objects, overlay and recorder.
    createCoreObjects();
    // The recorder has made the history; it reports a file it cannot write after its load.
    connect(&TranscriptionHistoryManager::shared(), &TranscriptionHistoryManager::saveFailed, this,
            [&defaults](const QString& reason) {
                alerts().present(SettingsTrouble::historyFailureAlert(TranscriptionHistoryManager::storePath(defaults),
                                                                      reason),
                                 [](int) {});
            });
    connect(&TranscriptionHistoryManager::shared(), &TranscriptionHistoryManager::historySetAside, this,
            [](const QString& movedTo, qint64 recovered) {
                alerts().present(SettingsTrouble::historySetAsideAlert(movedTo, recovered), [](int) {});
            });
    connect(&TranscriptionHistoryManager::shared(), &TranscriptionHistoryManager::newerHistoryFound, this,
            [&defaults](bool shown) {
                alerts().present(
                    SettingsTrouble::newerHistoryAlert(TranscriptionHistoryManager::storePath(defaults), shown),
                    [](int) {});
            });

    // 13. Keyboard monitor (monitoring starts in the second half of start-up).
    createKeyboardMonitor();

    // 14. Buffer callback and the status item.
    installBufferCallback();
    statusBarManager_->horizontalWaveformWindow = horizontalWaveformWindow_.get();
    // The stored token is read in the second half: until then the menu says it is loading.
    statusBarManager_->awaitStoredToken();
    statusBarManager_->setup(this, {std::move(restingTrayItem_), restingTrayImage_});
    restingTrayImage_ = QImage();

    // 15. Launch at login, and the handler of the sign-in URLs.
    LoginItemManager::shared().initializeWithDefaults();
    registerUrlScheme();

    // 16. The onboarding decision is taken on the settings as they were before the first
    // launch is marked done; the desktop is asked once, off the main thread, and the
    // decision, its reason and the print-out share its answer.
    scheduleLaunchRouting(!defaults.boolOr(QStringLiteral("HasLaunchedBefore"), false));

    // 19. The sequential second half, after this returns.
    QMetaObject::invokeMethod(this, [this] { initializeAsyncServices(); }, Qt::QueuedConnection);
    // A URL on this start's own command line is handled once start-up has returned.
    if (!launchUrls_.isEmpty()) {
        const QStringList urls = launchUrls_;
        QMetaObject::invokeMethod(this, [this, urls] { application(urls); }, Qt::QueuedConnection);
    }
    // Then what other starts said while start-up had not run yet, in the order it came.
    if (!earlyInstanceMessages_.isEmpty()) {
        const QStringList early = std::exchange(earlyInstanceMessages_, {});
        QMetaObject::invokeMethod(this, [this, early] {
            for (const QString& message : early) handleInstanceMessage(message);
        }, Qt::QueuedConnection);
    }
    return true;
}

bool AppDelegate::guardSingleInstance() {
    SingleInstance* instance = platform_.singleInstance;
    if (!instance) return true;
    SingleInstance::Claim claim = instance->claim();
    if (claim == SingleInstance::Claim::alreadyRunning && relaunching_) {
        // The instance that restarted us is still on its way out: wait for its
        // socket to go, a bounded while, before treating it as a second start.
        QEventLoop loop;
        int attempts = 0;
        const Clock::TimerId retry = platform_.clock->repeating(kRelaunchRetryMs, &loop, [&] {
            claim = instance->claim();
            if (claim != SingleInstance::Claim::alreadyRunning || ++attempts >= kRelaunchAttempts) loop.quit();
        });
        loop.exec();
        platform_.clock->cancel(retry);
        Log::line(claim == SingleInstance::Claim::alreadyRunning
                      ? QStringLiteral("⚠️ Relaunch: the previous instance did not exit in time")
                      : QStringLiteral("🔄 Relaunch: previous instance has exited"));
    }
    switch (claim) {
    case SingleInstance::Claim::claimed:
        connect(instance, &SingleInstance::messageReceived, this, [this](const QString& message) {
            handleInstanceMessage(message);
        });
        return true;
    case SingleInstance::Claim::failed:
        Log::line(QStringLiteral("⚠️ Single-instance guard unavailable, running unguarded: ") + instance->lastError());
        return true;
    case SingleInstance::Claim::alreadyRunning: break;
    }
    if (!launchUrls_.isEmpty()) {
        // The running instance opens them; this start ends quietly.
        for (const QString& url : launchUrls_)
            if (!instance->forward(url))
                Log::line(QStringLiteral("❌ Could not hand a URL to the running instance: ") + instance->lastError());
        return false;
    }
    Log::line(QStringLiteral("⚠️ Another instance of Wispertail is already running"));
    const bool forwarded = instance->forward(kActivateMessage);
    const bool hasTray = trayAvailable_ ? trayAvailable_() : QSystemTrayIcon::isSystemTrayAvailable();
    // No tray to point at: the running instance shows its own window instead.
    if (forwarded && !hasTray) return false;
    AlertRequest alert;
    alert.title = QStringLiteral("Wispertail is Already Running");
    alert.text = QStringLiteral("Only one instance of Wispertail can run at a time.\n\n"
                                "Please use the existing instance in your tray.");
    alert.style = AlertRequest::Style::informational;
    alert.buttons = {QStringLiteral("OK")};
    MessageBoxAlertPresenter::presentAndWait(alerts(), alert);
    return false;
}

void AppDelegate::handleInstanceMessage(const QString& message) {
    // Another start's word can come in before start-up has run (main() runs it a turn after
    // the icon): it is kept until there is a status item to answer it.
    if (!launched_) {
        earlyInstanceMessages_.append(message);
        return;
    }
    if (message == kActivateMessage) {
        // Without a tray the user started us again to reach us: the stand-in window answers.
        if (statusBarManager_ && statusBarManager_->showNoTrayWindowIfNoTray())
            Log::line(QStringLiteral("🪟 Another start asked for the program: showing the no-tray window"));
        return;
    }
    application({message});
}

void AppDelegate::startServices() {
    RecordingsManager::shared();
    NetworkMonitor& network = NetworkMonitor::shared();
    Log::line(QStringLiteral("🚀 Starting network monitoring..."));
    network.startMonitoring();
    Log::line(QStringLiteral("🌐 Network monitoring started"));
    DNSPrefetchService::shared().warmup();
    APISessionManager::shared().warmupConnection();
    TimingLogService::shared().startAutoSync();
    PingService::shared().start();
    // Moves the webhook secrets of old versions from the settings file into the
    // keyring on every start, not only when an account record arrives.
    WebhookManager::shared();

    // Whichever route signs in, a keyring that asks the user is waited for and its answer told.
    KeyringNotices::Dependencies k;
    k.tokens = &APITokenService::shared();
    k.showPopover = [](const QString& message, double seconds) {
        MenuBarHighlightManager::shared().showPopover(message, seconds);
    };
    k.showMessage = [](const QString& message, double seconds) {
        MenuBarHighlightManager::shared().showSpeechBubble(message, seconds);
    };
    keyringNotices_ = std::make_unique<KeyringNotices>(std::move(k));

    errorService_ = &ErrorHandlingService::shared();
    Log::line(QStringLiteral("🛡️ Error handling service initialized"));
}

void AppDelegate::createCoreObjects() {
    // One transcription client for the process: the recorder's and everyone else's.
    transcriptionService_ = &TranscriptionService::shared();
    // The keychain answers asynchronously: read the provider keys now, so the first
    // upload that names a provider of the user's own finds its key in memory.
    QStringList providers{QStringLiteral("openai"), QStringLiteral("gemini")};
    const QString selectedProvider = Defaults::shared().stringOr(QStringLiteral("selected_ai_provider"));
    if (!selectedProvider.isEmpty() && !providers.contains(selectedProvider)) providers.prepend(selectedProvider);
    AIKeyValidationService::shared().loadStoredKeys(providers);
    statusBarManager_ = std::make_unique<StatusBarManager>();
    microphoneService_ = &MicrophoneService::shared();
    notificationService_ = &NotificationService::shared();
    // Learns off the main thread whether a notification server answers.
    notificationService_->checkPermission();

    configureWaveformWindow(false);

    audioRecorder_ = std::make_unique<AudioRecorder>(*transcriptionService_, statusBarManager_.get());
    Log::line(QStringLiteral("✅ Core services initialized successfully"));
    microphoneService_->audioRecorder = audioRecorder_.get();
    microphoneService_->statusBarManager = statusBarManager_.get();
    Log::line(QStringLiteral("🎤 MicrophoneService initialized"));

    if (horizontalWaveformWindow_) {
        // Setting one overlay clears the other.
        audioRecorder_->setHorizontalWaveformWindow(horizontalWaveformWindow_.get());
        statusBarManager_->horizontalWaveformWindow = horizontalWaveformWindow_.get();
    }
    if (roundedWaveformWindow_) {
        audioRecorder_->setRoundedWaveformWindow(roundedWaveformWindow_.get());
        statusBarManager_->roundedWaveformWindow = roundedWaveformWindow_.get();
    }
}

double AppDelegate::startupLongPressDelay(const Defaults& defaults) {
    const std::optional<double> delay = defaults.doubleValue(QStringLiteral("LongPressDelay"));
    return delay && std::isfinite(*delay) && *delay > 0 ? *delay : 0.1;
}

void AppDelegate::createKeyboardMonitor() {
    auto monitor = std::make_unique<KeyboardMonitor>(*audioRecorder_, horizontalWaveformWindow_.get(),
                                                     roundedWaveformWindow_.get());
    // The saved long-press delay applies from the first press, before any settings pane opens.
    monitor->longPressDelay = startupLongPressDelay(*platform_.defaults);
    // Past setup, the overlay's second-long word alone leaves a signed-out user nowhere to go.
    monitor->onTokenMissing = [this] { showSignInNotice(); };
    Log::line(QStringLiteral("⌨️ KeyboardMonitor initialized (Phase 3)"));
    Log::line(QStringLiteral("🏁 KeyboardMonitor Init: Calling updateKeyAssignments()"));
    monitor->updateKeyAssignments();
    keyboardMonitor_ = std::move(monitor);
}

void AppDelegate::installBufferCallback() {
    // Runs on the capture thread. The overlay in use signs its level monitor or
    // spectrum processor in to the feed and out again before it goes, so a style
    // change never leaves the callback holding an overlay that is gone.
    audioRecorder_->setOnAudioBufferReceived(
        [](const PcmBufferRef& buffer) { OverlayAudioFeed::shared().deliver(buffer); });
    // A new overlay style makes the overlay anew and hands it to the recorder and the status item.
    connect(&NotificationCenter::shared(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name != QLatin1String("WaveformStyleChanged")) return;
        configureWaveformWindow(true);
        if (horizontalWaveformWindow_) audioRecorder_->setHorizontalWaveformWindow(horizontalWaveformWindow_.get());
        if (roundedWaveformWindow_) audioRecorder_->setRoundedWaveformWindow(roundedWaveformWindow_.get());
        statusBarManager_->horizontalWaveformWindow = horizontalWaveformWindow_.get();
        statusBarManager_->roundedWaveformWindow = roundedWaveformWindow_.get();
        if (keyboardMonitor_)
            keyboardMonitor_->setWaveformWindows(horizontalWaveformWindow_.get(), roundedWaveformWindow_.get());
    });
}

void AppDelegate::configureWaveformWindow(bool forceRecreate) {
    const QString style = platform_.defaults->stringOr(QStringLiteral("waveformStyle"), QStringLiteral("classic"));
    const bool rounded = style.startsWith(QLatin1String("rounded"));
    Log::line(QStringLiteral("🌊 Configuring Waveform Window. Style: %1, IsRounded: %2, Force: %3")
                  .arg(style, rounded ? QStringLiteral("true") : QStringLiteral("false"),
                       forceRecreate ? QStringLiteral("true") : QStringLiteral("false")));
    if (rounded) {
        if (forceRecreate && roundedWaveformWindow_) {
            Log::line(QStringLiteral("♻️ Recreating RoundedWaveformWindow..."));
            roundedWaveformWindow_->close();
            roundedWaveformWindow_.reset();
        }
        if (!roundedWaveformWindow_) {
            Log::line(QStringLiteral("🆕 Initializing RoundedWaveformWindow..."));
            roundedWaveformWindow_ = std::make_unique<RoundedWaveformWindow>();
        }
        if (horizontalWaveformWindow_) {
            horizontalWaveformWindow_->close();
            horizontalWaveformWindow_.reset();
        }
        return;
    }
    if (forceRecreate && horizontalWaveformWindow_) {
        Log::line(QStringLiteral("♻️ Recreating HorizontalWaveformWindow..."));
        horizontalWaveformWindow_->close();
        horizontalWaveformWindow_.reset();
    }
    if (!horizontalWaveformWindow_) {
        Log::line(QStringLiteral("🆕 Initializing HorizontalWaveformWindow..."));
        horizontalWaveformWindow_ = std::make_unique<HorizontalWaveformWindow>();
    }
    if (roundedWaveformWindow_) {
        roundedWaveformWindow_->close();
        roundedWaveformWindow_.reset();
    }
}

void AppDelegate::registerUrlScheme() {
    UrlSchemes* schemes = platform_.urlSchemes;
    if (!schemes) return;
    if (!desktopFiles_) desktopFiles_ = std::make_unique<SerialQueue>(QStringLiteral("desktop entries"));
    desktopFiles_->async([schemes] {
        const UrlSchemes::Result result = schemes->registerHandler(URLCallbackHandler::kScheme);
        if (result.ok)
            Log::line(QStringLiteral("🔗 Sign-in links (wispertail://) open Wispertail"));
        else
            Log::line(QStringLiteral("⚠️ Could not register the wispertail:// handler: ") + result.error);
    });
}

void AppDelegate::openOnboardingWindow(const std::optional<QString>& resumeStep) {
    // The window reports to this delegate's keyboard monitor and completes through it.
    OnboardingWindow& window = OnboardingWindow::shared();
    WindowStateManager::shared().registerOnboardingWindow(&window);
    if (resumeStep) window.setResumeStep(*resumeStep);
    window.show();
    // The sign-in window of a first start opened just before: it needs the user, so the
    // wizard (which raises itself on the next turn) must not bury it.
    QMetaObject::invokeMethod(this, [] { LoginWindow::shared().raiseAboveOnboardingWindow(); }, Qt::QueuedConnection);
}

void AppDelegate::scheduleLaunchRouting(bool firstLaunch) {
    Defaults& defaults = *platform_.defaults;
    // Filled when the desktop has answered, before anything asks for the reason.
    auto missing = std::make_shared<QList<PermissionService::PermissionType>>();
    LaunchRouter::Windows windows;
    windows.showLoginWindow = [](std::function<void()> onDismiss) {
        LoginWindow& login = LoginWindow::shared();
        login.onDismiss = std::move(onDismiss);
        login.show();
    };
    windows.openOnboardingWindow = [this](const std::optional<QString>& step) { openOnboardingWindow(step); };
    windows.raiseOnboardingWindow = [] { OnboardingWindow::raiseOpenWindow(); };
    windows.showSettingsTab = [](const QString& tab) { SettingsWindowController::shared().showWithTab(tab); };
    windows.onboardingReason = [&defaults, missing] {
        return OnboardingService::getOnboardingReason(defaults, *missing).description();
    };
    windows.printOnboardingState = [&defaults, missing] { OnboardingService::printCurrentState(defaults, *missing); };
    router_ = std::make_unique<LaunchRouter>(defaults, *platform_.clock, std::move(windows));

    // First launch: defaults written, launch marked done, sign-in window scheduled.
    router_->handleFirstLaunch();
    // 17. Two defaults, never overwriting a stored value.
    StartupMigrations::applyMissingDefaults(defaults);
    // 18. The first window, once the desktop has said what is granted.
    using Type = PermissionService::PermissionType;
    if (!platform_.permissions) {
        // Nothing can be asked: nothing counts as granted.
        *missing = {Type::microphone, Type::speechRecognition, Type::accessibility};
        router_->route(firstLaunch || OnboardingService::shouldShowOnboarding(defaults, *missing));
        return;
    }
    const QString locale = PermissionService::dictationLocale(LanguageMapper::shared());
    OnboardingService::probePermissions(*platform_.permissions, locale, this, [this, &defaults, firstLaunch, missing](
                                                                                  const OnboardingService::PermissionReadings& readings) {
        *missing = OnboardingService::decidingMissing(defaults, readings);
        const bool showWizard = firstLaunch || OnboardingService::shouldShowOnboarding(defaults, *missing);
        router_->route(showWizard);
        if (!showWizard && readings.soundServerUnreachable) showSoundServerNotice();
    });
}

void AppDelegate::showSignInNotice() {
    // During setup the wizard leads to the sign-in; one notice at a time.
    if (signInNoticeOpen_ || !platform_.defaults->boolOr(QStringLiteral("onboardingCompleted"), false)) return;
    signInNoticeOpen_ = true;
    const LocalizationService& strings = LocalizationService::shared();
    AlertRequest alert;
    alert.title = strings.localizedString(QStringLiteral("API Key Required"));
    alert.text = strings.localizedString(QStringLiteral("api_key_required_notice"));
    alert.style = AlertRequest::Style::informational;
    alert.buttons = {strings.localizedString(QStringLiteral("Sign In")), strings.localizedString(QStringLiteral("Not Now"))};
    alert.cancelButton = 1;
    QPointer<AppDelegate> self(this);
    alerts().present(alert, [self](int button) {
        if (!self) return;
        self->signInNoticeOpen_ = false;
        if (button == 0) LoginWindow::shared().show();
    });
}

void AppDelegate::showSoundServerNotice() {
    Log::line(QStringLiteral("🔇 The sound server did not answer at start: telling the user"));
    const LocalizationService& strings = LocalizationService::shared();
    AlertRequest alert;
    alert.title = strings.localizedString(AudioInput::kUnreachableText);
    alert.text = strings.localizedString(QStringLiteral("sound_server_unreachable_notice"));
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {strings.localizedString(QStringLiteral("OK"))};
    alerts().present(alert, [](int) {});
}

void AppDelegate::application(const QStringList& urls) {
    if (!urlHandler_) {
        URLCallbackHandler::Dependencies d;
        d.defaults = platform_.defaults;
        d.clock = platform_.clock;
        d.closeLoginWindow = [] { LoginWindow::shared().close(); };
        d.validate = [](const QString& token, QObject* context,
                        std::function<void(const APITokenValidationResult&)> done) {
            APITokenService::shared().validateAndSyncToken(Secret(token), context, std::move(done));
        };
        d.refreshMenu = [this] {
            if (statusBarManager_) statusBarManager_->refreshMenu();
        };
        d.showPopover = [](const QString& message, double seconds) {
            MenuBarHighlightManager::shared().showPopover(message, seconds);
        };
        d.openUrl = openWebPage;
        d.alerts = &alerts();
        urlHandler_ = std::make_unique<URLCallbackHandler>(std::move(d));
    }
    urlHandler_->open(urls);
}

void AppDelegate::initializeAsyncServices() {
    if (asyncStartup_) return;
    AsyncStartup::Steps s;
    s.defaults = platform_.defaults;
    s.clock = platform_.clock;
    s.loadToken = [this](AsyncStartup::Done done) {
        APITokenService::shared().loadPersistedTokenOnStartup([this, done] {
            if (statusBarManager_) statusBarManager_->storedTokenSettled();
            if (done) done();
        });
    };
    s.tokenArrivedLate = [this] {
        if (statusBarManager_) statusBarManager_->refreshMenu();
    };
    s.syncSettings = [](std::function<void(const std::optional<QString>&)> done) {
        UserSettingsService::shared().syncUserSettingsWithDictionary(
            [done](const std::optional<SettingsPushFailure>& failure) {
                done(failure ? std::optional<QString>(failure->description()) : std::nullopt);
            });
    };
    s.fetchLanguages = [](AsyncStartup::Done done) { LanguageService::shared().fetchLanguages(done); };
    s.languageCount = [] { return static_cast<int>(LanguageService::shared().availableLanguages().size()); };
    s.fetchTones = [](AsyncStartup::Done done) { ToneService::shared().fetchTones(done); };
    s.toneGroupCount = [] { return static_cast<int>(ToneService::shared().toneGroups().size()); };
    s.checkPermission = [](PermissionService::PermissionType type, AsyncStartup::Done done) {
        PermissionService::shared().checkStatus(type, done);
    };
    s.permissionStatus = [] { return PermissionService::shared().status(); };
    s.notificationPermission = [] { return NotificationService::shared().hasPermission(); };
    s.hotkeyDisplayName = [] { return HotkeyConfiguration::fromUserDefaults().displayName; };
    s.startKeyboardMonitoring = [this] {
        if (keyboardMonitor_) keyboardMonitor_->startMonitoring();
    };
    s.shouldCalibrate = [this] { return microphoneService_ && microphoneService_->shouldPerformStartupCalibration(); };
    s.calibrate = [this](AsyncStartup::Done done) { microphoneService_->performStartupCalibration(done); };
    asyncStartup_ = std::make_unique<AsyncStartup>(std::move(s));
    asyncStartup_->run([this] { emit startupCompleted(); });
}

void AppDelegate::completeAppSetupAfterOnboarding() {
    Log::line(QStringLiteral("🎬 Onboarding completed - initializing full app functionality..."));
    OnboardingService::markOnboardingCompleted(*platform_.defaults);
    Log::line(QStringLiteral("🗣️ Initializing speech recognition..."));
    AsyncStartup::enableSpeechDetectionIfUnset(*platform_.defaults);
    if (keyboardMonitor_) keyboardMonitor_->startMonitoring();
    QMetaObject::invokeMethod(
        this, [this] {
            if (microphoneService_) microphoneService_->triggerDelayedCalibration();
        },
        Qt::QueuedConnection);
    Log::line(QStringLiteral("✅ App setup complete - all features now available!"));
}

void AppDelegate::applicationWillTerminate() {
    Log::line(QStringLiteral("🔴 Shutting down Wispertail..."));
    if (keyboardMonitor_) keyboardMonitor_->stopMonitoring();
    // A launch-at-login change still on its way is written before the process ends.
    if (launched_) LoginItemManager::shared().waitForDesktop();
}

QStringList AppDelegate::applicationIconFiles() {
    const QString bundle = ResourceBundle::moduleBundle();
    const QString main = ResourceBundle::mainResourceDir();
    // The bundle's icon files first, then the program's folder.
    return {bundle + QStringLiteral("/Assets/Icons/wispertail.svg"), bundle + QStringLiteral("/Assets/Icons/wispertail.png"),
            main.isEmpty() ? QString() : main + QStringLiteral("/Assets/Icons/wispertail.svg")};
}

AppDelegate::IconImages AppDelegate::readApplicationIcon(const QStringList& files) {
    // The sizes the X11 window icon takes of a scalable icon, so the windows' icons stay as they were.
    static constexpr int kSizes[] = {16, 32, 64, 128};
    for (const QString& file : files) {
        if (file.isEmpty() || !QFileInfo::exists(file)) continue;
        IconImages read{QFileInfo(file).fileName(), {}};
        for (const int size : kSizes) {
            QImageReader reader(file);
            const QSize natural = reader.size();
            reader.setScaledSize(natural.isValid() ? natural.scaled(size, size, Qt::KeepAspectRatio) : QSize(size, size));
            const QImage image = reader.read();
            if (image.isNull()) break;
            read.images.append(image);
        }
        if (read.images.size() == static_cast<qsizetype>(std::size(kSizes))) return read;
    }
    return {};
}

void AppDelegate::startReadingApplicationIcon() {
    if (iconImages_.isValid()) return;
    // Reading the SVG loads its plugin and renders it: tens of milliseconds that need no main
    // thread. Not before the tray icon is up: a library load beside the start holds the
    // memory map the main thread needs.
    iconImages_ = QtConcurrent::run([files = applicationIconFiles()] { return readApplicationIcon(files); });
}

void AppDelegate::setApplicationIcon() {
    startReadingApplicationIcon();
    if (iconImages_.isFinished()) {
        applyApplicationIcon(iconImages_.result());
        return;
    }
    auto* watcher = new QFutureWatcher<IconImages>(this);
    connect(watcher, &QFutureWatcher<IconImages>::finished, this, [this, watcher] {
        watcher->deleteLater();
        applyApplicationIcon(watcher->result());
    });
    watcher->setFuture(iconImages_);
}

void AppDelegate::applyApplicationIcon(const IconImages& read) {
    if (!read.images.isEmpty()) {
        QIcon icon;
        for (const QImage& image : read.images) icon.addPixmap(QPixmap::fromImage(image));
        QApplication::setWindowIcon(icon);
        Log::line(QStringLiteral("🎨 Application icon loaded successfully from ") + read.file);
        return;
    }
    const QIcon themed = QIcon::fromTheme(QStringLiteral("com.wispertail.app"));
    if (!themed.isNull()) {
        QApplication::setWindowIcon(themed);
        Log::line(QStringLiteral("🎨 Application icon loaded successfully from the desktop theme"));
        return;
    }
    const QString bundle = ResourceBundle::moduleBundle();
    Log::line(QStringLiteral("⚠️ Could not load application icon from wispertail.svg - using system default"));
    Log::line(QStringLiteral("🔍 Debug: Available bundle resources:"));
    if (bundle.isEmpty()) return;
    Log::line(QStringLiteral("   Resource URL: ") + QUrl::fromLocalFile(bundle).toString());
    const QDir dir(bundle);
    if (!dir.exists()) {
        Log::line(QStringLiteral("   Error listing resources: ") + bundle + QStringLiteral(" does not exist"));
        return;
    }
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QString& entry : entries.mid(0, 10)) Log::line(QStringLiteral("   - ") + entry);
}

QString AppDelegate::describeHandsFreeDuration(double seconds) {
    const auto whole = static_cast<long long>(std::trunc(seconds));
    if (whole >= 60 && whole <= 119) return QStringLiteral("1 minute");
    return QString::number(whole / 60) + QStringLiteral(" minutes");
}

void AppDelegate::startHandsFreeMode(double duration) {
    if (!keyboardMonitor_ || !std::isfinite(duration)) return;
    keyboardMonitor_->startHandsFreeMode(duration);
    Log::line(QStringLiteral("⏰ Starting hands-free mode for ") + describeHandsFreeDuration(duration));
}

void AppDelegate::showHelpAndSupport() {
    const QUrl url(platform_.defaults->stringOr(kHelpUrlKey, kDefaultHelpUrl), QUrl::StrictMode);
    openWebPage(url);
}

void AppDelegate::quitApplication() { emit quitRequested(); }

bool AppDelegate::relaunch() { return relaunch(QCoreApplication::applicationFilePath()); }

bool AppDelegate::relaunch(const QString& program) {
    // The new process waits for this one's socket, so it is not told "already running".
    const bool started = QProcess::startDetached(program, {kRelaunchArgument});
    Log::line(started ? QStringLiteral("🔄 Relaunching Wispertail...")
                      : QStringLiteral("❌ Relaunch failed: the program could not be started again"));
    if (started) emit quitRequested();
    return started;
}
