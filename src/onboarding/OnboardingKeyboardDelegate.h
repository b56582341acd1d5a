#pragma once
#include <QString>

// The onboarding practice screen's view of the trigger keys: told of every press
// and release of an assigned modifier key, on the main thread. `keyType` is the
// stored key choice ("function", "right_option", ...) or "hotkey".
class OnboardingKeyboardDelegate {
public:
    virtual ~OnboardingKeyboardDelegate() = default;
    virtual void onKeyStateChanged(bool isPressed, const QString& keyType) = 0;
};
