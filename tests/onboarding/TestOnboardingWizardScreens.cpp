// Every step of the wizard in its real 700 by 600 window, written as pictures in both
// palettes, with its texts checked for room and contrast.
#include "WizardRig.h"
#include "app/MessageBoxAlertPresenter.h"
#include "onboarding/ConnectivityGateStep.h"
#include "onboarding/FinishStep.h"
#include "onboarding/HotkeyTestStep.h"
#include "notify/PermissionRow.h"
#include "onboarding/PermissionsStep.h"
#include "onboarding/OnboardingStateManager.h"
#include "onboarding/SlideVideoCard.h"
#include "onboarding/TokenTextField.h"
#include "onboarding/WelcomeSlide.h"
#include "support/EnglishTexts.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using Step = OnboardingStep;

namespace {
// The area name that goes with the pictures saved here. closingAndNotice puts "dark/" in front of
// it for the one picture it saves itself under the dark palette.
const QString kArea = QStringLiteral("onboarding/wizard");

// The macros in here return from this helper only, not from the test that called it. A failed
// check marks the test as failed, yet the caller carries on with its next screen.
void check(QWidget* window, const QString& name, const QStringList& texts) {
    QCOMPARE(window->size(), QSize(700, 600));
    // Layouts settle on the next turn, as on screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Saved ahead of the text and style checks, so a screen that fails them still leaves its
    // picture to look at. A wrong window size ends the helper before this point, without a
    // picture.
    screen_shot::save(window, kArea, name);
    const QStringList problems = screen_shot::problems(window, texts);
    QVERIFY2(problems.isEmpty(), qPrintable(name + ": " + problems.join("; ")));
    const QStringList style = screen_shot::styleProblems(window);
    QVERIFY2(style.isEmpty(), qPrintable(name + ": " + style.join("; ")));
}

// Brings the gate to its online screen. The wait of up to 10 seconds is real time with the event
// loop running, while the 500 afterwards moves only the rig's own clock. Callers that jump to a
// later step start from here when they need a finished gate.
void onlineWelcome(WizardRig& rig) {
    rig.show();
    QTRY_COMPARE_WITH_TIMEOUT(rig.view().gateStep()->screen(), ConnectivityGateStep::Screen::online, 10000);
    rig.clock().advance(500);
}
}  // namespace

