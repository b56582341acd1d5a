/*
 * Checks which control a permission row offers for each status, which modal a permission request
 * opens, and what a click on either one does. The widget tests build a Fixture, which runs a
 * PermissionService on fake permissions and records explanation titles and page addresses in lists
 * instead of opening anything. Status checks finish on the service's workers, so a test calls
 * settle() before it reads their result. Modal tests first put a request into the
 * ModalStateManager, then build the view, click it and check that the request is gone.
 */
#include "catalogs/LanguageMapper.h"
#include "notify/ModalStateManager.h"
#include "notify/PermissionModals.h"
#include "notify/PermissionRow.h"
#include "notify/PermissionService.h"
#include "support/EventDrain.h"
#include "support/FakePermissions.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <QUrl>

using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;
using Element = PermissionRow::Element;

namespace {
// The service keeps pointers to other members and its lambdas capture this, so a Fixture must stay
// where it was built and must not be copied or moved. Members are built from top to bottom and
// destroyed in reverse, which is why the service comes after everything it points to or writes
// into.
struct Fixture {
    TestEnvironment env;
    LogCapture logs;
    FakePermissions permissions;
    LanguageMapper languages{*env.defaults};
    // Titles passed to the explanation callback, in call order. Tests compare the whole list, so a
    // second, unexpected explanation fails them too.
    QStringList explained;
    QList<QUrl> pages;
    // The empty window list and the two recording lambdas stand in for the desktop. The first
    // lambda keeps just the title of an explanation, the second the address of a page.
    PermissionService service{PermissionService::Dependencies{
        &permissions, &languages, env.defaults.get(), &env.clock, [] { return QList<PermissionService::ManagedWindow>{}; },
        [this](Type, const QString& title, const QString&) { explained << title; },
        [this](const QUrl& url) {
            pages << url;
            return true;
        }}};
    ModalStateManager modals;

    // Waiting for the workers is not enough, because their results come back as posted events, and
    // handling one event may start more work. Ten rounds of waiting and draining let such chains
    // run out without looping for ever.
    void settle() {
        for (int round = 0; round < 10; ++round) {
            service.workers().waitForDone();
            testing_support::drainPostedEvents();
        }
    }
    // Must run before currentModal() is dereferenced, since that needs a request to be present.
    // The context is taken by value and moved into the request.
    void showModal(const QString& id, QVariantMap context = {}) {
        ModalRequest request;
        request.modalId = id;
        request.modalType = ModalType::permission;
        request.contextData = std::move(context);
        modals.requestModal(request);
    }
};

// isVisibleTo(w) asks whether a label would show if w were shown, so this also works on a row that
// was never put on screen, where isVisible() would be false for every label.
QStringList labelTexts(QWidget* w) {
    QStringList texts;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w)) texts << l->text();
    return texts;
}
}  // namespace

class TestPermissionViews : public QObject {
    Q_OBJECT
private slots:
    // The element depends on the type as well as the status: denied gives openSettings for the
    // microphone but notNeeded for automation.
    void theStatusChoosesTheElement_data() {
        QTest::addColumn<Type>("type");
        QTest::addColumn<Status>("status");
        QTest::addColumn<Element>("element");
        QTest::newRow("granted") << Type::microphone << Status::authorized << Element::granted;
        QTest::newRow("checking") << Type::accessibility << Status::checking << Element::spinner;
        QTest::newRow("not asked") << Type::screenRecording << Status::notDetermined << Element::allow;
        QTest::newRow("denied") << Type::microphone << Status::denied << Element::openSettings;
        QTest::newRow("restricted") << Type::speechRecognition << Status::restricted << Element::openSettings;
        QTest::newRow("automation whatever its status") << Type::automation << Status::denied << Element::notNeeded;
    }
    void theStatusChoosesTheElement() {
        QFETCH(Type, type);
        QFETCH(Status, status);
        QFETCH(Element, element);
        QCOMPARE(PermissionRow::elementFor(type, status), element);
    }

    // Follows one row through its whole course: Allow, then the spinner while the request runs,
    // then Open Settings once the fake has refused. Each step depends on the status left by the
    // one before.
    void theRowFollowsTheServiceAndActsOnTheStatusAtTheClick() {
        Fixture f;
        f.permissions.setAccessibility(false);
        PermissionRow row(Type::accessibility, f.service);
        // Nothing has been checked yet, so the status is still notDetermined even though the fake
        // would refuse. The row must not guess ahead of a check.
        QCOMPARE(row.element(), Element::allow);
        QCOMPARE(row.buttonText(), QString("Allow"));

        // Allow: a request in its own task, never inside the click.
        QTest::mouseClick(row.button(), Qt::LeftButton);
        // This has to be read straight after the click, before events run. An entry in the log
        // here would mean that the request ran inside the click handler.
        QVERIFY(f.permissions.log().isEmpty());
        // QTRY_COMPARE runs the event loop until the spinner appears. A plain comparison would
        // still see the Allow button, because the request has not started.
        QTRY_COMPARE(row.element(), Element::spinner);
        f.settle();
        QCOMPARE(row.element(), Element::openSettings);
        QVERIFY(f.logs.contains("👆 PermissionRow: Button clicked for Accessibility (Status: notDetermined)"));
        QVERIFY(f.logs.contains("🚀 PermissionRow: Requesting permission for Accessibility"));
        // After the refusal the row also has to say why, in a label of its own.
        const QStringList reasons = labelTexts(&row);
        QVERIFY(reasons.contains("No X11 display with the XInput2 and XTest extensions"));

        // Open Settings: no request, the settings (here the explanation).
        const int probes = f.permissions.log().size();
        // The status is now denied, so the same action takes the other branch. An unchanged probe
        // count shows that no new request was made.
        row.handleAction();
        QCOMPARE(f.permissions.log().size(), probes);
        QCOMPARE(f.explained, QStringList{"Accessibility Permission"});
        QVERIFY(f.logs.contains("⚙️ PermissionRow: Opening system settings for Accessibility"));
    }

