// The page's permission diagnostics and the contacts browser they start.
#include "PageRig.h"
#include "actions/AddressBookContactsView.h"
#include "support/FakeContacts.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
// Builds a contact with many fields filled. The number goes only into the given name and the
// identifier, so sixty cards differ from each other while their other texts stay the same.
Contact card(int i) {
    using P = Contact::Property;
    Contact c;
    c.givenName = QStringLiteral("Ada%1").arg(i);
    c.familyName = "Lovelace";
    c.organizationName = "Analytical Engines";
    c.jobTitle = "Programmer";
    // One label in the address book's wrapped form and one empty label: the formats table expects
    // them as "Home:" and as a bare ":" before the address.
    c.emailAddresses = {{"_$!<Home>!$_", "ada@example.org"}, {"", "work@example.org"}};
    c.phoneNumbers = {{"mobile", "+44 20 7946 0000"}};
    c.postalAddresses = {{"home", "", "London", "", "", "United Kingdom"}};
    // The year is left out, which is why the view is expected to read "Month: 3, Day: 14" with no
    // year after it.
    c.birthday = Contact::Birthday{3, 14, std::nullopt};
    c.note = "Line 1\nLine 2\nLine 3\nLine 4";
    c.identifier = QStringLiteral("ABCDEF12-%1").arg(i);
    // Names exactly the fields filled above. A field added to the card belongs in this set too.
    c.available = {P::givenName, P::familyName, P::organizationName, P::jobTitle, P::emailAddresses, P::phoneNumbers,
                   P::postalAddresses, P::birthday, P::note, P::identifier};
    return c;
}
// Takes hidden labels as well, in the order findChildren gives them. permissionRows relies on that
// order, as it reads the first label of a row as its key.
QStringList labels(QWidget* w) {
    QStringList out;
    for (QLabel* l : w->findChildren<QLabel*>()) out << l->text();
    return out;
}
}  // namespace

// Permission rows are tested through the page that PageRig builds. The contacts tests build their
// own page, because they have to hand it a FakeContacts, and then give the contacts to a separate
// view to check how they read.
class TestActionsDiagnostics : public QObject {
    Q_OBJECT
private slots:
    void hiddenWithoutDebugOptions() {
        PageRig rig;
        ActionsSettingsView& page = rig.shown();
        QVERIFY(!page.debugSection()->isVisible());
        // With the options off the section holds no labels at all, so its content is not merely
        // hidden.
        QVERIFY(page.debugSection()->findChildren<QLabel*>().isEmpty());
    }

    void permissionRows() {
        // The rig starts without a catalogue here. The test stores one, sets the permission and
        // restarts the service before the page is made, so the page meets all of it at its first
        // showing.
        PageRig rig(false);
        rig.actions.storeCache(rigCatalogue());
        rig.actions.permissionTable.insert(ActionRig::Type::accessibility, PermissionService::PermissionStatus::authorized);
        rig.actions.restart();
        rig.debug = true;
        ActionsSettingsView& page = rig.shown();
        QVERIFY(page.debugSection()->isVisible());
        QStringList keys;
        QStringList states;
        int contactButtons = 0;
        for (QWidget* row : page.debugSection()->findChildren<QWidget*>("debugPermissionRow")) {
            const QStringList t = labels(row);
            keys << t.value(0);
            // Whatever is not GRANTED counts as DENIED here, so this test does not tell a refused
            // permission from one that was not asked for yet.
            states << (t.contains("GRANTED") ? "GRANTED" : "DENIED");
            for (QPushButton* b : row->findChildren<QPushButton*>())
                if (b->text() == "Show Contacts") ++contactButtons;
        }
        // The order counts as well as the content: the keys are expected alphabetically.
        QCOMPARE(keys, (QStringList{"accessibility", "addressbook", "screen_recording"}));
        QCOMPARE(states, (QStringList{"GRANTED", "DENIED", "DENIED"}));
        // The button is counted over all rows, so it must appear once and not once per permission.
        QCOMPARE(contactButtons, 1);
        page.resize(540, page.sizeHint().height());
        rig.actions.drain();
        screen_shot::save(&page, "actions", "PageDiagnostics");
        QCOMPARE(screen_shot::problems(&page, {"🔧 DEBUG: Permission Status", "Actions requiring permissions:", "Test Permission Modal"}),
                 QStringList());
    }