// Tests build their own WizardRig, put it into the state they want, jump to a step with
// setCurrentStep instead of clicking through the wizard, and hand the window to check(). Grants
// and stored defaults are generally set before the window is shown, so the step opens with them;
// where a test changes them later, the change itself is what it looks at.
class TestOnboardingWizardScreens : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and every data row, so events still waiting when
    // a test ends are dealt with before the next one builds its rig.
    void cleanup() { QVERIFY(testing_support::drainPostedEvents()); }

    void gateScreens() {
        {
            // The inner scope destroys this rig before the second one is built, so the failing
            // health reply belongs to the offline half alone.
            WizardRig rig;
            // Queued before the window is shown, so the gate's health request meets the 503 and
            // the screen goes from checking to offline.
            rig.account.service.enqueue("GET", "/health", localservice::ScriptedReply::json(503, "{}"));
            rig.window->show();
            // A plain compare, not a waiting one: waiting would run the event loop, and the gate
            // could leave the checking screen before its picture is taken.
            QCOMPARE(rig.view().gateStep()->screen(), ConnectivityGateStep::Screen::checking);
            check(rig.window.get(), "checking", {"Checking connection..."});
            QTRY_COMPARE_WITH_TIMEOUT(rig.view().gateStep()->screen(), ConnectivityGateStep::Screen::offline, 10000);
            check(rig.window.get(), "offline", {"Wispertail Service Error", "Retry Connection"});
        }
        WizardRig rig;
        onlineWelcome(rig);
        // The built-in slide's bundled still, not the drawn placeholder.
        QTRY_VERIFY_WITH_TIMEOUT(rig.view().gateStep()->welcome()->videoCard()->hasPicture(), 10000);
        check(rig.window.get(), "welcome",
              {"Welcome to Wispertail", "Turn your speech into text by holding a key and speaking.", "Watch Demo",
               "Start Now  ›"});
    }

    void signInScreens() {
        WizardRig rig;
        onlineWelcome(rig);
        rig.view().setCurrentStep(Step::apiToken);
        rig.settle();
        check(rig.window.get(), "sign-in", {"Continue with Google", "Step", "of"});
        QTest::keyClicks(rig.view().tokenStep()->tokenField(), "short");
        // Called directly in place of a click. The error has to be there when the call returns,
        // since the check follows without any wait.
        rig.view().tokenStep()->validateApiKey();
        check(rig.window.get(), "token-error", {"Invalid API key format", "Validate  ›"});
        // A browser sign-in: the token arrives validated.
        QCOMPARE(rig.account.validate(kWizardToken).kind, APITokenValidationResult::Kind::success);
        QTRY_VERIFY_WITH_TIMEOUT(rig.view().tokenStep()->screen() == ApiTokenStep::Screen::profile, 10000);
        // The greeting is put together from the name the step itself holds, so the expected text
        // follows the rig's account data.
        check(rig.window.get(), "profile",
              {"Welcome, " + rig.view().tokenStep()->userName() + "!", "Configure your preferences:", "Continue  ›"});
    }

    void permissionScreens_data() {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("speech");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("texts");
        // The three flags are microphone, speech and accessibility, in that order. With none
        // granted the step asks for all of them and offers no Continue among the expected texts.
        QTest::newRow("hint") << false << false << false << "permissions-hint"
                              << QStringList{"Please grant the following permissions", "Check Status",
                                             "Please grant all permissions above to continue", "Watch Demo"};
        // Speech is the only grant missing here and Continue is still expected, so a missing
        // on-device model must not hold the user up. The row only has to be named on the screen.
        QTest::newRow("no on-device model") << true << false << true << "permissions-no-model"
                                            << QStringList{"Permissions", "Continue  ›", "On-Device Recognition"};
        QTest::newRow("continue") << true << true << true << "permissions-continue"
                                  << QStringList{"Permissions", "Continue  ›"};
    }
    void permissionScreens() {
        QFETCH(bool, microphone);
        QFETCH(bool, speech);
        QFETCH(bool, accessibility);
        QFETCH(QString, name);
        QFETCH(QStringList, texts);
        WizardRig rig;
        // Stored for every row, even the one where accessibility is not granted, so the rows
        // differ in their three grants and nothing else.
        rig.defaults().set("OnboardingAccessibilityWasGranted", true);
        rig.grant(microphone, speech, accessibility);
        rig.show();
        rig.view().setCurrentStep(Step::permissions);
        rig.settle();
        check(rig.window.get(), name, texts);
    }

    // No sound server: the rows keep their layout, the reason reads in full, no restart block.
    void permissionsWithoutSoundServer() {
        WizardRig rig;
        rig.grant(false, true, true);
        // Replaces the plain refusal from grant() with one that carries a reason. The status check
        // comes after it, so the reason is known before the step is shown.
        rig.probes.setMicrophone(false, QStringLiteral("Sound server not reachable"));
        rig.permissions.checkAllStatuses();
        rig.settle();
        rig.show();
        rig.view().setCurrentStep(Step::permissions);
        rig.settle();
        check(rig.window.get(), "permissions-no-sound-server",
              {"Microphone", "Sound server not reachable", "Accessibility", "Open Settings",
               "Please grant all permissions above to continue"});
        PermissionsStep* step = rig.view().permissionsStep();
        // Accessibility was granted all along: nothing to restart for.
        QCOMPARE(step->bottom(), PermissionsStep::Bottom::hint);
        // The block exists while hidden and is looked up by its object name, so renaming it in the
        // step breaks this line.
        QVERIFY(!step->findChild<QWidget*>("restartBlock")->isVisible());
        PermissionRow* microphone = step->row(PermissionService::PermissionType::microphone);
        // The explanation starts empty and is filled by the row's action: the first picture shows
        // the reason alone, the second one the reason together with the hint.
        QCOMPARE(microphone->explanation(), QString());
        microphone->handleAction();
        rig.settle();
        const QString hint = "Start the sound server (PulseAudio or PipeWire) and choose a default input source, "
                             "for example with pavucontrol.";
        QCOMPARE(microphone->explanation(), hint);
        check(rig.window.get(), "permissions-no-sound-server-hint", {"Sound server not reachable", hint});
    }

    // Accessibility turned on while the step was there, the microphone still missing: the
    // restart block in Continue's place.
    void permissionsAfterATurnOn() {
        WizardRig rig;
        rig.defaults().set("OnboardingAccessibilityWasGranted", true);
        rig.grant(false, true, false);
        rig.show();
        rig.view().setCurrentStep(Step::permissions);
        rig.clock().advance(300);
        rig.settle();
        // The order makes the case: accessibility is off when the step opens and turns on while it
        // is current. In permissionsWithoutSoundServer it is on from the start, and the same
        // missing microphone leads to the plain hint instead.
        rig.grant(false, true, true);
        check(rig.window.get(), "permissions-restart",
              {"Please grant the following permissions", "✅ Accessibility Permission Granted!",
               "To enable features, please restart the app.", "Restart Now"});
    }

    void testScreens() {
        WizardRig rig;
        rig.show();
        rig.view().setCurrentStep(Step::readyToUse);
        // Texts that must stay on the screen in all three states; each check adds those of its own
        // state.
        const QStringList common{"Transcription Mode", "Hold", "key and say:", HotkeyTestStep::kSample, "Skip"};
        check(rig.window.get(), "test-idle", common + QStringList{"Hold key", "Waiting", "Ready", "Right Control"});
        // The key is reported straight to the state manager, so no real key press is needed. Press
        // and release must name the same key.
        rig.window->stateManager()->onKeyStateChanged(true, "function");
        check(rig.window.get(), "test-held", common + QStringList{"PRESSED", "Speak now"});
        // The release comes before the text, as in real dictation. Events are then drained so that
        // the result has reached the step when the picture is taken.
        rig.window->stateManager()->onKeyStateChanged(false, "function");
        rig.hook("The quick brown fox jumps over the lazy dog, said Ada.");
        QVERIFY(testing_support::drainPostedEvents());
        check(rig.window.get(), "test-result", common + QStringList{"SUCCESS", "Next  ›"});
    }

    // Dictating in German: the sentence to say is German, in full in both places.
    void testScreenInGerman() {
        WizardRig rig;
        rig.defaults().set("SelectedLanguage", "German");
        rig.show();
        rig.view().setCurrentStep(Step::readyToUse);
        const QString german = QStringLiteral("Das ist mein erstes Diktat, und es funktioniert gut.");
        QCOMPARE(rig.view().testStep()->sample(), german);
        // The sentence is read from the step and again from its label, so a label left in another
        // language fails even when the step's own value is right.
        QCOMPARE(rig.view().testStep()->findChild<QLabel*>("trySample")->text(), german);
        check(rig.window.get(), "test-idle-german", {"Transcription Mode", "Hold", "key and say:", german, "Skip"});
    }

    // The key-test step in the German interface, idle, with the key held and with a result: no
    // English text.
    void keyTestStepShowsOnlyGerman_data() {
        QTest::addColumn<QString>("scene");
        // The row's name is also its data. The scenes build on each other: idle sends nothing,
        // held sends the press, and result sends press, release and then the text.
        for (const char* scene : {"idle", "held", "result"}) QTest::newRow(scene) << scene;
    }
    void keyTestStepShowsOnlyGerman() {
        QFETCH(QString, scene);
        // Declared before the rig, so it is in place while the window is built and is destroyed
        // only after the rig is gone.
        testing_support::German german;
        WizardRig rig;
        // Dictating in German too: the sentence to say follows the dictation language, not the interface's.
        rig.defaults().set("SelectedLanguage", "German");
        rig.show();
        rig.view().setCurrentStep(Step::readyToUse);
        const QString said = "Das ist ein Test.";
        if (scene != "idle") rig.window->stateManager()->onKeyStateChanged(true, "function");
        if (scene == "result") {
            rig.window->stateManager()->onKeyStateChanged(false, "function");
            rig.hook(said);
            QVERIFY(testing_support::drainPostedEvents());
        }
        // This test does not go through check(), so it has to deliver the pending layout requests
        // itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QWidget* step = rig.view().findChild<HotkeyTestStep*>();
        // A hidden step might show no texts at all, and the search for English ones would then
        // pass without having looked at anything.
        QVERIFY(step && step->isVisible());
        // The sentence to say is data of the dictation language, as the user's own words are.
        const QStringList english = testing_support::englishTexts(testing_support::shownTexts(step),
                                                                  {said, rig.view().testStep()->sample()});
        QVERIFY2(english.isEmpty(), qPrintable(english.join("\n")));
    }

    void closingAndNotice() {
        WizardRig rig;
        rig.show();
        rig.view().setCurrentStep(Step::demo);
        rig.view().finishStep()->setUserName("Ada");
        rig.clock().advance(400);
        // The greeting is built with the step's own function from the fallback slide and the name,
        // so this checks how the text fits and not how it is worded.
        check(rig.window.get(), "closing",
              {"You're All Set!", FinishStep::greeting(OnboardingVideoService::getFallbackFinalSlide().welcomeMessage.value(), "Ada"),
               "Start Using Wispertail  ›"});

        // With the keyboard focus the button keeps its rounded shape: nothing is drawn in the
        // corners of its rectangle, and the focus shows inside it.
        QPushButton* finish = rig.view().finishStep()->findChild<QPushButton*>("finishButton");
        QVERIFY(finish);
        rig.window->activateWindow();
        // A widget has the keyboard focus only in the active window, and the window system
        // activates it in its own time, hence the wait before setFocus.
        QTRY_VERIFY(rig.window->isActiveWindow());
        const QRect area(finish->mapTo(rig.window.get(), QPoint(0, 0)), finish->size());
        // Renders the button anew on each call, with 3 pixels of window around it, so the same
        // lambda serves both focus states and both palettes.
        auto picture = [&] { return rig.window->grab(area.adjusted(-3, -3, 3, 3)).toImage(); };
        auto cornersShowTheWindow = [&](const QImage& shot, const QString& palette) {
            // Pixel 0,0 lies in the margin and gives the window's colour. The button's own corners
            // start at 3 and end at size minus 4: a button 200 wide gives a picture 206 wide, and
            // its last column is 3 + 199 = 202.
            const QColor window = shot.pixelColor(0, 0);
            for (const QPoint corner : {QPoint(3, 3), QPoint(shot.width() - 4, 3), QPoint(3, shot.height() - 4),
                                        QPoint(shot.width() - 4, shot.height() - 4)})
                QVERIFY2(shot.pixelColor(corner) == window,
                         qPrintable(QStringLiteral("%1: the corner at %2,%3 is %4, the window %5")
                                        .arg(palette).arg(corner.x()).arg(corner.y())
                                        .arg(shot.pixelColor(corner).name(), window.name())));
        };
        const QImage unfocused = picture();
        finish->setFocus(Qt::TabFocusReason);
        // Qt styles draw the focus as for keyboard use only when the window carries this
        // attribute. Setting the focus from code does not count on a key press having set it.
        rig.window->setAttribute(Qt::WA_KeyboardFocusChange);
        QVERIFY(finish->hasFocus());
        const QImage focused = picture();
        cornersShowTheWindow(focused, QStringLiteral("light"));
        // Guards against passing the corner test simply because no focus is drawn: the two
        // pictures must differ somewhere.
        QVERIFY2(focused != unfocused, "the keyboard focus does not show on the button");
        screen_shot::underDarkPalette([&] {
            cornersShowTheWindow(picture(), QStringLiteral("dark"));
            screen_shot::saveImage(rig.window->grab().toImage(), QStringLiteral("dark/") + kArea, "closing-focus");
        });
        screen_shot::saveImage(rig.window->grab().toImage(), kArea, "closing-focus");

        // Declared before the second window, which works with a pointer to it, so it is destroyed
        // after that window.
        MessageBoxAlertPresenter presenter;
        rig.window->close();
        // Has to be set before the next window is built, because that window gets its alert
        // presenter through these dependencies.
        rig.dependencies.view.alerts = &presenter;
        OnboardingWindow window(false, rig.dependencies);
        window.show();
        window.view()->showAccessibilityRestartNotice();
        // The notice must return while its box is still open, and the box must be a child of the
        // window, or this lookup would not find it.
        QMessageBox* box = window.findChild<QMessageBox*>();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        screen_shot::save(box, kArea, "restart-notice");
        // The box is not 700 by 600, so check() cannot be used and its texts are tested directly.
        QVERIFY2(screen_shot::problems(box, {"Restart Required", "Continue Setup", "Restart Now"}).isEmpty(),
                 qPrintable(screen_shot::problems(box, {"Restart Required", "Continue Setup", "Restart Now"}).join("; ")));
        // Closes the box with result 0 without pressing either button, so neither Continue Setup
        // nor Restart Now is clicked in the test.
        box->done(0);
        window.close();
    }
};

// The moc file is included below because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same translation unit.
WT_TEST(TestOnboardingWizardScreens)
#include "TestOnboardingWizardScreens.moc"
