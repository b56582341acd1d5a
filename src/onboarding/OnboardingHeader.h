#pragma once
#include "onboarding/OnboardingStep.h"

#include <QWidget>

class QLabel;
class QToolButton;

// The wizard's header over its middle steps: the logo and name, the back button
// and "Step N of 4" (both left out in training), and the progress bar, filled by
// the step's ordinal over four.
class OnboardingHeader : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingHeader(bool isTrainingMode, QWidget* parent = nullptr);

    void setStep(OnboardingStep step);
    OnboardingStep step() const { return step_; }
    // The filled fraction of the bar.
    double progress() const { return static_cast<int>(step_) / 4.0; }
    bool hasBackButton() const;
    bool hasStepIndicator() const;
    // "Step 2 of 4"; empty without the indicator.
    QString indicatorText() const;

signals:
    void backRequested();

private:
    bool isTrainingMode_;
    OnboardingStep step_ = OnboardingStep::apiToken;
    QToolButton* back_ = nullptr;
    QWidget* indicator_ = nullptr;
    QLabel* number_ = nullptr;
    QWidget* bar_ = nullptr;
};
