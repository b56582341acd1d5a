/*
 * Checks ActionService without a network, through an ActionRig that supplies its stored defaults,
 * clock, permission answers and push target. A test puts a catalogue or damaged data into the
 * defaults, calls start(), changes something and then looks at the service, the log or the stored
 * bytes; restart() reads the same defaults again as a new launch would. Changes that push only
 * queue the work, so drain() has to run before rig.syncs is looked at. A push stays open until
 * answerSync() answers it, and a later one waits for that answer.
 */
#include "ActionRig.h"
#include "support/TestRegistry.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using Permission = ActionService::PermissionStatus;
using Type = PermissionService::PermissionType;
using Status = PermissionService::PermissionStatus;
// Lets the optional status travel as a data column in permissionStatusMapping, since QTest needs a
// metatype for it. It specialises a Qt template, so it has to stand at global scope.
Q_DECLARE_METATYPE(std::optional<PermissionService::PermissionStatus>)

class TestActionService : public QObject {
    Q_OBJECT
private slots:
    // With nothing stored, the global switch counts as on while the other state is empty. A
    // missing cache is logged but is not an error.
    void firstStart() {
        ActionRig rig;
        ActionService& s = rig.start();
        QVERIFY(s.isGlobalActionEnabled());
        QVERIFY(s.actionEnabledStates().isEmpty());
        QVERIFY(s.actions().isEmpty());
        QVERIFY(s.customActions().isEmpty());
        QVERIFY(!s.isLoading() && !s.errorMessage());
        QVERIFY(rig.logs.contains("📦 No cached actions found"));
    }

    // The state is read on the loop's next turn, not inside the constructor.
    void loadsAfterCreation() {
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        // Stored as false because the default is true; the flip after drain() then shows exactly
        // when the stored state was read.
        rig.env.defaults->set(ActionService::kGlobalActionKey, false);
        ActionService::Dependencies d;
        // Only the defaults are given: loading the switches and the cached catalogue needs neither
        // clock nor session.
        d.defaults = rig.env.defaults.get();
        ActionService s(d);
        QVERIFY(s.isGlobalActionEnabled());
        QVERIFY(s.actions().isEmpty());
        QVERIFY(rig.drain());
        QVERIFY(!s.isGlobalActionEnabled());
        QCOMPARE(s.actions().keys(), (QStringList{"notes", "web"}));
        QVERIFY(rig.logs.contains("📦 Loading cached actions..."));
    }

    // A new catalogue seeds missing switches only: the user's choice stays.
    void catalogueSeedsSwitches() {
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        ActionService& s = rig.start();
        // The catalogue lists four actions and only 4 is off in it, so the first start copies
        // those values as the switches.
        QCOMPARE(s.actionEnabledStates(), (QMap<QString, bool>{{"1", true}, {"2", true}, {"3", true}, {"4", false}}));
        QByteArray flipped = rigCatalogue();
        // Now the catalogue has 4 switched on, but a switch for 4 is already stored as false and
        // must win.
        flipped.replace(R"("enabled": false)", R"("enabled": true)");
        // Renaming 1 to 5 makes one new action and one that has left. 5 has no stored switch, so
        // it is seeded with true from the catalogue, while the old entry for 1 is kept.
        flipped.replace(R"("id": 1,)", R"("id": 5,)");
        rig.storeCache(flipped);
        ActionService& again = rig.restart();
        QCOMPARE(again.actionEnabledStates().value("4"), false);
        QCOMPARE(again.actionEnabledStates().value("5"), true);
        // Entries of actions that left the catalogue stay.
        QCOMPARE(again.actionEnabledStates().value("1"), true);
    }

    void unreadableSwitchesAreLeftAlone() {
        ActionRig rig;
        // The value is a string where a boolean is expected, so the map is not taken over. The
        // global switch is stored under its own key and must still load.
        rig.env.defaults->set(ActionService::kActionStatesKey, QByteArray(R"({"1": "yes"})"));
        rig.env.defaults->set(ActionService::kGlobalActionKey, false);
        ActionService& s = rig.start();
        QVERIFY(s.actionEnabledStates().isEmpty());
        QVERIFY(!s.isGlobalActionEnabled());
    }

