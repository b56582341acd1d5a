// The actions page in the test desktop: the real permission service behind the
// global switch, and the contacts browser over a folder of vCards.
#include "../ActionRig.h"
#include "../../account/FakeAlertPresenter.h"
#include "actions/ActionButtons.h"
#include "actions/ActionsSettingsView.h"
#include "actions/AddressBookContactsView.h"
#include "catalogs/LanguageMapper.h"
#include "notify/ModalStateManager.h"
#include "notify/PermissionService.h"
#include "onboarding/OnboardingVideoService.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/PulseAudioInput.h"
#include "platform/linux/VCardFolderContacts.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;

namespace {
// True only if the file opened and took all the bytes, so a partly written card fails the test at
// once.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Collects labels at any depth, hidden ones included. Together with visibleLabels it tells a line
// that was built but hidden from one that was never built.
QStringList labels(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>()) out << l->text();
    return out;
}
// A label counts as visible only while its parents are shown too, so the window must have been
// shown before this is called.
QStringList visibleLabels(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisible()) out << l->text();
    return out;
}
// Compared with the whole text of a label, so it has to match the page's wording exactly.
const QString kAutomationLine = QStringLiteral("Requires Automation permission to detect app context");

// Holds what the page needs around it. The constructor prepares the actions, and make() then
// builds the page with whatever permissions or contacts a test supplies.
struct PageRig {
    PageRig() {
        actions.storeCache(rigCatalogue());
        actions.start();
        videos = std::make_unique<OnboardingVideoService>(actions.env.defaults.get());
    }
    // Adds the shared services to the caller's dependencies and overwrites those fields, so a test
    // sets only the others. The returned reference stays valid until the next call or the end of
    // the rig.
    ActionsSettingsView& make(ActionsSettingsView::Dependencies d) {
        d.actions = actions.service.get();
        d.modals = &modals;
        d.videos = videos.get();
        d.clock = &actions.env.clock;
        d.alerts = &alerts;
        d.fetchOnShow = false;
        page = std::make_unique<ActionsSettingsView>(d);
        page->resize(540, 900);
        page->show();
        return *page;
    }

    ActionRig actions;
    ModalStateManager modals;
    FakeAlertPresenter alerts;
    std::unique_ptr<OnboardingVideoService> videos;
    // Declared last and so destroyed first, while the services it was given pointers to still
    // exist.
    std::unique_ptr<ActionsSettingsView> page;
};

// The program's own permission service over the desktop's real facilities.
struct RealPermissions {
    // Members are initialised in the order they are declared, and each later one refers to earlier
    // ones. The window list is empty and the alert callback does nothing, so the checks neither
    // handle windows nor stop at a message.
    explicit RealPermissions(ActionRig& actions)
        : platform(audio),
          languages(*actions.env.defaults),
          service(PermissionService::Dependencies{
              &platform, &languages, actions.env.defaults.get(), &actions.env.clock,
              [] { return QList<PermissionService::ManagedWindow>{}; }, [](Type, const QString&, const QString&) {},
              {}}) {}
    // Starts a check of every permission; `done` turns true when it has finished.
    void startCheck(bool& done) {
        // Cleared first so that one flag can serve several checks in a row. The flag is captured
        // by reference and must live until the check has finished.
        done = false;
        service.checkAllStatuses([&done] { done = true; });
    }
    // The check's answers posted back and applied.
    void settle() {
        // The order matters: the workers must finish before the queue is drained, or an answer
        // posted afterwards would still be waiting when the test looks at the page.
        service.workers().waitForDone();
        testing_support::drainPostedEvents();
    }

    // Must stay ahead of platform, which is built from it; in the same way platform and languages
    // must stay ahead of service.
    PulseAudioInput audio;
    LinuxPermissions platform;
    LanguageMapper languages;
    PermissionService service;
};
}  // namespace

