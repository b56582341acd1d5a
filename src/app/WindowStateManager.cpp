/*
 * Holds the pointers to the onboarding and settings windows that other code asks for; registering
 * replaces the pointer held, unregistering clears it, and both are logged.
 */
#include "app/WindowStateManager.h"

#include "platform/Log.h"

WindowStateManager& WindowStateManager::shared() {
    // Never deleted, so it outlives the other statics when the program ends.
    static WindowStateManager* instance = new WindowStateManager();
    return *instance;
}

void WindowStateManager::registerOnboardingWindow(QWidget* window) {
    onboardingWindow_ = window;
    Log::line(QStringLiteral("📝 WindowStateManager: Registered onboarding window"));
}

void WindowStateManager::unregisterOnboardingWindow() {
    onboardingWindow_.clear();
    Log::line(QStringLiteral("📝 WindowStateManager: Unregistered onboarding window"));
}

void WindowStateManager::registerSettingsWindow(QWidget* window) {
    settingsWindow_ = window;
    Log::line(QStringLiteral("📝 WindowStateManager: Registered settings window"));
}

void WindowStateManager::unregisterSettingsWindow() {
    settingsWindow_.clear();
    Log::line(QStringLiteral("📝 WindowStateManager: Unregistered settings window"));
}
