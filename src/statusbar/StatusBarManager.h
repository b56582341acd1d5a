#pragma once
#include "model/SessionState.h"
#include "transcription/NetworkMonitor.h"
#include "transcription/NetworkStatus.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class APITokenService;
class Clock;
class Defaults;
class HorizontalWaveformWindow;
class MenuBarHighlightManager;
class MenuBarVisualizer;
class NotificationCenter;
class QMenu;
class QSystemTrayIcon;
class RoundedWaveformWindow;
class SettingsWindowController;
class StatusBarMenuDelegate;
class StatusBarStateManager;

// The tray icon: created by setup(), drawn for the state the arbiter decides,
// with the menu for the current sign-in state. Main thread only.
class StatusBarManager : public QObject, public NetworkMonitorDelegate {
    Q_OBJECT
public:
    static constexpr int kIconSize = 22;

    struct Dependencies {
        Defaults* defaults = nullptr;
        StatusBarStateManager* stateManager = nullptr;
        NetworkMonitor* network = nullptr;
        APITokenService* tokens = nullptr;
        NotificationCenter* notifications = nullptr;
        MenuBarHighlightManager* highlights = nullptr;
        // Opens the settings window on a section; by default SettingsWindowController::shared().
        std::function<void(const QString& tab)> showSettings;
        // Opens the sign-in window; by default LoginWindow::shared().show().
        std::function<void()> showSignIn;
    };
    static Dependencies sharedDependencies();

    explicit StatusBarManager(Dependencies dependencies = sharedDependencies(), QObject* parent = nullptr);
    ~StatusBarManager() override;

    // Creates the tray icon, wires the arbiter, the network monitor, the popover
    // manager and the notifications, asks for the first idle state and assigns
    // the first menu. Called once. `delegate` must be a QObject (it is held
    // weakly); anything else counts as no delegate.
    void setup(StatusBarMenuDelegate* delegate);

    // A new menu for the current sign-in state; the caller owns it.
    std::unique_ptr<QMenu> createMenu();
    // Rebuilds the tray icon's menu (queued on the main loop; several calls
    // before it runs give one rebuild).
    void refreshMenu();
    // The hands-free duration entries' action.
    void startHandsFreeWithDuration(double seconds);

    void networkStatusDidChange(NetworkStatus to) override;

    QSystemTrayIcon* statusBarItem() const { return statusBarItem_.get(); }
    QMenu* currentMenu() const { return menu_.get(); }
    StatusBarStateManager* stateManager() const { return stateManager_; }
    StatusBarMenuDelegate* delegate() const;
    // The state drawn now.
    const StatusBarState& displayedState() const { return displayedState_; }
    bool isOffline() const { return isOffline_; }
    bool isHandsFreeActive() const { return isHandsFreeActive_; }
    // The image on the tray icon now.
    const QImage& currentIcon() const { return currentIcon_; }
    // "Wispertail", then the state in words when it is not plain idle.
    static QString tooltipFor(const StatusBarState& state, bool isOffline);

    QPointer<HorizontalWaveformWindow> horizontalWaveformWindow;
    QPointer<RoundedWaveformWindow> roundedWaveformWindow;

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
    void showTokenInSettings();

signals:
    // Emitted after each handled notification, with its name (tests follow the wiring).
    void notificationHandled(const QString& name);
    // Emitted after each menu (re)build has been assigned to the tray icon.
    void menuRebuilt();

private:
    void updateIcon(const StatusBarState& state);
    void onNotification(const QString& name, const QVariant& object);
    void registerObservers();
    void rebuildMenu();
    void assignMenu(std::unique_ptr<QMenu> menu);
    QString iconStyle() const;

    Dependencies d_;
    StatusBarStateManager* stateManager_ = nullptr;
    // The delegate is held weakly: a QObject that implements StatusBarMenuDelegate.
    QPointer<QObject> delegateObject_;
    StatusBarMenuDelegate* delegate_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> statusBarItem_;
    std::unique_ptr<MenuBarVisualizer> visualizer_;
    QHash<QString, std::function<void(const QVariant&)>> observers_;
    QImage currentIcon_;
    StatusBarState displayedState_ = StatusBarState::idle();
    bool isOffline_ = false;
    bool isHandsFreeActive_ = false;
    bool isSetUp_ = false;
    bool refreshQueued_ = false;
};
