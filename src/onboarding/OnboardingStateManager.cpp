/*
 * Keeps two flags, processing and trigger key held, and emits `changed()` only when one of them
 * flips.
 */
#include "onboarding/OnboardingStateManager.h"

#include "platform/Defaults.h"
#include "settings/KeyboardShortcutsSettings.h"

OnboardingStateManager::OnboardingStateManager(Defaults* defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {}

void OnboardingStateManager::setProcessing(bool processing) {
    if (isProcessing_ == processing) return;
    isProcessing_ = processing;
    emit changed();
}

void OnboardingStateManager::onKeyStateChanged(bool isPressed, const QString& keyType) {
    const HotkeyOption key =
        KeyboardShortcutsSettings::getCurrentTranscriptionKey(defaults_ ? *defaults_ : Defaults::shared());
    // A second press in a row, or a key other than the current choice, ends here without a signal.
    if (keyType != key.rawValue() || isHoldingKey_ == isPressed) return;
    isHoldingKey_ = isPressed;
    emit changed();
}
