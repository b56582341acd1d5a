#pragma once
#include "notify/PermissionService.h"
#include "statusbar/StatusBarMenuDelegate.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>
#include <cstdint>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class AsyncStartup;
class Defaults;
class AudioRecorder;
class ErrorHandlingService;
class HorizontalWaveformWindow;
class KeyboardMonitor;
class KeyringNotices;
class LaunchRouter;
class MicrophoneService;
class NotificationService;
class QSystemTrayIcon;
class RoundedWaveformWindow;
class SerialQueue;
class StatusBarManager;
class TranscriptionService;
class URLCallbackHandler;
struct Platform;

// Owns the long-lived objects of the running program and runs its start-up:
// the single-instance guard, the settings migrations, the services in their
// order, the overlay, recorder and keyboard monitor, the status item, the first
// window and the sequential second half of start-up.
class AppDelegate : public QObject, public StatusBarMenuDelegate {
    Q_OBJECT
public:
    explicit AppDelegate(Platform& platform, QObject* parent = nullptr);
    ~AppDelegate() override;

    static inline const QString kRelaunchArgument = QStringLiteral("--relaunch");
    // What a second start hands to the running instance: show yourself.
    static inline const QString kActivateMessage = QStringLiteral("wispertail-activate");
    static constexpr std::int64_t kRelaunchRetryMs = 100;
    static constexpr int kRelaunchAttempts = 50;

    // URLs given on this start's command line; handled after start-up returns,
    // or forwarded to the instance already running.
    void setLaunchUrls(const QStringList& urls) { launchUrls_ = urls; }
    // This start was made by relaunch(): the previous instance may still hold the name.
    void setRelaunching(bool relaunching) { relaunching_ = relaunching; }
    // Whether the desktop has a system tray (a second start's answer depends on it);
    // none: the desktop's answer.
    void setTrayAvailable(std::function<bool()> available) { trayAvailable_ = std::move(available); }
    // Starts the program again and quits this instance (a window saved its LaunchContext first).
    bool relaunch();
    // The same with `program` started (no shell) in place of this one's executable.
    bool relaunch(const QString& program);

    // The first of start-up, which main() runs before it makes the rest of the platform:
    // the single-instance guard (it needs only the clock, the settings and the instance
    // facility), then the tray icon at rest, so the program is seen at once. False
    // when another instance runs: this process must exit (nothing was created).
    bool claimInstanceAndShowTrayIcon();
    // The start-up sequence, from claimInstanceAndShowTrayIcon() when it has not run.
    // False when another instance runs: this process must exit (nothing was created).
    bool applicationDidFinishLaunching();
    void applicationWillTerminate();
    void configureWaveformWindow(bool forceRecreate);
    // URLs handed to the program (`wispertail://auth?token=…`).
    void application(const QStringList& urls);
    void completeAppSetupAfterOnboarding();
    void initializeAsyncServices();
    // The window icon from the bundle's pictures, read and scaled on a worker; set once
    // they are read.
    void setApplicationIcon();

    // The first of `files` that reads as a picture, drawn at the window icon's sizes; no
    // pictures when none reads. Any thread (pictures only, no pixmaps).
    struct IconImages {
        QString file;
        QList<QImage> images;
    };
    static IconImages readApplicationIcon(const QStringList& files);
    static QStringList applicationIconFiles();

    // StatusBarMenuDelegate
    void startHandsFreeMode(double duration) override;
    void showHelpAndSupport() override;
    void quitApplication() override;

    // The keyboard monitor's long-press delay at start: the stored "LongPressDelay" when
    // it is a positive number, else 0.1 s.
    static double startupLongPressDelay(const Defaults& defaults);
    // "1 minute" for 60-119 s, else the whole minutes and " minutes".
    static QString describeHandsFreeDuration(double seconds);

    AudioRecorder* audioRecorder() const { return audioRecorder_.get(); }
    KeyboardMonitor* keyboardMonitor() const override { return keyboardMonitor_.get(); }
    TranscriptionService* transcriptionService() const { return transcriptionService_; }
    StatusBarManager* statusBarManager() const { return statusBarManager_.get(); }
    HorizontalWaveformWindow* horizontalWaveformWindow() const { return horizontalWaveformWindow_.get(); }
    RoundedWaveformWindow* roundedWaveformWindow() const { return roundedWaveformWindow_.get(); }
    MicrophoneService* microphoneService() const { return microphoneService_; }
    NotificationService* notificationService() const { return notificationService_; }
    ErrorHandlingService* errorService() const { return errorService_; }
    AsyncStartup* asyncStartup() const { return asyncStartup_.get(); }
    // The running delegate (the one whose start-up ran); null before.
    static AppDelegate* shared();

signals:
    void quitRequested();
    // The sequential second half of start-up has finished.
    void startupCompleted();

private:
    bool guardSingleInstance();
    void handleInstanceMessage(const QString& message);
    void startServices();
    void createCoreObjects();
    void createKeyboardMonitor();
    void installBufferCallback();
    void registerUrlScheme();
    // `firstLaunch`: the settings said so before this start marked the launch done.
    void scheduleLaunchRouting(bool firstLaunch);
    void showSoundServerNotice();
    // "API Key Required" until read, with the way to the sign-in window.
    void showSignInNotice();
    void openOnboardingWindow(const std::optional<QString>& resumeStep);
    void startReadingApplicationIcon();
    void applyApplicationIcon(const IconImages& read);

    Platform& platform_;
    QStringList launchUrls_;
    bool relaunching_ = false;
    std::function<bool()> trayAvailable_;
    bool instanceClaimed_ = false;
    bool launched_ = false;
    bool signInNoticeOpen_ = false;
    QStringList earlyInstanceMessages_;
    // The tray icon shown ahead, until the status item's set-up takes it over.
    std::unique_ptr<QSystemTrayIcon> restingTrayItem_;
    QImage restingTrayImage_;
    QFuture<IconImages> iconImages_;

    std::unique_ptr<StatusBarManager> statusBarManager_;
    std::unique_ptr<HorizontalWaveformWindow> horizontalWaveformWindow_;
    std::unique_ptr<RoundedWaveformWindow> roundedWaveformWindow_;
    std::unique_ptr<AudioRecorder> audioRecorder_;
    std::unique_ptr<KeyboardMonitor> keyboardMonitor_;
    TranscriptionService* transcriptionService_ = nullptr;
    MicrophoneService* microphoneService_ = nullptr;
    NotificationService* notificationService_ = nullptr;
    ErrorHandlingService* errorService_ = nullptr;
    std::unique_ptr<LaunchRouter> router_;
    std::unique_ptr<URLCallbackHandler> urlHandler_;
    std::unique_ptr<AsyncStartup> asyncStartup_;
    std::unique_ptr<KeyringNotices> keyringNotices_;
    // Desktop entries are written (and synced) here, never on the main thread.
    // Last, so it finishes its work before anything above goes.
    std::unique_ptr<SerialQueue> desktopFiles_;
};
