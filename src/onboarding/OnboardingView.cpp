/*
 * Runs the onboarding wizard: it builds the five step screens in a stack, moves between them on
 * their signals and passes them what they share. setCurrentStep() is the way every move is made,
 * forward, back or on resume. Showing the view starts the permission checks, hooks the recorder's
 * results into the key test and picks the starting step; hiding it unhooks the recorder. A second
 * path watches the accessibility permission and may offer a restart, which saves the place to
 * resume before starting the program again.
 */
#include "onboarding/OnboardingView.h"

#include "account/APITokenService.h"
#include "account/AlertPresenter.h"
#include "app/AppDelegate.h"
#include "app/LaunchContext.h"
#include "app/MessageBoxAlertPresenter.h"
#include "model/KeyNames.h"
#include "notify/PermissionService.h"
#include "onboarding/FinishStep.h"
#include "onboarding/HotkeyTestStep.h"
#include "onboarding/OnboardingHeader.h"
#include "onboarding/OnboardingStateManager.h"
#include "onboarding/OnboardingVideoService.h"
#include "onboarding/OnboardingWindow.h"
#include "onboarding/PermissionsStep.h"
#include "onboarding/TokenTextField.h"
#include "onboarding/WelcomeSlide.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "recording/AudioRecorder.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QShowEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

namespace {
// Set once a grant has led to the restart notice, so later grants seen by accessibilityChanged()
// do not ask again.
const QString kAccessibilityWasGrantedKey = QStringLiteral("OnboardingAccessibilityWasGranted");

// The default result hook: a function installs it as the recorder's result callback, an empty one
// clears the callbacks. Without a shared recorder it does nothing.
void recorderHook(std::function<void(const QString&)> onResult) {
    AudioRecorder* recorder = AudioRecorder::shared();
    if (!recorder) return;
    // Read before the move below, after which `onResult` no longer tells whether it was empty.
    const bool clearing = !onResult;
    recorder->onTranscriptionResult = std::move(onResult);
    if (clearing) {
        recorder->onTranscriptionStarted = nullptr;
        recorder->onNoSpeechDetected = nullptr;
    }
}
}  // namespace

