#pragma once
#include "model/SessionState.h"
#include "recording/AudioDeviceManager.h"
#include "statusbar/StatusBarIconTarget.h"
#include "transcription/NetworkMonitor.h"
#include "transcription/NetworkStatus.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class APITokenService;
class AudioEngineManager;
class Clock;
class CorrectionWindow;
class Defaults;
class HorizontalWaveformWindow;
class HotKeyManager;
class LanguageService;
class MenuBarHighlightManager;
class MenuBarVisualizer;
class NotificationCenter;
class NotificationService;
class Pasteboard;
class PermissionService;
class QAction;
class QMenu;
class NoTrayWindow;
class QSystemTrayIcon;
class PanelColors;
class RoundedWaveformWindow;
class StatusBarMenuDelegate;
class StatusBarStateManager;
class ToneService;
class TranscriptionHistoryManager;
struct TranscriptionHistoryItem;
class UserAccountService;
struct Language;

// The tray icon: shows the state the arbiter decides in the user's icon style,
// counts hands-free recording down in its tooltip, guards against a stuck
// transcribing state, follows the network, and owns the status menu with its
// actions. Main thread only.
class StatusBarManager : public QObject, public StatusBarIconTarget, public NetworkMonitorDelegate {
    Q_OBJECT
public:
    static constexpr int kIconSize = 22;
    static constexpr std::int64_t kTranscribingTimeoutMs = 10'000;
    static constexpr int kRecentTranscripts = 10;
    static constexpr int kTitleLimit = 50;
    static constexpr std::uint32_t kCorrectionKeyCode = 13;  // W
    static inline const QString kAppName = QStringLiteral("Wispertail");

    struct Dependencies {
        Defaults* defaults = nullptr;
        Clock* clock = nullptr;
        StatusBarStateManager* stateManager = nullptr;
        NetworkMonitor* network = nullptr;
        APITokenService* tokens = nullptr;
        NotificationCenter* notifications = nullptr;
        MenuBarHighlightManager* highlights = nullptr;
        HotKeyManager* hotKeys = nullptr;
        // These six, when none, are the process-wide ones at first use.
        UserAccountService* accounts = nullptr;
        LanguageService* languages = nullptr;
        ToneService* tones = nullptr;
        TranscriptionHistoryManager* history = nullptr;
        NotificationService* toasts = nullptr;
        PermissionService* permissions = nullptr;
        Pasteboard* pasteboard = nullptr;
        // What the tray says of the panel's colours; none: the platform's (none there: nothing is asked).
        PanelColors* panelColors = nullptr;
        // The input devices as last listed; never waits on the sound server (it may not answer).
        std::function<std::vector<AudioDeviceManager::AudioDevice>()> inputDevices;
        // Calls `changed` on the main thread, while `context` lives, each time that list changed.
        std::function<void(QObject* context, std::function<void()> changed)> watchInputDevices;
        // Calls `reachable` on the main thread, while `context` lives, each time the microphone
        // opened (true) or the sound server did not answer (false).
        std::function<void(QObject* context, std::function<void(bool reachable)>)> watchSoundServer;
        // Whether a tray takes the icon; none: the desktop's answer.
        std::function<bool()> trayAvailable;
        // The one desktop notice when no tray takes the icon at start; none: no notice.
        std::function<void(const QString& title, const QString& body)> postNoTrayNotice;
        // Pushes all stored preferences to the service; `done` says how it went. None: nothing is pushed.
        std::function<void(std::function<void(bool ok, std::optional<QString> message)> done)> pushSettings;
        // Has the running recorder switch to the stored microphone.
        std::function<void()> applyMicrophone;
        // The front application's selected text, delivered on the main thread unless `context` is gone.
        std::function<void(QObject* context, std::function<void(std::optional<QString>)>)> captureSelectedText;
        // Makes the correction panel at its first use; none: the panel on the process-wide services.
        std::function<std::unique_ptr<CorrectionWindow>()> makeCorrectionWindow;
        // Re-reads the account figures from the service; `done` says whether it worked.
        std::function<void(QObject* context, std::function<void(bool ok)>)> refreshStats;
        // Makes sure the local statistics exist before they are read.
        std::function<void()> touchLocalStats;
        // Sends a failed record's recording again; `done` runs on the main thread, while `context`
        // lives, with nothing on success, else why it failed. None: a failed record offers no Retry.
        std::function<void(QObject* context, const TranscriptionHistoryItem& item,
                           std::function<void(std::optional<QString> error)> done)>
            retryTranscript;
        // Opens the settings window on a section.
        std::function<void(const QString& tab)> showSettings;
        std::function<void()> showSignIn;
        // A new training window starting at the step ("readyToUse", "logoAnimation").
        std::function<void(const QString& step)> showTraining;
        std::function<void()> checkForUpdates;
        std::function<void(const QUrl&)> openUrl;
        // The desktop notice after signing out; none: through the tray icon.
        std::function<void(const QString& title, const QString& body)> postUserNotification;
        // The desktop id that stands for the bundle identifier; empty skips the notice.
        std::function<QString()> applicationIdentifier;
    };
    static Dependencies sharedDependencies();
    // The menu's input devices from `devices`' cache, rebuilt whenever that changes.
    static void useDevices(Dependencies& d, AudioDeviceManager& devices);
    // The tooltip follows `engine`'s microphone starts.
    static void useEngine(Dependencies& d, AudioEngineManager& engine);

