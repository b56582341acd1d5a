/*
 * Drives the notification settings pane through its real controls and checks that the pane, the
 * settings store and the toast manager agree, whichever of them is changed. Each test builds its
 * own rig, in which the three share one store, acts on one side and reads the outcome from the
 * others. Clicks are checked against stored keys and toasts, and writes to the store or the
 * manager against what the controls show. Notifications and changes from another thread arrive
 * through posted events, so those tests drain the event queue before they look.
 */
#include "notify/CheckboxToggle.h"
#include "notify/CustomNotificationManager.h"
#include "notify/NotificationService.h"
#include "notify/NotificationSettingsView.h"
#include "support/EventDrain.h"
#include "support/FakeScreenGeometry.h"
#include "support/ManualClock.h"
#include "support/ScreenShot.h"
#include "support/SharedControls.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <thread>

namespace {
// Member order matters here: members are destroyed in reverse, so the pane goes first, then the
// manager, and only then the screens, the clock and the environment they were given pointers to.
struct PaneRig {
    TestEnvironment env;
    ManualClock clock;
    FakeScreenGeometry screens;
    std::unique_ptr<CustomNotificationManager> toasts;
    std::unique_ptr<NotificationSettingsView> pane;
    explicit PaneRig(bool on) {
        // Stored before the manager and the pane are built, so both start from it. When `on` is
        // false the key stays absent rather than false, which is the state of fresh settings.
        if (on) env.defaults->set(QStringLiteral("CustomNotificationsEnabled"), true);
        toasts = std::make_unique<CustomNotificationManager>(
            CustomNotificationManager::Dependencies{env.defaults.get(), &clock, &screens, {}});
        pane = std::make_unique<NotificationSettingsView>(toasts.get(), env.defaults.get());
        pane->resize(560, 620);
        // A child widget counts as visible only while its ancestors are shown, so without this the
        // checks on details() could not succeed.
        pane->show();
    }
};
}  // namespace

class TestNotificationPane : public QObject {
    Q_OBJECT
private slots:
    // Fresh settings: only the master row; switched on, every kind is ticked because the service would show it.
    void freshSettingsAndTheMasterSwitch() {
        PaneRig rig(false);
        QVERIFY(!rig.pane->masterSwitch()->isChecked());
        QVERIFY(!rig.pane->details()->isVisible());
        screen_shot::save(rig.pane.get(), QStringLiteral("notify"), QStringLiteral("NotificationPaneOff"));
        QVERIFY(screen_shot::problems(rig.pane.get(), {"Enable Notifications",
                                                       "Use high-performance custom notifications"}).isEmpty());
        rig.pane->masterSwitch()->click();
        // boolValue returns an optional, so comparing with optional(true) also fails when the key
        // is absent.
        QCOMPARE(rig.env.defaults->boolValue(QStringLiteral("CustomNotificationsEnabled")), std::optional(true));
        QVERIFY(rig.pane->details()->isVisible());
        for (const auto& kind : NotificationSettingsView::kinds()) {
            // No kind has a stored value at this point, so the tick has to come from the rule that
            // an absent kind switch counts as on.
            QVERIFY2(rig.pane->kindToggle(kind.key)->isChecked(), kind.label);
            QVERIFY(!rig.env.defaults->containsStored(kind.key));  // showing writes nothing
        }
        QVERIFY(!rig.pane->soundBox()->isChecked());
        QCOMPARE(rig.pane->positionMenu()->currentText(), QStringLiteral("Top Right"));
        QCOMPARE(rig.pane->styleMenu()->currentText(), QStringLiteral("Compact"));
    }

