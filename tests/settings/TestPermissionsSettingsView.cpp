/*
 * Drives the permissions pane against fake permissions and a test clock, and reads back which
 * element each row shows. A status travels from the fake through the service to the rows of a pane
 * built on that service. The service does its work on a worker pool and results arrive through
 * posted events, so tests settle the fixture before reading a finished state. Where a state in
 * between is wanted, they read the rows before settling.
 */
#include "catalogs/LanguageMapper.h"
#include "notify/PermissionRow.h"
#include "notify/PermissionService.h"
#include "settings/PermissionsSettingsView.h"
#include "support/EventDrain.h"
#include "support/FakePermissions.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QFrame>
#include <QScrollArea>
#include <QTest>

using Type = PermissionService::PermissionType;
using Element = PermissionRow::Element;

namespace {
struct Fixture {
    // Member order matters. The service is handed pointers to the clock, defaults, permissions and
    // languages, so it comes last: it is built after them and destroyed before them.
    TestEnvironment env;
    LogCapture logs;
    FakePermissions permissions;
    LanguageMapper languages{*env.defaults};
    PermissionService service{PermissionService::Dependencies{
        &permissions, &languages, env.defaults.get(), &env.clock,
        [] { return QList<PermissionService::ManagedWindow>{}; }, [](Type, const QString&, const QString&) {},
        [](const QUrl&) { return true; }}};

    // Waits for the workers, then delivers what they posted. One round may not do, as a delivered
    // event can start further work, so it repeats. The fixed ten rounds keep the loop from running
    // forever, but a longer chain would be left unfinished.
    void settle() {
        for (int round = 0; round < 10; ++round) {
            service.workers().waitForDone();
            testing_support::drainPostedEvents();
        }
    }
    QList<Element> elements(const PermissionsSettingsView& pane) const {
        QList<Element> list;
        for (PermissionRow* row : pane.rows()) list << row->element();
        return list;
    }
};
}  // namespace

class TestPermissionsSettingsView : public QObject {
    Q_OBJECT
private slots:
    void fiveRowsInTheFixedOrderEachWithADivider() {
        Fixture f;
        PermissionsSettingsView pane(f.service);
        QList<Type> types;
        for (PermissionRow* row : pane.rows()) types << row->type();
        QCOMPARE(types, PermissionService::allCases());
        // Five dividers for five rows: the last row has one too. Dividers only between rows would
        // give four.
        QCOMPARE(pane.list()->widget()->findChildren<QFrame*>("permissionDivider").size(), 5);
        QCOMPARE(pane.list()->maximumHeight(), 400);
    }

    void thePaneWithMixedStatuses() {
        Fixture f;
        // The refusals go in before the check, and the check is settled before the pane exists, so
        // the pane starts from known statuses.
        f.permissions.setMicrophone(false);
        f.permissions.setScreenCapture(false);
        f.service.checkAllStatuses();
        f.settle();
        PermissionsSettingsView pane(f.service);
        // Room for the list at its largest (in the settings window it takes the height left).
        pane.resize(600, 720);
        pane.show();
        // A request under way shows the spinner.
        f.permissions.holdNextCall();
        // The hold is set before this request; otherwise the call could finish before the spinner
        // is looked at. Accessibility is the third row, hence the spinner in third place.
        f.service.requestPermission(Type::accessibility);
        QVERIFY(f.permissions.waitUntilHeld());
        QCOMPARE(f.elements(pane), (QList<Element>{Element::openSettings, Element::granted, Element::spinner,
                                                   Element::notNeeded, Element::allow}));
        screen_shot::save(&pane, "settings", "PermissionsSettingsView");
        // Checked while the request is held, asserted once it is released, so a failure ends nothing early.
        QStringList problems = screen_shot::styleProblems(&pane);
        problems << screen_shot::problems(
            // On-device recognition, the one granted here, is an extra: "Available".
            &pane, {"Application Permissions", "Check All", "Reset All", "On-Device Recognition", "Available",
                    "Open Settings", "Allow",
                    "Not needed on Linux", "No input source on the sound server", "Screen Recording"});
        // Release comes before settling, since settling waits for the workers and would hang on a
        // held call.
        f.permissions.release();
        f.settle();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }

    void checkAllRechecksWithoutWaiting() {
        Fixture f;
        PermissionsSettingsView pane(f.service);
        QTest::mouseClick(pane.checkAllButton(), Qt::LeftButton);
        QVERIFY(f.logs.contains("🔄 PermissionsSettingsView: Manually checking all permissions..."));
        f.settle();
        QVERIFY(f.logs.contains("\n📊 === Full Permission Status Report ==="));
        QCOMPARE(f.elements(pane), (QList<Element>{Element::granted, Element::granted, Element::granted,
                                                   Element::notNeeded, Element::granted}));
    }

    void resetAllShowsAllowAtOnceAndTheGrantsComeBack() {
        Fixture f;
        f.service.checkAllStatuses();
        f.settle();
        PermissionsSettingsView pane(f.service);
        QTest::mouseClick(pane.resetAllButton(), Qt::LeftButton);
        QVERIFY(f.logs.contains("⚠️ PermissionsSettingsView: Resetting all permissions..."));
        // Read without settling, so this is what the click itself leaves on the rows. The row that
        // needs no permission is untouched by the reset.
        QCOMPARE(f.elements(pane), (QList<Element>{Element::allow, Element::allow, Element::allow,
                                                   Element::notNeeded, Element::allow}));
        // Moves the test clock on instead of sleeping, then settles so that work due by then
        // reaches the rows.
        f.env.clock.advance(500);
        f.settle();
        QCOMPARE(pane.rows().first()->element(), Element::granted);
        QVERIFY(f.logs.contains("    - Microphone"));
    }
};

WT_TEST(TestPermissionsSettingsView)
#include "TestPermissionsSettingsView.moc"
