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

void LoginItemManager::setEnabled(bool enabled) {
    defaults_.set(kDefaultsKey, enabled);
    if (enabled)
        enable();
    else
        disable();
    Log::line(QStringLiteral("🔧 Auto-start ") + (enabled ? QStringLiteral("enabled") : QStringLiteral("disabled")));
}

void LoginItemManager::enable() {
    const auto result = loginItems_.registerAtLogin();
    Log::line(result.ok ? QStringLiteral("✅ Auto-start enabled successfully")
                        : QStringLiteral("📋 Auto-start preference saved (will activate when app is installed)"));
}

void LoginItemManager::disable() {
    const auto result = loginItems_.unregisterAtLogin();
    Log::line(result.ok ? QStringLiteral("✅ Auto-start disabled successfully")
                        : QStringLiteral("📋 Auto-start preference updated (will apply when app is installed)"));
}