// Fills gaps in the steps' dependencies, builds the screens, connects them, and only then shows
// the first step, since setCurrentStep() uses the header and all five screens.
OnboardingView::OnboardingView(OnboardingWindow* window, OnboardingStateManager& state, bool isTrainingMode,
                               Dependencies dependencies, QWidget* parent)
    : QWidget(parent), window_(window), state_(state), isTrainingMode_(isTrainingMode), d_(std::move(dependencies)) {
    setObjectName(QStringLiteral("onboardingView"));
    // The steps share what the wizard was given.
    if (!d_.gate.content) d_.gate.content = d_.content;
    // Only empty entries are filled, so a collaborator given to one step directly wins over the
    // wizard's own.
    if (!d_.gate.clock) d_.gate.clock = d_.clock;
    if (!d_.gate.session) d_.gate.session = d_.session;
    if (!d_.gate.workspace) d_.gate.workspace = d_.workspace;
    if (!d_.gate.defaults) d_.gate.defaults = d_.defaults;
    if (!d_.token.defaults) d_.token.defaults = d_.defaults;
    if (!d_.token.tokens) d_.token.tokens = d_.tokens;
    if (!d_.token.content) d_.token.content = d_.content;
    if (!d_.token.workspace) d_.token.workspace = d_.workspace;
    if (!d_.token.alerts) d_.token.alerts = d_.alerts;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 28, 40, 28);
    layout->setSpacing(24);
    header_ = new OnboardingHeader(isTrainingMode_, this);
    connect(header_, &OnboardingHeader::backRequested, this, &OnboardingView::goToPreviousStep);
    layout->addWidget(header_);

    steps_ = new QStackedWidget(this);
    gate_ = new ConnectivityGateStep(d_.gate, steps_);
    token_ = new ApiTokenStep(d_.token, steps_);
    permissions_ = new PermissionsStep(
        PermissionsStep::Dependencies{d_.permissions, d_.content, d_.clock, d_.session, d_.workspace}, steps_);
    test_ = new HotkeyTestStep(state_, HotkeyTestStep::Dependencies{d_.defaults, d_.keyNames, {}}, steps_);
    finish_ = new FinishStep(FinishStep::Dependencies{d_.content, d_.clock}, steps_);
    for (QWidget* step : {static_cast<QWidget*>(gate_), static_cast<QWidget*>(token_),
                          static_cast<QWidget*>(permissions_), static_cast<QWidget*>(test_),
                          static_cast<QWidget*>(finish_)})
        steps_->addWidget(step);
    layout->addWidget(steps_, 1);

    connect(gate_, &ConnectivityGateStep::nextStep, this, &OnboardingView::setCurrentStep);
    connect(token_, &ApiTokenStep::nextStep, this, &OnboardingView::setCurrentStep);
    // The permissions and test screens only report that the user wants to go on; the next step is
    // chosen here. The gate and token screens name theirs in the signal.
    connect(permissions_, &PermissionsStep::continueRequested, this,
            [this] { setCurrentStep(OnboardingStep::readyToUse); });
    connect(permissions_, &PermissionsStep::restartRequested, this, &OnboardingView::restartApplication);
    connect(permissions_, &PermissionsStep::restartNoticeRequested, this,
            &OnboardingView::showAccessibilityRestartNotice);
    connect(test_, &HotkeyTestStep::nextRequested, this, [this] { setCurrentStep(OnboardingStep::demo); });
    connect(finish_, &FinishStep::finishRequested, this, [this] {
        if (window_) window_->close();
    });
    // Other permissions change without any effect here; the permissions screen is given the same
    // service for its own use.
    connect(&permissions(), &PermissionService::statusChanged, this, [this](Type type, Status) {
        if (type == Type::accessibility) accessibilityChanged();
    });
    // The baseline that accessibilityChanged() compares with, so a permission already granted when
    // the wizard opens is not taken for a new grant.
    lastAccessibility_ = int(permissions().statusOf(Type::accessibility));
    // A state other than authorized counts as missing only if it comes with a reason; without one
    // it may be just a start value that nobody has read from the desktop.
    accessibilitySeenMissing_ = lastAccessibility_ != int(Status::authorized) &&
                                !permissions().reason(Type::accessibility).isEmpty();
    setCurrentStep(OnboardingStep::logoAnimation);
}

OnboardingView::~OnboardingView() = default;

Defaults& OnboardingView::defaults() const { return d_.defaults ? *d_.defaults : Defaults::shared(); }
PermissionService& OnboardingView::permissions() const {
    return d_.permissions ? *d_.permissions : PermissionService::shared();
}
// The presenter given to the wizard comes first, then the installed one, then message boxes. The
// boxes are created at the first need and kept for later calls.
AlertPresenter* OnboardingView::alerts() const {
    if (d_.alerts) return d_.alerts;
    if (AlertPresenter* installed = AlertPresenter::shared()) return installed;
    // The program installs none of its own for windows: message boxes, as elsewhere.
    static MessageBoxAlertPresenter boxes;
    return &boxes;
}

// Runs `action` once, bound to this view. Without a clock the delay is ignored and the action runs
// at the next turn of the event loop, still not inside the current call.
void OnboardingView::later(std::int64_t ms, std::function<void()> action) {
    Clock* clock = d_.clock ? d_.clock : Platform::shared().clock;
    if (clock)
        clock->singleShot(ms, this, std::move(action));
    else
        QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection);
}

// Speech recognition is checked at the start too, but it does not count here: microphone and
// accessibility decide whether a resume can skip the permissions step.
bool OnboardingView::allPermissionsGranted() const {
    return permissions().statusOf(Type::microphone) == Status::authorized &&
           permissions().statusOf(Type::accessibility) == Status::authorized;
}

