/*
 * Checks how catalogue JSON and the user's own actions are read, written and read back. A data
 * slot lists rows of input and expected result, and the slot named after it runs once for each
 * row. Small helpers build a valid action and wrap members into a mac platform, so a row spells
 * out little more than the damaged part. The round-trip tests feed written bytes to the reader
 * again and compare records. The class has no fields, so the tests do not depend on their order.
 */
#include "LocalService.h"
#include "actions/ActionResponse.h"
#include "actions/CustomAction.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
// A complete, valid action object with `extra` members merged over it (null removes one).
QByteArray action(const QByteArray& extra = "{}") {
    // The nine members an action needs in order to read. Optional ones such as parameters or
    // success_message are left out, and rows add them through extra.
    QJsonObject a = QJsonDocument::fromJson(R"({"id": "a1", "slug": "s", "name": "N", "trigger": "t",
        "description": "D", "execution_type": "shell", "script": "true", "enabled": true,
        "user_configurable": true})").object();
    const QJsonObject over = QJsonDocument::fromJson(extra).object();
    for (auto it = over.begin(); it != over.end(); ++it) {
        // A null takes the member out, which is how a row asks for a missing field:
        // {"user_configurable": null} leaves the other eight members.
        if (it->isNull()) a.remove(it.key());
        else a.insert(it.key(), it.value());
    }
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// A bare member without outer braces, so that macWith() can join it to others with commas.
const QByteArray kCategories = R"("categories": {"search": {"displayName": "Search", "icon": "magnifyingglass"}})";
const QByteArray kPermissions = R"("permissions": {"microphone": {"displayName": "Microphone",
    "description": "Records", "settings_path": "p", "required_for_execution": true}})";

// The members are pasted in as text, so the caller supplies the commas between them. An empty
// argument gives {"mac": {}}, a platform that is present but has nothing in it.
QByteArray macWith(const QByteArray& members) { return "{\"mac\": {" + members + "}}"; }
}  // namespace

