/*
 * Follows modal requests from the queue to the view that shows them and back. The first test class
 * moves a ManualClock by hand to see when a shown modal times out; the second puts a
 * CentralizedModalRouter, in one test inside a SettingsModalSheet, over a ModalStateManager. A
 * request made on the manager is routed during the call itself, so a test can look at
 * router.content() on the next line. A view's buttons dismiss through the manager, after which the
 * router shows the next waiting request or nothing. Log lines count as part of the result.
 */
#include "notify/CentralizedModalRouter.h"
#include "../onboarding/HelpVideoFixtures.h"
#include "actions/ActionsHelpModal.h"
#include "actions/AddressBookContactsView.h"
#include "dictionary/DictionaryHelpModal.h"
#include "notify/GenericModalView.h"
#include "notify/ModalStateManager.h"
#include "settings/SettingsModalSheet.h"
#include "support/EventDrain.h"
#include "support/ManualClock.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
// Defaults to a help request of normal priority without a timeout. The timeout is in seconds,
// while ManualClock::advance takes milliseconds: 5.0 here ends after 5000 of them.
ModalRequest request(const QString& id, ModalPriority priority = ModalPriority::normal,
                     ModalType type = ModalType::help, std::optional<double> timeout = std::nullopt) {
    ModalRequest r;
    r.modalId = id;
    r.modalType = type;
    r.priority = priority;
    r.requesterId = QStringLiteral("TestPane");
    r.timeout = timeout;
    return r;
}

// Gives a null string when nothing is shown, so a missing modal fails a comparison with an id
// instead of being dereferenced.
QString currentId(const ModalStateManager& modals) {
    return modals.currentModal() ? modals.currentModal()->request.modalId : QString();
}

QStringList ids(const QList<ModalRequest>& queue) {
    QStringList result;
    for (const ModalRequest& r : queue) result << r.modalId;
    return result;
}

// Searches the whole widget tree. Callers compare the list as it comes, so the order of the labels
// in a view matters; button captions are not in it.
QStringList labelTexts(QWidget* widget) {
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
    return texts;
}
}  // namespace

// Timeouts of shown modals.
class TestModalTimeouts : public QObject {
    Q_OBJECT
private slots:
    // The timeout counts from the showing, not from the request.
    void aWaitingRequestTimesOutOnlyAfterItIsShown() {
        ManualClock clock;
        ModalStateManager modals;
        modals.setClock(&clock);
        modals.requestModal(request(QStringLiteral("first")));
        modals.requestModal(request(QStringLiteral("timed"), ModalPriority::normal, ModalType::help, 5.0));
        // Ten seconds are twice the timeout of the waiting request, which would be gone by now if
        // its time ran in the queue.
        clock.advanceSeconds(10);
        QCOMPARE(currentId(modals), QStringLiteral("first"));
        modals.dismissCurrentModal();
        QCOMPARE(currentId(modals), QStringLiteral("timed"));
        QCOMPARE(modals.currentModal()->startTime, clock.now());
        LogCapture log;
        // One millisecond short of 5.0 seconds the modal still stands; the 5000th ends it.
        clock.advance(4999);
        QCOMPARE(currentId(modals), QStringLiteral("timed"));
        clock.advance(1);
        QVERIFY(!modals.isModalPresented());
        QVERIFY(log.contains(QStringLiteral("⏰ Modal timeout for timed")));
    }

    // Dismissed early: the timer goes with its modal and never fires on the next one.
    void anEarlyDismissalCancelsTheTimeout() {
        ManualClock clock;
        ModalStateManager modals;
        modals.setClock(&clock);
        modals.requestModal(request(QStringLiteral("timed"), ModalPriority::normal, ModalType::help, 5.0));
        modals.requestModal(request(QStringLiteral("next")));
        LogCapture log;
        modals.dismissCurrentModal();
        // Passes the five-second mark at which the dismissed modal would have timed out.
        clock.advanceSeconds(6);
        QCOMPARE(currentId(modals), QStringLiteral("next"));
        QVERIFY(!log.anyStartsWith(QStringLiteral("⏰")));
    }

