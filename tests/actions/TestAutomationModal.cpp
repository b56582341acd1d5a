// The automation sheet: its variants, the once-a-second check and the close on grant.
#include "PageRig.h"
#include "actions/ActionButtons.h"
#include "actions/AutomationPermissionModal.h"
#include "app/SymbolIcons.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
using Status = PermissionService::PermissionStatus;
struct ModalRig {
    AutomationPermissionModal::Dependencies deps() {
        AutomationPermissionModal::Dependencies d;
        d.status = [this] { return status; };
        d.request = [this](std::function<void(Status)> done) { pendingRequest = std::move(done); ++requests; };
        d.check = [this](std::function<void()> done) {
            ++checks;
            if (grantOnCheck) status = Status::authorized;
            done();
            if (modal) modal->statusChanged();
        };
        d.openSettings = [this] { ++settingsOpened; };
        d.clock = &env.clock;
        return d;
    }
    AutomationPermissionModal* open() {
        host.setAttribute(Qt::WA_DontShowOnScreen);
        host.resize(800, 600);
        host.show();
        modal = new AutomationPermissionModal(deps(), [this] { ++granted; }, &host);
        modal->setAttribute(Qt::WA_DontShowOnScreen);
        modal->open();
        testing_support::drainPostedEvents();
        return modal;
    }
    TestEnvironment env;
    QWidget host;
    QPointer<AutomationPermissionModal> modal;
    std::optional<Status> status;
    std::function<void(Status)> pendingRequest;
    int requests = 0, checks = 0, settingsOpened = 0, granted = 0;
    bool grantOnCheck = false;
};
}  // namespace

