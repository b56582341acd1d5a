#include "app/AppDelegate.h"

#include "app/AppInfo.h"
#include "app/DeviceUUIDManager.h"
#include "app/LocalizationService.h"
#include "app/LoginItemManager.h"
#include "app/ResourceBundle.h"
#include "account/APITokenService.h"
#include "transcription/APISessionManager.h"
#include "transcription/DNSPrefetchService.h"
#include "transcription/NetworkMonitor.h"
#include "transcription/TranscriptionService.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

AppDelegate::AppDelegate(Platform& platform, QObject* parent) : QObject(parent), platform_(platform) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    AppInfo::printAppInfo();
    DeviceUUIDManager::shared().getOrCreateDeviceUUID();
    DeviceUUIDManager::shared().verifyUUIDIntegrity();
    APITokenService::shared().loadPersistedTokenOnStartup();
    // Reachability first, then the name lookups and the connection warm-up, so the
    // first dictation finds an open connection.
    NetworkMonitor::shared().startMonitoring();
    DNSPrefetchService::shared().warmup();
    APISessionManager::shared().warmupConnection();
    TranscriptionService::shared();
    setUpStatusItem();
    LoginItemManager::shared().initializeWithDefaults();
}

void AppDelegate::setUpStatusItem() {
    auto& l10n = LocalizationService::shared();
    menu_ = std::make_unique<QMenu>();
    QAction* quit = menu_->addAction(l10n.localizedString(QStringLiteral("Quit Wispertail")));
    quit->setObjectName(QStringLiteral("quitAction"));
    connect(quit, &QAction::triggered, this, &AppDelegate::quitRequested);

    const QIcon icon(ResourceBundle::moduleBundle() + QStringLiteral("/Assets/Icons/wispertail.svg"));
    trayIcon_ = std::make_unique<QSystemTrayIcon>(icon);
    trayIcon_->setToolTip(QStringLiteral("Wispertail"));
    trayIcon_->setContextMenu(menu_.get());
    trayIcon_->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        Log::line(QStringLiteral("⚠️ StatusBar: no system tray yet; the icon appears when one starts"));
}