// Header and visible screen are set on every call; the entry actions and stepChanged() happen only
// on a real change of step.
void OnboardingView::setCurrentStep(OnboardingStep step) {
    const bool changed = step != currentStep_;
    currentStep_ = step;
    // The first and last steps have no header and so no back button, which matches
    // goToPreviousStep() doing nothing for them.
    header_->setVisible(step != OnboardingStep::logoAnimation && step != OnboardingStep::demo);
    header_->setStep(step);
    // Indexed by the enum's value, so the order must follow OnboardingStep: permissions is 2 and
    // picks `permissions_`. A step added or moved there needs the same change here.
    QWidget* screens[] = {gate_, token_, permissions_, test_, finish_};
    steps_->setCurrentWidget(screens[static_cast<int>(step)]);
    if (!changed) return;
    switch (step) {
    case OnboardingStep::apiToken:
        // The step is tested again when the delay ends, because the user may have left within
        // those 100 ms. The profile screen is excluded, so the token field does not take the focus
        // there.
        later(100, [this] {
            if (currentStep_ == OnboardingStep::apiToken && token_->screen() != ApiTokenStep::Screen::profile)
                token_->tokenField()->setFocus();
        });
        break;
    case OnboardingStep::readyToUse:
    // Both steps start with no transcription, so a result from an earlier visit does not linger.
    case OnboardingStep::demo: setTranscribedText(QString()); break;
    case OnboardingStep::logoAnimation:
    case OnboardingStep::permissions: break;
    }
    // Read on entering the last step, as the name may become known only after the token step, and
    // set before listeners hear of the change.
    if (step == OnboardingStep::demo) finish_->setUserName(token_->userName());
    emit stepChanged(step);
}

void OnboardingView::goToPreviousStep() {
    switch (currentStep_) {
    case OnboardingStep::apiToken: setCurrentStep(OnboardingStep::logoAnimation); break;
    case OnboardingStep::permissions: setCurrentStep(OnboardingStep::apiToken); break;
    case OnboardingStep::readyToUse: setCurrentStep(OnboardingStep::permissions); break;
    case OnboardingStep::logoAnimation:
    case OnboardingStep::demo: break;
    }
}

// Called for each recorder result and, with an empty text, on entering the test and closing steps.
void OnboardingView::setTranscribedText(const QString& text) {
    transcribedText_ = text;
    test_->setTranscribedText(text);
}

// Prepares a real appearance and then picks the start: a requested training step wins, otherwise a
// resume is tried. With a training step the resume code is not run at all.
void OnboardingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window system mapping it again (after a minimise) is no new appearance.
    if (event->spontaneous()) return;
    // The permission checks run only at the first appearance. The callback is installed at each
    // one, because hideEvent() has removed it.
    checkInitialPermissions();
    setupTranscriptionCallback();
    if (d_.fetchContent) (d_.content ? d_.content : &OnboardingVideoService::shared())->fetchOnboardingVideos();
    if (state_.trainingStartStep) {
        const OnboardingStep start = *state_.trainingStartStep;
        // Cleared before it is used, so the next appearance does not jump to the same step again.
        state_.trainingStartStep.reset();
        Log::line(QStringLiteral("🎓 Starting training from specified step: ") + OnboardingSteps::rawValue(start));
        setCurrentStep(start);
        return;
    }
    handleRestartResume();
}

// Undoes setupTranscriptionCallback() by passing the hook an empty function, through the same
// injected or default hook that installed it.
void OnboardingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Only when the wizard itself goes, not while it is merely minimised.
    if (event->spontaneous()) return;
    (d_.resultHook ? d_.resultHook : ResultHook(recorderHook))({});
    Log::line(QStringLiteral("🧹 Onboarding: Cleared AudioRecorder callbacks to prevent memory leak"));
}

// Checks the permissions one after another, each starting from the previous one's callback. The
// view may be gone by then, so each callback tests it; `service` is a plain pointer and must
// outlive the chain.
void OnboardingView::checkInitialPermissions() {
    if (hasCheckedInitialPermissions_) return;
    hasCheckedInitialPermissions_ = true;
    PermissionService* service = &permissions();
    QPointer<OnboardingView> self(this);
    service->checkStatus(Type::microphone, [self, service] {
        if (!self) return;
        service->checkStatus(Type::speechRecognition, [self, service] {
            if (self) service->checkStatus(Type::accessibility);
        });
    });
}

