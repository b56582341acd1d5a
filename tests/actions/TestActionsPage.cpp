// The actions page: its states, the switches, the rows and the help request.
#include "ActionsOverPush.h"
#include "LocalService.h"
#include "PageRig.h"
#include "actions/ActionButtons.h"
#include "actions/ActionDetailsModal.h"
#include "actions/ActionZebraRow.h"
#include "actions/CustomActionRow.h"
#include "model/WindowParts.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {
// Asks whether a label would show if root were shown, not whether it is on screen now. Labels
// inside a hidden part of root are left out.
QStringList visibleLabelTexts(QWidget* root) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root)) out << l->text();
    return out;
}
// Joins the names of the page's sections, as in "My Actions|Web". The name is the second label of
// a header; value(1) gives null when there is none, and that header is skipped.
QString sectionTitles(ActionsSettingsView& page) {
    QStringList names;
    for (QWidget* w : page.findChildren<QWidget*>(QStringLiteral("actionsSectionHeader")))
        if (QLabel* name = w->findChildren<QLabel*>().value(1)) names << name->text();
    return names.join(QLatin1Char('|'));
}
QStringList rowNames(ActionsSettingsView& page) {
    QStringList names;
    for (ActionZebraRow* r : page.actionRows()) names << r->action().name;
    return names;
}
// Gives the first row of that name, or null. The page may replace its rows when the stored state
// changes, so the tests ask for a row again after a switch instead of keeping the pointer.
ActionZebraRow* rowNamed(ActionsSettingsView& page, const QString& name) {
    for (ActionZebraRow* r : page.actionRows())
        if (r->action().name == name) return r;
    return nullptr;
}
// The point is in the widget's own coordinates, as are the rectangles the rows report for their
// painted switches, buttons and badges.
void clickAt(QWidget* w, const QPointF& at) { QTest::mouseClick(w, Qt::LeftButton, {}, at.toPoint()); }
// Reads the ids out of a pushed body. Anything that is not the expected JSON gives an empty list,
// so the tests below pair each check for a missing id with one for an id that must be there.
QStringList bodyIds(const QByteArray& body) {
    QStringList ids;
    for (const QJsonValue& v : QJsonDocument::fromJson(body).object().value("actions").toArray())
        ids << v.toObject().value("id").toString();
    return ids;
}
}  // namespace

// Most tests go through PageRig: they set up the service and the permission status, let shown()
// make the page, click at the rectangles the widgets report, and then compare the page with what
// the service has stored. Changes that travel by posted events need a drain before they are
// checked. One test builds the page over the real settings push instead, to see what is sent.
class TestActionsPage : public QObject {
    Q_OBJECT
private slots:
    void emptyCatalogueWithOwnActions() {
        // Starts without a catalogue, which the page treats as not loaded, even though there is an
        // action of the user's own.
        PageRig rig(false);
        rig.addOwn("Open Notes", "open notes", "xdg-open notes://", "shell");
        ActionsSettingsView& page = rig.shown();
        // The load row takes the place of the search row; there is nothing to search yet.
        QVERIFY(page.loadRow()->isVisible());
        QVERIFY(!page.searchRow()->isVisible());
        QVERIFY(page.emptyState());
        QVERIFY(page.customRows().isEmpty());  // own actions wait for a catalogue
        QCOMPARE(page.footerText()->text(), QStringLiteral("Not loaded yet"));
        QVERIFY(!page.retryButton()->isVisible());
        screen_shot::save(&page, "actions", "PageNotLoaded");
        QCOMPARE(screen_shot::problems(&page, {"Load Actions", "Not loaded yet"}), QStringList());
    }

