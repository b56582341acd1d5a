#include "app/LoginItemManager.h"

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/LoginItems.h"
#include "platform/Platform.h"

LoginItemManager::LoginItemManager(Defaults& defaults, LoginItems& loginItems)
    : defaults_(defaults), loginItems_(loginItems) {}

LoginItemManager& LoginItemManager::shared() {
    static LoginItemManager instance(*Platform::shared().defaults, *Platform::shared().loginItems);
    return instance;
}

void LoginItemManager::initializeWithDefaults() {
    if (const auto stored = defaults_.boolValue(kDefaultsKey)) {
        Log::line(QStringLiteral("🔄 Respecting existing auto-start preference: ") +
                  (*stored ? QStringLiteral("enabled") : QStringLiteral("disabled")));
        // A stored "off" leaves any existing registration alone.
        if (*stored) enable();
        return;
    }
    if (defaults_.loadTrouble().kind != Defaults::LoadTrouble::Kind::none) {
        // The choice was lost with a damaged or unreadable settings file, not never
        // made: the registration on disk is the user's last word.
        const bool registered = loginItems_.isRegistered();
        Log::line(QStringLiteral("🔄 Auto-start preference not in the settings that could be read; keeping it as "
                                 "registered: ") +
                  (registered ? QStringLiteral("enabled") : QStringLiteral("disabled")));
        defaults_.set(kDefaultsKey, registered);
        return;
    }
    Log::line(QStringLiteral("🎆 First time setup - enabling auto-start by default"));
    setEnabled(true);
}

LoginItems::Result LoginItemManager::setEnabled(bool enabled) {
    defaults_.set(kDefaultsKey, enabled);
    const LoginItems::Result result = enabled ? loginItems_.registerAtLogin() : loginItems_.unregisterAtLogin();
    if (!result.ok) {
        defaults_.set(kDefaultsKey, loginItems_.isRegistered());
        Log::line(QStringLiteral("❌ Auto-start could not be ") +
                  (enabled ? QStringLiteral("enabled: ") : QStringLiteral("disabled: ")) + result.error);
        return result;
    }
    Log::line(enabled ? QStringLiteral("✅ Auto-start enabled successfully")
                      : QStringLiteral("✅ Auto-start disabled successfully"));
    Log::line(QStringLiteral("🔧 Auto-start ") + (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
    return result;
}

bool LoginItemManager::isRegistered() const { return loginItems_.isRegistered(); }

void LoginItemManager::enable() {
    const auto result = loginItems_.registerAtLogin();
    Log::line(result.ok ? QStringLiteral("✅ Auto-start enabled successfully")
                        : QStringLiteral("📋 Auto-start preference saved (will activate when app is installed)"));
}