class TestActionCatalogue : public QObject {
    Q_OBJECT
private slots:
    // Which parts of a damaged catalogue survive: a table fails alone, a bad action
    // takes its category, only the top level can fail the reply.
    void reading_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("hasMac");
        QTest::addColumn<QStringList>("categories");  // {"-"}: no table
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("actionCategories");
        // Stands for a table that is absent after reading. An empty list would instead mean a
        // table that was read and had no entries, so the two cases stay apart.
        const QStringList none{"-"};
        // An object without platforms is still a good reply; it simply has no mac part, as with
        // the null in the next row.
        QTest::newRow("empty object") << QByteArray("{}") << true << false << none << none << QStringList{};
        QTest::newRow("mac null") << QByteArray(R"({"mac": null})") << true << false << none << none << QStringList{};
        QTest::newRow("not JSON") << QByteArray("<html>500</html>") << false << false << none << none << QStringList{};
        QTest::newRow("an array") << QByteArray("[]") << false << false << none << none << QStringList{};
        // Null counts as an absent platform, but a value of another type fails the whole reply.
        QTest::newRow("platform a string") << QByteArray(R"({"mac": "x"})") << false << false << none << none
                                           << QStringList{};
        // The mac part is fine here, yet the reply fails: android is a platform the reader knows,
        // and the number 3 is no platform.
        QTest::newRow("another platform not an object")
            << QByteArray(R"({"mac": {}, "android": 3})") << false << false << none << none << QStringList{};
        // linux is not a platform key the reader looks at, so the same number 3 does no harm
        // there.
        QTest::newRow("other top-level keys ignored")
            << QByteArray(R"({"mac": {}, "linux": 3})") << true << true << none << none << QStringList{};
        QTest::newRow("empty platform") << macWith("") << true << true << none << none << QStringList{};
        // The word search is a key inside the categories table and also the key of an action list
        // beside it. Both must come out, each in its own place.
        QTest::newRow("table and actions share a key")
            << macWith(kCategories + ", " + kPermissions + ", \"search\": [" + action() + "]") << true << true
            << QStringList{"search"} << QStringList{"microphone"} << QStringList{"search"};
        // The first action of b is valid and is lost with the second, because a category is kept
        // whole or not at all. Category a is not touched.
        QTest::newRow("action without user_configurable drops its category")
            << macWith("\"a\": [" + action() + "], \"b\": [" + action() + ", " +
                       action(R"({"user_configurable": null})") + "]")
            << true << true << none << none << QStringList{"a"};
        // The number 1 is not taken for true; the flag has to be a JSON truth value.
        QTest::newRow("enabled as a number drops its category")
            << macWith("\"a\": [" + action(R"({"enabled": 1})") + "], \"b\": [" + action() + "]") << true << true
            << none << none << QStringList{"b"};
        // Optional means the member may be missing, not that it may have another type. The empty
        // list under b also shows that a category without actions is kept.
        QTest::newRow("optional text of another type drops its category")
            << macWith("\"a\": [" + action(R"({"success_message": 5})") + "], \"b\": []") << true << true << none
            << none << QStringList{"b"};
        QTest::newRow("optional text null is absent")
            << macWith("\"a\": [" + action(R"({"success_message": null, "parameters": null})") + "]") << true
            << true << none << none << QStringList{"a"};
        // A member that is not a list is no action category, so it is passed over and its
        // neighbour still reads.
        QTest::newRow("plain string category skipped")
            << macWith("\"note\": \"hello\", \"a\": []") << true << true << none << none << QStringList{"a"};
        // Entry a is complete, but b lacks its icon and the table is dropped as a whole. The
        // action category, also called a, is independent of the table and stays.
        QTest::newRow("category without icon empties the table")
            << macWith(R"("categories": {"a": {"displayName": "A", "icon": "x"}, "b": {"displayName": "B"}}, "a": [])")
            << true << true << none << none << QStringList{"a"};
        QTest::newRow("permission without settings_path empties the table")
            << macWith(R"("permissions": {"m": {"displayName": "M", "description": "d", "required_for_execution": true}})")
            << true << true << none << none << QStringList{};
        // Text is not converted to a truth value, so "yes" costs the whole permissions table.
        QTest::newRow("permission flag as text empties the table")
            << macWith(R"("permissions": {"m": {"displayName": "M", "description": "d", "settings_path": "p",
                "required_for_execution": "yes"}})")
            << true << true << none << none << QStringList{};
        // The required list is part of the action's structure, so a wrong type there fails the
        // action and with it the category. A broken single definition is milder, as
        // parameterDefinitions() shows.
        QTest::newRow("required as a string drops its category")
            << macWith("\"a\": [" + action(R"({"parameters": {"required": "q"}})") + "], \"b\": []") << true << true
            << none << none << QStringList{"b"};
        QTest::newRow("parameters not an object drops its category")
            << macWith("\"a\": [" + action(R"({"parameters": []})") + "]") << true << true << none << none
            << QStringList{};
        // The valid action before the 3 does not save the list, so no category is left.
        QTest::newRow("an element that is not an object drops its category")
            << macWith("\"a\": [" + action() + ", 3]") << true << true << none << none << QStringList{};
    }
    // Runs one row. The checks stop as soon as the reply fails or has no mac part, so the later
    // columns have no effect in those rows.
    void reading() {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(bool, hasMac);
        QFETCH(QStringList, categories);
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, actionCategories);
        LogCapture logs;
        QString error;
        const std::optional<ActionResponse> r = ActionResponse::decode(body, &error);
        QCOMPARE(r.has_value(), ok);
        if (!ok) {
            // A failed decode has to say why through the error argument, not just return nothing.
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(r->mac.has_value(), hasMac);
        if (!hasMac) return;
        const PlatformActions& p = *r->mac;
        QCOMPARE(p.categories ? p.categories->keys() : QStringList{"-"}, categories);
        QCOMPARE(p.permissions ? p.permissions->keys() : QStringList{"-"}, permissions);
        QCOMPARE(p.actionsByCategory.keys(), actionCategories);
        QVERIFY(logs.contains(QStringLiteral("📦 Total categories decoded: %1").arg(actionCategories.size())));
        // The failure line is expected exactly when the table is absent. That includes a platform
        // that never had one: the row with the empty platform expects the line for categories and
        // the one for permissions.
        QCOMPARE(logs.anyStartsWith("❌ Failed to decode categories: "), !p.categories.has_value());
        QCOMPARE(logs.anyStartsWith("❌ Failed to decode permissions: "), !p.permissions.has_value());
        // A dropped category leaves no trace; a kept one its count.
        for (const QString& line : logs.lines())
            if (line.startsWith("📦 Decoded category '"))
                QVERIFY2(actionCategories.contains(line.section('\'', 1, 1)), qPrintable(line));
    }

    // Fixes the order of the log as well as its text: categories, permissions, the action
    // categories in key order, then the total.
    void tablesLogTheirCounts() {
        LogCapture logs;
        const auto r = ActionResponse::decode(localservice::LocalService::defaultActionCatalogue());
        QVERIFY(r && r->mac);
        // Compares just the first six lines, since the same catalogue also carries a windows
        // platform whose reading may log more.
        QCOMPARE(logs.lines().mid(0, 6),
                 (QStringList{"📦 Successfully decoded 3 categories", "📦 Successfully decoded 2 permissions",
                              "📦 Decoded category 'search' with 2 actions",
                              "📦 Decoded category 'system' with 1 actions",
                              "📦 Decoded category 'web' with 1 actions", "📦 Total categories decoded: 3"}));
    }

    // The identity may come as a number; only exact integers are taken.
    void actionIds_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("read");  // empty: the action does not read
        QTest::newRow("text") << QByteArray("\"abc\"") << "abc";
        QTest::newRow("integer") << QByteArray("42") << "42";
        QTest::newRow("negative") << QByteArray("-7") << "-7";
        QTest::newRow("whole number written as a real") << QByteArray("42.0") << "42";
        // A double cannot hold this number and would round it to 9007199254740992, so the row
        // fails if the identity ever passes through one.
        QTest::newRow("2^53 + 1 stays exact") << QByteArray("9007199254740993") << "9007199254740993";
        QTest::newRow("largest 64-bit integer") << QByteArray("9223372036854775807") << "9223372036854775807";
        // Doubles just below 2^63 are 1024 apart, so this is 9223372036854775808 minus 1024. It is
        // written as a real but is still a whole number in range.
        QTest::newRow("largest double below 2^63") << QByteArray("9.223372036854774784e18") << "9223372036854774784";
        // One more than the largest signed 64-bit integer. It is refused, not clamped to the
        // largest value.
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << "";
        QTest::newRow("fraction") << QByteArray("1.5") << "";
        QTest::newRow("truth value") << QByteArray("true") << "";
        // The empty bytes tell actionIds() to leave the id member out altogether.
        QTest::newRow("missing") << QByteArray() << "";
    }
    void actionIds() {
        QFETCH(QByteArray, id);
        QFETCH(QString, read);
        QJsonObject a = QJsonDocument::fromJson(action()).object();
        a.remove("id");
        QByteArray json = QJsonDocument(a).toJson(QJsonDocument::Compact);
        // Splices the number in as text so that the parser meets it exactly as the row spells it.
        // Dropping the opening brace with mid(1) turns {"description"... into {"id": 42.0,
        // "description"... for the row with the real.
        if (!id.isEmpty()) json = "{\"id\": " + id + ", " + json.mid(1);
        const std::optional<Action> decoded = ActionCatalogueJson::readAction(QJsonDocument::fromJson(json).object());
        // An empty expected text means the action must not read at all; an identity is not
        // replaced by a blank one.
        QCOMPARE(decoded.has_value(), !read.isEmpty());
        if (decoded) {
            QCOMPARE(decoded->id, read);
            // Written back as text, whatever it came as.
            QCOMPARE(ActionCatalogueJson::writeAction(*decoded).value("id"), QJsonValue(read));
        }
    }

    // Reads one parameters object that holds two name lists and four candidate definitions. The
    // one called broken has no type and alsoBroken has text where its options should be a list, so
    // two definitions remain and the action itself still reads.
    void parameterDefinitions() {
        const QByteArray json = action(R"({"parameters": {"required": ["url"], "optional": ["n"],
            "url": {"type": "string", "validation": "url", "extract_from": "speech"},
            "n": {"type": "int", "options": ["1", "2"], "default": "5"},
            "broken": {"validation": "url"},
            "alsoBroken": {"type": "string", "options": "x"}}})");
        const std::optional<Action> a = ActionCatalogueJson::readAction(QJsonDocument::fromJson(json).object());
        QVERIFY(a && a->parameters);
        const ActionParameters& p = *a->parameters;
        QCOMPARE(p.required, QStringList{"url"});
        QCOMPARE(p.optional, QStringList{"n"});
        // The lists are not definitions; broken definitions go alone.
        QCOMPARE(p.parameterDefinitions.keys(), (QStringList{"n", "url"}));
        // The fields run in the order type, validation, extract_from, options, default. Members
        // missing in the JSON must come out as nullopt, not as empty text.
        const ParameterDefinition url{"string", "url", "speech", std::nullopt, std::nullopt};
        // The default stays the text "5" even though the declared type is int; reading converts
        // nothing.
        const ParameterDefinition n{"int", std::nullopt, std::nullopt, QStringList{"1", "2"}, "5"};
        QCOMPARE(p.parameterDefinitions["url"], url);
        QCOMPARE(p.parameterDefinitions["n"], n);
    }

    // Every field with its key, optional ones only when present, never null.
    void writesEveryField() {
        Action a;
        a.id = "7";
        a.slug = "open_page";
        a.name = "Open Page";
        a.trigger = "open page";
        a.description = "Opens";
        a.executionType = "nsworkspace";
        a.script = "s";
        ActionParameters p;
        // The optional list is left unset on purpose: the expected JSON has no optional key, so an
        // unset list must not be written as an empty one.
        p.required = QStringList{"url"};
        p.parameterDefinitions.insert("url", ParameterDefinition{"string", "url", "speech", QStringList{"a"}, "d"});
        a.parameters = p;
        a.permissionsRequired = QStringList{"accessibility"};
        a.enabled = true;
        // Differs from enabled so that a mix-up of the two keys would show in the comparison.
        a.userConfigurable = false;
        a.successMessage = "ok";
        a.errorFallback = "no";
        const QJsonObject expected = QJsonDocument::fromJson(R"({"id": "7", "slug": "open_page", "name": "Open Page",
            "trigger": "open page", "description": "Opens", "execution_type": "nsworkspace", "script": "s",
            "parameters": {"required": ["url"], "url": {"type": "string", "validation": "url",
                           "extract_from": "speech", "options": ["a"], "default": "d"}},
            "permissions_required": ["accessibility"], "enabled": true, "user_configurable": false,
            "success_message": "ok", "error_fallback": "no"})").object();
        // Compares whole objects, so an extra key fails the test just as a missing or misspelt one
        // does.
        QCOMPARE(ActionCatalogueJson::writeAction(a), expected);

        Action bare = a;
        bare.parameters.reset();
        bare.permissionsRequired.reset();
        bare.successMessage.reset();
        bare.errorFallback.reset();
        // QJsonObject returns its keys sorted, so the expected names are in alphabetical order.
        // Nine remain once the four optional members are reset.
        const QStringList keys = ActionCatalogueJson::writeAction(bare).keys();
        QCOMPARE(keys, (QStringList{"description", "enabled", "execution_type", "id", "name", "script", "slug",
                                    "trigger", "user_configurable"}));
    }

    // The cache reads back to the same records, all four platforms included; a
    // table that did not read is left out rather than written empty.
    void cacheRoundTrip() {
        const QByteArray body = localservice::LocalService::defaultActionCatalogue();
        const auto first = ActionResponse::decode(body);
        QVERIFY(first && first->mac && first->windows && !first->ios && !first->android);
        const QByteArray cache = first->encode();
        const auto again = ActionResponse::decode(cache);
        QVERIFY(again.has_value());
        QCOMPARE(*again, *first);
        // Writing the records again must give the same bytes, so a cache that is read and saved
        // repeatedly does not drift.
        QCOMPARE(again->encode(), cache);
        QVERIFY(!cache.contains("null"));
        QVERIFY(!cache.contains("\"broken\""));
        const QJsonObject mac = QJsonDocument::fromJson(cache).object().value("mac").toObject();
        // The identity is text in the cache even where the server sent a number, so a later read
        // takes it as it stands.
        QCOMPARE(mac.value("system").toArray().at(0).toObject().value("id"), QJsonValue("42"));

        const auto partial = ActionResponse::decode(macWith("\"a\": []"));
        QVERIFY(partial && partial->mac);
        // The platform had neither table, and neither key may appear. The empty action list is
        // real data and is kept.
        QCOMPARE(QJsonDocument::fromJson(partial->encode()).object().value("mac").toObject().keys(), QStringList{"a"});
    }

    // --- the user's own actions -------------------------------------------------

    void customToAction_data() {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("executionType");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<bool>("needsAccessibility");
        QTest::newRow("words") << "Open My Notes" << "shell" << "open_my_notes" << false;
        // Each space becomes one underscore; runs are not collapsed, so two spaces give a__b.
        QTest::newRow("two spaces, two underscores") << "a  b" << "shell" << "a__b" << false;
        // Only the space character is replaced. Other white space such as the tab passes into the
        // slug unchanged.
        QTest::newRow("a tab stays") << "a\tb" << "shell" << "a\tb" << false;
        QTest::newRow("full lower-case mapping") << QString::fromUtf8("ÄRGER İ") << "shell"
                                                 << QString::fromUtf8("ärger_i̇") << false;
        QTest::newRow("applescript needs accessibility") << "x" << "applescript" << "x" << true;
        // The differently cased type gets no accessibility requirement and is carried over as it
        // is.
        QTest::newRow("the type is compared exactly") << "x" << "AppleScript" << "x" << false;
    }
    // Turns one record into a catalogue action and checks the whole result, including the parts
    // that are the same in each row: the custom_ prefix, the fixed description and the absent
    // optional members.
    void customToAction() {
        QFETCH(QString, trigger);
        QFETCH(QString, executionType);
        QFETCH(QString, slug);
        QFETCH(bool, needsAccessibility);
        // Enabled is false here so that the test can tell a copied flag from a fixed one: enabled
        // must follow the record, while userConfigurable comes out true regardless.
        const CustomAction c{"A1", "My Title", trigger, "echo hi", executionType, QDateTime(), false};
        const Action a = c.toAction();
        QCOMPARE(a.slug, slug);
        QCOMPARE(a.permissionsRequired.has_value(), needsAccessibility);
        if (needsAccessibility) QCOMPARE(*a.permissionsRequired, QStringList{"accessibility"});
        QCOMPARE(a.id, QStringLiteral("custom_A1"));
        QCOMPARE(a.name, QStringLiteral("My Title"));
        QCOMPARE(a.trigger, trigger);
        QCOMPARE(a.description, QStringLiteral("Custom action"));
        QCOMPARE(a.executionType, executionType);
        QCOMPARE(a.script, QStringLiteral("echo hi"));
        QVERIFY(!a.parameters && !a.successMessage && !a.errorFallback);
        QCOMPARE(a.enabled, false);
        QCOMPARE(a.userConfigurable, true);
    }

    void customStoredForm() {
        // The stored form counts seconds from the start of 2001 in UTC, so one second and 500
        // milliseconds after that moment is written as 1.5. The half second also shows that the
        // fraction survives the round trip.
        const QDateTime created(QDate(2001, 1, 1), QTime(0, 0, 1, 500), Qt::UTC);
        const CustomAction c{"A1", "T", "tr", "sc", "shell", created, true};
        const QJsonObject expected = QJsonDocument::fromJson(R"({"id": "A1", "title": "T", "trigger": "tr",
            "script": "sc", "createdAt": 1.5, "enabled": true, "execution_type": "shell"})").object();
        // Key styles are mixed in the stored form: createdAt is camel case and execution_type is
        // not. Stored lists depend on these exact names.
        QCOMPARE(c.toJson(), expected);
        const auto back = CustomAction::decodeList(CustomAction::encodeList({c}));
        // The flag whole says that each element was read, so nothing needs to be carried along
        // unread.
        QVERIFY(back && back->whole);
        QCOMPARE(back->actions, QList<CustomAction>{c});
    }

    // One bad element no longer costs the others; it is kept for the next save.
    void customListReadsItemByItem_data() {
        QTest::addColumn<QByteArray>("bad");
        QTest::newRow("no createdAt") << QByteArray(R"({"id": "B", "title": "T", "trigger": "t", "script": "s",
            "enabled": true, "execution_type": "shell"})");
        QTest::newRow("createdAt as text") << QByteArray(R"({"id": "B", "title": "T", "trigger": "t", "script": "s",
            "createdAt": "x", "enabled": true, "execution_type": "shell"})");
        // A valid JSON number, but far beyond what a date can hold. The element counts as
        // unreadable; the date is not clamped.
        QTest::newRow("createdAt out of range") << QByteArray(R"({"id": "B", "title": "T", "trigger": "t",
            "script": "s", "createdAt": 1e300, "enabled": true, "execution_type": "shell"})");
        QTest::newRow("enabled as a number") << QByteArray(R"({"id": "B", "title": "T", "trigger": "t",
            "script": "s", "createdAt": 0, "enabled": 1, "execution_type": "shell"})");
        // The member is there under another spelling, which is the same as a missing
        // execution_type.
        QTest::newRow("camel-case execution type") << QByteArray(R"({"id": "B", "title": "T", "trigger": "t",
            "script": "s", "createdAt": 0, "enabled": true, "executionType": "shell"})");
        QTest::newRow("not an object") << QByteArray("3");
    }
    // Puts one good and one bad element in a list, then checks both halves of the promise: the
    // good one is usable now, and the bad one is still there after a save.
    void customListReadsItemByItem() {
        QFETCH(QByteArray, bad);
        const CustomAction good{"A", "T", "t", "s", "shell", QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC), true};
        const QByteArray goodJson = QJsonDocument(good.toJson()).toJson(QJsonDocument::Compact);
        const auto list = CustomAction::decodeList("[" + goodJson + "," + bad + "]");
        QVERIFY(list.has_value());
        // The list is usable but not whole, which tells a caller that unreadable elements have to
        // be handed to encodeList() or they would be lost.
        QVERIFY(!list->whole);
        QCOMPARE(list->actions, QList<CustomAction>{good});
        QCOMPARE(list->unreadable.size(), 1);
        const QJsonArray written = QJsonDocument::fromJson(CustomAction::encodeList(list->actions, list->unreadable)).array();
        QCOMPARE(written.size(), 2);
        // Unread elements are written after the readable ones, with their value unchanged. The
        // brackets are needed because the bad element may be a bare 3, and parsing it inside an
        // array works for that row and for the objects alike.
        QCOMPARE(written.at(1), QJsonDocument::fromJson("[" + bad + "]").array().at(0));
    }

    // Separates data that is not a list from a list with nothing in it. The first gives no result,
    // the second a whole and empty one, so damaged data cannot pass for a user without actions.
    void customListThatIsNoList() {
        QVERIFY(!CustomAction::decodeList("{}"));
        QVERIFY(!CustomAction::decodeList("garbage"));
        const auto empty = CustomAction::decodeList("[]");
        QVERIFY(empty && empty->whole && empty->actions.isEmpty());
    }
};

WT_TEST(TestActionCatalogue)
#include "TestActionCatalogue.moc"