    void search_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sections");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("emptyState");
        // Without a search text all five catalogue actions show, and My Actions stands before the
        // categories.
        QTest::newRow("none") << "" << "My Actions|Applications|System|Web"
                              << QStringList{"Record Screen", "Archive Mail", "Lock Screen", "Web Search", "Open Page"} << false;
        // My Actions stays although "Open Notes" does not match: the search filters the catalogue
        // only. The section goes once no catalogue action is left, as the rows with an empty
        // section list show.
        QTest::newRow("name in another case") << "WEB SEARCH" << "My Actions|Web" << QStringList{"Web Search"} << false;
        QTest::newRow("description") << "selected message" << "My Actions|Applications" << QStringList{"Archive Mail"} << false;
        QTest::newRow("trigger") << "lock the" << "My Actions|System" << QStringList{"Lock Screen"} << false;
        // The name "Record Screen" has a space where the slug has an underscore, so a match here
        // would mean that the slug is searched as well.
        QTest::newRow("slug only") << "record_screen" << "" << QStringList{} << true;
        // The text is taken as typed, without trimming. "Lock Screen" has no space before its
        // first word, so nothing is found.
        QTest::newRow("leading space kept") << " lock" << "" << QStringList{} << true;
        // The space at the end matches the one inside "Lock Screen".
        QTest::newRow("trailing space") << "lock " << "My Actions|System" << QStringList{"Lock Screen"} << false;
        QTest::newRow("no match") << "zzz" << "" << QStringList{} << true;
    }
    void search() {
        QFETCH(QString, text);
        PageRig rig;
        rig.addOwn("Open Notes", "open notes", "xdg-open notes://", "shell");
        ActionsSettingsView& page = rig.shown();
        page.setSearchText(text);
        QFETCH(QString, sections);
        QCOMPARE(sectionTitles(page), sections);
        QFETCH(QStringList, rows);
        QCOMPARE(rowNames(page), rows);
        QFETCH(bool, emptyState);
        QCOMPARE(page.emptyState() != nullptr, emptyState);
        // Looks only at labels that show, so a message that is there but hidden does not count.
        if (emptyState) QVERIFY(visibleLabelTexts(page.emptyState()).contains("No actions found"));
    }

    void categoryCountsMatchingOnly() {
        PageRig rig;
        ActionsSettingsView& page = rig.shown();
        // Web holds two actions, Web Search and Open Page, and only the second one matches. A
        // header that counted the whole category would still say "2 actions".
        page.setSearchText("page");
        rig.actions.drain();
        const QStringList texts = visibleLabelTexts(&page);
        QVERIFY(texts.contains("1 action"));
        // The list is searched for whole texts, so this is a check of its own: one action must not
        // be written in the plural.
        QVERIFY(!texts.contains("1 actions"));
        QVERIFY(!texts.contains("2 actions"));
    }

    void unlistedCategoryCountsButIsHidden() {
        PageRig rig(false);
        // The list "odd" is missing from "categories", which is empty. Its action is still read
        // and counted, but there is no section to show it in.
        rig.actions.storeCache(R"({"mac": {"categories": {}, "odd": [{"id": 9, "slug": "s", "name": "Odd", "trigger": "t",
            "description": "d", "execution_type": "shell", "script": "true", "enabled": true, "user_configurable": true}]}})");
        rig.actions.restart();
        ActionsSettingsView& page = rig.shown();
        QVERIFY(page.actionRows().isEmpty());
        // The count in the search field comes from all loaded actions, not from the rows on the
        // page, so it says 1 while no row shows.
        QCOMPARE(page.searchField()->placeholderText(), QStringLiteral("Search 1 action..."));
        QCOMPARE(page.footerText()->text(), QStringLiteral("Actions loaded successfully"));
    }

    void footerFollowsTheLoad() {
        localservice::LocalService local;
        local.start();
        PageRig rig;
        rig.actions.env.defaults->set(ServiceEndpoints::kBaseUrlKey, local.baseUrl());
        local.enqueue("GET", "/api/actions", localservice::ScriptedReply::json(500, "{}"));
        ActionsSettingsView& page = rig.shown();
        bool done = false;
        rig.actions.service->fetchActions(nullptr, [&done] { done = true; });
        // Read straight after the call, before the event loop has run: the page must already say
        // that it is loading when fetchActions returns.
        QCOMPARE(page.footerText()->text(), QStringLiteral("Loading actions..."));
        QVERIFY(page.refreshButton()->isBusy());
        QVERIFY(!page.refreshButton()->isEnabled());
        // The callback comes after a failed load as well, so waiting for it is enough to reach the
        // error state.
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // Only the start is fixed; the rest is the text of the error itself.
        QVERIFY(page.footerText()->text().startsWith("Load failed: "));
        QVERIFY(page.retryButton()->isVisible());
        QCOMPARE(page.actionRows().size(), 5);  // the lists keep what the service holds
        page.resize(540, page.sizeHint().height());
        screen_shot::save(&page, "actions", "PageLoadFailed");
        QCOMPARE(screen_shot::problems(&page, {"Retry"}), QStringList());
    }

    void syncStatusTable_data() {
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        // All three conditions hold here, so only the order of the checks decides: first the
        // error, then loading, then empty.
        QTest::newRow("error wins over loading") << true << true << true << "Load failed: down" << "exclamationmark.triangle.fill";
        QTest::newRow("loading wins over empty") << false << true << true << "Loading actions..." << "arrow.clockwise";
        QTest::newRow("empty") << false << false << true << "Not loaded yet" << "cloud";
        QTest::newRow("loaded") << false << false << false << "Actions loaded successfully" << "checkmark.circle.fill";
    }
    void syncStatusTable() {
        QFETCH(bool, error);
        QFETCH(bool, loading);
        QFETCH(bool, empty);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        // The function needs no page, so every combination can be tried without bringing a service
        // into that state. The error "down" should come out as "Load failed: down".
        const auto s = ActionsSettingsView::syncStatusFor(error ? std::optional<QString>("down") : std::nullopt,
                                                          loading, empty);
        QCOMPARE(s.text, text);
        QCOMPARE(s.icon, icon);
    }

    // The stored state shows, and a flip stores its opposite.
    void catalogueSwitchIsTruthful() {
        PageRig rig;
        ActionsSettingsView& page = rig.shown();
        // "Archive Mail" has the id 4, which is what the service and the sync are asked for below.
        // It starts switched off.
        ActionZebraRow* archive = rowNamed(page, "Archive Mail");
        QVERIFY(archive);
        QVERIFY(!archive->switchIsOn());
        clickAt(archive, archive->switchRect().center());
        // The service has stored the change by the time the click returns; the sync that tells the
        // other side follows only with the drain.
        QVERIFY(rig.actions.service->isActionEnabled("4"));
        rig.actions.drain();
        QVERIFY(!rig.actions.syncs.isEmpty());
        // The last sync is the one that counts, as a sync holds the ids that are on and not just
        // the change.
        QVERIFY(rig.actions.syncedIds(rig.actions.syncs.size() - 1).contains("4"));
        // Answers the first sync before the next click, so the second flip starts from a settled
        // state.
        rig.actions.answerSync(true);
        rig.actions.drain();
        archive = rowNamed(page, "Archive Mail");
        QVERIFY(archive->switchIsOn());
        clickAt(archive, archive->switchRect().center());
        QVERIFY(!rig.actions.service->isActionEnabled("4"));
        rig.actions.drain();
        // Switching off is told by leaving the id out of the next sync.
        QVERIFY(!rig.actions.syncedIds(rig.actions.syncs.size() - 1).contains("4"));
    }

    // The same through the real settings push: the stand-in's next body holds what is on.
    void catalogueSwitchReachesTheService() {
        SettingsPushRig push;
        // The token is saved before the action service is made and fetches, so it is in place for
        // the first request.
        push.tokens.saveValidatedToken(Secret("tok"));
        ActionService::Dependencies d = actionsOverPush(push);
        d.clock = &push.env.clock;
        d.session = &push.session;
        ActionService service(d);
        bool fetched = false;
        service.fetchActions(nullptr, [&fetched] { fetched = true; });
        QTRY_VERIFY_WITH_TIMEOUT(fetched, 10000);
        // Whatever the fetch itself pushes has to be through before the bodies are counted;
        // otherwise a late one would be taken for the result of the click.
        QVERIFY(push.settled());
        ModalStateManager modals;
        OnboardingVideoService videos(push.env.defaults.get());
        ActionsSettingsView::Dependencies pd;
        pd.actions = &service;
        pd.modals = &modals;
        pd.videos = &videos;
        pd.clock = &push.env.clock;
        pd.automationStatus = [] { return PermissionService::PermissionStatus::authorized; };
        pd.showDebugOptions = [] { return false; };
        // The catalogue is already loaded above. Another fetch when the page shows would get in
        // the way of the count.
        pd.fetchOnShow = false;
        ActionsSettingsView page(pd);
        page.setAttribute(Qt::WA_DontShowOnScreen);
        page.show();
        // The switch is clicked by its place in the row, so the page needs a real size and a
        // finished layout first.
        page.resize(540, page.sizeHint().height());
        QApplication::processEvents();

        ActionZebraRow* chat = rowNamed(page, "Ask ChatGPT");  // "enabled": false in the catalogue
        QVERIFY(chat);
        QVERIFY(!chat->switchIsOn());
        // Counted from here, not from zero, because earlier pushes may be in the list. Each click
        // must then add exactly one body.
        const qsizetype before = push.service.actionSyncBodies().size();
        clickAt(chat, chat->switchRect().center());
        QVERIFY(push.settled());
        QList<QByteArray> bodies = push.service.actionSyncBodies();
        QCOMPARE(bodies.size(), before + 1);
        QVERIFY(bodyIds(bodies.last()).contains("ask-chatgpt"));
        QVERIFY(bodyIds(bodies.last()).contains("7"));  // the others stay as they were
        chat = rowNamed(page, "Ask ChatGPT");
        QVERIFY(chat->switchIsOn());
        clickAt(chat, chat->switchRect().center());
        QVERIFY(push.settled());
        bodies = push.service.actionSyncBodies();
        QCOMPARE(bodies.size(), before + 2);
        // The second body leaves out only the action that was switched off; "7" must still be in
        // it.
        QVERIFY(!bodyIds(bodies.last()).contains("ask-chatgpt"));
        QVERIFY(bodyIds(bodies.last()).contains("7"));
        QVERIFY(!rowNamed(page, "Ask ChatGPT")->switchIsOn());
    }

    void rowSwitchDisabledWithGlobalOff() {
        PageRig rig;
        ActionsSettingsView& page = rig.shown();
        // Switched off while the page is already showing, so the rows have to follow the change.
        // The row is looked up afterwards for that reason.
        rig.actions.service->toggleGlobalAction(false);
        ActionZebraRow* lock = rowNamed(page, "Lock Screen");
        QVERIFY(!lock->isGlobalEnabled());
        int toggles = 0;
        // Takes the place of the page's own handler, so a click that got through would be counted
        // here and not reach the service.
        lock->onToggle = [&toggles] { ++toggles; };
        clickAt(lock, lock->switchRect().center());
        QCOMPARE(toggles, 0);
    }

    void globalSwitchPerAutomationStatus_data() {
        using S = PermissionService::PermissionStatus;
        // The status is optional because there may be no entry for automation at all. That case
        // must act like a refusal, as must "checking" and "notDetermined": only "authorized" turns
        // the switch on.
        QTest::addColumn<std::optional<S>>("status");
        QTest::addColumn<bool>("turnsOn");
        QTest::newRow("authorized") << std::optional<S>(S::authorized) << true;
        QTest::newRow("notDetermined") << std::optional<S>(S::notDetermined) << false;
        QTest::newRow("checking") << std::optional<S>(S::checking) << false;
        QTest::newRow("denied") << std::optional<S>(S::denied) << false;
        QTest::newRow("restricted") << std::optional<S>(S::restricted) << false;
        QTest::newRow("no entry") << std::optional<S>() << false;
    }
    void globalSwitchPerAutomationStatus() {
        QFETCH(std::optional<PermissionService::PermissionStatus>, status);
        QFETCH(bool, turnsOn);
        PageRig rig;
        rig.automation = status;
        // The switch has to be off before the page is made, so that the first click is an attempt
        // to turn it on.
        rig.actions.service->toggleGlobalAction(false);
        ActionsSettingsView& page = rig.shown();
        QCOMPARE(page.automationWarning()->isVisible(), !turnsOn);
        clickAt(page.globalSwitch(), page.globalSwitch()->rect().center());
        QCOMPARE(rig.actions.service->isGlobalActionEnabled(), turnsOn);
        // The switch must show what was stored: after a refused click it stays off, and the
        // permission modal is asked for instead.
        QCOMPARE(page.globalSwitch()->isOn(), turnsOn);
        QCOMPARE(page.showAutomationPermissionModal(), !turnsOn);
        // For "authorized" this click turns the actions off again. For the other rows the switch
        // is still off, so it is one more refused attempt; both end with the actions off.
        clickAt(page.globalSwitch(), page.globalSwitch()->rect().center());
        QCOMPARE(rig.actions.service->isGlobalActionEnabled(), false);  // off is always allowed
    }

    // The switch reads the status published at the click, not what the page showed before.
    void globalSwitchReadsTheStatusAtTheClick() {
        PageRig rig;
        rig.automation = std::nullopt;
        rig.actions.service->toggleGlobalAction(false);
        ActionsSettingsView& page = rig.shown();
        QVERIFY(page.automationWarning()->isVisible());
        // The page is not refreshed here on purpose. It still shows the warning, so a switch that
        // trusted what is on screen would refuse the click.
        rig.automation = PermissionService::PermissionStatus::authorized;
        clickAt(page.globalSwitch(), page.globalSwitch()->rect().center());
        QVERIFY(rig.actions.service->isGlobalActionEnabled());
        QVERIFY(!page.showAutomationPermissionModal());
        QVERIFY(!page.automationWarning()->isVisible());
        rig.automation = PermissionService::PermissionStatus::denied;
        // A change of status alone does not redraw the page; the refresh makes it read the status
        // again.
        page.refresh();
        QVERIFY(page.automationWarning()->isVisible());
        QVERIFY(page.globalSwitch()->isOn());  // a later refusal does not switch actions off
    }

    void ownActionCallbacks() {
        PageRig rig;
        rig.addOwn("Open Notes", "open notes", "xdg-open notes://", "shell");
        rig.addOwn("Say Hi", "say hi", "echo hi", "nsworkspace");
        ActionsSettingsView& page = rig.shown();
        QCOMPARE(page.customRows().size(), 2);
        CustomActionRow* first = page.customRows().at(0);
        // The zebra pattern counts from zero, so the first row is an even one.
        QVERIFY(first->isEvenRow());
        QVERIFY(!page.customRows().at(1)->isEvenRow());
        // Each flip is stored under the action the row stands for. The row is taken from the page
        // again before the second click, as the first may have replaced it.
        clickAt(first, first->switchRect().center());
        QCOMPARE(rig.actions.service->customActions().at(0).enabled, false);
        first = page.customRows().at(0);
        clickAt(first, first->switchRect().center());
        QCOMPARE(rig.actions.service->customActions().at(0).enabled, true);

        // Keeps the question open until the test answers it, so the state in between can be
        // checked.
        rig.alerts.holdAnswers = true;
        first = page.customRows().at(0);
        clickAt(first, first->deleteButtonRect().center());
        QVERIFY(first->showDeleteConfirmation());
        first->requestDelete();  // one question at a time
        QCOMPARE(rig.alerts.shown.size(), 1);
        // A copy, since the indices of the two buttons are used again below after the question is
        // answered.
        const AlertRequest asked = rig.alerts.shown.at(0);
        QCOMPARE(asked.title, QStringLiteral("Delete Action?"));
        QCOMPARE(asked.text, QStringLiteral("Are you sure you want to delete 'Open Notes'? This cannot be undone."));
        QCOMPARE(asked.buttons, (QStringList{"Delete", "Cancel"}));
        // The index of "Delete" in the list of buttons above, as 1 is that of "Cancel".
        QCOMPARE(asked.destructiveButton, 0);
        QCOMPARE(asked.cancelButton, 1);
        QCOMPARE(asked.window.data(), static_cast<QObject*>(page.window()));
        // Cancel leaves both actions and also clears the row's flag. If the flag stayed set, the
        // row could not ask a second time.
        QVERIFY(rig.alerts.answerPending(asked.cancelButton));
        rig.actions.drain();
        QCOMPARE(rig.actions.service->customActions().size(), 2);
        first = page.customRows().at(0);
        QVERIFY(!first->showDeleteConfirmation());
        first->requestDelete();
        QVERIFY(rig.alerts.answerPending(asked.destructiveButton));
        rig.actions.drain();
        QCOMPARE(rig.actions.service->customActions().size(), 1);
        QCOMPARE(rig.actions.service->customActions().at(0).title, QStringLiteral("Say Hi"));
        rig.alerts.holdAnswers = false;

        // One row is left after the deletion, so it stands for the only action the service still
        // holds.
        CustomActionRow* left = page.customRows().at(0);
        clickAt(left, left->editButtonRect().center());
        QVERIFY(page.actionSheetState().has_value());
        // The sheet is tied to the stored id, so it edits this action and does not start a new
        // one.
        QCOMPARE(ActionsSettingsView::sheetIdentity(*page.actionSheetState()), rig.actions.service->customActions().at(0).id);
        QVERIFY(page.actionSheet());
        // Closing the sheet by itself must also clear the page's state, or the page would still
        // think that it is open.
        page.actionSheet()->reject();
        QVERIFY(!page.actionSheetState().has_value());
    }

    // The question outlives its row: a rebuild meanwhile still deletes; a page gone deletes nothing.
    void deleteAnsweredAfterARebuild() {
        PageRig rig;
        rig.addOwn("Open Notes", "open notes", "xdg-open notes://", "shell");
        rig.addOwn("Say Hi", "say hi", "echo hi", "shell");
        rig.alerts.holdAnswers = true;
        ActionsSettingsView& page = rig.shown();
        // Turns null when the row is deleted, so the test can prove that the row is really gone
        // before the answer comes.
        QPointer<CustomActionRow> row = page.customRows().at(0);
        row->requestDelete();
        // A change to the other action makes the page rebuild its rows, while the question about
        // the first one is still open.
        rig.actions.service->toggleCustomAction(rig.actions.service->customActions().at(1).id, false);
        // Carries out the pending deleteLater calls now. Ordinary event processing can leave them
        // waiting for the control to return to an outer event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!row);
        // The answer must find its action without the row: "Open Notes" goes and "Say Hi" stays.
        QVERIFY(rig.alerts.answerPending(CustomActionRow::kDeleteButton));
        QCOMPARE(rig.actions.service->customActions().size(), 1);
        QCOMPARE(rig.actions.service->customActions().at(0).title, QStringLiteral("Say Hi"));
        // Lets the page rebuild after the deletion, so the first row below is the one for "Say
        // Hi".
        rig.actions.drain();
        page.customRows().at(0)->requestDelete();
        // Destroys the page with the question still open. The answer is accepted all the same, but
        // there is no page left to act on it, so the action stays.
        rig.view.reset();
        QVERIFY(rig.alerts.answerPending(CustomActionRow::kDeleteButton));
        QCOMPARE(rig.actions.service->customActions().size(), 1);
    }

    void helpRequests() {
        PageRig rig;
        ActionsSettingsView& page = rig.shown();
        // Without an entry for the actions page there is no help to open, so the button is hidden.
        QVERIFY(!page.helpButton()->isVisible());
        OnboardingVideosResponse data;
        data.onboardingVideos.raw.insert("actions_support", QJsonObject{{"video_url", "https://example.org/v"}});
        // The page already shows at this point, so the button has to appear from the service's
        // change alone, with no refresh.
        rig.videos->setVideosData(data);
        QVERIFY(page.helpButton()->isVisible());
        QAbstractButton* info = page.helpButton();
        // The settings window lifts it beside its title "Actions".
        QVERIFY(WindowParts::isTitleAccessory(info));
        // Two clicks make two requests: the first becomes the current modal, the second waits in
        // the queue under an id of its own.
        info->click();
        info->click();
        QVERIFY(rig.modals.currentModal());
        const QString first = rig.modals.currentModal()->request.modalId;
        QVERIFY(first.startsWith("actions-help-"));
        // "actions-help-" has 13 characters, and the part that tells the requests apart adds 8.
        QCOMPARE(first.size(), 13 + 8);
        QCOMPARE(rig.modals.modalQueue().size(), 1);
        QVERIFY(rig.modals.modalQueue().at(0).modalId != first);
        // The id of the page instance is part of the requester, so two pages can be told apart.
        QCOMPARE(rig.modals.currentModal()->request.requesterId, "ActionsSettingsView-" + page.instanceId());
        QCOMPARE(rig.modals.currentModal()->request.modalType, ModalType::help);
    }


    void hoverFadesOnTheClock() {
        PageRig rig;
        ActionsSettingsView& page = rig.shown();
        QList<ActionZebraRow*> rows = page.actionRows();
        ActionZebraRow* even = rows.at(0);
        ActionZebraRow* odd = rows.at(1);
        // The first argument of restingColor is whether the row is hovered, the second whether it
        // is an even one.
        QCOMPARE(even->backgroundColor(), ActionZebraRow::restingColor(false, true));
        QCOMPARE(odd->backgroundColor().alphaF(), ActionZebraRow::restingColor(false, false).alphaF());
        odd->setHovered(true);
        // The fade starts from the resting colour, so nothing has changed while the clock stands
        // still.
        QCOMPARE(odd->backgroundColor(), ActionZebraRow::restingColor(false, false));
        // The rig's clock moves only when told to. Half the time must give a colour that is
        // neither end, and the other half must land exactly on the hovered one.
        rig.actions.env.clock.advance(ActionZebraRow::kHoverFadeMs / 2);
        const QColor mid = odd->backgroundColor();
        QVERIFY(mid != ActionZebraRow::restingColor(false, false));
        QVERIFY(mid != ActionZebraRow::restingColor(true, false));
        rig.actions.env.clock.advance(ActionZebraRow::kHoverFadeMs / 2);
        QCOMPARE(odd->backgroundColor(), ActionZebraRow::restingColor(true, false));
        // Leaving fades back over the same time instead of jumping.
        odd->setHovered(false);
        rig.actions.env.clock.advance(ActionZebraRow::kHoverFadeMs);
        QCOMPARE(odd->backgroundColor(), ActionZebraRow::restingColor(false, false));
    }

    void badgesPerStatus() {
        PageRig rig;
        ActionsSettingsView& page = rig.shown();
        ActionZebraRow* record = rowNamed(page, "Record Screen");
        // The action needs three permissions in three states: the granted one shows its bare name,
        // while the denied one and the one not asked for yet read "Grant ...".
        const QList<ActionZebraRow::Badge> badges = record->badges();
        QCOMPARE(badges.size(), 3);
        QCOMPARE(badges.at(0).text, QStringLiteral("Microphone"));
        QVERIFY(!badges.at(0).clickable());
        QCOMPARE(badges.at(1).text, QStringLiteral("Grant Screen Recording"));
        QCOMPARE(badges.at(1).status, ActionService::PermissionStatus::denied);
        QCOMPARE(badges.at(2).text, QStringLiteral("Grant Accessibility"));
        QCOMPARE(badges.at(2).status, ActionService::PermissionStatus::notDetermined);
        // The two badges must not overlap, or a click could land on the wrong permission.
        QVERIFY(badges.at(1).rect.right() <= badges.at(2).rect.left());
        QStringList asked;
        // Replaces the page's handler and only notes the key that was asked for.
        record->onPermissionRequest = [&asked](const QString& key, const PermissionInfo&, const Action&) { asked << key; };
        // The granted badge takes no clicks, so only the second click leaves a key in the list.
        clickAt(record, badges.at(0).rect.center());
        clickAt(record, badges.at(1).rect.center());
        QCOMPARE(asked, QStringList{"screen_recording"});
        // The action does not ask for this permission, so there is nothing to hand to the handler
        // and the row only logs it.
        record->clickBadge("camera");
        QVERIFY(rig.actions.logs.contains("❌ No permission info found for: camera"));
        // With no permission info the name is made from the key. Capitals are set at the start and
        // after spaces, so the underscore stays and "recording" keeps its small letter.
        QCOMPARE(ActionZebraRow::displayName("screen_recording", std::nullopt), QStringLiteral("Screen_recording"));
        QCOMPARE(ActionZebraRow::capitalized("screen recording"), QStringLiteral("Screen Recording"));
        record->resize(540, record->sizeHint().height());
        screen_shot::save(record, "actions", "RowAllBadges");
    }

    void detailsSections_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("dividers");
        // The action has no description here, but the section stands all the same. The counts fit
        // one divider after each section except Error Fallback: 4 sections give 4, the fallback as
        // a fifth still gives 4, and all 7 give 6.
        QTest::newRow("bare") << "bare" << QStringList{"Description", "Trigger", "Execution Type", "Script"} << 4;
        // Parameters with an empty list of required names leave the section out, just like no
        // parameters at all.
        QTest::newRow("empty required") << "emptyRequired"
                                        << QStringList{"Description", "Trigger", "Execution Type", "Script"} << 4;
        QTest::newRow("fallback only") << "fallback"
                                       << QStringList{"Description", "Trigger", "Execution Type", "Script", "Error Fallback"} << 4;
        QTest::newRow("all") << "all"
                             << QStringList{"Description", "Trigger", "Execution Type", "Parameters", "Script", "Success Message",
                                            "Error Fallback"}
                             << 6;
    }
    void detailsSections() {
        QFETCH(QString, variant);
        QFETCH(QStringList, titles);
        QFETCH(int, dividers);
        Action a;
        a.name = "Open Page";
        a.trigger = "open page";
        a.executionType = "nsworkspace";
        // Longer than the modal is wide. The size check below shows that the script does not
        // stretch the window.
        a.script = "NSWorkspace.shared.open(URL(string: \"{{url}}\")!) // a long single line that scrolls sideways in its strip";
        // Set in every variant, so that the loop over the labels can prove that the permission is
        // not shown.
        a.permissionsRequired = QStringList{"accessibility"};
        if (variant == "emptyRequired") a.parameters = ActionParameters{QStringList{}, std::nullopt, {}};
        if (variant == "fallback" || variant == "all") a.errorFallback = "That page could not be opened";
        if (variant == "all") {
            a.description = "Open a web page by its address";
            a.parameters = ActionParameters{QStringList{"url", "title", "tab"}, std::nullopt, {}};
            a.successMessage = "Opened";
        }
        // Asked without a modal: the titles depend on the action alone.
        QCOMPARE(ActionDetailsModal::sectionTitles(a), titles);
        ActionDetailsModal modal(a);
        QCOMPARE(modal.dividerCount(), dividers);
        QCOMPARE(modal.size(), QSize(600, 500));
        // Without any labels the loop below would pass without having checked anything.
        QVERIFY(!modal.findChildren<QLabel*>().isEmpty());
        for (QLabel* l : modal.findChildren<QLabel*>()) QVERIFY(!l->text().contains("accessibility"));
        if (variant == "all") {
            QCOMPARE(modal.findChild<QLabel*>("detailsParameters")->text(), QStringLiteral("Required:\n• url\n• title\n• tab"));
            modal.setAttribute(Qt::WA_DontShowOnScreen);
            modal.show();
            QApplication::processEvents();
            screen_shot::save(&modal, "actions", "Details");
            QCOMPARE(screen_shot::problems(&modal, {"Description", "Open a web page by its address", "Trigger", "Parameters"}).join("; "),
                     QString());
        }
    }

    void detailsOpenFromTheRowAndAgain() {
        PageRig rig;
        ActionsSettingsView& page = rig.shown();
        ActionZebraRow* row = rowNamed(page, "Lock Screen");
        clickAt(row, row->detailsButtonRect().center());
        QVERIFY(row->showingActionDetails());
        // The modal is looked for under the page's window and not under the row.
        auto* modal = page.window()->findChild<ActionDetailsModal*>();
        QVERIFY(modal);
        QCOMPARE(modal->action().name, QStringLiteral("Lock Screen"));
        QCOMPARE(modal->windowModality(), Qt::WindowModal);
        modal->reject();
        // Closing the modal must clear the row's flag; the second opening below shows that the row
        // is ready for it again.
        QVERIFY(!row->showingActionDetails());
        row->clickDetails();
        QVERIFY(row->showingActionDetails());
    }

    void pageScreens() {
        PageRig rig;
        rig.addOwn("Open Notes", "open notes", "xdg-open ~/Notes", "shell");
        // One own action of each kind, so the picture shows both a script as stored and an address
        // in words.
        rig.addOwn("Team Calendar", "show the team calendar", "NSWorkspace.shared.open(URL(string: \"https://example.org/cal\")!)",
                   "nsworkspace");
        ActionsSettingsView& page = rig.shown();
        // The picture is taken first and also given back, so a page that could not be drawn fails
        // before its texts are checked.
        const QImage shot = screen_shot::save(&page, "actions", "Page");
        QVERIFY(!shot.isNull());
        QCOMPARE(screen_shot::problems(&page, {"Voice Actions", "My Actions", "Applications", "System", "Web", "Refresh",
                                               "Add New", "Actions loaded successfully"}),
                 QStringList());
        QVERIFY2(screen_shot::styleProblems(&page).isEmpty(), qPrintable(screen_shot::styleProblems(&page).join("; ")));
        // The same 14 as the Dictionary's search field draws, in pixels.
        QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("actionsSearchField"))->font().pixelSize(), 14);
        // A row narrower than its minimum would cut off or overlap its content at the width of the
        // page.
        for (ActionZebraRow* row : page.actionRows()) QVERIFY(row->width() >= row->minimumSizeHint().width());
    }
};

WT_TEST(TestActionsPage)
#include "TestActionsPage.moc"