    // A view still holding an old context: its timeout only removes a waiting id.
    void aStaleTimeoutLeavesTheCurrentModal() {
        ManualClock clock;
        ModalStateManager modals;
        modals.setClock(&clock);
        modals.requestModal(request(QStringLiteral("timed"), ModalPriority::normal, ModalType::help, 5.0));
        // Not used again, but needed: holding the context past its dismissal keeps the timeout
        // running. In the test above nothing holds it, and no timeout is logged.
        const auto held = modals.currentModal();
        modals.requestModal(request(QStringLiteral("next")));
        modals.dismissCurrentModal();
        LogCapture log;
        clock.advanceSeconds(5);
        // The timeout dismisses by id. The current modal has another id, so the call turns to the
        // queue, where nothing is waiting under this one.
        QCOMPARE(currentId(modals), QStringLiteral("next"));
        QVERIFY(log.contains(QStringLiteral("🗑️ ModalStateManager: Removed modal timed from queue")));
    }

    // A duplicate of the shown modal does not restart its timeout.
    void aDuplicateDoesNotRestartTheTimeout() {
        ManualClock clock;
        ModalStateManager modals;
        modals.setClock(&clock);
        modals.requestModal(request(QStringLiteral("timed"), ModalPriority::normal, ModalType::help, 5.0));
        clock.advanceSeconds(3);
        modals.requestModal(request(QStringLiteral("timed"), ModalPriority::normal, ModalType::help, 5.0));
        // Three and two seconds make the five of the first request. A restarted timeout would have
        // kept the modal until second eight.
        clock.advanceSeconds(2);
        QVERIFY(!modals.isModalPresented());
    }
};