    // Makes the drawn button and the real status disagree on purpose: the button still says Allow
    // while the service already knows the microphone is denied. The click must go by the service
    // and open the explanation.
    void aStatusChangedSinceDrawingDecidesTheClick() {
        Fixture f;
        f.permissions.setMicrophone(false);
        PermissionRow row(Type::microphone, f.service);
        QCOMPARE(row.buttonText(), QString("Allow"));
        row.blockSignals(true);
        // With the service's signals blocked the row never hears of the new status. settle() has
        // to finish before they are unblocked, otherwise the change would reach the row and redraw
        // it.
        f.service.blockSignals(true);
        f.service.checkStatus(Type::microphone);
        f.settle();
        f.service.blockSignals(false);
        QCOMPARE(row.buttonText(), QString("Allow"));  // not redrawn
        row.handleAction();
        // Had the row trusted its label, it would have sent a request and this list would be
        // empty.
        QCOMPARE(f.explained, QStringList{"Microphone Permission"});
    }

    // Draws a row for each type and checks that its title and description can be read in the
    // picture. Only the microphone has been checked beforehand, so the other rows show the status
    // they start with.
    void theRowsOnScreen() {
        Fixture f;
        f.permissions.setMicrophone(false);
        f.service.checkStatus(Type::microphone);
        f.settle();
        for (Type type : PermissionService::allCases()) {
            PermissionRow row(type, f.service);
            // The width is fixed and the height is the row's own hint, so a text that does not fit
            // into that hint shows up as a problem.
            row.resize(560, row.sizeHint().height());
            row.show();
            const QString name = "PermissionRow-" + PermissionService::rawValue(type);
            screen_shot::save(&row, "notify", name);
            // problemWith() returns an empty string when the text shows properly. Comparing with
            // QString() prints the problem itself on failure.
            QCOMPARE(screen_shot::problemWith(&row, PermissionRow::title(type)), QString());
            // Speech recognition is the one type whose text names the language, so the expected
            // description is built from the language the fixture's defaults lead to.
            const QString description = type == Type::speechRecognition
                                            ? PermissionRow::onDeviceDescription("English", "en-US")
                                            : PermissionRow::description(type);
            QCOMPARE(screen_shot::problemWith(&row, description), QString());
            // A row whose status says it is not needed here does not call itself required.
            if (!PermissionService::isApplicable(type)) {
                QCOMPARE(screen_shot::problemWith(&row, "Not needed on Linux"), QString());
                QVERIFY2(!description.contains("Required"), qPrintable(description));
            }
        }
    }

    // Covers the modal built from full content, from the stored request through the router to the
    // click on its settings button.
    void theFullModal() {
        Fixture f;
        int granted = 0, dismissed = 0;
        PermissionModalContent content;
        content.permissionType = "accessibility";
        content.title = "Accessibility Access";
        content.description = "Wispertail needs the accessibility bus to read your hotkeys.";
        content.instructions = {"Open the accessibility settings", "Turn on assistive technologies",
                                "Come back to Wispertail"};
        content.settingsURL = PermissionService::settingsAddress(Type::accessibility);
        content.iconName = "figure.roll";
        // The callbacks capture the local counters by reference, and copies of them travel inside
        // the request, so the counters must outlive every use of the modal.
        content.onGrant = [&] { ++granted; };
        content.onDismiss = [&] { ++dismissed; };
        // The content travels inside a QVariant, and the router has to find it there under this
        // key to choose the full modal.
        f.showModal("permission-accessibility", {{"permissionContent", QVariant::fromValue(content)}});
        std::unique_ptr<QWidget> view(routePermissionModal(*f.modals.currentModal(), f.service, f.modals));
        // The unique_ptr owns the view and modal only borrows it. The cast gives null if the
        // router chose the other kind of modal.
        auto* modal = qobject_cast<UnifiedPermissionModal*>(view.get());
        QVERIFY(modal);
        QVERIFY(f.logs.contains("✅ CentralizedModalRouter: Showing UnifiedPermissionModal for: accessibility"));
        QCOMPARE(modal->size(), QSize(520, 380));
        modal->show();
        screen_shot::save(modal, "notify", "UnifiedPermissionModal");
        // The numbers are labels made by the modal: three instructions must give 1., 2. and 3.
        for (const QString& text : {content.title, QString("To enable this feature:"), QString("1."), QString("2."),
                                    QString("3."), content.instructions.at(2)})
            QCOMPARE(screen_shot::problemWith(modal, text), QString());

        QTest::mouseClick(modal->openSettingsButton(), Qt::LeftButton);
        QCOMPARE(f.explained, QStringList{"Accessibility Permission"});
        // Opening the settings counts as granting and not as dismissing, so exactly one of the two
        // callbacks runs, and the request is taken off as well.
        QCOMPARE(granted, 1);
        QCOMPARE(dismissed, 0);
        QVERIFY(!f.modals.isModalPresented());
    }

