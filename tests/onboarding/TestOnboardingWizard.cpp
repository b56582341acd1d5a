// The wizard window: its flow and header, resuming, permissions and relaunch, the key
// test, the closing screen and what closing decides.
#include "WizardRig.h"
#include "notify/PermissionRow.h"
#include "app/LaunchContext.h"
#include "app/WindowStateManager.h"
#include "onboarding/ConfettiView.h"
#include "onboarding/ConnectivityGateStep.h"
#include "onboarding/FinishStep.h"
#include "catalogs/Language.h"
#include "onboarding/HotkeyTestStep.h"
#include "onboarding/OnboardingHeader.h"
#include "onboarding/PermissionsStep.h"
#include "onboarding/SlideVideoCard.h"
#include "onboarding/WelcomeSlide.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using Step = OnboardingStep;

class TestOnboardingWizard : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
        WindowStateManager::shared().unregisterOnboardingWindow();
        // Work still queued by one test would otherwise run during the next; a drain that reports
        // false fails the test that just ran.
        QVERIFY(testing_support::drainPostedEvents());
    }

    // The header over the middle steps only; the indicator and back button not in training.
    void headerFollowsTheStep_data() {
        QTest::addColumn<bool>("training");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QString>("indicator");
        QTest::addColumn<double>("progress");
        // Progress is the number of steps already passed divided by four: the first step gives 0/4
        // = 0.0 and the third 2/4 = 0.5.
        QTest::newRow("welcome: no header") << false << int(Step::logoAnimation) << false << "Step 1 of 4" << 0.0;
        QTest::newRow("sign-in") << false << int(Step::apiToken) << true << "Step 2 of 4" << 0.25;
        QTest::newRow("permissions") << false << int(Step::permissions) << true << "Step 3 of 4" << 0.5;
        QTest::newRow("test") << false << int(Step::readyToUse) << true << "Step 4 of 4" << 0.75;
        // The closing step stands fifth against a total of four, so the text becomes "Step 5 of 4"
        // and progress 4/4 = 1.0. The header is hidden there, so the text is computed but not
        // seen.
        QTest::newRow("closing: no header") << false << int(Step::demo) << false << "Step 5 of 4" << 1.0;
        // Training empties the indicator's text but leaves progress alone: the test step gives
        // 0.75 in both modes.
        QTest::newRow("training test: no indicator") << true << int(Step::readyToUse) << true << "" << 0.75;
    }
    void headerFollowsTheStep() {
        QFETCH(bool, training);
        QFETCH(int, step);
        QFETCH(bool, header);
        QFETCH(QString, indicator);
        QFETCH(double, progress);
        WizardRig rig(training);
        rig.show();
        rig.view().setCurrentStep(Step(step));
        OnboardingHeader* h = rig.view().header();
        QCOMPARE(h->isVisible(), header);
        QCOMPARE(h->indicatorText(), indicator);
        QCOMPARE(h->progress(), progress);
        // isVisible() is false for a child of a hidden header too, so the expectation combines the
        // header's visibility with the mode.
        QCOMPARE(h->findChild<QWidget*>("backButton")->isVisible(), header && !training);
        QCOMPARE(h->findChild<QWidget*>("stepIndicator")->isVisible(), header && !training);
    }

    void backGoesOneStep_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        // There is no row for the welcome or the closing step, since the header with its back
        // button is hidden on both.
        QTest::newRow("sign-in to welcome") << int(Step::apiToken) << int(Step::logoAnimation);
        QTest::newRow("permissions to sign-in") << int(Step::permissions) << int(Step::apiToken);
        QTest::newRow("test to permissions") << int(Step::readyToUse) << int(Step::permissions);
    }
    void backGoesOneStep() {
        QFETCH(int, from);
        QFETCH(int, to);
        WizardRig rig;
        rig.show();
        rig.view().setCurrentStep(Step(from));
        rig.view().header()->findChild<QAbstractButton*>("backButton")->click();
        QCOMPARE(int(rig.view().currentStep()), to);
    }

    // With a token held the wizard skips ahead; which step depends on microphone and accessibility.
    void aHeldTokenSkipsAhead_data() {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("speech");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<int>("lands");
        // Each row lacks one permission. Missing accessibility holds the wizard at the permissions
        // step, while missing speech alone lets it pass to the key test.
        QTest::newRow("accessibility revoked") << true << true << false << int(Step::permissions);
        QTest::newRow("speech alone missing") << true << false << true << int(Step::readyToUse);
    }
    void aHeldTokenSkipsAhead() {
        QFETCH(bool, microphone);
        QFETCH(bool, speech);
        QFETCH(bool, accessibility);
        QFETCH(int, lands);
        WizardRig rig;
        // Token and permissions are in place before show(), so the wizard finds them as it would
        // after a restart.
        rig.holdToken();
        rig.grant(microphone, speech, accessibility);
        rig.show();
        WelcomeSlide* welcome = rig.view().gateStep()->welcome();
        // The skip has two stages: the welcome content appears at 500 ms and the jump follows 800
        // ms later, at 1300 ms in all. Each stage is probed a millisecond early, so a shorter
        // delay fails as well as a longer one.
        rig.clock().advance(499);
        QVERIFY(!welcome->showContent());
        rig.clock().advance(1);
        QVERIFY(welcome->showContent());
        rig.clock().advance(799);
        QCOMPARE(rig.view().currentStep(), Step::logoAnimation);
        rig.clock().advance(1);
        QCOMPARE(int(rig.view().currentStep()), lands);
        QVERIFY(rig.log.contains("🔄 Resuming onboarding after restart"));
    }

    void withoutATokenTheWelcomeStays() {
        WizardRig rig;
        rig.show();
        // Far beyond the 1300 ms at which a wizard with a token would have jumped.
        rig.clock().advance(5000);
        QCOMPARE(rig.view().currentStep(), Step::logoAnimation);
    }

    // A step a relaunch left: used once, 0.6 s after showing; a string that is no step is dropped.
    void aSavedStepIsUsedOnce_data() {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<int>("lands");
        QTest::newRow("permissions") << "permissions" << int(Step::permissions);
        // Step names are matched with their case, so "Permissions" is no step and the wizard stays
        // on the welcome.
        QTest::newRow("wrong case: dropped") << "Permissions" << int(Step::logoAnimation);
    }
    void aSavedStepIsUsedOnce() {
        QFETCH(QString, saved);
        QFETCH(int, lands);
        WizardRig rig;
        rig.window->setResumeStep(saved);
        rig.show();
        // show() takes the step out of the window at once, before the 600 ms have run, which is
        // why closing and showing again finds nothing left to resume.
        QVERIFY(!rig.window->pendingResumeStep());
        rig.clock().advance(599);
        QCOMPARE(rig.view().currentStep(), Step::logoAnimation);
        rig.clock().advance(1);
        QCOMPARE(int(rig.view().currentStep()), lands);
        // The jump is logged for a step that was accepted; a dropped string must leave no such
        // line.
        QCOMPARE(rig.log.contains("🔄 Restart Resume: Jumping directly to step '" + saved + "'"),
                 lands != int(Step::logoAnimation));
        // Shown again: nothing is resumed a second time.
        rig.view().setCurrentStep(Step::logoAnimation);
        rig.window->close();
        rig.show();
        // 2000 ms passes both the 600 ms of a saved step and the 1300 ms of a held token, so
        // neither route may have moved the wizard.
        rig.clock().advance(2000);
        QCOMPARE(rig.view().currentStep(), Step::logoAnimation);
    }

    void trainingStartsAtItsStep() {
        WizardRig rig(true);
        // A held token would make an ordinary wizard skip ahead from the welcome; here it must not
        // move the training window off its step.
        rig.holdToken();
        rig.window->showTraining(Step::readyToUse);
        rig.settle();
        QCOMPARE(rig.view().currentStep(), Step::readyToUse);
        QVERIFY(!rig.view().header()->findChild<QWidget*>("backButton")->isVisible());
        QCOMPARE(rig.view().header()->progress(), 0.75);
        rig.clock().advance(2000);
        QCOMPARE(rig.view().currentStep(), Step::readyToUse);  // no resumption ran
    }

    // What the permissions step shows for each combination of statuses.
    void permissionBranches_data() {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("speech");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<bool>("checkStatus");
        using B = PermissionsStep::Bottom;
        // Accessibility granted all along is no change: no restart block.
        QTest::newRow("no on-device model, others granted")
            << true << false << true << "Permissions" << int(B::continueButton) << false;
        // Continue depends on microphone and accessibility. Speech recognition makes no
        // difference, so this row expects the same as the one before it.
        QTest::newRow("all three") << true << true << true << "Permissions" << int(B::continueButton) << false;
        // One missing required permission is enough to replace Continue with the hint and to bring
        // up the status check.
        QTest::newRow("accessibility, no microphone")
            << false << true << true << "Please grant the following permissions" << int(B::hint) << true;
        QTest::newRow("none") << false << false << false << "Please grant the following permissions" << int(B::hint)
                              << true;
    }
    void permissionBranches() {
        QFETCH(bool, microphone);
        QFETCH(bool, speech);
        QFETCH(bool, accessibility);
        QFETCH(QString, title);
        QFETCH(int, bottom);
        QFETCH(bool, checkStatus);
        WizardRig rig;
        // Marks accessibility as granted in the past, so the one-time restart notice stays out of
        // this test.
        rig.defaults().set("OnboardingAccessibilityWasGranted", true);
        rig.grant(microphone, speech, accessibility);
        rig.show();
        rig.view().setCurrentStep(Step::permissions);
        rig.settle();
        PermissionsStep* step = rig.view().permissionsStep();
        QCOMPARE(step->title(), title);
        // Its title as heavy as every other step's (their titles are bold).
        QCOMPARE(step->findChild<QLabel*>("permissionsTitle")->font().weight(), QFont::Bold);
        QCOMPARE(int(step->bottom()), bottom);
        QCOMPARE(step->hasCheckStatus(), checkStatus);
        // The video goes with the status check: both show while a required permission is missing
        // and both are gone once Continue is offered.
        QCOMPARE(step->hasVideo(), checkStatus);  // the built-in slide 3 has a video
        QCOMPARE(step->findChild<QWidget*>("permissionRow-speechRecognition")->isVisible(), true);
        const QString hint = "Please grant all permissions above to continue";
        QCOMPARE(step->findChild<QWidget*>("permissionsHint")->isVisible(), bottom == int(PermissionsStep::Bottom::hint));
        QCOMPARE(step->findChild<QLabel*>("permissionsHint")->text(), hint);
        // The button is clicked where the branch offers it, which also checks that Continue leads
        // to the key test.
        if (bottom == int(PermissionsStep::Bottom::continueButton)) {
            step->findChild<QPushButton*>("continueButton")->click();
            QCOMPARE(rig.view().currentStep(), Step::readyToUse);
        }
    }

    // German dictation: only English has an on-device model, which is an extra; the row
    // says what that means, and the step and the wizard can be finished.
    // German chosen after the step was first seen (as the profile part does): the
    // row follows the language when the step shows again.
    void germanDictationFinishes() {
        WizardRig rig;
        rig.grant(true, true, true);
        rig.show();
        rig.view().setCurrentStep(Step::permissions);
        rig.settle();
        PermissionsStep* step = rig.view().permissionsStep();
        // The row is fetched once and kept across the step changes below, so the later checks also
        // show that the same row is updated and not replaced.
        PermissionRow* onDevice = step->row(PermissionService::PermissionType::speechRecognition);
        QCOMPARE(onDevice->element(), PermissionRow::Element::granted);
        QCOMPARE(onDevice->findChild<QLabel*>("permissionDescription")->text(),
                 QStringLiteral("On-device recognition and offline mode (English only)."));

        // The language changes while another step is current; coming back to the permissions step
        // is what makes the row read it again.
        rig.view().setCurrentStep(Step::apiToken);
        rig.defaults().set("SelectedLanguage", "German");
        rig.view().setCurrentStep(Step::permissions);
        rig.settle();
        QCOMPARE(rig.permissions.dictationLocale(), QStringLiteral("de-DE"));
        // The probes still report all three as granted. The status turns to denied because the
        // dictation locale is now German, for which there is no on-device model.
        QCOMPARE(rig.permissions.statusOf(PermissionService::PermissionType::speechRecognition),
                 PermissionService::PermissionStatus::denied);
        // Denied would normally ask the user to act. For a language without a model the row
        // becomes optional instead, with no button and no reason text.
        QCOMPARE(onDevice->element(), PermissionRow::Element::optional);
        QCOMPARE(onDevice->buttonText(), QString());
        QCOMPARE(onDevice->findChild<QLabel*>("permissionDescription")->text(),
                 QStringLiteral("On-device recognition and offline mode in English only; dictation in German uses "
                                "the service."));
        QVERIFY(!onDevice->findChild<QLabel*>("permissionReason")->isVisible());
        QCOMPARE(step->bottom(), PermissionsStep::Bottom::continueButton);
        QVERIFY(!step->findChild<QWidget*>("restartBlock")->isVisible());
        step->findChild<QPushButton*>("continueButton")->click();
        QCOMPARE(rig.view().currentStep(), Step::readyToUse);
        // Goes straight to the closing step, since the key test plays no part in whether
        // onboarding completes.
        rig.view().setCurrentStep(Step::demo);
        rig.view().finishStep()->findChild<QPushButton*>("finishButton")->click();
        QCOMPARE(rig.defaults().boolValue("onboardingCompleted"), std::optional(true));
        // The entry's text records the order: the completion mark was already stored when the
        // setup callback ran. One entry means it ran once.
        QCOMPARE(rig.completions, QStringList{"completed before setup"});
    }

    // The restart block follows a real change only: accessibility the desktop reported
    // missing and then granted while the step was there; never a first reading.
    void restartBlockAfterARealChangeOnly_data() {
        QTest::addColumn<bool>("missingFirst");
        QTest::addColumn<bool>("restart");
        QTest::newRow("granted from the first reading") << false << false;
        QTest::newRow("missing, then granted") << true << true;
    }
    void restartBlockAfterARealChangeOnly() {
        QFETCH(bool, missingFirst);
        QFETCH(bool, restart);
        WizardRig rig;
        // With the flag set, the one-time notice does not appear, which leaves the step's own
        // restart block as the thing under test.
        rig.defaults().set("OnboardingAccessibilityWasGranted", true);
        rig.probes.setMicrophone(true);
        // The probe is set before the window shows, so this value is the first reading. In the
        // first row that is granted and the later grant changes nothing; in the second it is
        // missing and the grant is a real change.
        rig.probes.setAccessibility(!missingFirst);
        rig.show();
        rig.view().setCurrentStep(Step::permissions);
        // Lets the step's second look at the permissions run, so the first reading has settled
        // before anything changes.
        rig.clock().advance(300);
        rig.settle();
        PermissionsStep* step = rig.view().permissionsStep();
        QVERIFY(!step->findChild<QWidget*>("restartBlock")->isVisible());
        // The microphone is withdrawn in the same move. Without it Continue cannot be offered,
        // which is the situation in which the step shows its own restart block.
        rig.grant(false, true, true);
        QCOMPARE(step->offersRestart(), restart);
        QCOMPARE(step->findChild<QWidget*>("restartBlock")->isVisible(), restart);
        // With Continue offered the block goes: the restart is the notice's to offer.
        rig.grant(true, true, true);
        QVERIFY(step->findChild<QWidget*>("continueButton")->isVisible());
        QVERIFY(!step->findChild<QWidget*>("restartBlock")->isVisible());
    }

    // Accessibility turned on while the step shows: "Restart Now" is offered in one place,
    // the notice where Continue goes on, the step's block where it cannot.
    void oneRestartPlace_data() {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<int>("notices");
        QTest::addColumn<bool>("block");
        QTest::newRow("microphone granted: the notice beside Continue") << true << 1 << false;
        QTest::newRow("microphone missing: the step's block alone") << false << 0 << true;
    }
    void oneRestartPlace() {
        QFETCH(bool, microphone);
        QFETCH(int, notices);
        QFETCH(bool, block);
        WizardRig rig;
        rig.alerts.holdAnswers = true;  // the notice stays open, as a user reads it
        // Accessibility starts out missing and the first-time flag is left unset, so the later
        // grant counts both as a change and as the first one.
        rig.grant(microphone, true, false);
        rig.show();
        rig.view().setCurrentStep(Step::permissions);
        rig.clock().advance(300);  // the step's own second look finds nothing
        rig.settle();
        rig.grant(microphone, true, true);
        // Another 300 ms gives a repeated look the chance to find the same grant; it must not add
        // a second notice.
        rig.clock().advance(300);
        rig.settle();
        PermissionsStep* step = rig.view().permissionsStep();
        QCOMPARE(int(rig.alerts.shown.size()), notices);
        if (notices) QVERIFY(rig.alerts.shown.first().buttons.contains("Restart Now"));
        QCOMPARE(step->findChild<QWidget*>("restartBlock")->isVisible(), block);
        // Continue follows the microphone alone in this test, because accessibility is granted in
        // both rows by now.
        QCOMPARE(step->findChild<QWidget*>("continueButton")->isVisible(), microphone);
    }

    // Accessibility granted on the step the first time: the notice, once per installation.
    void accessibilityGrantedShowsTheNoticeOnce_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("grantedBefore");
        QTest::addColumn<int>("notices");
        QTest::newRow("on the step, first time") << int(Step::permissions) << false << 1;
        QTest::newRow("on the step, granted before") << int(Step::permissions) << true << 0;
        // A grant seen on another step brings no notice and leaves the flag unset, so the
        // installation's one notice is not used up there.
        QTest::newRow("on another step") << int(Step::readyToUse) << false << 0;
    }
    void accessibilityGrantedShowsTheNoticeOnce() {
        QFETCH(int, step);
        QFETCH(bool, grantedBefore);
        QFETCH(int, notices);
        WizardRig rig;
        // The flag is what makes the notice a one-time matter, so setting it beforehand stands for
        // an installation that has already shown it.
        if (grantedBefore) rig.defaults().set("OnboardingAccessibilityWasGranted", true);
        rig.grant(true, true, false);
        rig.show();
        rig.view().setCurrentStep(Step(step));
        rig.clock().advance(300);  // the step's own second look finds nothing
        rig.settle();
        rig.grant(true, true, true);
        QCOMPARE(int(rig.alerts.shown.size()), notices);
        if (notices) {
            QCOMPARE(rig.alerts.shown.first().title, QStringLiteral("Restart Required"));
            // The order matters beyond the look: answers are given by index, so 0 is "Continue
            // Setup" and 1 is "Restart Now" in the tests that reply to this notice.
            QCOMPARE(rig.alerts.shown.first().buttons, QStringList({"Continue Setup", "Restart Now"}));
        }
        // The flag ends up true where it was set beforehand or where the grant happened on the
        // permissions step. It is read with a default of false, so an absent key counts as not
        // granted.
        QCOMPARE(rig.defaults().boolOr("OnboardingAccessibilityWasGranted", false),
                 grantedBefore || step == int(Step::permissions));
    }

    // The first reading arriving while the wizard already shows the step is no change: no notice.
    void aLateFirstReadingBringsNoNotice() {
        WizardRig rig;
        rig.probes.setAccessibility(true);
        // The step is made current before show(), so it is already there when the first reading
        // comes in.
        rig.view().setCurrentStep(Step::permissions);
        rig.show();
        rig.clock().advance(300);
        rig.settle();
        // Proves that the reading did arrive; without this check an empty list of alerts could
        // just mean that nothing had been read.
        QCOMPARE(rig.permissions.statusOf(PermissionService::PermissionType::accessibility),
                 PermissionService::PermissionStatus::authorized);
        QVERIFY(rig.alerts.shown.isEmpty());
        QVERIFY(!rig.defaults().boolOr("OnboardingAccessibilityWasGranted", false));
    }

    // The watcher and the step's second look may both ask: one notice at a time.
    void oneRestartNoticeAtATime() {
        WizardRig rig;
        // Answers are held back so the first notice is still open when the second request comes.
        rig.alerts.holdAnswers = true;
        rig.show();
        rig.view().showAccessibilityRestartNotice();
        rig.view().showAccessibilityRestartNotice();
        QCOMPARE(rig.alerts.shown.size(), 1);
        // The true result confirms that a notice was waiting. Once it is answered, the next
        // request may open a new one, which makes the count 2.
        QVERIFY(rig.alerts.answerPending(0));  // "Continue Setup"
        rig.view().showAccessibilityRestartNotice();
        QCOMPARE(rig.alerts.shown.size(), 2);
        // Choosing "Continue Setup" must not start anything.
        QVERIFY(rig.relaunchContexts.isEmpty());
    }

    // "Restart Now": the context is saved before the start; a start that fails clears it and says so.
    void restartNow_data() {
        QTest::addColumn<bool>("starts");
        QTest::addColumn<bool>("fromNotice");
        // Two routes lead to the same restart, the step's button and the notice; the failing start
        // is tried through the button.
        QTest::newRow("starts, in the step") << true << false;
        QTest::newRow("starts, from the notice") << true << true;
        QTest::newRow("cannot start") << false << false;
    }
    void restartNow() {
        QFETCH(bool, starts);
        QFETCH(bool, fromNotice);
        WizardRig rig;
        rig.relaunchStarts = starts;
        rig.grant(true, false, true);
        rig.defaults().set("OnboardingAccessibilityWasGranted", true);
        rig.show();
        rig.view().setCurrentStep(Step::permissions);
        rig.settle();
        if (fromNotice) {
            // The answer is queued before the notice appears, because the notice takes it when it
            // is shown; 1 is "Restart Now".
            rig.alerts.answers.push_back(1);
            rig.view().showAccessibilityRestartNotice();
        } else {
            // click() works on an enabled button even while it is hidden, so the restart block
            // need not be on show here.
            rig.view().permissionsStep()->findChild<QPushButton*>("restartButton")->click();
        }
        QCOMPARE(rig.relaunchContexts, QStringList{"onboardingPermissions"});
        const LaunchContexts::Loaded stored = LaunchContexts::load(rig.defaults());
        // Context and step stand or fall together: both remain after a successful start, and a
        // failed one must leave neither for the next launch to resume from.
        QCOMPARE(stored.context.has_value(), starts);
        QCOMPARE(stored.step.has_value(), starts);
        if (starts) QCOMPARE(*stored.step, QStringLiteral("permissions"));
        // The notice is itself an alert, so it is taken off the count: a start from the notice
        // gives 1 - 1 = 0 further alerts, and a failed start from the button gives 1 - 0 = 1.
        QCOMPARE(rig.alerts.shown.size() - (fromNotice ? 1 : 0), starts ? 0 : 1);
        if (!starts) QCOMPARE(rig.alerts.shown.last().title, QStringLiteral("Manual Restart Required"));
        // The wizard stays open in every row, even when the start succeeds.
        QVERIFY(rig.window->isVisible());
    }

    // Closing completes onboarding once microphone and accessibility are granted, and
    // before the setup runs; on-device recognition is an extra and holds nothing up.
    void closingDecidesCompletion_data() {
        QTest::addColumn<bool>("speech");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<bool>("completes");
        QTest::newRow("accessibility missing") << true << false << false;
        QTest::newRow("no on-device model") << false << true << true;
        QTest::newRow("all granted") << true << true << true;
    }
    void closingDecidesCompletion() {
        QFETCH(bool, speech);
        QFETCH(bool, accessibility);
        QFETCH(bool, completes);
        WizardRig rig;
        // The microphone is granted in all rows, which leaves accessibility as the permission that
        // decides.
        rig.grant(true, speech, accessibility);
        rig.show();
        // Showing the window makes its state manager the receiver of key reports; the check after
        // the close expects that to be undone.
        QCOMPARE(rig.keyboardDelegate.data(), rig.window->stateManager());
        rig.view().setCurrentStep(Step::demo);
        rig.view().finishStep()->findChild<QPushButton*>("finishButton")->click();
        QVERIFY(!rig.window->isVisible());
        // An incomplete close must leave the key absent rather than false, hence the comparison
        // with an empty optional.
        QCOMPARE(rig.defaults().boolValue("onboardingCompleted"), completes ? std::optional(true) : std::nullopt);
        QCOMPARE(rig.completions, completes ? QStringList{"completed before setup"} : QStringList{});
        QCOMPARE(rig.keyboardDelegate.data(), nullptr);
        // The last hook event must be the clearing, so no transcription is delivered to a wizard
        // that has closed.
        QCOMPARE(rig.hookEvents.last(), QStringLiteral("cleared"));
        if (!completes) {
            // indexOf() gives -1 when the line is missing, so the position is checked before it is
            // used. The two lines straight after the warning must be the statuses, in this order.
            const int at = int(rig.log.lines().indexOf("⚠️ Onboarding closed but not all permissions were granted"));
            QVERIFY(at >= 0);
            QCOMPARE(rig.log.lines().mid(at + 1, 2),
                     QStringList({"   🎤 Microphone: true",
                                  QString("   ♿ Accessibility: ") + (accessibility ? "true" : "false")}));
        }
    }

    // The title bar's close goes the same way; the window is kept, so shared() finds it again.
    void closedWindowIsKeptAndFound() {
        WizardRig rig;
        rig.grant(true, true, true);
        rig.show();
        rig.window->windowHandle()->close();
        QVERIFY(!rig.window->isVisible());
        // With the needed permissions granted, the title bar's close completes onboarding just as
        // the finish button does, and does it once.
        QCOMPARE(rig.completions.size(), 1);
        QCOMPARE(&OnboardingWindow::shared(), rig.window.get());
        QVERIFY(rig.log.contains("📘 Found existing Wispertail OnboardingWindow, reusing it (visible: false, key: false)"));
        // shared() finds a hidden window, but raiseOpenWindow() refuses it; after the next show()
        // the same window can be raised.
        QVERIFY(!OnboardingWindow::raiseOpenWindow());
        rig.show();
        QVERIFY(OnboardingWindow::raiseOpenWindow());
        // An ordinary window: the sign-in window and the alerts it leads to can come above it.
        QVERIFY(!rig.window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(rig.window->size(), QSize(700, 600));
        rig.window->close();
    }

    void sharedMakesOneWhenThereIsNone() {
        WizardRig rig;
        // Taking the window out of the rig and destroying it leaves shared() with no wizard to
        // find.
        std::unique_ptr<OnboardingWindow> kept = std::move(rig.window);
        kept.reset();
        LogCapture& log = rig.log;
        OnboardingWindow::setWindowFactory([&rig] { return new OnboardingWindow(false, rig.dependencies); });
        testing_support::ScopeExit restore([] { OnboardingWindow::setWindowFactory({}); });
        // Counted after the rig's window was destroyed, so the new wizard adds exactly one.
        const int before = int(QApplication::topLevelWidgets().size());
        // Takes ownership of the new window, so it is deleted at the end of the test even if a
        // check returns early.
        std::unique_ptr<OnboardingWindow> made(&OnboardingWindow::shared());
        QVERIFY(!made->isVisible());
        QVERIFY(!made->isTrainingMode());
        QCOMPARE(int(QApplication::topLevelWidgets().size()), before + 1);
        QVERIFY(log.contains("🆕 Creating new OnboardingWindow instance - THIS SHOULD NOT HAPPEN DURING ONBOARDING!"));
        // A second call finds the window just made, although it has not been shown, and makes no
        // other.
        QCOMPARE(&OnboardingWindow::shared(), made.get());
    }

    // Closing a training window gives the key reports back to the wizard still open.
    void closingGivesTheKeyReportsBack() {
        WizardRig rig;
        rig.show();
        OnboardingWindow training(true, rig.dependencies);
        training.showTraining(Step::readyToUse);
        rig.settle();
        // The window shown last receives the key reports, so the training window has taken them
        // from the wizard behind it.
        QCOMPARE(rig.keyboardDelegate.data(), training.stateManager());
        training.close();
        QCOMPARE(rig.keyboardDelegate.data(), rig.window->stateManager());
        rig.window->close();
        // Once the last wizard closes there is nobody to hand the reports to, and the delegate
        // must end up null instead of pointing at a closed window.
        QCOMPARE(rig.keyboardDelegate.data(), nullptr);
    }

    // The key badge names the key as this keyboard does; held, then a result.
    void keyTestFollowsKeyAndResult_data() {
        QTest::addColumn<QString>("stored");  // "-": absent
        QTest::addColumn<QString>("reported");
        QTest::addColumn<QString>("badge");
        // An absent or unknown stored key falls back to Right Control, and presses of that key are
        // reported under the name "function".
        QTest::newRow("absent") << "-" << "function" << "Right Control";
        QTest::newRow("bogus") << "bogus" << "function" << "Right Control";
        QTest::newRow("right option") << "right_option" << "right_option" << "Right Alt";
    }
    void keyTestFollowsKeyAndResult() {
        QFETCH(QString, stored);
        QFETCH(QString, reported);
        QFETCH(QString, badge);
        WizardRig rig;
        if (stored != "-") rig.defaults().set("transcription_mode_key", stored);
        rig.show();
        rig.view().setCurrentStep(Step::readyToUse);
        HotkeyTestStep* test = rig.view().testStep();
        QCOMPARE(test->keyName(), badge);
        QCOMPARE(test->findChild<QLabel*>("badgeName")->text(), badge);
        QCOMPARE(test->keyStatus(), QStringLiteral("Hold key"));
        OnboardingStateManager* state = rig.window->stateManager();
        // A press of another key must leave the status untouched; otherwise any key would pass the
        // test.
        state->onKeyStateChanged(true, "left_control");  // not the configured key
        QCOMPARE(test->keyStatus(), QStringLiteral("Hold key"));
        state->onKeyStateChanged(true, reported);
        QCOMPARE(test->keyStatus(), QStringLiteral("PRESSED"));
        QCOMPARE(test->micStatus(), QStringLiteral("Speak now"));
        state->onKeyStateChanged(false, reported);
        QCOMPARE(test->micStatus(), QStringLiteral("Waiting"));
        // Pressing and releasing the key is not enough: Next is highlighted once a transcription
        // has come in.
        QVERIFY(!test->isNextHighlighted());

        // Calling an empty std::function throws, so the hook is checked first; showing the wizard
        // must have installed it.
        QVERIFY(rig.hook);
        rig.hook("The quick brown fox");
        QCOMPARE(test->processStatus(), QStringLiteral("Ready"));  // it arrives on a later turn
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(test->processStatus(), QStringLiteral("SUCCESS"));
        QVERIFY(test->isNextHighlighted());
        QCOMPARE(test->findChild<QPlainTextEdit*>("resultText")->toPlainText(), QStringLiteral("The quick brown fox"));
        test->findChild<QPushButton*>("nextButton")->click();
        QCOMPARE(rig.view().currentStep(), Step::demo);
        // The result belongs to the test step and is gone once Next has left it.
        QVERIFY(rig.view().transcribedText().isEmpty());
    }

    // The sentence follows the dictation language: every language the program offers for
    // dictation has its own; English keeps its sentence, an unknown code gets it too.
    void keyTestSentence_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("English") << "en" << HotkeyTestStep::kSample;
        QTest::newRow("German") << "de" << "Das ist mein erstes Diktat, und es funktioniert gut.";
        // The region is cut off before the lookup, so "pt-BR" is looked up as "pt".
        QTest::newRow("a region's code: its language") << "pt-BR" << "Este é o meu primeiro ditado e funciona bem.";
        // Case and separator are both evened out: "ZH_hk" becomes "zh" before the lookup.
        QTest::newRow("underscore form, capitals") << "ZH_hk" << "这是我的第一次听写，效果很好。";
        QTest::newRow("unknown: English") << "xx" << HotkeyTestStep::kSample;
        QTest::newRow("none: English") << "" << HotkeyTestStep::kSample;
    }
    void keyTestSentence() {
        QFETCH(QString, code);
        QFETCH(QString, sentence);
        QCOMPARE(HotkeyTestStep::sampleSentence(code), sentence);
    }
    void everyDictationLanguageHasASentence() {
        const QStringList own = HotkeyTestStep::sampleLanguages();
        for (const Language& language : LanguageCatalog::builtInLanguages()) {
            QVERIFY2(own.contains(language.code), qPrintable(language.name));
            // Being listed is not enough, since a language could be listed and still get the
            // English sentence. English itself is left out because its sentence is the fallback.
            if (language.code != QLatin1String("en"))
                QVERIFY2(HotkeyTestStep::sampleSentence(language.code) != HotkeyTestStep::kSample,
                         qPrintable(language.name));
        }
    }

    void keyTestClicksAndSkip() {
        WizardRig rig;
        // With the key disabled no press can pass the test, so Skip is the way on.
        rig.defaults().set("transcription_mode_key", "none");
        rig.show();
        rig.view().setCurrentStep(Step::readyToUse);
        HotkeyTestStep* test = rig.view().testStep();
        QCOMPARE(test->keyName(), QStringLiteral("None (Disabled)"));
        test->clickTextArea();
        QVERIFY(test->isTextAreaClicked());
        // The click toggles: the first selects the text area and the second lets it go.
        test->clickTextArea();
        QVERIFY(!test->isTextAreaClicked());
        test->findChild<QPushButton*>("skipButton")->click();
        QCOMPARE(rig.view().currentStep(), Step::demo);
    }

    // The closing texts from the final slide, the service's or the built-in one.
    void closingTexts_data() {
        QTest::addColumn<QString>("served");  // the served final slide's title only; empty: no content
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("greeting");
        QTest::addColumn<QString>("button");
        // The built-in message ends its sentence: its full stop gives way to the name.
        QTest::newRow("no content")
            << QString() << "Ada" << "You're All Set!"
            << "Congratulations! You have successfully completed the setup process. Wispertail is now ready to help "
               "you convert speech to text quickly and efficiently, Ada!"
            << "Start Using Wispertail";
        // Without a name the whole greeting is dropped, not just the name at its end.
        QTest::newRow("no name: no greeting") << QString() << "" << "You're All Set!" << "" << "Start Using Wispertail";
        QTest::newRow("a slide with only a title")
            << "Done!" << "Ada"
            << "Done!" << "Welcome, Ada!" << "Start Using Wispertail";
    }
    void closingTexts() {
        QFETCH(QString, served);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, greeting);
        QFETCH(QString, button);
        TestEnvironment env;
        // As long as no data is set, the service answers with its built-in slide; that is the case
        // for the rows with nothing served.
        OnboardingVideoService content(env.defaults.get());
        if (!served.isEmpty()) {
            OnboardingVideosResponse reply;
            reply.success = true;
            // Apart from the title, the slide's fields are absent. The greeting then falls back to
            // "Welcome, Ada!" and the button to its built-in text, each on its own.
            reply.onboardingVideos.finalSlide = FinalSlide{served, std::nullopt, std::nullopt};
            content.setVideosData(reply);
        }
        FinishStep finish(FinishStep::Dependencies{&content, &env.clock});
        finish.setUserName(name);
        QCOMPARE(finish.title(), title);
        QCOMPARE(finish.greeting(), greeting);
        QCOMPARE(finish.buttonTitle(), button);
    }

    // The browser sign-in is watched once per view, however often the wizard is shown.
    void tokenUpdatesAreWatchedOncePerView() {
        WizardRig rig;
        rig.show();
        // The second show() is where a repeated subscription would arise; the single update posted
        // below would then be logged twice instead of once.
        rig.window->close();
        rig.show();
        rig.account.notifications.post(APITokenService::kTokenUpdated);
        QCOMPARE(rig.log.lines().count("🔄 Onboarding: Detected API Token Update (Google Sign In?)"), 1);
    }

    // The placeholder's bars are drawn with the content, not at each paint; only web pages open.
    void videoCardDrawsWithTheContent_data() {
        QTest::addColumn<QString>("video");
        QTest::addColumn<bool>("opens");
        // The scheme decides: http and https are passed to the workspace, and every other row must
        // leave its list of opened addresses empty.
        QTest::newRow("a web page") << "https://videos.example.org/demo" << true;
        QTest::newRow("a plain http page") << "http://videos.example.org/demo" << true;
        QTest::newRow("an ftp address") << "ftp://videos.example.org/demo" << false;
        QTest::newRow("a script address") << "javascript:alert(1)" << false;
        QTest::newRow("a local file") << "file:///etc/passwd" << false;
        QTest::newRow("no address") << "" << false;
    }
    void videoCardDrawsWithTheContent() {
        QFETCH(QString, video);
        QFETCH(bool, opens);
        TestEnvironment env;
        FakeWorkspace workspace;
        HttpSession session{HttpSession::systemConfiguration()};
        SlideVideoCard card(SlideVideoCard::Size::small, &session, &workspace);
        // The thumbnail text is no usable address, so the card keeps its placeholder and the bars
        // stay in use.
        card.setVideo("not an address", video);
        const QList<int> bars = card.placeholderBars();
        QCOMPARE(bars.size(), 8);
        for (int height : bars) QVERIFY(height >= 8 && height <= 24);
        (void)card.grab();
        (void)card.grab();
        card.setVideo("not an address", video);  // the same content
        // Neither the two paints above nor setting the same content again may change the bars, so
        // the placeholder does not flicker on a repaint.
        QCOMPARE(card.placeholderBars(), bars);
        QVERIFY(!card.hasPicture());
        card.click();
        QCOMPARE(workspace.openedUrls().size(), opens ? 1 : 0);
    }

    // Thumbnails: only http(s), at most 2 MB, decoded on the pool; anything else keeps
    // the placeholder.
    void videoCardThumbnails_data() {
        QTest::addColumn<QString>("address");  // SERVICE: the stand-in's base; FOLDER: a folder holding the picture
        // A size of -1 leaves the picture as it was encoded, without padding.
        QTest::addColumn<qsizetype>("bodyBytes");  // a picture padded to this size; 0: not a picture
        QTest::addColumn<bool>("requests");
        QTest::addColumn<bool>("shows");
        const qsizetype limit = SlideVideoCard::kMaxThumbnailBytes;
        QTest::newRow("a small picture") << "SERVICE/thumb.png" << qsizetype(-1) << true << true;
        // The limit is inclusive: a body of exactly this size still shows, and one byte more keeps
        // the placeholder.
        QTest::newRow("exactly 2 MB") << "SERVICE/thumb.png" << limit << true << true;
        // The address is fine, so the request goes out; the picture is refused for the size of
        // what comes back.
        QTest::newRow("one byte over 2 MB") << "SERVICE/thumb.png" << limit + 1 << true << false;
        QTest::newRow("not a picture") << "SERVICE/thumb.png" << qsizetype(0) << true << false;
        QTest::newRow("a local file") << "file://FOLDER/thumb.png" << qsizetype(-1) << false << false;
        QTest::newRow("a script address") << "javascript:alert(1)" << qsizetype(-1) << false << false;
        QTest::newRow("a bundle path of another name")
            << "qrc:/Wispertail_Wispertail.bundle/Assets/Icons/wispertail.svg" << qsizetype(-1) << false << false;
    }
    void videoCardThumbnails() {
        QFETCH(QString, address);
        QFETCH(qsizetype, bodyBytes);
        QFETCH(bool, requests);
        QFETCH(bool, shows);
        TestEnvironment env;
        localservice::LocalService service;
        service.start();
        QImage image(480, 270, QImage::Format_RGB32);
        image.fill(QColor(40, 60, 90));
        QByteArray body;
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, "PNG"));
        if (bodyBytes == 0) body = "<html>not a picture</html>";
        // Pads the encoded picture up to the wanted size: a PNG of 1000 bytes with a target of
        // 5000 gets 4000 zero bytes and still decodes.
        if (bodyBytes > 0) body.append(QByteArray(bodyBytes - body.size(), '\0'));  // PNG readers stop at IEND
        localservice::ScriptedReply reply;
        reply.headers << qMakePair(QByteArray("Content-Type"), QByteArray("image/png"));
        reply.body = body;
        service.enqueue("GET", "/thumb.png", reply);
        // The same picture is also put on disk, so the local-file row fails because the address is
        // refused and not because there is nothing to read.
        QFile file(env.dir.filePath("thumb.png"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(body) == body.size());
        file.close();

        // Atomic because the probe runs on pool threads while the test reads the counts on the
        // main thread.
        std::atomic<int> decodes{0}, onMainThread{0};
        SlideVideoCard::setDecodeProbe([&] {
            ++decodes;
            if (QThread::currentThread() == qApp->thread()) ++onMainThread;
        });
        // The probe refers to the two counters on this stack frame, so it must be removed on every
        // way out, including a failed check that returns early.
        auto unprobe = qScopeGuard([] { SlideVideoCard::setDecodeProbe({}); });
        HttpSession session{HttpSession::systemConfiguration()};
        FakeWorkspace workspace;
        SlideVideoCard card(SlideVideoCard::Size::large, &session, &workspace);
        const QList<int> bars = card.placeholderBars();
        card.setVideo(QString(address).replace("SERVICE", service.baseUrl()).replace("FOLDER", env.dir.path()),
                      "https://videos.example.org/demo");
        // Waits for the service to see the request first, so the loading check below follows a
        // real fetch.
        if (requests) QVERIFY(service.waitForRequests("GET", "/thumb.png", 1));
        else QVERIFY(!card.isLoading());  // refused on the spot: nothing handed to the session
        // The reply and the decoded picture come back through the event loop, which this macro
        // keeps running for up to 10 seconds of real time.
        QTRY_VERIFY_WITH_TIMEOUT(!card.isLoading(), 10000);
        QCOMPARE(card.hasPicture(), shows);
        // The exact count also rules out a repeated request for the same thumbnail.
        QCOMPARE(service.requests().size(), requests ? 1 : 0);
        if (shows) QCOMPARE(decodes.load(), 1);
        QCOMPARE(onMainThread.load(), 0);
    }

    // The built-in slides show the bundled still without asking anyone, and their
    // video is a page on the service.
    void builtInSlidesUseTheBundledThumbnail() {
        WizardRig rig;
        rig.show();
        // The connectivity check talks to a local service, so it takes real time and is waited
        // for; the welcome content hangs on the test's clock and is brought on by the 500 ms
        // below.
        QTRY_COMPARE_WITH_TIMEOUT(rig.view().gateStep()->screen(), ConnectivityGateStep::Screen::online, 10000);
        rig.clock().advance(500);
        SlideVideoCard* card = rig.view().gateStep()->welcome()->videoCard();
        QTRY_VERIFY_WITH_TIMEOUT(card->hasPicture(), 10000);
        // The still comes from the program's own resources, so no request may mention the
        // thumbnail or the demo page.
        for (const auto& request : rig.account.service.requests())
            QVERIFY2(!request.path.contains("thumb") && !request.path.contains("demo"), qPrintable(request.path));
        QCOMPARE(card->videoUrl(), rig.account.service.baseUrl() + OnboardingVideoService::kFallbackVideoPath);
        card->click();
        QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl(card->videoUrl())});
    }

    // A card closed while its still is being decoded: the decode's end reaches nobody.
    void aCardGoneMidDecodeHearsNothing() {
        TestEnvironment env;
        QSemaphore entered, release;
        // The probe holds the pool thread inside the decode: "entered" tells the test that the
        // decode has begun, and "release" lets it go on.
        SlideVideoCard::setDecodeProbe([&] {
            entered.release();
            release.acquire();
        });
        auto unprobe = qScopeGuard([] { SlideVideoCard::setDecodeProbe({}); });
        // The bundled still needs no network and nothing is clicked, so both dependencies can be
        // null.
        auto card = std::make_unique<SlideVideoCard>(SlideVideoCard::Size::large, nullptr, nullptr);
        card->setVideo(OnboardingVideoService::kBundledThumbnailUrl, "https://videos.example.org/demo");
        QVERIFY(entered.tryAcquire(1, 10000));
        // The card dies while its decode is certain to be under way, because the probe is still
        // waiting.
        card.reset();
        // The order counts: the probe must be let go before waitForDone(), or both would wait
        // forever. The drain comes last, so whatever the decode posted is delivered while the card
        // is gone.
        release.release();
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(testing_support::drainPostedEvents());
    }

    // Thirty pieces gather above the centre, then fly; after 6.4 s nothing and no timer.
    void confettiRunsOnceByTheClock() {
        TestEnvironment env;
        QWidget host;
        host.resize(700, 600);
        // The host owns the confetti, so it needs no delete of its own.
        auto* confetti = new ConfettiView(&env.clock, &host);
        confetti->setGeometry(host.rect());
        QVERIFY(confetti->testAttribute(Qt::WA_TransparentForMouseEvents));
        host.show();
        // At 400 ms the pieces are still in their gathering pose: fully opaque, 100 above the
        // centre and up to 50 to either side.
        env.clock.advance(400);
        QVERIFY(!confetti->animateConfetti());
        for (int i = 0; i < ConfettiView::kPieces; ++i) {
            const ConfettiView::Pose pose = confetti->pose(i);
            QCOMPARE(pose.opacity, 1.0);
            QVERIFY(std::abs(pose.offset.x()) <= 50);
            QCOMPARE(pose.offset.y(), -100.0);
            // Colours repeat after nine pieces, so piece 10 has the colour of piece 1.
            QCOMPARE(confetti->pieces()[size_t(i)].color, ConfettiView::colorOf(i % 9));
        }
        QCOMPARE(ConfettiView::shapeOf(9), ConfettiView::Shape::star);
        // Brings the clock to 500 ms, the moment the flight begins.
        env.clock.advance(100);
        QVERIFY(confetti->animateConfetti());
        // At 550 ms the first piece is on its way. The starts are 0.1 s apart, so piece 29 waits
        // 29 x 0.1 = 2.9 s longer and leaves at 3400 ms.
        env.clock.advance(50);
        QVERIFY(confetti->pose(0).offset.y() > -100);
        QCOMPARE(confetti->pose(29).offset.y(), -100.0);  // it sets off 2.9 s after the first
        // 550 ms have passed so far, so this brings the clock to 6500 ms, just after the end of
        // the animation.
        env.clock.advance(6500 - 550);
        for (int i = 0; i < ConfettiView::kPieces; ++i) QCOMPARE(confetti->pose(i).opacity, 0.0);
        QVERIFY(!confetti->hasTimer());
        // No timer may be left on the clock, so a finished animation costs nothing while the
        // closing step stays open.
        QCOMPARE(env.clock.pendingTimers(), 0);
    }

    // Clicks pass through the confetti to the button under it.
    void confettiLetsClicksThrough() {
        WizardRig rig;
        rig.show();
        rig.view().setCurrentStep(Step::demo);
        QPushButton* finish = rig.view().finishStep()->findChild<QPushButton*>("finishButton");
        // The confetti must be there, or finding the button below would prove nothing.
        QVERIFY(rig.view().finishStep()->confetti());
        const QPoint centre = finish->mapTo(rig.window.get(), finish->rect().center());
        // childAt() passes over widgets that are transparent for mouse events, so it finds the
        // button that a real click at this point would reach.
        QCOMPARE(rig.window->childAt(centre), finish);
    }
};

WT_TEST(TestOnboardingWizard)
#include "TestOnboardingWizard.moc"