// Routes recorder results to the test screen and ends the shared processing state. Both objects
// are held weakly, since a result can arrive after the wizard has gone.
void OnboardingView::setupTranscriptionCallback() {
    QPointer<OnboardingView> self(this);
    OnboardingStateManager* state = &state_;
    QPointer<OnboardingStateManager> stateGuard(state);
    // The recorder may call from its own thread: the state is touched on the main one.
    (d_.resultHook ? d_.resultHook : ResultHook(recorderHook))([self, stateGuard](const QString& text) {
        // Posted to the application object, not to this view, so the processing flag is cleared
        // even if the view is deleted in between. The weak pointers are tested only once the call
        // runs on the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, stateGuard, text] {
                // Logs the length of the text, not what was said.
                Log::line(QStringLiteral("🎯 Onboarding: Test transcription received (") + Log::lengthOf(text) +
                          QStringLiteral(")"));
                if (self) self->setTranscribedText(text);
                if (stateGuard) stateGuard->setProcessing(false);
            },
            Qt::QueuedConnection);
    });
}

// Two ways to resume. A saved step is jumped to directly; if there is none, or its text names no
// step, a token at hand sends the user past the token step. With neither, the wizard stays where
// it is.
void OnboardingView::handleRestartResume() {
    if (window_) {
        if (const std::optional<QString> saved = window_->takePendingResumeStep()) {
            if (const std::optional<OnboardingStep> step = OnboardingSteps::fromRawValue(*saved)) {
                Log::line(QStringLiteral("🔄 Restart Resume: Jumping directly to step '") + *saved +
                          QStringLiteral("'"));
                const OnboardingStep target = *step;
                // The welcome slide is revealed after 300 ms and the jump follows 300 ms later,
                // about 600 ms in all. The step is captured by value, because the optional it came
                // from is gone by then.
                later(300, [this, target] {
                    gate_->welcome()->reveal();
                    later(300, [this, target] { setCurrentStep(target); });
                });
                return;
            }
        }
    }
    const APITokenService& tokens = d_.tokens ? *d_.tokens : APITokenService::shared();
    const std::optional<Secret> token = tokens.currentValidatedToken();
    // A stored token that is present but empty counts as none. Text in the token screen's field is
    // enough on its own for the test below.
    const bool holdsToken = token && !token->reveal().isEmpty();
    if (token_->apiKey().isEmpty() && !holdsToken) return;
    // Leaves a wizard that has already moved beyond the first step where it is.
    if (currentStep_ != OnboardingStep::logoAnimation) return;
    Log::line(QStringLiteral("🔄 Resuming onboarding after restart"));
    // The target is chosen only when the second delay ends, 1300 ms after this point, so
    // permission readings that arrive meanwhile still count.
    later(500, [this] {
        gate_->welcome()->reveal();
        later(800, [this] {
            setCurrentStep(allPermissionsGranted() ? OnboardingStep::readyToUse : OnboardingStep::permissions);
        });
    });
}

// Decides whether a change of the accessibility permission calls for the restart notice: it must
// be a new grant, seen on the permissions step, after a reading that said missing, and the first
// one recorded in the settings.
void OnboardingView::accessibilityChanged() {
    const Status now = permissions().statusOf(Type::accessibility);
    // A reading of the desktop that said missing; the table's start value is none.
    if (now != Status::authorized && now != Status::checking && !permissions().reason(Type::accessibility).isEmpty())
        accessibilitySeenMissing_ = true;
    // Comes after the note of a missing reading, because a reason can arrive while the status
    // stays the same. Returning earlier would lose it, and the later grant would look like a late
    // first reading.
    if (int(now) == lastAccessibility_) return;
    lastAccessibility_ = int(now);
    Log::line(QStringLiteral("🔄 Accessibility permission changed to: ") + PermissionService::rawValue(now));
    // The new status is stored by now, so a grant that arrives on another step is used up and
    // brings no notice when the user comes to the permissions step.
    if (now != Status::authorized || currentStep_ != OnboardingStep::permissions) return;
    // Only a real change takes a restart: the first reading arriving late is none.
    if (!accessibilitySeenMissing_) return;
    const bool wasGranted = defaults().boolOr(kAccessibilityWasGrantedKey, false);
    Log::line(QStringLiteral("🔍 Was previously granted: ") +
              (wasGranted ? QStringLiteral("true") : QStringLiteral("false")));
    if (wasGranted) return;
    Log::line(QStringLiteral("🚨 Triggering accessibility restart notice..."));
    // Stored before the notice is shown, so the record stands whatever the user answers.
    defaults().set(kAccessibilityWasGrantedKey, true);
    // Queued, so the alert does not open while the permission service is still delivering its
    // signal.
    QMetaObject::invokeMethod(this, [this] { showAccessibilityRestartNotice(); }, Qt::QueuedConnection);
}