    void theFullModalDeclinesAndOpensOnlyWhatItMay_data() {
        QTest::addColumn<QString>("settingsURL");
        QTest::addColumn<bool>("hasButton");
        QTest::addColumn<int>("pages");
        QTest::newRow("no address: no button") << "" << false << 0;
        QTest::newRow("an https page opens") << "https://example.com/help" << true << 1;
        // The button is still there and the click still counts as a grant, but no page may be
        // opened.
        QTest::newRow("another platform's page opens nothing")
            << "x-apple.systempreferences:com.apple.preference.security" << true << 0;
    }
    void theFullModalDeclinesAndOpensOnlyWhatItMay() {
        QFETCH(QString, settingsURL);
        QFETCH(bool, hasButton);
        QFETCH(int, pages);
        Fixture f;
        int granted = 0, dismissed = 0;
        PermissionModalContent content;
        content.title = "Screen";
        // The field is left unset rather than set to an empty string, so the test covers content
        // that has no address at all.
        if (!settingsURL.isEmpty()) content.settingsURL = settingsURL;
        content.onGrant = [&] { ++granted; };
        content.onDismiss = [&] { ++dismissed; };
        f.showModal("permission-x", {{"permissionContent", QVariant::fromValue(content)}});
        // Built directly, without the router. The request above is still needed, so that the last
        // check can see the modal being taken off.
        UnifiedPermissionModal modal(content, f.service, f.modals);
        QCOMPARE(modal.openSettingsButton() != nullptr, hasButton);
        if (hasButton) {
            QTest::mouseClick(modal.openSettingsButton(), Qt::LeftButton);
            QCOMPARE(f.pages.size(), pages);
            QCOMPARE(granted, 1);
        } else {
            // Without a settings button, closing is the way out tried here, and it must run
            // onDismiss.
            QTest::mouseClick(modal.closeButton(), Qt::LeftButton);
            QCOMPARE(dismissed, 1);
        }
        QVERIFY(!f.modals.isModalPresented());
    }

    // Titles are made from the part of the id after the prefix: speech_recognition becomes Speech
    // Recognition, while screenRecording has no underscore to split at and becomes
    // Screenrecording.
    void theShortModalByKey_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("explains");
        QTest::newRow("speech") << "permission-speech_recognition" << "Speech Recognition Permission"
                                << "Required to transcribe your speech to text." << "Speech Recognition Permission";
        QTest::newRow("a raw value takes the generic row")
            << "permission-screenRecording" << "Screenrecording Permission"
            << "This permission is required for the feature to work." << "";
        QTest::newRow("automation") << "permission-automation" << "Automation Permission"
                                    << "Required to detect the active application for context awareness."
                                    << "Automation Permission";
        // The description and the explanation are chosen separately: the microphone gets the
        // generic text here but still its own explanation.
        QTest::newRow("microphone opens its own settings")
            << "permission-microphone" << "Microphone Permission"
            << "This permission is required for the feature to work." << "Microphone Permission";
    }
    void theShortModalByKey() {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, explains);
        Fixture f;
        // A context without the content still gives the short modal.
        f.showModal(id, {{"permissionContent", QString("not content")}});
        std::unique_ptr<QWidget> view(routePermissionModal(*f.modals.currentModal(), f.service, f.modals));
        auto* modal = qobject_cast<FallbackPermissionModal*>(view.get());
        QVERIFY(modal);
        QCOMPARE(modal->size(), QSize(480, 280));
        modal->show();
        if (id.endsWith("speech_recognition")) screen_shot::save(modal, "notify", "FallbackPermissionModal");
        QCOMPARE(screen_shot::problemWith(modal, title), QString());
        QCOMPARE(screen_shot::problemWith(modal, description), QString());
        QTest::mouseClick(modal->openSettingsButton(), Qt::LeftButton);
        // An empty column means that no explanation is expected, which is an empty list and not a
        // list with one empty title.
        QCOMPARE(f.explained, explains.isEmpty() ? QStringList{} : QStringList{explains});
        QVERIFY(!f.modals.isModalPresented());
    }
};

WT_TEST(TestPermissionViews)
#include "TestPermissionViews.moc"