    explicit StatusBarManager(Dependencies dependencies = sharedDependencies(), QObject* parent = nullptr);
    ~StatusBarManager() override;

    // The tray icon at rest in `style`, made and shown before the rest of start-up so
    // the program is seen at once; its menu, tooltip and states come with setup(). A
    // child of `holder` until setup() takes it over.
    struct ShownIcon {
        std::unique_ptr<QSystemTrayIcon> item;
        QImage image;
    };
    static ShownIcon showRestingIcon(const QString& style, Defaults* defaults, Clock* clock, QObject* holder);

    // Creates the tray icon (or takes over `shown`) and wires the arbiter, the
    // network monitor, the callouts and the notifications, asks for the first idle
    // state and assigns the first menu. Called once. `delegate` must be a QObject
    // (it is held weakly); anything else counts as no delegate.
    void setup(StatusBarMenuDelegate* delegate);
    void setup(StatusBarMenuDelegate* delegate, ShownIcon&& shown);

    // How long a tray may take to appear (a panel started just after us) before the
    // stand-in window says there is none.
    static constexpr std::int64_t kNoTrayGraceMs = 3000;
    // With no tray now, shows the stand-in window (another start of the program asks
    // for it); true when it did.
    bool showNoTrayWindowIfNoTray();
    NoTrayWindow* noTrayWindow() const { return noTrayWindow_.get(); }

    // Drawing (called by the arbiter on every displayed change and animation frame).
    void updateStatusBarIcon(const StatusBarState& state) override;
    void redrawVisualizer();
    void networkStatusDidChange(NetworkStatus to) override;
    void handleMenuBarIconStyleChanged();
    void handleAudioInputChanged();
    // The tray shows no live level: both only keep the renderer at rest.
    void startVisualizer();
    void stopVisualizer();

    // The menu.
    // Until the stored token is known the menu says it is loading: a signed-in user's first
    // click must not offer "Sign In...". Called before setup() by the start-up that reads it.
    void awaitStoredToken();
    // The stored token's read has answered (found or not); the token's change says so too.
    void storedTokenSettled();
    bool isAwaitingStoredToken() const { return awaitingToken_; }
    std::unique_ptr<QMenu> createMenu();
    // Rebuilds the tray icon's menu on the main loop (several calls before it runs give one rebuild).
    void refreshMenu();
    QAction* createLanguageMenuItem(QMenu* parent);
    // Target language, tone and enhancement; none while translation mode is off.
    QAction* createTranslationMenuItem(QMenu* parent);
    QAction* createMicrophoneMenuItem(QMenu* parent);
    QAction* createRecentTranscriptsMenuItem(QMenu* parent);
    QAction* createHandsFreeMenuItem(QMenu* parent);
    QAction* createStatsMenuItem(QMenu* parent);
    static QString getLanguageDisplayText(const Language& language);
    static QString getLanguageFlag(const QString& code);
    static QString formatNumber(qint64 value);
    static QString formatTimeSavedForMenu(qint64 seconds);
    // A transcript as its menu title: trimmed, at most 50 characters.
    static QString recentTranscriptTitle(const QString& text);
    // The stored seconds as whole seconds; what is not a finite number in range counts as 0.
    static qint64 wholeSeconds(double seconds);

    // Menu actions.
    void selectLanguageOption(QAction* item);
    // Each stores its setting first, so whoever hears "TranslationSettingsChanged" reads the new value.
    void selectTargetLanguage(QAction* item);
    void selectTranslationTone(QAction* item);
    void toggleEnhanceTranslation();
    void selectMicrophone(QAction* item);
    void startHandsFreeWithDuration(QAction* item);
    void startHandsFreeWithDuration(double seconds);
    void toggleHandsFreeMode();
    void handleRecentTranscriptSelection(QAction* item);
    void retryRecentTranscript(const TranscriptionHistoryItem& item);
    void showSettings();
    void showTraining();
    void showStatsInSettings();
    void checkForUpdates();
    void signOut();
    void quitApp();
    void showLoginWindow();
    void showTokenInSettings();
    void showCorrectionWindow();
    void openDashboard();

    // Notification handlers registered by setup().
    void historyUpdated(const QVariant& object);
    void processingModeChanged(const QVariant& object);
    void accountDataUpdated(const QVariant& object);
    void apiTokenUpdated(const QVariant& object);
    void allTimeStatsUpdated(const QVariant& object);
    void languagesUpdated(const QVariant& object);
    void languageSelectionChanged(const QVariant& object);
    void appLanguageChanged(const QVariant& object);
    void tonesLoaded(const QVariant& object);