// The router's choice of view, and the ways out of each.
class TestModalRouter : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and each data row, so events posted by one case
    // do not run into the next.
    void cleanup() { QVERIFY(testing_support::drainPostedEvents()); }

    void nothingCurrentShowsNothing() {
        ModalStateManager modals;
        // Created before the router, so that a routing line from its constructor would be caught
        // too.
        LogCapture log;
        CentralizedModalRouter router(modals);
        QVERIFY(!router.content());
        QVERIFY(!log.anyStartsWith(QStringLiteral("🔧 CentralizedModalRouter")));
    }

    void routesByTypeAndId_data() {
        // The enum travels as an int and is cast back in the test, so it needs no metatype of its
        // own.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("button");
        using T = ModalType;
        QTest::newRow("error") << int(T::error) << "e-1" << "GenericModalView" << QStringList{"Error", "Modal ID: e-1"}
                               << "Dismiss";
        QTest::newRow("confirmation") << int(T::confirmation) << "c-1" << "GenericModalView"
                                      << QStringList{"Confirmation", "Modal ID: c-1"} << "Dismiss";
        QTest::newRow("help") << int(T::help) << "pane-help-1" << "GenericHelpModal"
                              << QStringList{"Help", "Help content for: pane-help-1"} << "Got It";
        // An onboarding id without "help" in it and a settings id that does not name contacts have
        // no view of their own. They get a bare fallback with one label and no action button,
        // which the empty caption stands for.
        QTest::newRow("onboarding other") << int(T::onboarding) << "tour-1" << "GenericModalView"
                                          << QStringList{"Onboarding Modal"} << "";
        QTest::newRow("settings") << int(T::settings) << "prefs-1" << "GenericModalView"
                                  << QStringList{"Settings Modal"} << "";
    }
    void routesByTypeAndId() {
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(QString, view);
        QFETCH(QStringList, texts);
        QFETCH(QString, button);
        ModalStateManager modals;
        CentralizedModalRouter router(modals);
        LogCapture log;
        modals.requestModal(request(id, ModalPriority::normal, ModalType(type)));
        QVERIFY(router.content());
        QCOMPARE(router.content()->objectName(), view);
        QCOMPARE(router.shownModalId(), id);
        QVERIFY(log.contains(QStringLiteral("🔧 CentralizedModalRouter: Routing modal ID: ") + id +
                             QStringLiteral(", Type: ") + modalTypeName(ModalType(type))));
        QCOMPARE(labelTexts(router.content()), texts);
        // static_cast checks nothing: it relies on each row of this table giving a
        // GenericModalView, the one named GenericHelpModal included. A row for another view class
        // needs a test of its own.
        auto* shown = static_cast<GenericModalView*>(router.content());
        // A view without an action button gives a null string, which QString compares as equal to
        // the empty caption of the fallback rows.
        QCOMPARE(shown->actionButton() ? shown->actionButton()->text() : QString(), button);
        // Every view, the bare fallbacks too, has a close button that ends it.
        QVERIFY(shown->closeButton());
        shown->closeButton()->click();
        // Both checks hold right after the click: the button dismisses through the manager and the
        // router drops its content within the same call.
        QVERIFY(!modals.isModalPresented());
        QVERIFY(!router.content());
    }

    // Help and onboarding requests by id, each with its log line; the first test
    // that holds wins, and the search is case-sensitive.
    void helpRoutes_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("videoLoaded");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("logged");
        using T = ModalType;
        const QString shows = QStringLiteral("✅ CentralizedModalRouter: Showing ");
        QTest::newRow("dictionary help") << int(T::help) << "dictionary-help-1A2B3C4D" << false << "DictionaryHelpModal"
                                         << QStringList{shows + "DictionaryHelpModal"};
        QTest::newRow("actions help") << int(T::help) << "actions-help-1A2B3C4D" << false << "ActionsHelpModal"
                                      << QStringList{shows + "ActionsHelpModal"};
        // The id holds both markers, and "actions-help" comes first in it. The dictionary view
        // wins because of the order of the tests, not the place in the id.
        QTest::newRow("dictionary tested first") << int(T::help) << "actions-help-dictionary-help-1" << false
                                                 << "DictionaryHelpModal" << QStringList{shows + "DictionaryHelpModal"};
        QTest::newRow("other help") << int(T::help) << "pane-help-1" << false << "GenericHelpModal" << QStringList{};
        QTest::newRow("case-sensitive") << int(T::help) << "Actions-Help-1" << false << "GenericHelpModal"
                                        << QStringList{};
        QTest::newRow("onboarding, dictionary help")
            << int(T::onboarding) << "dictionary-help-9F8E7D6C" << false << "DictionaryHelpModal"
            << QStringList{shows + "DictionaryHelpModal for modal: dictionary-help-9F8E7D6C"};
        // For onboarding any "help" in the id is enough for the actions view, while pane-help-1 of
        // the help type gets the generic one. This route also logs whether the video is there, so
        // two lines are expected.
        QTest::newRow("onboarding, any help") << int(T::onboarding) << "tour-help-1" << false << "ActionsHelpModal"
                                              << QStringList{shows + "ActionsHelpModal for modal: tour-help-1",
                                                             "✅ ActionsVideo available: false"};
        QTest::newRow("onboarding, help with a video") << int(T::onboarding) << "tour-help-1" << true
                                                       << "ActionsHelpModal"
                                                       << QStringList{shows + "ActionsHelpModal for modal: tour-help-1",
                                                                      "✅ ActionsVideo available: true"};
    }
    void helpRoutes() {
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(bool, videoLoaded);
        QFETCH(QString, view);
        QFETCH(QStringList, logged);
        help_fixtures::HelpRig rig;
        // Published before the router and the request, so the view finds the video when it is
        // built. The other order is tested in actionsHelpTakesTheVideoWhenItArrives.
        if (videoLoaded) rig.videos.setVideosData(help_fixtures::content(std::nullopt, help_fixtures::actionsVideo()));
        CentralizedModalRouter router(rig.modals, rig.videos);
        router.setHelpVideoPeers(&rig.workspace, &rig.session);
        LogCapture log;
        rig.modals.requestModal(request(id, ModalPriority::normal, ModalType(type)));
        QVERIFY(router.content());
        QCOMPARE(router.content()->objectName(), view);
        QStringList shown;
        // Keeps the lines about the chosen view and the video and leaves out the rest, such as the
        // routing line. What remains must match in number and order.
        for (const QString& line : log.lines())
            if (line.startsWith("✅ CentralizedModalRouter") || line.startsWith("✅ ActionsVideo")) shown << line;
        QVERIFY2(shown == logged, qPrintable(shown.join(" | ")));
        // Null for the dictionary and generic views, which skip this part. For the actions view
        // both the entry and the title depend on the video being loaded.
        if (auto* actions = qobject_cast<ActionsHelpModal*>(router.content())) {
            QCOMPARE(actions->actionsVideo().has_value(), videoLoaded);
            QCOMPARE(actions->titleLabel()->text(), videoLoaded ? "Voice Actions" : "Voice Actions Help");
        }
        // The help modals close through the router's queue.
        auto* close = router.content()->findChild<QAbstractButton*>("closeButton");
        QVERIFY(close);
        close->click();
        QVERIFY(!rig.modals.isModalPresented());
        QVERIFY(!router.content());
    }

    // Shown before the videos arrive, the Actions help is redrawn with its entry
    // once the service publishes: the same view, no second "Showing" line.
    void actionsHelpTakesTheVideoWhenItArrives() {
        help_fixtures::HelpRig rig;
        CentralizedModalRouter router(rig.modals, rig.videos);
        router.setHelpVideoPeers(&rig.workspace, &rig.session);
        rig.modals.requestModal(request(QStringLiteral("actions-help-1A2B3C4D")));
        auto* shown = qobject_cast<ActionsHelpModal*>(router.content());
        QVERIFY(shown);
        QCOMPARE(shown->variant(), ActionsHelpModal::Variant::builtIn);
        // Starts after the first showing, whose own "Showing" line would otherwise break the check
        // for its absence below.
        LogCapture log;
        rig.videos.setVideosData(help_fixtures::content(std::nullopt, help_fixtures::actionsVideo()));
        QCOMPARE(router.content(), shown);
        QCOMPARE(shown->variant(), ActionsHelpModal::Variant::video);
        QCOMPARE(shown->titleLabel()->text(), QStringLiteral("Voice Actions"));
        // The publication routes the modal again, which is why this line appears, but the view
        // already there is kept and changed from builtIn to video.
        QVERIFY(log.contains(QStringLiteral("🔧 CentralizedModalRouter: Routing modal ID: actions-help-1A2B3C4D, Type: help")));
        QVERIFY(!log.anyStartsWith(QStringLiteral("✅ CentralizedModalRouter")));
        // The Dictionary help follows the service by itself.
        rig.modals.dismissCurrentModal();
        rig.modals.requestModal(request(QStringLiteral("dictionary-help-1A2B3C4D")));
        auto* dictionary = qobject_cast<DictionaryHelpModal*>(router.content());
        QVERIFY(dictionary);
        QCOMPARE(dictionary->form(), DictionaryHelpModal::Form::text);
        rig.videos.setVideosData(help_fixtures::content(help_fixtures::dictionaryVideo(), std::nullopt));
        QCOMPARE(router.content(), dictionary);
        QCOMPARE(dictionary->form(), DictionaryHelpModal::Form::video);
        // Nothing current: a publication routes nothing.
        rig.modals.dismissCurrentModal();
        LogCapture quiet;
        rig.videos.setVideosData(std::nullopt);
        QVERIFY(!quiet.anyStartsWith(QStringLiteral("🔧")));
    }

    // The thumbnail of a routed help opens the video on the router's desktop and
    // swaps in the next request.
    void thumbnailOfARoutedHelp() {
        help_fixtures::HelpRig rig;
        rig.videos.setVideosData(help_fixtures::content(std::nullopt, help_fixtures::actionsVideo()));
        CentralizedModalRouter router(rig.modals, rig.videos);
        router.setHelpVideoPeers(&rig.workspace, &rig.session);
        rig.modals.requestModal(request(QStringLiteral("actions-help-1A2B3C4D")));
        // Waits behind the actions help, so there is something to swap in once the click ends it.
        rig.modals.requestModal(request(QStringLiteral("dictionary-help-1A2B3C4D")));
        auto* shown = qobject_cast<ActionsHelpModal*>(router.content());
        QVERIFY(shown && shown->thumbnail());
        // One click does two things: it opens the video's address through the workspace handed
        // over by setHelpVideoPeers, and it dismisses the modal, which brings up the dictionary
        // help.
        shown->thumbnail()->click();
        QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl("https://videos.example.org/actions")});
        QCOMPARE(router.content()->objectName(), QStringLiteral("DictionaryHelpModal"));
    }

    // A settings request naming contacts shows the browser with the list it carries;
    // without a list the browser is empty; the close button ends it.
    void contactsRequestsShowTheBrowser_data() {
        QTest::addColumn<bool>("withList");
        QTest::newRow("with a list") << true;
        QTest::newRow("without a list") << false;
    }
    void contactsRequestsShowTheBrowser() {
        QFETCH(bool, withList);
        ModalStateManager modals;
        CentralizedModalRouter router(modals);
        LogCapture log;
        ModalRequest r = request(QStringLiteral("contacts-list-1A2B3C4D"), ModalPriority::normal, ModalType::settings);
        if (withList) {
            Contact ada;
            ada.givenName = QStringLiteral("Ada");
            ada.familyName = QStringLiteral("Lovelace");
            ada.available = {Contact::Property::givenName, Contact::Property::familyName};
            // The router takes the list from the context data under this key, stored as a QList of
            // Contact; the key and the type have to match what it reads.
            r.contextData.insert(QStringLiteral("contacts"), QVariant::fromValue(QList<Contact>{ada}));
        }
        modals.requestModal(r);
        auto* view = qobject_cast<AddressBookContactsView*>(router.content());
        QVERIFY(view);
        QVERIFY(log.contains(QStringLiteral("✅ CentralizedModalRouter: Showing AddressBookContactsView")));
        // Checks both ways: with the list the given and family names appear joined in one label,
        // without it no such label may exist.
        QCOMPARE(labelTexts(view).contains(QStringLiteral("Ada Lovelace")), withList);
        view->closeButton()->click();
        QVERIFY(!modals.isModalPresented());
    }

    // A permission request goes to whatever builds permission views.
    void permissionRequestsUseThePermissionRoute() {
        ModalStateManager modals;
        CentralizedModalRouter router(modals);
        QString asked;
        // Set before the request, because routing happens inside requestModal. The route creates
        // its widget under the parent it is given, and the router shows what comes back as its
        // content.
        router.setPermissionRoute([&](const ModalContext& modal, ModalStateManager&, QWidget* parent) {
            asked = modal.request.modalId;
            auto* w = new QWidget(parent);
            w->setObjectName(QStringLiteral("permissionView"));
            return w;
        });
        modals.requestModal(request(QStringLiteral("permission-microphone"), ModalPriority::high,
                                    ModalType::permission));
        QCOMPARE(asked, QStringLiteral("permission-microphone"));
        QCOMPARE(router.content()->objectName(), QStringLiteral("permissionView"));
    }

    // Pressing the button with another request waiting swaps the content in place.
    void dismissingSwapsInTheNext() {
        ModalStateManager modals;
        CentralizedModalRouter router(modals);
        modals.requestModal(request(QStringLiteral("a-1"), ModalPriority::normal, ModalType::error));
        modals.requestModal(request(QStringLiteral("b-help-1")));
        static_cast<GenericModalView*>(router.content())->actionButton()->click();
        QCOMPARE(router.shownModalId(), QStringLiteral("b-help-1"));
        QCOMPARE(router.content()->objectName(), QStringLiteral("GenericHelpModal"));
        QVERIFY(modals.isModalPresented());
    }

    // Busy queue over the sheet: priorities, the sixth waiter, Escape.
    void escapeWorksThroughABusyQueue() {
        ModalStateManager modals;
        QWidget window;
        window.resize(600, 400);
        SettingsModalSheet sheet(modals, &window);
        modals.requestModal(request(QStringLiteral("shown")));
        // order and names are read in step, and the loop's 5 has to fit both. Five is also the
        // number that fills the queue, which the sixth request below relies on.
        const ModalPriority order[] = {ModalPriority::normal, ModalPriority::critical, ModalPriority::low,
                                       ModalPriority::critical, ModalPriority::high};
        const char* names[] = {"n", "c1", "l", "c2", "h"};
        for (int i = 0; i < 5; ++i) modals.requestModal(request(QString::fromLatin1(names[i]), order[i]));
        // The queue grows as n; c1, n; c1, n, l; c1, c2, n, l; and h then goes between c2 and n.
        // The modal already shown takes no place here.
        QCOMPARE(ids(modals.modalQueue()), (QStringList{"c1", "c2", "h", "n", "l"}));
        LogCapture log;
        modals.requestModal(request(QStringLiteral("sixth"), ModalPriority::critical));
        QCOMPARE(ids(modals.modalQueue()), (QStringList{"c1", "c2", "h", "n", "l"}));
        QVERIFY(log.contains(QStringLiteral("⚠️ ModalStateManager: Queue full, dropping modal request sixth")));

        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(sheet.router()->shownModalId(), QStringLiteral("c1"));
        // The first Escape ended "shown"; these five end c1, c2, h, n and l, one each, so six
        // presses empty the manager.
        for (int i = 0; i < 5; ++i) QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(!modals.isModalPresented());
        modals.requestModal(request(QStringLiteral("later")));
        QCOMPARE(sheet.router()->shownModalId(), QStringLiteral("later"));
    }

    void screens_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        // name is the picture's name, which for the fallback differs from the view's object name.
        // texts lists button captions too, unlike the texts in routesByTypeAndId.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("generic") << int(ModalType::error) << "sync-error-4f2a9c1e" << "GenericModalView"
                                 << QStringList{"Error", "Modal ID: sync-error-4f2a9c1e", "Dismiss"};
        QTest::newRow("help") << int(ModalType::help) << "styles-help-7b3d0e52" << "GenericHelpModal"
                              << QStringList{"Help", "Help content for: styles-help-7b3d0e52", "Got It"};
        QTest::newRow("fallback") << int(ModalType::settings) << "prefs-9a8b7c6d" << "SettingsModalFallback"
                                  << QStringList{"Settings Modal"};
    }
    void screens() {
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QStringList, texts);
        ModalStateManager modals;
        CentralizedModalRouter router(modals);
        modals.requestModal(request(id, ModalPriority::normal, ModalType(type)));
        router.adjustSize();
        router.show();
        // Lets the events posted by showing and resizing be handled before the picture is taken.
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(router.size(), QSize(GenericModalView::kWidth, GenericModalView::kHeight));
        // Saved before the text check that follows, so the picture is there to look at when that
        // check fails.
        screen_shot::save(&router, QStringLiteral("notify"), name);
        const QStringList problems = screen_shot::problems(&router, texts);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }
};

WT_TEST(TestModalTimeouts)
WT_TEST(TestModalRouter)
#include "TestModalRouter.moc"
