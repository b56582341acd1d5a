#pragma once
#include "onboarding/OnboardingStep.h"
#include "onboarding/OnboardingView.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class OnboardingStateManager;

// The first-run wizard's window: 700 by 600, fixed, in front of other windows while
// shown, with a taskbar entry (the program otherwise lives in the tray). It owns the
// wizard's state object and hands it to the keyboard monitor while shown, carries the
// step a relaunch resumes at, and decides at closing whether onboarding is complete:
// only with the microphone, speech recognition and accessibility all granted. Closing
// keeps the window, so shared() finds it again. Main thread only.
class OnboardingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 700;
    static constexpr int kHeight = 600;

    struct Dependencies {
        OnboardingView::Dependencies view;  // also the defaults, permissions and clock used here
        // The keyboard monitor's onboarding delegate, read and set; none: the application's monitor.
        std::function<QObject*()> keyboardDelegate;
        std::function<void(QObject*)> setKeyboardDelegate;
        // Runs when the window closes with everything granted; none: the application's
        // completeAppSetupAfterOnboarding.
        std::function<void()> completeAppSetup;
    };

    explicit OnboardingWindow(bool isTrainingMode, Dependencies dependencies = {}, QWidget* parent = nullptr);
    ~OnboardingWindow() override;

    // The first wizard window among the application's windows, shown or not; a new
    // first-run one when there is none.
    static OnboardingWindow& shared();
    // How shared() makes a first-run window when there is none; none: with the
    // process-wide services. Tests make theirs on fakes.
    static void setWindowFactory(std::function<OnboardingWindow*()> factory);
    // Raises a wizard window that is open; false (nothing made) when none is.
    static bool raiseOpenWindow();

    // In front, centred, key; the state object reports to the keyboard monitor.
    void show();
    void showTraining(OnboardingStep step);
    void setResumeStep(const QString& step);
    const std::optional<QString>& pendingResumeStep() const { return pendingResumeStep_; }
    std::optional<QString> takePendingResumeStep();

    bool isTrainingMode() const { return isTrainingMode_; }
    OnboardingStateManager* stateManager() const { return stateManager_; }
    OnboardingView* view() const { return view_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void windowWillClose();
    void decideCompletion();
    // The monitor's delegate now; `present` false when there is no monitor.
    QObject* keyboardDelegate(bool* present) const;
    void setKeyboardDelegate(QObject* delegate) const;

    bool isTrainingMode_;
    Dependencies d_;
    OnboardingStateManager* stateManager_ = nullptr;
    OnboardingView* view_ = nullptr;
    std::optional<QString> pendingResumeStep_;
};
