#pragma once
#include "onboarding/ApiTokenStep.h"
#include "onboarding/ConnectivityGateStep.h"
#include "onboarding/OnboardingStep.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class AlertPresenter;
class APITokenService;
class Clock;
class Defaults;
class FinishStep;
class HotkeyTestStep;
class HttpSession;
class KeyNames;
class OnboardingHeader;
class OnboardingStateManager;
class OnboardingVideoService;
class OnboardingWindow;
class PermissionService;
class PermissionsStep;
class QStackedWidget;
class Workspace;

// The wizard's one root view: it holds the step, shows the header over the middle
// steps and one step screen at a time, and carries what belongs to no single step:
// the first permission check, the recorder's result hook, resuming after a relaunch
// or at a training start, the accessibility watcher with its restart notice, the
// relaunch itself and going back. Main thread only.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    // Stores the test's result callback on the running recorder; an empty callback
    // clears the recorder's hooks. No recorder: nothing happens.
    using ResultHook = std::function<void(std::function<void(const QString&)> onResult)>;

    struct Dependencies {
        Defaults* defaults = nullptr;  // null members: the process-wide ones
        Clock* clock = nullptr;
        PermissionService* permissions = nullptr;
        OnboardingVideoService* content = nullptr;
        APITokenService* tokens = nullptr;
        AlertPresenter* alerts = nullptr;
        Workspace* workspace = nullptr;
        HttpSession* session = nullptr;  // thumbnails
        ConnectivityGateStep::Dependencies gate;
        ApiTokenStep::Dependencies token;
        ResultHook resultHook;            // none: the running recorder's
        std::function<bool()> relaunch;   // none: the application's; true when the new one started
        std::function<KeyNames()> keyNames;
        bool fetchContent = true;  // fetch the onboarding content at each appearance
    };

    OnboardingView(OnboardingWindow* window, OnboardingStateManager& state, bool isTrainingMode,
                   Dependencies dependencies, QWidget* parent = nullptr);
    ~OnboardingView() override;

    OnboardingStep currentStep() const { return currentStep_; }
    void setCurrentStep(OnboardingStep step);
    void goToPreviousStep();
    bool isTrainingMode() const { return isTrainingMode_; }
    // Microphone and accessibility granted.
    bool allPermissionsGranted() const;
    const QString& transcribedText() const { return transcribedText_; }
    void setTranscribedText(const QString& text);

    void checkInitialPermissions();
    void handleRestartResume();
    void setupTranscriptionCallback();
    void showAccessibilityRestartNotice();
    // "Restart Now": the context is saved, then the program starts again; when it
    // cannot, the context goes and the user is told, and this one keeps running.
    void restartApplication();

    OnboardingHeader* header() const { return header_; }
    ConnectivityGateStep* gateStep() const { return gate_; }
    ApiTokenStep* tokenStep() const { return token_; }
    PermissionsStep* permissionsStep() const { return permissions_; }
    HotkeyTestStep* testStep() const { return test_; }
    FinishStep* finishStep() const { return finish_; }

signals:
    void stepChanged(OnboardingStep step);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void accessibilityChanged();
    void later(std::int64_t ms, std::function<void()> action);
    Defaults& defaults() const;
    PermissionService& permissions() const;
    AlertPresenter* alerts() const;

    QPointer<OnboardingWindow> window_;
    OnboardingStateManager& state_;
    bool isTrainingMode_;
    Dependencies d_;
    OnboardingStep currentStep_ = OnboardingStep::logoAnimation;
    bool hasCheckedInitialPermissions_ = false;
    bool isNoticeOpen_ = false;
    QString transcribedText_;
    int lastAccessibility_ = -1;  // the last accessibility status seen
    bool accessibilitySeenMissing_ = false;  // the desktop once said it is missing

    OnboardingHeader* header_ = nullptr;
    QStackedWidget* steps_ = nullptr;
    ConnectivityGateStep* gate_ = nullptr;
    ApiTokenStep* token_ = nullptr;
    PermissionsStep* permissions_ = nullptr;
    HotkeyTestStep* test_ = nullptr;
    FinishStep* finish_ = nullptr;
};