// The two switch tests differ in when the permission check runs, before the page is built or
// during the click, and expect the same outcome. The contacts test leaves the permission service
// out, supplies a fixed status, and follows the cards from the folder through the page's debug
// button and the modal request into the list view.
class TestActionsPageIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A skip in initTestCase skips all tests of the class, so none of them tries to open a
        // window without a display.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs the private desktop");
    }

    // Automation has no counterpart here: the published status lets the switch turn on at once.
    void globalSwitchWithTheRealPermissionService() {
        PageRig rig;
        RealPermissions real(rig.actions);
        PermissionService& permissions = real.service;
        bool checked = false;
        real.startCheck(checked);
        QTRY_VERIFY_WITH_TIMEOUT(checked, 20000);
        real.settle();
        QCOMPARE(permissions.statusOf(Type::automation), Status::authorized);

        // Turned off before the page is built, so that the click below has something to turn on.
        rig.actions.service->toggleGlobalAction(false);
        ActionsSettingsView::Dependencies d;
        d.permissions = &permissions;
        d.showDebugOptions = [] { return false; };
        ActionsSettingsView& page = rig.make(d);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!page.globalSwitch()->isOn());
        QVERIFY(!page.automationWarning()->isVisible());
        QVERIFY(labels(&page).contains(kAutomationLine));  // built, and hidden
        QVERIFY(!visibleLabels(&page).contains(kAutomationLine));

        QTest::mouseClick(page.globalSwitch(), Qt::LeftButton);
        QVERIFY(rig.actions.service->isGlobalActionEnabled());
        QVERIFY(page.globalSwitch()->isOn());
        // With the permission already granted there is nothing to ask for: neither the request for
        // the modal nor the sheet itself may appear.
        QVERIFY(!page.showAutomationPermissionModal());
        QVERIFY(!page.automationSheet());
        // Read from the defaults, not from the service, to show that the click was also stored.
        QCOMPARE(rig.actions.env.defaults->boolOr(ActionService::kGlobalActionKey, false), true);
        QVERIFY(!page.automationWarning()->isVisible());

        // A fresh check publishes the same answer; nothing on the page moves.
        real.startCheck(checked);
        QTRY_VERIFY_WITH_TIMEOUT(checked, 20000);
        real.settle();
        QVERIFY(page.globalSwitch()->isOn());
        QVERIFY(!visibleLabels(&page).contains(kAutomationLine));
        // The page is given the full height it asks for, so that the picture and the layout check
        // cover all of it and not just the first 900 pixels.
        page.resize(540, page.sizeHint().height());
        QApplication::processEvents();
        screen_shot::save(&page, "actions", "PageInTheTestDesktop");
        QCOMPARE(screen_shot::problems(&page, {"Voice Actions", "Web", "Notes"}), QStringList());
    }

    // Built and clicked before any check has run: the published entry already lets it on,
    // and a check running meanwhile changes nothing.
    void globalSwitchBeforeTheFirstCheck() {
        // No check has run and none is waited for before the page is shown, so the page has only
        // the service's initial entry to go by.
        PageRig rig;
        RealPermissions real(rig.actions);
        PermissionService& permissions = real.service;
        rig.actions.service->toggleGlobalAction(false);
        ActionsSettingsView::Dependencies d;
        d.permissions = &permissions;
        d.showDebugOptions = [] { return false; };
        ActionsSettingsView& page = rig.make(d);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!page.automationWarning()->isVisible());

        bool checked = false;
        // The check is started but not awaited, so its answers are applied after the click has
        // switched the setting on. They must not turn it off again.
        real.startCheck(checked);
        QTest::mouseClick(page.globalSwitch(), Qt::LeftButton);
        QVERIFY(rig.actions.service->isGlobalActionEnabled());
        QVERIFY(!page.automationSheet());
        QTRY_VERIFY_WITH_TIMEOUT(checked, 20000);
        real.settle();
        QVERIFY(page.globalSwitch()->isOn());
        QVERIFY(!page.automationWarning()->isVisible());
    }

    // 60 cards in a folder: the first 50 in file-name order; a birthday without a year.
    void contactsFromAVCardFolder() {
        PageRig rig;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The first card differs from the rest on purpose: version 3.0, CRLF line ends, a
        // formatted name, and a birthday whose leading dashes take the place of the year.
        QVERIFY(writeFile(folder.filePath("card-00.vcf"),
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\n"
                          "EMAIL;TYPE=WORK:ada@example.org\r\nBDAY:--0314\r\nUID:5f0c2a4e-0000-4000-8000-000000000000\r\n"
                          "END:VCARD\r\n"));
        // The numbers are padded to two digits so that name order equals number order: card-02
        // comes before card-10. Without the padding the fifty names chosen would be others.
        for (int i = 1; i < 60; ++i)
            QVERIFY(writeFile(folder.filePath(QStringLiteral("card-%1.vcf").arg(i, 2, 10, QLatin1Char('0'))),
                              QStringLiteral("BEGIN:VCARD\nVERSION:4.0\nN:Person%1;Test;;;\nTEL;TYPE=cell:+1-555-01%1\n"
                                             "UID:urn:uuid:7d3b91c0-%1\nEND:VCARD\n")
                                  .arg(i, 2, 10, QLatin1Char('0'))
                                  .toUtf8()));
        // The folder is stored before the contacts object is built and asked for its status, which
        // is authorized for this readable folder.
        rig.actions.env.defaults->set(VCardFolderContacts::kFolderKey, folder.path());
        VCardFolderContacts contacts(rig.actions.env.defaults.get());
        QCOMPARE(contacts.authorizationStatus(), Contacts::AuthorizationStatus::authorized);

        ActionsSettingsView::Dependencies d;
        d.contacts = &contacts;
        d.automationStatus = [] { return Status::authorized; };
        // The button that lists the contacts is in the debug section, so this test needs the debug
        // options that the switch tests turn off.
        d.showDebugOptions = [] { return true; };
        ActionsSettingsView& page = rig.make(d);
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QPushButton* show = nullptr;
        // The button is found by its text, so renaming it makes the check below fail before
        // anything is clicked.
        for (QPushButton* b : page.debugSection()->findChildren<QPushButton*>())
            if (b->text() == "Show Contacts") show = b;
        QVERIFY(show);
        QTest::mouseClick(show, Qt::LeftButton);
        // The contacts arrive some time after the click, and the modal request appears only then.
        QTRY_VERIFY_WITH_TIMEOUT(rig.modals.currentModal() != nullptr, 10000);
        const ModalRequest request = rig.modals.currentModal()->request;
        QVERIFY(request.modalId.startsWith("contacts-list-"));
        const QList<Contact> list = request.contextData.value("contacts").value<QList<Contact>>();
        QCOMPARE(list.size(), 50);
        QCOMPARE(list.first().familyName, QStringLiteral("Lovelace"));
        // Counting starts at card-00, so fifty cards end with card-49, whose family name is
        // Person49. Cards 50 to 59 are left out.
        QCOMPARE(list.last().familyName, QStringLiteral("Person49"));
        QVERIFY(rig.actions.logs.contains("📱 Successfully fetched 50 contacts"));

        // The view is built directly from the list in the modal request, so it shows exactly what
        // the page handed over.
        AddressBookContactsView view(list, &rig.modals);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QStringList shown = labels(&view);
        QVERIFY(shown.contains("Found 50 contacts:"));
        // The birthday --0314 has a month and a day but no year, and the view shows just those two
        // parts, without leading zeros.
        QVERIFY(shown.contains("Month: 3, Day: 14"));
        QVERIFY(shown.contains("Ada Lovelace"));
        screen_shot::save(&view, "actions", "ContactsFromAFolder");
        QCOMPARE(screen_shot::problems(&view, {"Found 50 contacts:", "Ada Lovelace", "Close"}), QStringList());
    }
};

WT_TEST(TestActionsPageIntegration)
#include "TestActionsPageIntegration.moc"