    void noPermissionsLoaded() {
        PageRig rig(false);
        rig.debug = true;
        ActionsSettingsView& page = rig.shown();
        QVERIFY(labels(page.debugSection()).contains("🔧 DEBUG: No permissions loaded"));
        for (QPushButton* b : page.debugSection()->findChildren<QPushButton*>())
            if (b->text() == "Test Modal (No Data)") b->click();
        // Both lines are expected from one click: the button reports itself, and then the request
        // it makes is reported as a simulated one.
        QVERIFY(rig.actions.logs.contains("🧪 DEMO (No Data): Button clicked"));
        QVERIFY(rig.actions.logs.contains("🧪 Demo manual request (simulated)"));
    }

    void contactsFetchedOnAWorkerAndCapped() {
        PageRig rig;
        FakeContacts contacts;
        contacts.status = Contacts::AuthorizationStatus::authorized;
        // Ten more than the cap, so a missing limit would show: 60 are there, 50 are asked for and
        // 50 reach the modal.
        for (int i = 0; i < 60; ++i) contacts.contacts << card(i);
        ActionsSettingsView::Dependencies d;
        d.actions = rig.actions.service.get();
        d.modals = &rig.modals;
        d.videos = rig.videos.get();
        d.contacts = &contacts;
        d.clock = &rig.actions.env.clock;
        d.automationStatus = [] { return PermissionService::PermissionStatus::authorized; };
        d.showDebugOptions = [] { return true; };
        // Keeps the page from fetching by itself, so the calls below are the only ones that count.
        d.fetchOnShow = false;
        ActionsSettingsView page(d);
        page.fetchAddressBookContacts();
        QVERIFY(!rig.modals.currentModal());  // the answer comes later
        rig.actions.drain();
        // One entry of 50 proves two things: the source was asked once, and the cap was given to
        // it rather than cut from a full list afterwards.
        QCOMPARE(contacts.fetchLimits, QList<int>{50});
        QVERIFY(rig.modals.currentModal());
        const ModalRequest first = rig.modals.currentModal()->request;
        QVERIFY(first.modalId.startsWith("contacts-list-"));
        QCOMPARE(first.modalType, ModalType::settings);
        QCOMPARE(first.requesterId, QStringLiteral("ActionsSettingsView"));
        // The contacts travel inside the request's context data as a QVariant, so the type asked
        // for here must be exactly the stored one. Any other type would give an empty list.
        const QList<Contact> sent = first.contextData.value("contacts").value<QList<Contact>>();
        QCOMPARE(sent.size(), 50);
        page.fetchAddressBookContacts();
        rig.actions.drain();
        // The queue holds only what waits. The modal on screen is not part of it, so two requests
        // give a size of 1.
        QCOMPARE(rig.modals.modalQueue().size(), 1);  // a second list waits behind the first
        QVERIFY(rig.modals.modalQueue().at(0).modalId != first.modalId);

        AddressBookContactsView view(sent, &rig.modals);
        // Lets the view go through showing and layout, which the label checks and the picture
        // need, without a window on the screen.
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        QApplication::processEvents();
        QVERIFY(labels(&view).contains("Found 50 contacts:"));
        QVERIFY(labels(&view).contains("Month: 3, Day: 14"));
        screen_shot::save(&view, "actions", "Contacts");
        QCOMPARE(screen_shot::problems(&view, {"Address Book Contacts", "Found 50 contacts:", "Close"}), QStringList());
        const QString waiting = rig.modals.modalQueue().at(0).modalId;
        // Closing goes through the modal manager: the current request ends and the waiting one
        // takes its place, which the last check reads by its id.
        view.closeButton()->click();
        rig.actions.drain();
        QCOMPARE(rig.modals.currentModal()->request.modalId, waiting);
    }