    // What the pane ticks is what the service shows.
    void aTickWritesItsKeyAndTheServiceAgrees() {
        PaneRig rig(true);
        NotificationService service(rig.env.defaults.get());
        service.setToastManager(rig.toasts.get());
        QSignalSpy shown(&service, &NotificationService::notificationRequested);
        CheckboxToggle* processing = rig.pane->kindToggle(QStringLiteral("ProcessingNotificationsEnabled"));
        // The point is in the control's own coordinates: 4 pixels in from the right edge and half
        // way down, so the click lands on the label and not on the box.
        QTest::mouseClick(processing, Qt::LeftButton, {}, QPoint(processing->width() - 4, processing->height() / 2));
        QVERIFY(!processing->isChecked());  // clicking the label flips it too
        QCOMPARE(rig.env.defaults->boolValue(QStringLiteral("ProcessingNotificationsEnabled")), std::optional(false));
        // Two requests but one expected signal: processing was just switched off, while
        // transcription has no stored value and still shows. The title checked below proves which
        // of the two got through.
        service.showProcessingNotification(QStringLiteral("text"));
        service.showTranscriptionNotification(QStringLiteral("text"));
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toString(), QStringLiteral("Transcription Complete"));
        rig.pane->soundBox()->click();
        QCOMPARE(rig.env.defaults->boolValue(QStringLiteral("NotificationSoundEnabled")), std::optional(true));
        rig.pane->positionMenu()->setCurrentIndex(3);
        // QComboBox sends activated only for a choice made by the user, not for setCurrentIndex,
        // so the test sends it by hand. Index 3 is the "Bottom Left" entry.
        emit rig.pane->positionMenu()->activated(3);
        QCOMPARE(rig.env.defaults->stringOr(QStringLiteral("CustomNotificationPosition")), QStringLiteral("Bottom Left"));
        screen_shot::save(rig.pane.get(), QStringLiteral("notify"), QStringLiteral("NotificationPaneOn"));
        QStringList texts{"Enable Notifications", "Appearance & Sound", "Position", "Style", "Play Sound",
                          "Notify me when...", "Test Notification"};
        const QStringList problems = screen_shot::problems(rig.pane.get(), texts);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        QVERIFY2(screen_shot::styleProblems(rig.pane.get()).isEmpty(), qPrintable(screen_shot::styleProblems(rig.pane.get()).join("; ")));
        // Both lists of offending controls are joined and compared with an empty one, so a failure
        // points to what was found.
        QCOMPARE(platformLookControls(rig.pane.get()) + offColourSwitches(rig.pane.get()), QStringList());
    }

    // The sample toast shows even with every kind off.
    void theTestToastIgnoresTheKinds() {
        PaneRig rig(true);
        // The master switch stays on; only the kinds are turned off, each stored as false.
        for (const auto& kind : NotificationSettingsView::kinds()) rig.env.defaults->set(kind.key, false);
        rig.pane->testButton()->click();
        QVERIFY(testing_support::drainPostedEvents());
        // QVERIFY leaves the test when the view is null, so the lines below do not dereference a
        // null pointer.
        QVERIFY(rig.toasts->toastView());
        QCOMPARE(rig.toasts->toastView()->titleLabel()->text(), NotificationSettingsView::kTestTitle);
        QVERIFY(!rig.toasts->toastView()->actionButton());
    }

    // What another writer changes shows at once: the kinds and the sound in the store,
    // the manager's switch, corner and style, also when written straight into the store.
    void changesMadeElsewhereShow() {
        PaneRig rig(true);
        CheckboxToggle* transcript = rig.pane->kindToggle(QStringLiteral("TranscriptNotificationsEnabled"));
        CheckboxToggle* action = rig.pane->kindToggle(QStringLiteral("ActionNotificationsEnabled"));
        rig.env.defaults->set(QStringLiteral("TranscriptNotificationsEnabled"), false);
        QVERIFY(!transcript->isChecked());
        rig.env.defaults->set(QStringLiteral("NotificationSoundEnabled"), true);
        QVERIFY(rig.pane->soundBox()->isChecked());
        {
            // The jthread joins at the closing brace, so the write has finished before the queue
            // is drained. Unlike the writes above, made on the main thread and visible at once,
            // this one needs the drain before the tick is read.
            std::jthread worker([&] { rig.env.defaults->set(QStringLiteral("ActionNotificationsEnabled"), false); });
        }
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!action->isChecked());

        rig.toasts->setStyle(CustomNotificationManager::NotificationStyle::large);
        QCOMPARE(rig.pane->styleMenu()->currentText(), QStringLiteral("Large"));
        // Written past the manager's own setter: the manager has to pick up the stored corner as
        // well as the pane.
        rig.env.defaults->set(QStringLiteral("CustomNotificationPosition"), QStringLiteral("Bottom Right"));
        QCOMPARE(rig.toasts->position(), CustomNotificationManager::NotificationPosition::bottomRight);
        QCOMPARE(rig.pane->positionMenu()->currentText(), QStringLiteral("Bottom Right"));
        // "Middle" is no known corner, and the menu falls back to "Top Right", the same entry that
        // fresh settings give.
        rig.env.defaults->set(QStringLiteral("CustomNotificationPosition"), QStringLiteral("Middle"));
        QCOMPARE(rig.pane->positionMenu()->currentText(), QStringLiteral("Top Right"));

        rig.toasts->setEnabled(false);
        QVERIFY(!rig.pane->masterSwitch()->isChecked());
        QVERIFY(!rig.pane->details()->isVisible());
        // Switched off through the manager, switched on again through the store: both routes have
        // to move the master switch and the details.
        rig.env.defaults->set(QStringLiteral("CustomNotificationsEnabled"), true);
        QVERIFY(rig.toasts->isEnabled());
        QVERIFY(rig.pane->masterSwitch()->isChecked());
        QVERIFY(rig.pane->details()->isVisible());
        // Shown again with what was stored meanwhile; showing wrote nothing.
        QVERIFY(!transcript->isChecked() && !action->isChecked());
        QVERIFY(!rig.env.defaults->containsStored(QStringLiteral("ProcessingNotificationsEnabled")));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included after
// the class.
WT_TEST(TestNotificationPane)
#include "TestNotificationPane.moc"