    void switchesPersist() {
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        ActionService& s = rig.start();
        s.toggleAction("1", false);
        // An id that no catalogue action has is stored like any other, so its switch is still
        // there after a restart.
        s.toggleAction("unknown", true);
        s.toggleGlobalAction(false);
        ActionService& again = rig.restart();
        // The fallbacks here and on the next check are the opposite of what is expected, so a lost
        // entry cannot pass for a stored one.
        QCOMPARE(again.actionEnabledStates().value("1", true), false);
        QCOMPARE(again.actionEnabledStates().value("unknown", false), true);
        QVERIFY(!again.isGlobalActionEnabled());
    }

    void isActionEnabledAnswersTheSwitch_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("stored false beats the catalogue") << "1" << false;
        QTest::newRow("seeded from the catalogue") << "4" << false;
        QTest::newRow("stored true") << "2" << true;
        // An id without a stored switch and without a catalogue entry counts as off.
        QTest::newRow("neither stored nor listed") << "99" << false;
    }
    // Action 1 is on in the catalogue and switched off by hand here, so its row shows that the
    // stored switch decides. The other rows are not touched by that toggle.
    void isActionEnabledAnswersTheSwitch() {
        QFETCH(QString, id);
        QFETCH(bool, enabled);
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        ActionService& s = rig.start();
        s.toggleAction("1", false);
        QCOMPARE(s.isActionEnabled(id), enabled);
    }

    // Setting the global switch always saves and tells the status item, and pushes nothing.
    void globalSwitch() {
        ActionRig rig;
        ActionService& s = rig.start();
        QSignalSpy posted(&rig.center, &NotificationCenter::posted);
        // The switch is already on at first start. Setting it to the same value must still post
        // the notification and write the key, so a shortcut for unchanged values would break this
        // test.
        s.toggleGlobalAction(true);
        QCOMPARE(posted.size(), 0);  // posted on the queue, not inside the call
        QVERIFY(rig.drain());
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.at(0).at(0).toString(), QStringLiteral("GlobalActionStateChanged"));
        QCOMPARE(rig.env.defaults->boolValue(ActionService::kGlobalActionKey), std::optional<bool>(true));
        s.toggleGlobalAction(false);
        QVERIFY(rig.drain());
        QCOMPARE(posted.size(), 2);
        // Both changes have been drained by now, so a push caused by the global switch would be in
        // the list.
        QVERIFY(rig.syncs.isEmpty());
    }

    void categoriesSortByScalarValue() {
        ActionRig rig;
        // The last two names tell scalar order from UTF-16 order. U+FF21 is below U+1F600, so k6
        // comes before k7; compared by code units, the surrogate D83D is below FF21 and the two
        // would swap. The raw string leaves the escapes for the JSON reader to decode.
        rig.storeCache(R"({"mac": {"categories": {
            "k1": {"displayName": "beta", "icon": "i"}, "k2": {"displayName": "Beta", "icon": "i"},
            "k3": {"displayName": "alpha", "icon": "i"}, "k4": {"displayName": "Zed", "icon": "i"},
            "k5": {"displayName": "beta", "icon": "i"}, "k6": {"displayName": "\uFF21", "icon": "i"},
            "k7": {"displayName": "\uD83D\uDE00", "icon": "i"}}}})");
        ActionService& s = rig.start();
        QStringList order;
        for (const ActionCategoryInfo& c : s.availableCategories()) order << c.key;
        // Upper case first; equal names keep their order; a scalar above the BMP sorts last.
        QCOMPARE(order, (QStringList{"k2", "k4", "k3", "k1", "k5", "k6", "k7"}));
        QCOMPARE(s.availableCategories().at(0), (ActionCategoryInfo{"k2", "Beta", "i"}));
    }

    // --- pushes -----------------------------------------------------------------

    // Only switched-on actions go: catalogue ones first, then the user's own with
    // their script; the counts are logged.
    void syncBodies() {
        // Of the four catalogue actions and two custom ones, 4 starts off, and 2 and the second
        // custom action are switched off here. That leaves 3, 1 and My Notes, the "3 out of 6" in
        // the log.
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        ActionService& s = rig.start();
        s.addCustomAction("My Notes", "Open Notes", "echo hi", "shell");
        s.addCustomAction("Off", "off one", "x", "shell");
        QVERIFY(rig.drain());
        // Two additions make two pushes, and the second starts only once the first is answered.
        // Both answers are needed, or the toggles below would wait behind an open push.
        rig.answerSync(true);
        rig.answerSync(true);
        s.toggleCustomAction(s.customActions().at(1).id, false);
        s.toggleAction("2", false);
        QVERIFY(rig.drain());
        // The third push is built when the queue runs, after both toggles, so it already holds the
        // final state. Its index is 2.
        QCOMPARE(rig.syncs.size(), 3);
        const QList<ActionPreference> last = rig.syncs.last();
        QCOMPARE(rig.syncedIds(2), (QStringList{"3", "1", s.customActions().at(0).id}));
        // A catalogue action is sent without script or execution type; only the user's own actions
        // carry those two keys.
        QCOMPARE(last.at(1).toJson(), QJsonDocument::fromJson(R"({"id": "1", "slug": "web_search",
            "name": "Web Search", "trigger": "search for", "enabled": true})").object());
        // The slug of a custom action comes from its trigger, not its title: "Open Notes" gives
        // open_notes although the name is "My Notes".
        const QJsonObject custom{{"id", s.customActions().at(0).id}, {"slug", "open_notes"}, {"name", "My Notes"},
                                 {"trigger", "Open Notes"}, {"enabled", true}, {"executionType", "shell"},
                                 {"script", "echo hi"}};
        QCOMPARE(last.at(2).toJson(), custom);
        QVERIFY(rig.logs.contains("📋 Syncing 3 enabled action preferences (out of 6 total)"));
    }

    void syncOutcomesAreLogged_data() {
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("line");
        QTest::newRow("true") << true << "" << "✅ Action preferences synced successfully";
        QTest::newRow("false") << false << "" << "❌ Failed to sync action preferences";
        QTest::newRow("error") << false << "Unauthorized" << "❌ Error syncing action preferences: Unauthorized";
    }
    void syncOutcomesAreLogged() {
        QFETCH(bool, result);
        QFETCH(QString, error);
        QFETCH(QString, line);
        ActionRig rig;
        ActionService& s = rig.start();
        // The id belongs to no listed action, so the push has an empty list. It is sent all the
        // same, which gives an open push to answer with each outcome.
        s.toggleAction("x", false);
        QVERIFY(rig.drain());
        QVERIFY(rig.logs.contains("📋 Syncing 0 enabled action preferences (out of 0 total)"));
        rig.answerSync(result, error.isEmpty() ? std::nullopt : std::optional<QString>(error));
        QVERIFY(rig.logs.contains(line));
        // The outcome of a push does not touch the switches: the change stays even after a
        // failure.
        QVERIFY(s.actionEnabledStates().contains("x"));
    }

    // One push at a time, in the order of the changes; changes made while one is out
    // are sent together by one more push of the state as it is then.
    void syncsRunOneAtATime() {
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        ActionService& s = rig.start();
        // With 1 off by hand and 4 off from the catalogue, the first push holds 3 and 2.
        s.toggleAction("1", false);
        QVERIFY(rig.drain());
        QCOMPARE(rig.syncs.size(), 1);
        s.toggleAction("2", false);
        s.toggleAction("3", false);
        // The queue has run, but the first push is still unanswered, so the two new changes must
        // not start another.
        QVERIFY(rig.drain());
        QCOMPARE(rig.syncs.size(), 1);
        rig.answerSync(true);
        QCOMPARE(rig.syncs.size(), 2);
        QCOMPARE(rig.syncedIds(0), (QStringList{"3", "2"}));
        // By now 1, 2 and 3 are off by hand and 4 by the catalogue, so the list is empty. It is
        // still sent, since the receiver would otherwise keep the older state.
        QCOMPARE(rig.syncedIds(1), QStringList{});
        // A failed push is not tried again by itself: with no change waiting, the count stays at
        // two.
        rig.answerSync(false);
        QVERIFY(rig.drain());
        QCOMPARE(rig.syncs.size(), 2);
    }

    // --- the user's own actions ---------------------------------------------------

    void customActionsAreKept() {
        ActionRig rig;
        ActionService& s = rig.start();
        // A fixed wall clock makes createdAt exact, so it can be compared as a value below.
        rig.env.clock.setWallClock(QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
        s.addCustomAction("One", "first", "echo 1", "shell");
        s.addCustomAction("Two", "second", "echo 2", "applescript");
        const QList<CustomAction> added = s.customActions();
        QCOMPARE(added.size(), 2);
        // Ids are UUIDs in upper case without braces; the pattern refuses lower case digits.
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(added[0].id)
                    .hasMatch());
        QVERIFY(added[0].id != added[1].id);
        QCOMPARE(added[1].title, QStringLiteral("Two"));
        QVERIFY(added[1].enabled);
        QCOMPARE(added[0].createdAt, QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
        QVERIFY(rig.logs.contains("✅ Added custom action: One"));
        QVERIFY(rig.logs.contains("💾 Saved 2 custom actions"));

        // Switched off before the update so that the check below can tell a kept switch from one
        // reset to the default of a new action, which is on.
        s.toggleCustomAction(added[0].id, false);
        rig.env.clock.advance(60'000);
        // An update keeps the id and the switch but replaces the rest, createdAt included: the
        // clock has moved on by 60,000 ms, so 8:00 becomes 8:01.
        s.updateCustomAction(added[0].id, "Uno", "primero", "echo uno", "nsworkspace");
        QCOMPARE(s.customActions().at(0).id, added[0].id);
        QCOMPARE(s.customActions().at(0).title, QStringLiteral("Uno"));
        QCOMPARE(s.customActions().at(0).executionType, QStringLiteral("nsworkspace"));
        QVERIFY(!s.customActions().at(0).enabled);
        QCOMPARE(s.customActions().at(0).createdAt, QDateTime(QDate(2026, 3, 1), QTime(8, 1), Qt::UTC));
        QVERIFY(rig.logs.contains("✅ Updated custom action: Uno"));

        ActionService& again = rig.restart();
        QCOMPARE(again.customActions().size(), 2);
        QCOMPARE(again.customActions().at(0).title, QStringLiteral("Uno"));
        QVERIFY(!again.customActions().at(0).enabled);
        QVERIFY(rig.logs.contains("📦 Loaded 2 custom actions"));
    }

    // Updating or toggling an unknown id changes nothing: no push is made and the list is not even
    // written. Deleting one still saves the list and pushes, so callers should not expect it to be
    // free of effects.
    void unknownIds() {
        ActionRig rig;
        ActionService& s = rig.start();
        s.updateCustomAction("nope", "t", "t", "s", "shell");
        s.toggleCustomAction("nope", false);
        QVERIFY(rig.drain());
        QVERIFY(rig.syncs.isEmpty());
        QVERIFY(!rig.env.defaults->containsStored(ActionService::kCustomActionsKey));
        s.deleteCustomAction("nope");
        QVERIFY(rig.drain());
        QCOMPARE(rig.syncs.size(), 1);
        QVERIFY(rig.logs.contains("🗑️ Deleted custom action: nope"));
        QVERIFY(rig.logs.contains("💾 Saved 0 custom actions"));
    }

    // A stored element this version cannot read stays in the stored list.
    void unreadableStoredActionsSurvive() {
        ActionRig rig;
        const QByteArray good = R"({"id": "A", "title": "T", "trigger": "t", "script": "s", "createdAt": 0,
                                    "enabled": true, "execution_type": "shell"})";
        // This element differs in having no createdAt, which is enough to make it unreadable. It
        // is not shown among the custom actions.
        const QByteArray bad = R"({"id": "B", "title": "T", "trigger": "u", "script": "s", "enabled": true,
                                   "execution_type": "shell"})";
        rig.env.defaults->set(ActionService::kCustomActionsKey, QByteArray("[" + good + "," + bad + "]"));
        ActionService& s = rig.start();
        QCOMPARE(s.customActions().size(), 1);
        // Deleting A forces the stored list to be written again. B, which the service could not
        // read, has to be carried over into the new list instead of being dropped.
        s.deleteCustomAction("A");
        const QJsonArray stored =
            QJsonDocument::fromJson(*rig.env.defaults->dataValue(ActionService::kCustomActionsKey)).array();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).toObject().value("id").toString(), QStringLiteral("B"));
    }

    void damagedStoredActionsAreSetAside() {
        ActionRig rig;
        // Here the whole value is not JSON, unlike a list with one bad element, so there are no
        // elements to carry over.
        rig.env.defaults->set(ActionService::kCustomActionsKey, QByteArray("{not json"));
        ActionService& s = rig.start();
        QVERIFY(s.customActions().isEmpty());
        // Loading alone leaves the damaged bytes where they are; they move only when a save would
        // overwrite them.
        QCOMPARE(rig.env.defaults->dataValue(ActionService::kCustomActionsKey), std::optional<QByteArray>("{not json"));
        // The first save copies the old bytes to a key of their own and then the list holds just
        // the new action, so nothing the user had stored is lost.
        s.addCustomAction("T", "t", "s", "shell");
        QCOMPARE(rig.env.defaults->dataValue(ActionService::kUnreadableCustomActionsKey),
                 std::optional<QByteArray>("{not json"));
        QCOMPARE(CustomAction::decodeList(*rig.env.defaults->dataValue(ActionService::kCustomActionsKey))->actions.size(), 1);
    }

    // --- permissions --------------------------------------------------------------

    void permissionStatusMapping_data() {
        QTest::addColumn<std::optional<Status>>("status");
        QTest::addColumn<int>("expected");
        // Five states and a missing one are reduced to three: a check still running counts as not
        // determined, and a restriction counts as a denial.
        QTest::newRow("none") << std::optional<Status>() << int(Permission::notDetermined);
        QTest::newRow("notDetermined") << std::optional<Status>(Status::notDetermined) << int(Permission::notDetermined);
        QTest::newRow("checking") << std::optional<Status>(Status::checking) << int(Permission::notDetermined);
        QTest::newRow("authorized") << std::optional<Status>(Status::authorized) << int(Permission::granted);
        QTest::newRow("denied") << std::optional<Status>(Status::denied) << int(Permission::denied);
        QTest::newRow("restricted") << std::optional<Status>(Status::restricted) << int(Permission::denied);
    }
    void permissionStatusMapping() {
        QFETCH(std::optional<Status>, status);
        QFETCH(int, expected);
        QCOMPARE(int(ActionService::permissionStatusFrom(status)), expected);
    }

    // The checks read the catalogue's table first; the status does not.
    void permissionChecks_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("warning");
        // The rig's catalogue describes accessibility, addressbook and screen_recording but not
        // microphone. The check therefore fails with a warning, while the status is read directly
        // and says granted.
        QTest::newRow("handled key the table lacks")
            << "microphone" << false << int(Permission::granted) << "⚠️ Unknown permission: microphone";
        QTest::newRow("handled key, restricted") << "screen_recording" << false << int(Permission::denied) << "";
        QTest::newRow("handled key, checking") << "accessibility" << false << int(Permission::notDetermined) << "";
        QTest::newRow("described but not handled")
            << "addressbook" << false << int(Permission::notDetermined)
            << "⚠️ Permission checking not implemented for: addressbook";
        // The rig reports automation as authorized, yet this key is not mapped to that type, so
        // the answer stays not determined.
        QTest::newRow("automation is not a key of ours")
            << "automation" << false << int(Permission::notDetermined) << "⚠️ Unknown permission key: automation";
    }
    void permissionChecks() {
        QFETCH(QString, key);
        QFETCH(bool, checked);
        QFETCH(int, status);
        QFETCH(QString, warning);
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        rig.permissionTable = {{Type::microphone, Status::authorized},
                               {Type::screenRecording, Status::restricted},
                               {Type::accessibility, Status::checking},
                               {Type::automation, Status::authorized}};
        ActionService& s = rig.start();
        QCOMPARE(s.checkPermission(key), checked);
        QCOMPARE(int(s.getPermissionStatus(key)), status);
        // Rows without a warning check nothing here. On a failure the whole log is printed, which
        // shows what was written instead.
        if (!warning.isEmpty()) QVERIFY2(rig.logs.contains(warning), qPrintable(rig.logs.lines().join('\n')));
    }

    void checkPermissionGranted() {
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        rig.permissionTable = {{Type::accessibility, Status::authorized}};
        ActionService& s = rig.start();
        QVERIFY(s.checkPermission("accessibility"));
        // The catalogue describes this key but the rig has no status for it, and a missing status
        // must not count as granted.
        QVERIFY(!s.checkPermission("screen_recording"));  // no status yet
    }

    void requestPermission_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("grant");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("line");
        QTest::newRow("granted") << "accessibility" << true << true << true
                                 << "🔑 Requesting permission: Accessibility Access";
        QTest::newRow("declined") << "screen_recording" << false << false << true
                                  << "🔑 Requesting permission: Screen Recording";
        // The rig would grant this request if asked, so a false answer with nothing recorded shows
        // that the request stops earlier. The microphone row works the same way.
        QTest::newRow("contacts are never asked for") << "addressbook" << true << false << false
                                                      << "⚠️ Permission request not implemented for: addressbook";
        QTest::newRow("not in the table") << "microphone" << true << false << false
                                          << "⚠️ Unknown permission: microphone";
    }
    void requestPermission() {
        QFETCH(QString, key);
        QFETCH(bool, grant);
        QFETCH(bool, granted);
        QFETCH(bool, asked);
        QFETCH(QString, line);
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        rig.grantOnRequest = grant;
        ActionService& s = rig.start();
        // Left empty at first so that no answer yet can be told from an answer of false. Even the
        // refused keys must answer, and only once the queue runs.
        std::optional<bool> answer;
        s.requestPermission(key, nullptr, [&answer](bool g) { answer = g; });
        QVERIFY(!answer);  // never inside the call
        QVERIFY(rig.drain());
        QCOMPARE(answer, std::optional<bool>(granted));
        QCOMPARE(!rig.requested.isEmpty(), asked);
        QVERIFY(rig.logs.contains(line));
    }

    void permissionInfoDiagnostics() {
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        ActionService& s = rig.start();
        rig.logs.clear();
        // With debugging off, neither a found nor a missing key may write to the log, which is why
        // it was cleared after start().
        QCOMPARE(s.getPermissionInfo("accessibility")->displayName, QStringLiteral("Accessibility Access"));
        QVERIFY(!s.getPermissionInfo("camera"));
        QVERIFY(rig.logs.lines().isEmpty());
        // Set after the service was started and still effective, so the flag must be read at the
        // time of the call rather than kept from the start.
        rig.debug = true;
        QVERIFY(!s.getPermissionInfo("camera"));
        // The whole log is compared, so an extra line or another order of the keys would fail.
        QCOMPARE(rig.logs.lines(),
                 (QStringList{"🔍 DEBUG: getPermissionInfo called with key: 'camera'",
                              "🔍 DEBUG: Available permission keys: [\"accessibility\", \"addressbook\", \"screen_recording\"]",
                              "🔍 DEBUG: Total permissions count: 3",
                              "❌ DEBUG: No permission info found for key: 'camera'"}));
    }
};

WT_TEST(TestActionService)
#include "TestActionService.moc"