    void refusedAccessOpensAnEmptyList() {
        PageRig rig;
        FakeContacts contacts;
        contacts.status = Contacts::AuthorizationStatus::denied;
        // There is a contact to find, so the empty list below can only come from the refusal.
        contacts.contacts << card(1);
        ActionsSettingsView::Dependencies d;
        d.actions = rig.actions.service.get();
        d.modals = &rig.modals;
        d.videos = rig.videos.get();
        d.contacts = &contacts;
        d.automationStatus = [] { return PermissionService::PermissionStatus::authorized; };
        d.fetchOnShow = false;
        ActionsSettingsView page(d);
        page.fetchAddressBookContacts();
        rig.actions.drain();
        // The refusal is noticed before the source is asked for anything, yet a modal still opens
        // to say that there is nothing to show.
        QVERIFY(contacts.fetchLimits.isEmpty());
        QVERIFY(rig.modals.currentModal());
        QVERIFY(rig.modals.currentModal()->request.contextData.value("contacts").value<QList<Contact>>().isEmpty());
        AddressBookContactsView view({}, &rig.modals);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.show();
        QApplication::processEvents();
        screen_shot::save(&view, "actions", "ContactsEmpty");
        QCOMPARE(screen_shot::problems(&view, {"No Contacts Found", "Either no contacts exist or permission was not granted"}),
                 QStringList());
    }

    // The functions already run while the table is built; the test itself only compares the two
    // texts of each row.
    void formats_data() {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        using P = Contact::Property;
        Contact familyOnly;
        familyOnly.familyName = "Curie";
        familyOnly.available = {P::familyName};
        Contact none;
        Contact ja;
        ja.givenName = "Hanako";
        ja.familyName = "Yamada";
        ja.available = {P::givenName, P::familyName};
        QTest::newRow("family only") << AddressBookContactsView::displayName(familyOnly, QLocale::English) << "Curie";
        QTest::newRow("nothing") << AddressBookContactsView::displayName(none) << "Unknown Contact";
        QTest::newRow("english order") << AddressBookContactsView::displayName(ja, QLocale::English) << "Hanako Yamada";
        // Japanese puts the family name first and joins the two without a space. The same contact
        // reads "Hanako Yamada" in English.
        QTest::newRow("japanese order") << AddressBookContactsView::displayName(ja, QLocale::Japanese) << "YamadaHanako";
        // Empty parts are dropped together with their separator, so six parts with two filled give
        // a single comma.
        QTest::newRow("address gaps") << AddressBookContactsView::formatAddress({"", "", "Paris", "", "", "France"}) << "Paris, France";
        QTest::newRow("birthday") << AddressBookContactsView::formatBirthday({3, 14, std::nullopt}) << "Month: 3, Day: 14";
        QTest::newRow("birthday year") << AddressBookContactsView::formatBirthday({3, 14, 1990}) << "Month: 3, Day: 14, Year: 1990";
        // The dots are added even when the identifier is too short to have been cut.
        QTest::newRow("short id") << AddressBookContactsView::identifierBadge("abc") << "ID: abc...";
        // The first section is expected to be the mail addresses. Reading it with value(0) turns a
        // missing section into a failed comparison instead of an assertion inside the list.
        QTest::newRow("labels read as words") << AddressBookContactsView::sections(card(1)).value(0).items.join("|")
                                              << "Home:ada@example.org|:work@example.org";
        using V = AddressBookContactsView;
        QTest::newRow("label: work") << V::labelText("_$!<Work>!$_") << "Work";
        QTest::newRow("label: mobile") << V::labelText("_$!<Mobile>!$_") << "Mobile";
        // A known label of two words is split and its capitals are evened out, so it is more than
        // the wrapper being taken off.
        QTest::newRow("label: two words") << V::labelText("_$!<HomeFAX>!$_") << "Home Fax";
        QTest::newRow("label: own label kept") << V::labelText("Cottage") << "Cottage";
        QTest::newRow("label: wrapper alone kept") << V::labelText("_$!<>!$_") << "_$!<>!$_";
        // Both ends of the wrapper are needed, with something between them; otherwise the label
        // stays as stored.
        QTest::newRow("label: opened only kept") << V::labelText("_$!<Home") << "_$!<Home";
    }
    void formats() {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }
};

WT_TEST(TestActionsDiagnostics)
#include "TestActionsDiagnostics.moc"