    // Texts of the tray icon.
    static QString countdownText(double timeRemaining);
    static QString warningSuffix(double timeRemaining);
    static QString waitingTooltip(double progress);
    static QString handsFreeTooltip(const StatusBarState& state);
    static QString idleTooltip(int processingMode);
    // What the idle tooltip adds while the sound server is not reachable.
    static QString soundServerTooltipLine();
    static inline const QString kNoTrayTitle = QStringLiteral("Wispertail is running");
    static inline const QString kNoTrayBody =
        QStringLiteral("No system tray was found, so its icon cannot be shown. Hold the trigger key to dictate. "
                       "The settings open from the icon's menu once a system tray runs on the panel.");

    QSystemTrayIcon* statusBarItem() const { return statusBarItem_.get(); }
    QMenu* currentMenu() const { return menu_.get(); }
    StatusBarStateManager* stateManager() const { return stateManager_; }
    StatusBarMenuDelegate* delegate() const;
    const StatusBarState& previousState() const { return previousState_; }
    bool isCurrentlyOffline() const { return isCurrentlyOffline_; }
    bool isSoundServerUnreachable() const { return soundServerUnreachable_; }
    bool isHandsFreeActive() const { return isHandsFreeActive_; }
    double handsFreeTimeRemaining() const { return handsFreeTimeRemaining_; }
    double handsFreeTimerDuration() const { return handsFreeTimerDuration_; }
    bool hasTranscribingGuard() const;
    // The image and tooltip on the tray icon now.
    const QImage& currentIcon() const { return currentIcon_; }
    QString currentTooltip() const;
    // Created on first use and kept.
    CorrectionWindow& correctionWindow();
    bool hasCorrectionWindow() const { return correctionWindow_ != nullptr; }
    bool isStatsRefreshInFlight() const { return statsRefreshInFlight_; }

    QPointer<HorizontalWaveformWindow> horizontalWaveformWindow;
    QPointer<RoundedWaveformWindow> roundedWaveformWindow;

signals:
    // After each handled notification, with its name.
    void notificationHandled(const QString& name);
    // After each menu (re)build has been assigned to the tray icon.
    void menuRebuilt();
    // After each button update has run.
    void buttonUpdated(const StatusBarState& state);

private:
    void setupObservers();
    void registerSetupObservers();
    void onNotification(const QString& name, const QVariant& object);
    void updateButton(const StatusBarState& state);
    void applyIdleRule();
    void setSoundServerUnreachable(bool unreachable);
    void followMicrophonePermission();
    void applyCountdown(const StatusBarState& state);
    void setIcon(const QImage& image);
    void setTooltip(const QString& text);
    QImage drawState(const StatusBarState& state, bool offline);
    void setupStateTimeoutProtection(const StatusBarState& state);
    void handleStateTimeout(const StatusBarState& originalState);
    void rebuildMenu();
    void assignMenu(std::unique_ptr<QMenu> menu);
    QAction* addAction(QMenu* menu, const QString& key, void (StatusBarManager::*action)());
    QString localized(const QString& key) const;
    UserAccountService& accounts() const;
    LanguageService& languages() const;
    ToneService& tones() const;
    void announceTranslationChange();
    TranscriptionHistoryManager& history() const;
    NotificationService& toasts() const;
    PermissionService& permissions() const;
    QString stopEntryTitle() const;
    void openTrainingFor(bool existingUser);
    void finishSignOut();
    bool trayAvailable() const;

    Dependencies d_;
    StatusBarStateManager* stateManager_ = nullptr;
    // The delegate is held weakly: a QObject that implements StatusBarMenuDelegate.
    QPointer<QObject> delegateObject_;
    StatusBarMenuDelegate* delegate_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    // A menu replaced while it was open, until it closes.
    QPointer<QMenu> openRetiredMenu_;
    std::unique_ptr<QSystemTrayIcon> statusBarItem_;
    std::unique_ptr<MenuBarVisualizer> visualizer_;
    std::unique_ptr<CorrectionWindow> correctionWindow_;
    std::unique_ptr<NoTrayWindow> noTrayWindow_;
    QHash<QString, std::function<void(const QVariant&)>> observers_;
    QPointer<QAction> stopEntry_;
    QImage currentIcon_;
    QString currentTooltip_;
    StatusBarState previousState_ = StatusBarState::idle();
    bool isHandsFreeActive_ = false;
    double handsFreeTimeRemaining_ = 0;
    double handsFreeTimerDuration_ = 600.0;
    bool isCurrentlyOffline_ = false;
    bool soundServerUnreachable_ = false;
    std::uint64_t stateTimeoutTimer_ = 0;
    std::optional<std::int64_t> stateTimeoutStartMs_;
    bool isSetUp_ = false;
    bool refreshQueued_ = false;
    bool awaitingToken_ = false;
    bool statsRefreshInFlight_ = false;
    // The rebuild a finished statistics refresh asked for starts no other refresh.
    bool skipNextStatsRefresh_ = false;
    std::uint32_t correctionHotKey_ = 0;
};