// Offers a restart without forcing it. Reached from the watcher and from the permissions screen's
// request, and it shows nothing while a notice is open or the screen has its own restart block.
void OnboardingView::showAccessibilityRestartNotice() {
    Log::line(QStringLiteral("📢 showAccessibilityRestartNotice called"));
    // Both the watcher and the step's second look may ask: one notice at a time.
    if (isNoticeOpen_) return;
    // The step shows its own "Restart Now" where it cannot offer Continue: one place to restart.
    if (currentStep_ == OnboardingStep::permissions && permissions_->bottom() == PermissionsStep::Bottom::restartBlock) {
        Log::line(QStringLiteral("📢 The permissions step offers the restart itself: no notice"));
        return;
    }
    AlertRequest alert;
    alert.title = QStringLiteral("Restart Required");
    alert.text = QStringLiteral("Please restart Wispertail after completing onboarding to ensure all features work "
                                "correctly.");
    // The answer comes back as an index into this list: 0 continues the setup and is also the
    // cancel button, 1 restarts.
    alert.buttons = {QStringLiteral("Continue Setup"), QStringLiteral("Restart Now")};
    alert.cancelButton = 0;
    if (window_) {
        alert.window = window_.data();
        window_->raise();
        window_->activateWindow();
    }
    AlertPresenter* presenter = alerts();
    if (!presenter) {
        Log::line(QStringLiteral("⚠️ Restart Required: no alert can be shown"));
        return;
    }
    Log::line(QStringLiteral("📢 Showing restart alert..."));
    QPointer<OnboardingView> self(this);
    // Set before present(), since a presenter may answer within that call; set afterwards, the
    // flag would stay on and block later notices.
    isNoticeOpen_ = true;
    presenter->present(alert, [self](int button) {
        Log::line(QStringLiteral("📢 Alert response: ") + QString::number(button == 1 ? 1001 : 1000));
        // Cleared for either answer and before a restart is tried, so a failed restart does not
        // leave the notice blocked.
        if (self) self->isNoticeOpen_ = false;
        if (!self || button != 1) return;
        Log::line(QStringLiteral("🔄 User chose to restart now"));
        self->restartApplication();
    });
}

// Saves where to resume, then starts a new instance through the injected function or, without one,
// the application delegate. If neither exists, this counts as a failed start.
void OnboardingView::restartApplication() {
    Log::line(QStringLiteral("🔄 Restarting app from: ") + QCoreApplication::applicationFilePath());
    // Must precede the relaunch, as the new instance may read the settings at once. The text has
    // to stay the raw value of OnboardingStep::permissions for OnboardingSteps::fromRawValue() to
    // know it.
    LaunchContexts::save(defaults(), LaunchContext::onboardingPermissions, QStringLiteral("permissions"));
    bool started = false;
    if (d_.relaunch)
        started = d_.relaunch();
    else if (AppDelegate* app = AppDelegate::shared())
        started = app->relaunch();
    // Nothing in this method ends the running program after a successful start.
    if (started) {
        Log::line(QStringLiteral("✅ Successfully launched new instance"));
        return;
    }
    // Quitting now would leave no program at all: this one stays, and says so.
    LaunchContexts::clear(defaults());
    // The saved context has been removed by now, so a later ordinary start does not find a restart
    // that did not happen.
    Log::line(QStringLiteral("❌ Failed to restart: the program could not be started again"));
    AlertRequest alert;
    alert.title = QStringLiteral("Manual Restart Required");
    alert.text = QStringLiteral("Please restart Wispertail manually to apply the accessibility permission.");
    alert.style = AlertRequest::Style::warning;
    alert.buttons = {QStringLiteral("OK")};
    if (window_) alert.window = window_.data();
    // Purely informative: the single button needs no handling, so the callback is empty and
    // captures nothing of the view.
    if (AlertPresenter* presenter = alerts()) presenter->present(alert, [](int) {});
}