class TestAutomationModal : public QObject {
    Q_OBJECT
private slots:
    // The sheet shows the program's own icon, not a keyboard symbol.
    void showsTheProgramsIcon() {
        ModalRig rig;
        AutomationPermissionModal* modal = rig.open();
        QVERIFY(!modal->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(modal->windowFlags().testFlag(Qt::CustomizeWindowHint));
        QCOMPARE(modal->windowTitle(), QStringLiteral("Automation Permission Required"));
        auto* icon = modal->findChild<QLabel*>("automationIcon");
        QVERIFY(icon);
        const QImage shown = icon->pixmap().toImage();
        QVERIFY(!shown.isNull());
        const QImage own = SymbolIcons::programIcon().pixmap(QSize(40, 40), icon->pixmap().devicePixelRatio()).toImage();
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), own.convertToFormat(QImage::Format_ARGB32));
    }

    void variantPerStatus_data() {
        QTest::addColumn<std::optional<Status>>("status");
        QTest::addColumn<QString>("button");
        QTest::newRow("no entry") << std::optional<Status>() << "Allow";
        QTest::newRow("notDetermined") << std::optional<Status>(Status::notDetermined) << "Allow";
        QTest::newRow("checking") << std::optional<Status>(Status::checking) << "Allow";
        QTest::newRow("restricted") << std::optional<Status>(Status::restricted) << "Allow";
        QTest::newRow("denied") << std::optional<Status>(Status::denied) << "Open Settings";
    }
    void variantPerStatus() {
        QFETCH(std::optional<Status>, status);
        QFETCH(QString, button);
        ModalRig rig;
        rig.status = status;
        AutomationPermissionModal* m = rig.open();
        QCOMPARE(m->actionButton()->text(), button);
        QCOMPARE(m->size(), QSize(520, 400));
        QCOMPARE(m->windowModality(), Qt::WindowModal);
        QCOMPARE(m->statusLine()->text(), QStringLiteral("Waiting for permission..."));
        if (QString(QTest::currentDataTag()) == "denied" || QString(QTest::currentDataTag()) == "no entry") {
            screen_shot::save(m, "actions", button == "Allow" ? "AutomationAllow" : "AutomationDenied");
            const QStringList texts = button == "Allow"
                                          ? QStringList{"Automation Permission Required", "Click 'Allow' to grant permission",
                                                        "A system dialog will appear asking for Automation access.", "Not Now"}
                                          : QStringList{"Permission was previously denied. To enable:", "Toggle it ON", "Open Settings"};
            QCOMPARE(screen_shot::problems(m, texts), QStringList());
        }
    }

    void checksOnceASecondUntilClosed() {
        ModalRig rig;
        rig.status = Status::denied;
        AutomationPermissionModal* m = rig.open();
        rig.env.clock.advance(AutomationPermissionModal::kCheckIntervalMs - 1);
        QCOMPARE(rig.checks, 0);
        rig.env.clock.advance(1);
        QCOMPARE(rig.checks, 1);
        rig.env.clock.advance(AutomationPermissionModal::kCheckIntervalMs);
        QCOMPARE(rig.checks, 2);
        m->actionButton()->click();  // Open Settings: no second loop
        QCOMPARE(rig.settingsOpened, 1);
        rig.env.clock.advance(AutomationPermissionModal::kCheckIntervalMs);
        QCOMPARE(rig.checks, 3);
        m->notNowButton()->click();
        rig.env.clock.advance(10 * AutomationPermissionModal::kCheckIntervalMs);
        testing_support::drainPostedEvents();
        QCOMPARE(rig.checks, 3);
        QCOMPARE(rig.granted, 0);
    }

    void closesOnAGrantFoundByTheCheck() {
        ModalRig rig;
        rig.status = Status::denied;
        rig.grantOnCheck = true;
        AutomationPermissionModal* m = rig.open();
        rig.env.clock.advance(AutomationPermissionModal::kCheckIntervalMs);
        QCOMPARE(rig.granted, 1);
        QVERIFY(!m->isVisible());
        rig.env.clock.advance(5 * AutomationPermissionModal::kCheckIntervalMs);
        QCOMPARE(rig.checks, 1);
    }

    void allowRequestsOnce() {
        ModalRig rig;
        AutomationPermissionModal* m = rig.open();
        m->actionButton()->click();
        QVERIFY(!m->actionButton()->isEnabled());
        QCOMPARE(m->statusLine()->text(), QStringLiteral("Requesting permission..."));
        m->actionButton()->click();
        QCOMPARE(rig.requests, 1);
        rig.status = Status::denied;
        rig.pendingRequest(Status::denied);
        QVERIFY(m->isVisible());
        QCOMPARE(m->actionButton()->text(), QStringLiteral("Open Settings"));
        QCOMPARE(rig.granted, 0);
    }

    void pageTurnsOnOnlyOnGrant() {
        PageRig rig;
        rig.automation = Status::notDetermined;
        ModalRig fake;
        fake.status = Status::notDetermined;
        rig.actions.service->toggleGlobalAction(false);
        ActionsSettingsView& page = [&]() -> ActionsSettingsView& {
            ActionsSettingsView::Dependencies d;
            d.actions = rig.actions.service.get();
            d.modals = &rig.modals;
            d.videos = rig.videos.get();
            d.clock = &rig.actions.env.clock;
            d.automationStatus = [&rig] { return rig.automation; };
            d.showDebugOptions = [] { return false; };
            d.fetchOnShow = false;
            d.automationModal = [&fake] { return fake.deps(); };
            rig.view = std::make_unique<ActionsSettingsView>(d);
            return rig.shown();
        }();
        QTest::mouseClick(page.globalSwitch(), Qt::LeftButton);
        QVERIFY(page.automationSheet());
        QVERIFY(!rig.actions.service->isGlobalActionEnabled());
        auto* modal = qobject_cast<AutomationPermissionModal*>(page.automationSheet());
        modal->actionButton()->click();
        fake.pendingRequest(Status::authorized);
        QVERIFY(rig.actions.service->isGlobalActionEnabled());
        testing_support::drainPostedEvents();
        QVERIFY(!page.showAutomationPermissionModal());
    }
};

WT_TEST(TestAutomationModal)
#include "TestAutomationModal.moc"
