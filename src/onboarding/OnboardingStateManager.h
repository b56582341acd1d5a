#pragma once
#include "onboarding/OnboardingKeyboardDelegate.h"
#include "onboarding/OnboardingStep.h"

#include <QObject>
#include <optional>

class Defaults;

// The wizard's shared state with the keyboard monitor: whether the configured
// transcription key is held, for the live key test. Main thread only.
class OnboardingStateManager : public QObject, public OnboardingKeyboardDelegate {
    Q_OBJECT
public:
    // Null: the process-wide settings, read at each event.
    explicit OnboardingStateManager(Defaults* defaults = nullptr, QObject* parent = nullptr);

    bool isHoldingKey() const { return isHoldingKey_; }
    bool isProcessing() const { return isProcessing_; }
    void setProcessing(bool processing);

    // Where a training run starts; read once and cleared by the wizard.
    std::optional<OnboardingStep> trainingStartStep;

    // The key is compared with the configured one as it is stored now, so a key
    // changed while held keeps the flag until the new key goes up.
    void onKeyStateChanged(bool isPressed, const QString& keyType) override;

signals:
    void changed();

private:
    Defaults* defaults_;
    bool isHoldingKey_ = false;
    bool isProcessing_ = false;
};
