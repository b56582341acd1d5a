/*
 * Drives StyleManager over test settings and a scripted local HTTP server, and checks what it
 * holds, stores and sends. Styles and app rules are read from settings at creation, changed by
 * edits or by merging a catalogue from /api/styles, and written back. Adding, deleting, resetting
 * and saving also lead to a push to /api/user, while loading, merging and setStyles do not.
 * resolveStyle reads the same state: an app rule comes first, then the mode's default if the
 * switches allow it. Stored identifiers end in a known digit, so tests can tell a kept style from
 * a new one.
 */
#include "account/SettingsPushRig.h"
#include "catalogs/StyleManager.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QSignalSpy>

using localservice::ScriptedReply;

namespace {
// Stored identifiers that read back by their last digit.
QString sid(int n) { return QStringLiteral("AAAAAAAA-0000-4000-8000-00000000000%1").arg(n); }
// A merge drops a stored style with this identifier when no catalogue item matches it, and hands
// the identifier on when one does. Its leading digits differ from those of sid(9).
const QString kSuperseded = QStringLiteral("00000000-0000-0000-0000-000000000009");

// Builds one style as raw JSON, with further members passed in extra. Nothing is escaped, so names
// and identifiers must be plain text. The instruction becomes "Do <name>.", which differs from the
// catalogue texts used in the merge tests.
QByteArray styleJson(const QString& id, const QString& name, const QString& extra = {}) {
    return QStringLiteral(R"({"id":"%1","name":"%2","instruction":"Do %2."%3})")
        .arg(id, name, extra.isEmpty() ? QString() : "," + extra)
        .toUtf8();
}
// Joins the elements as they are, so a test can place an incomplete style between good ones.
QByteArray array(const QList<QByteArray>& items) { return "[" + items.join(',') + "]"; }

// "name@n" for a stored identifier n, "name@new" for a fresh one.
QStringList tagged(const QList<Style>& styles) {
    QStringList out;
    for (const Style& s : styles) {
        const QString id = styleUuidText(s.id);
        QString tag = QStringLiteral("new");
        for (int n = 0; n <= 9; ++n)
            if (id == sid(n)) tag = QString::number(n);
        // The loop above cannot find this identifier, because it is not of the form that sid()
        // builds.
        if (id == kSuperseded) tag = QStringLiteral("9");
        out << s.name + "@" + tag;
    }
    return out;
}
QStringList names(const QList<Style>& styles) {
    QStringList out;
    for (const Style& s : styles) out << s.name;
    return out;
}

struct StyleRig : SettingsPushRig {
    // Saves a token so that pushes can be sent. The test of a failing push uses the base rig
    // without one.
    StyleRig() { tokens.saveValidatedToken(Secret("tok-styles")); }
    // Reads the settings at once, so stored styles, rules and switches have to be set before this
    // call. Without a fetch at creation, a test can queue its reply later and start the refresh
    // itself.
    std::unique_ptr<StyleManager> make(bool fetch = false) {
        return std::make_unique<StyleManager>(StyleManager::Dependencies{env.defaults.get(), &session, settings.get(), fetch});
    }
    // Runs one refresh to its end.
    void refresh(StyleManager& styles) {
        bool done = false;
        styles.fetchStylesAsync([&] { done = true; });
        // Waits for the completion and not for isLoading, so it also works where no request is
        // sent and loading does not change.
        QVERIFY(QTest::qWaitFor([&] { return done; }, 15000));
    }
};
}  // namespace

class TestStyleManager : public QObject {
    Q_OBJECT
private slots:
    void storedStylesDecodeItemByItem_data() {
        QTest::addColumn<QByteArray>("stored");  // empty: nothing stored
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("storedUntouched");
        const QStringList builtIns{"Bullet Points", "Professional Email", "Casual Friendly"};
        // The identifier and name are good and just the instruction is missing, so the element is
        // rejected for that alone.
        const QByteArray noInstruction = QStringLiteral(R"({"id":"%1","name":"Broken"})").arg(sid(2)).toUtf8();
        QTest::newRow("nothing stored: built-ins") << QByteArray() << builtIns << false;
        // An empty array holds nothing that could be lost, so it is replaced by the built-ins like
        // a missing value.
        QTest::newRow("empty array: built-ins") << QByteArray("[]") << builtIns << false;
        // Data that cannot be read is shown as the built-ins but not overwritten.
        QTest::newRow("not JSON: built-ins, data kept") << QByteArray("{oops") << builtIns << true;
        // Differs from the empty array: there was something stored, even if none of it can be
        // read, so it is kept.
        QTest::newRow("only bad elements: built-ins, data kept") << array({noInstruction}) << builtIns << true;
        QTest::newRow("bad element between good ones is skipped")
            << array({styleJson(sid(1), "One"), noInstruction, styleJson(sid(3), "Three")})
            << QStringList{"One@1", "Three@3"} << true;
        // A flag given as text does not count as false. It makes the element unreadable, and the
        // next one is still taken.
        QTest::newRow("flag of the wrong type skips its element")
            << array({styleJson(sid(1), "One", R"("isDefault":"yes")"), styleJson(sid(3), "Three")})
            << QStringList{"Three@3"} << true;
        QTest::newRow("identifier that is not a UUID skips its element")
            << array({styleJson("nope", "One"), styleJson(sid(3), "Three")}) << QStringList{"Three@3"} << true;
        // A null is accepted for these optional members, unlike a value of the wrong type for a
        // flag.
        QTest::newRow("null category and key read as none")
            << array({styleJson(sid(1), "One", R"("category":null,"key":null)")}) << QStringList{"One@1"} << true;
    }
    void storedStylesDecodeItemByItem() {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, expected);
        QFETCH(bool, storedUntouched);
        const QStringList builtIns{"Bullet Points", "Professional Email", "Casual Friendly"};
        StyleRig rig;
        if (!stored.isEmpty()) rig.env.defaults->set(StyleManager::stylesKey, stored);
        auto styles = rig.make();
        // Built-ins are compared by name, because they get fresh identifiers that no row could
        // list. Styles read from storage are compared with their identifiers.
        if (storedUntouched && expected == builtIns) {
            QCOMPARE(names(styles->styles()), expected);
            QCOMPARE(rig.env.defaults->dataValue(StyleManager::stylesKey), stored);
        } else if (storedUntouched) {
            QCOMPARE(tagged(styles->styles()), expected);
            // Skipping an element changes the list in memory but not the stored bytes, so loading
            // alone does not delete the skipped one.
            QCOMPARE(rig.env.defaults->dataValue(StyleManager::stylesKey), stored);
            for (const Style& s : styles->styles()) QVERIFY(!s.category && !s.key);
        } else {
            QCOMPARE(names(styles->styles()), expected);
            // The built-ins replace the stored data at once, with their fresh identifiers.
            QByteArray written = rig.env.defaults->dataValue(StyleManager::stylesKey).value_or(QByteArray());
            QCOMPARE(QJsonDocument::fromJson(written).array().size(), 3);
            // The stored entry must equal the one in memory, identifier included. If the two
            // differed, the next start would show the same style under another identifier.
            QCOMPARE(QJsonDocument::fromJson(written).array()[0].toObject(), styles->styles()[0].toJson());
        }
        // A load never pushes.
        QVERIFY(rig.settled());
        // A push would be posted to the event loop, so the queue is run down before the requests
        // are counted.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests("POST", "/api/user").size(), 0);
    }

    void freshInstallThenFirstRefresh() {
        StyleRig rig;
        // The groups arrive as Writing, then Email, although Email must come first in the list.
        // Bullet Points has no key, so it can match the built-in just by name.
        rig.service.enqueue("GET", "/api/styles",
                            ScriptedReply::json(200, R"({"w":{"label":"Writing","items":[{"label":"Bullet Points",
                                "description":"Catalogue bullets.","is_default":false},{"key":"w2","label":"Poem","description":"Rhyme."}]},
                                "e":{"label":"Email","items":[{"key":"e1","label":"Formal","description":"Sincerely."}]}})"));
        auto styles = rig.make(true);
        // Before the reply: three built-ins, the first the processing default, no rules, switches off.
        QCOMPARE(names(styles->styles()), (QStringList{"Bullet Points", "Professional Email", "Casual Friendly"}));
        // A copy, because the merge replaces the list and the identifier is compared afterwards.
        const Style bullets = styles->styles()[0];
        QVERIFY(bullets.isDefault && bullets.isProcessingDefault);
        QCOMPARE(styles->getProcessingDefaultStyle()->id, bullets.id);
        QVERIFY(styles->appRules().isEmpty());
        QVERIFY(!styles->isQuickStyleEnabled() && !styles->isProcessingQuickStyleEnabled() &&
                !styles->isTranslationQuickStyleEnabled() && !styles->isTranscriptionQuickStyleEnabled());
        // Without rules and with the master switch off, no mode gives a style, although a
        // processing default exists.
        for (ProcessingMode mode : {ProcessingMode::transcribeOnly, ProcessingMode::detectIntent, ProcessingMode::action,
                                    ProcessingMode::translation, ProcessingMode::screenIntelligence})
            QCOMPARE(styles->resolveStyle(QStringLiteral("org.example.Editor"), mode), std::nullopt);
        // Still loading, so everything checked above was the state before the reply.
        QVERIFY(styles->isLoading());

        QTRY_VERIFY_WITH_TIMEOUT(!styles->isLoading(), 15000);
        // Email comes before Writing, and Poem follows Bullet Points as in the reply. The two
        // built-ins that no item matched stay at the end.
        QCOMPARE(names(styles->styles()),
                 (QStringList{"Formal", "Bullet Points", "Poem", "Professional Email", "Casual Friendly"}));
        const Style merged = styles->styles()[1];
        // An untouched built-in is taken over by the catalogue item of the same name. It keeps its
        // identifier and marks, even though the item says is_default false, and takes the text and
        // category of the item.
        QCOMPARE(merged.id, bullets.id);
        QVERIFY(merged.isDefault && merged.isProcessingDefault);
        QCOMPARE(merged.instruction, QString("Catalogue bullets."));
        QCOMPARE(merged.category, QString("Writing"));
        QCOMPARE(merged.key, std::nullopt);
        QCOMPARE(styles->styles()[0].key, QString("e1"));
        // The catalogue has three items. The two preserved styles are Professional Email and
        // Casual Friendly, while the matched built-in counts among the three.
        QVERIFY(rig.logs.contains("✅ Successfully fetched & grouped 3 styles. Preserved 2 custom."));
        // Stored at once, and nothing pushed.
        QList<Style> stored;
        for (const QJsonValue& v :
             QJsonDocument::fromJson(*rig.env.defaults->dataValue(StyleManager::stylesKey)).array())
            stored << *Style::fromJson(v.toObject());
        QCOMPARE(stored, styles->styles());
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests("POST", "/api/user").size(), 0);
        const auto gets = rig.service.requests("GET", "/api/styles");
        QCOMPARE(gets.size(), 1);
        // The catalogue is asked for without the token, although the rig has one.
        QVERIFY(!gets[0].headers.contains("authorization"));
    }

    void mergeFromStoredLists_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("expected");
        const QByteArray cat1 = styleJson(sid(1), "Formal", R"("category":"Email","key":"f")");
        // An empty catalogue is a good reply and not a failure. The user's style stays, and the
        // one with the superseded identifier goes although nothing takes its place.
        QTest::newRow("empty catalogue keeps all but superseded identifiers")
            << array({styleJson(sid(1), "Mine"), styleJson(kSuperseded, "Old", R"("category":"Email")")})
            << QByteArray("{}") << QStringList{"Mine@1"};
        // The stored style has no category, which marks it as the user's own. The same-named item
        // is added beside it with a fresh identifier.
        QTest::newRow("user style is neither taken over nor dropped by a same-named item")
            << array({styleJson(sid(1), "Notes")})
            << QByteArray(R"({"a":{"label":"Writing","items":[{"label":"Notes","description":"Cat."}]}})")
            << QStringList{"Notes@new", "Notes@1"};
        // The name is that of a built-in, but the text is "Do Bullet Points.". In
        // freshInstallThenFirstRefresh the unedited built-in is taken over, here both are kept.
        QTest::newRow("edited built-in is the user's own")
            << array({styleJson(sid(1), "Bullet Points")})
            << QByteArray(R"({"a":{"label":"Writing","items":[{"label":"Bullet Points","description":"Cat."}]}})")
            << QStringList{"Bullet Points@new", "Bullet Points@1"};
        // The key f ties the two together although the label changed, so the style takes the new
        // label under its old identifier.
        QTest::newRow("stored catalogue style matches by key and is not kept beside it")
            << array({styleJson(sid(1), "Old label", R"("category":"Email","key":"f")")})
            << QByteArray(R"({"a":{"label":"Email","items":[{"key":"f","label":"New label","description":"Cat."}]}})")
            << QStringList{"New label@1"};
        // Both items match the stored style by name and category. The first takes its identifier
        // and the second gets a new one, as two styles with one identifier could not be told
        // apart.
        QTest::newRow("one stored style passes its identifier to one item only")
            << array({styleJson(sid(1), "Twin", R"("category":"Writing")")})
            << QByteArray(R"({"a":{"label":"Writing","items":[{"label":"Twin","description":"A."},{"label":"Twin","description":"B."}]}})")
            << QStringList{"Twin@1", "Twin@new"};
        // The same rule for keys: K takes identifier 1, and K2 gets a new one although its key is
        // also k.
        QTest::newRow("one stored key passes its identifier to one item only")
            << array({styleJson(sid(1), "K", R"("category":"Email","key":"k")")})
            << QByteArray(R"({"a":{"label":"Email","items":[{"key":"k","label":"K","description":"A."},{"key":"k","label":"K2","description":"B."}]}})")
            << QStringList{"K@1", "K2@new"};
        // The catalogue style and the user's own both keep their identifiers, so rules that point
        // to them stay valid after a refresh.
        QTest::newRow("unchanged catalogue keeps identifiers")
            << array({cat1, styleJson(sid(2), "Mine")})
            << QByteArray(R"({"a":{"label":"Email","items":[{"key":"f","label":"Formal","description":"Cat."}]}})")
            << QStringList{"Formal@1", "Mine@2"};
        // The item matches style 1 by name and style 2 by key. The key decides, and style 1, a
        // catalogue style that nothing matched, is dropped.
        QTest::newRow("key wins over name")
            << array({styleJson(sid(1), "Formal", R"("category":"Email")"), styleJson(sid(2), "Other", R"("category":"Email","key":"f")")})
            << QByteArray(R"({"a":{"label":"Email","items":[{"key":"f","label":"Formal","description":"Cat."}]}})")
            << QStringList{"Formal@2"};
        // Unlike in the first row, an item matches here, so the superseded identifier lives on in
        // the merged style.
        QTest::newRow("superseded stored style still passes its identifier on")
            << array({styleJson(kSuperseded, "Formal", R"("category":"Email","key":"f")")})
            << QByteArray(R"({"a":{"label":"Email","items":[{"key":"f","label":"Formal","description":"Cat."}]}})")
            << QStringList{"Formal@9"};
        // Groups follow their labels, not their keys a and b, so Email precedes Writing. Within a
        // group Zed stays before Alpha, and the user's style comes last.
        QTest::newRow("groups by label, items in catalogue order")
            << array({styleJson(sid(1), "Mine")})
            << QByteArray(R"({"a":{"label":"Writing","items":[{"label":"Zed","description":"Z."},{"label":"Alpha","description":"A."}]},
                             "b":{"label":"Email","items":[{"label":"Mail","description":"M."}]}})")
            << QStringList{"Mail@new", "Zed@new", "Alpha@new", "Mine@1"};
    }
    void mergeFromStoredLists() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, expected);
        StyleRig rig;
        rig.env.defaults->set(StyleManager::stylesKey, stored);
        auto styles = rig.make();
        // Queued after creation, which does not fetch here, so the reply is left for the refresh.
        rig.service.enqueue("GET", "/api/styles", ScriptedReply::json(200, reply));
        rig.refresh(*styles);
        QCOMPARE(tagged(styles->styles()), expected);
        // The merge is written back. Even where the identifiers stay the same, the text of Formal
        // changes from "Do Formal." to "Cat.".
        QVERIFY(rig.env.defaults->dataValue(StyleManager::stylesKey) != stored);
    }

    void mergeKeepsStoredMarksAndTakesCatalogueText() {
        StyleRig rig;
        rig.env.defaults->set(StyleManager::stylesKey,
                              array({styleJson(sid(1), "Formal", R"("category":"Email","key":"f","isTranslationDefault":true)")}));
        auto styles = rig.make();
        rig.service.enqueue("GET", "/api/styles",
                            ScriptedReply::json(200, R"({"a":{"label":"Mail","items":[{"key":"f","label":"Formal",
                                "description":"New text.","is_default":true},{"label":"Fresh","description":"F.","is_default":true,"isTranslationDefault":null}]}})"));
        rig.refresh(*styles);
        QCOMPARE(styles->styles().size(), 2);
        const Style kept = styles->styles()[0];
        // The item says is_default true, but a known style keeps its stored marks. A refresh thus
        // cannot move a default that the user has set.
        QVERIFY(!kept.isDefault && !kept.isProcessingDefault && kept.isTranslationDefault && !kept.isTranscriptionModeDefault);
        QCOMPARE(kept.instruction, QString("New text."));
        // The group was Email and is now Mail. The match by key holds across the change, and the
        // category follows the catalogue.
        QCOMPARE(kept.category, QString("Mail"));
        const Style fresh = styles->styles()[1];
        // For a new style is_default sets both the general and the processing mark. The null for
        // the translation mark reads as off.
        QVERIFY(fresh.isDefault && fresh.isProcessingDefault && !fresh.isTranslationDefault);
        QCOMPARE(fresh.key, std::nullopt);
    }

    void fetchOutcomes_data() {
        QTest::addColumn<int>("status");  // 0: dropped connection
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("log");  // prefix of the line
        QTest::addColumn<bool>("merged");
        const QByteArray good = R"({"a":{"label":"Email","items":[{"label":"Mail","description":"M."}]}})";
        // Mail matches none of the three built-ins, so all of them count as preserved.
        QTest::newRow("200 merges") << 200 << good << "✅ Successfully fetched & grouped 1 styles. Preserved 3 custom." << true;
        // Just 200 counts, although 201 is also in the success range and has a good body.
        QTest::newRow("201 is not success") << 201 << good << "❌ Failed to fetch styles: Invalid response" << false;
        QTest::newRow("304 is not success") << 304 << QByteArray() << "❌ Failed to fetch styles: Invalid response" << false;
        QTest::newRow("500 is not success") << 500 << good << "❌ Failed to fetch styles: Invalid response" << false;
        QTest::newRow("transport error") << 0 << QByteArray() << "❌ Error fetching styles: " << false;
        // One incomplete item fails the whole reply. Stored styles are skipped one at a time, but
        // a catalogue is taken as a whole or not at all.
        QTest::newRow("item without description")
            << 200 << QByteArray(R"({"a":{"label":"Email","items":[{"label":"Mail"}]}})") << "❌ Error fetching styles: " << false;
        QTest::newRow("group without items") << 200 << QByteArray(R"({"a":{"label":"Email"}})") << "❌ Error fetching styles: " << false;
        // The number 1 is not accepted for true.
        QTest::newRow("mark of the wrong type")
            << 200 << QByteArray(R"({"a":{"label":"E","items":[{"label":"M","description":"D","is_default":1}]}})")
            << "❌ Error fetching styles: " << false;
        QTest::newRow("not an object") << 200 << QByteArray("[]") << "❌ Error fetching styles: " << false;
    }
    void fetchOutcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, log);
        QFETCH(bool, merged);
        StyleRig rig;
        auto styles = rig.make();
        // Kept as a copy, so a merge that replaced the list can be seen below.
        const QList<Style> before = styles->styles();
        const auto storedBefore = rig.env.defaults->dataValue(StyleManager::stylesKey);
        rig.service.enqueue("GET", "/api/styles", status ? ScriptedReply::json(status, body) : ScriptedReply::dropped());
        std::vector<int> timeouts;
        // Records the timeout of each request the session reports, which is compared with the
        // expected single value at the end.
        rig.session.setMetricsObserver([&](const HttpRequest& r, const NetworkMetrics&) { timeouts.push_back(r.timeoutMs); });
        QSignalSpy loading(styles.get(), &StyleManager::isLoadingChanged);
        rig.refresh(*styles);
        QVERIFY(rig.logs.contains("📥 Fetching styles from: " + rig.service.baseUrl() + "/api/styles"));
        QVERIFY2(rig.logs.anyStartsWith(log), qPrintable(rig.logs.lines().join('\n')));
        // Exactly two changes, on and then off, so a failure does not leave the manager loading.
        QCOMPARE(loading.size(), 2);
        QCOMPARE(loading[0][0].toBool(), true);
        QCOMPARE(loading[1][0].toBool(), false);
        QCOMPARE(styles->styles() != before, merged);
        // Memory and storage change together: both on a merge, neither on a failure.
        QCOMPARE(rig.env.defaults->dataValue(StyleManager::stylesKey) != storedBefore, merged);
        const auto gets = rig.service.requests("GET", "/api/styles");
        QCOMPARE(gets.size(), 1);
        QVERIFY(!gets[0].headers.contains("authorization"));
        // The language and profession fetches send the program's user agent. This request leaves
        // the header out.
        QVERIFY(!gets[0].headers.contains("user-agent"));
        // One request with a timeout of 10 s, and no second attempt after a failure.
        QCOMPARE(timeouts, std::vector<int>{10'000});
    }

    void invalidUrlSendsNothing() {
        StyleRig rig;
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, "not a url");
        auto styles = rig.make();
        QSignalSpy loading(styles.get(), &StyleManager::isLoadingChanged);
        // The completion still runs when the address is refused, otherwise this wait would time
        // out.
        rig.refresh(*styles);
        QVERIFY(rig.logs.contains("❌ Invalid Styles URL"));
        // Loading is not switched on and off again for a request that is not sent.
        QCOMPARE(loading.size(), 0);
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests().size(), 0);
    }

    void resolution_data() {
        QTest::addColumn<QString>("bundle");  // empty: none
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("switches");  // master, processing, translation, transcription as 0/1
        QTest::addColumn<QString>("expected");
        // Modes travel through the data table as numbers and are cast back in resolution().
        const int transcribe = int(ProcessingMode::transcribeOnly), process = int(ProcessingMode::detectIntent),
                  action = int(ProcessingMode::action), translate = int(ProcessingMode::translation),
                  screen = int(ProcessingMode::screenIntelligence);
        // An app rule is the user's direct choice for that app, so it applies with the switches
        // off and in a mode that has no default of its own.
        QTest::newRow("rule in action, switches off") << "org.example.Editor" << action << "0000" << "Ruled";
        QTest::newRow("rule in screen intelligence") << "org.example.Editor" << screen << "0000" << "Ruled";
        // The bundle differs in one capital letter, so no rule applies. Action has no mode
        // default, so the result stays empty with all four switches on.
        QTest::newRow("rule bundle compares case-sensitively") << "org.example.editor" << action << "1111" << "";
        // This rule points to sid(8), which no stored style has. The search goes on to the
        // processing default, which the first two switches allow.
        QTest::newRow("rule to a deleted style falls through") << "org.example.Stale" << process << "1100" << "Process";
        // The three mode switches are on, but the master switch overrides them.
        QTest::newRow("master off: no mode default") << "" << process << "0111" << "";
        QTest::newRow("processing on") << "" << process << "1100" << "Process";
        // Master and the other two modes are on, so the missing processing switch alone prevents a
        // style. The other "off" rows are built the same way.
        QTest::newRow("processing off") << "" << process << "1011" << "";
        QTest::newRow("translation on") << "" << translate << "1010" << "Translate";
        QTest::newRow("translation off") << "" << translate << "1101" << "";
        QTest::newRow("transcription on") << "" << transcribe << "1001" << "Transcribe";
        QTest::newRow("transcription off") << "" << transcribe << "1110" << "";
        QTest::newRow("action has no mode default") << "" << action << "1111" << "";
        QTest::newRow("screen intelligence has no mode default") << "" << screen << "1111" << "";
    }
    void resolution() {
        QFETCH(QString, bundle);
        QFETCH(int, mode);
        QFETCH(QString, switches);
        QFETCH(QString, expected);
        StyleRig rig;
        // Each style has one role and is named after it, so the name in the result shows which
        // path was taken.
        rig.env.defaults->set(StyleManager::stylesKey,
                              array({styleJson(sid(1), "Ruled"), styleJson(sid(2), "Process", R"("isProcessingDefault":true)"),
                                     styleJson(sid(3), "Translate", R"("isTranslationDefault":true)"),
                                     styleJson(sid(4), "Transcribe", R"("isTranscriptionModeDefault":true)")}));
        const QString rule = R"({"id":"%1","appName":"%2","bundleID":"%3","styleID":"%4"})";
        rig.env.defaults->set(StyleManager::appRulesKey,
                              "[" + rule.arg(sid(5), "Editor", "org.example.Editor", sid(1)).toUtf8() + "," +
                                  rule.arg(sid(6), "Stale", "org.example.Stale", sid(8)).toUtf8() + "]");
        rig.env.defaults->set(StyleManager::quickStyleKey, switches[0] == '1');
        rig.env.defaults->set(StyleManager::processingQuickStyleKey, switches[1] == '1');
        rig.env.defaults->set(StyleManager::translationQuickStyleKey, switches[2] == '1');
        rig.env.defaults->set(StyleManager::transcriptionQuickStyleKey, switches[3] == '1');
        auto styles = rig.make();
        // The rule to the missing style is loaded all the same. It is passed over when a style is
        // looked up and not when the rules are read.
        QCOMPARE(styles->appRules().size(), 2);
        // An empty bundle in the row becomes a missing one, as when no app is known.
        const auto got = styles->resolveStyle(bundle.isEmpty() ? std::nullopt : std::optional<QString>(bundle),
                                              ProcessingMode(mode));
        // No style and an empty name look alike here, which is harmless because all four styles
        // have names.
        QCOMPARE(got ? got->name : QString(), expected);
        if (expected == "Ruled") QVERIFY(rig.logs.contains("🎯 Found app override style: Ruled"));
    }

    void storedRulesAndSwitches() {
        StyleRig rig;
        const QByteArray rules =
            QStringLiteral(R"([{"id":"%1","appName":"A","bundleID":"a","styleID":"%2"},{"id":"%3","appName":"B"}])")
                .arg(sid(1), sid(2), sid(3))
                .toUtf8();
        rig.env.defaults->set(StyleManager::appRulesKey, rules);
        rig.env.defaults->set(StyleManager::quickStyleKey, true);
        auto styles = rig.make();
        // The second rule has neither bundleID nor styleID, so it is skipped and the good one is
        // used.
        QCOMPARE(styles->appRules().size(), 1);
        QCOMPARE(styles->appRules()[0].bundleID, QString("a"));
        // As with styles, reading past a bad rule leaves the stored bytes as they were.
        QCOMPARE(rig.env.defaults->dataValue(StyleManager::appRulesKey), rules);
        // An old store without the processing switch follows the master switch.
        QVERIFY(styles->isQuickStyleEnabled() && styles->isProcessingQuickStyleEnabled());
        // These two do not follow the master switch when they are missing. They start off.
        QVERIFY(!styles->isTranslationQuickStyleEnabled() && !styles->isTranscriptionQuickStyleEnabled());
        styles->setQuickStyleEnabled(false);
        // Saving writes the processing switch as a value of its own. The second manager therefore
        // reads it as on, although the master switch is now off. Without the stored value it would
        // have followed the master.
        styles->saveSettings();
        // Gets no account settings, as it just reads what the first manager stored.
        StyleManager again({rig.env.defaults.get(), &rig.session, nullptr, false});
        QVERIFY(!again.isQuickStyleEnabled() && again.isProcessingQuickStyleEnabled());
    }

    void editingAndDefaults() {
        StyleRig rig;
        // A and C carry the general mark but no processing mark. A is also the translation
        // default, which matters when the processing default moves on.
        rig.env.defaults->set(StyleManager::stylesKey,
                              array({styleJson(sid(1), "A", R"("isDefault":true,"isTranslationDefault":true)"),
                                     styleJson(sid(2), "B"), styleJson(sid(3), "C", R"("isDefault":true)")}));
        auto styles = rig.make();
        // A stored general mark without its processing mark is read as both.
        QVERIFY(styles->styles()[0].isProcessingDefault && !styles->styles()[1].isProcessingDefault &&
                styles->styles()[2].isProcessingDefault);
        styles->setProcessingDefault(styles->styles()[1]);
        const auto& l = styles->styles();
        // The general mark is shared between the roles. A loses the processing role but stays
        // marked because of its translation role, while C has no other role and loses both marks.
        QVERIFY(l[0].isDefault && !l[0].isProcessingDefault);   // translation default keeps its mark
        QVERIFY(l[1].isDefault && l[1].isProcessingDefault);
        QVERIFY(!l[2].isDefault && !l[2].isProcessingDefault);
        styles->setTranscriptionDefault(styles->styles()[2]);
        QCOMPARE(styles->transcriptionDefaultStyleId(), QUuid(sid(3)));
        // An identifier that no style has removes the current default and leaves none, so C does
        // not stay selected.
        styles->setTranscriptionDefaultStyleId(QUuid(sid(7)));  // unknown: clears
        QCOMPARE(styles->getTranscriptionDefaultStyle(), std::nullopt);

        styles->addAppRule("Editor", "org.example.Editor", QUuid(sid(1)));
        // Kept to show below that a second rule for the same bundle does not reuse this
        // identifier.
        const QUuid firstRule = styles->appRules()[0].id;
        styles->addAppRule("Other", "org.example.Other", QUuid(sid(2)));
        styles->addAppRule("Editor 2", "org.example.Editor", QUuid(sid(3)));
        QCOMPARE(styles->appRules().size(), 2);
        // A bundle has one rule at most. The rule for style 1 is removed and the new one is added
        // at the end, after the one for org.example.Other, which leaves two.
        QCOMPARE(styles->appRules()[1].bundleID, QString("org.example.Editor"));
        QVERIFY(styles->appRules()[1].id != firstRule);

        // Removes A, so B and C are the styles without a category when the groups are built.
        styles->deleteStyle(styles->styles()[0]);
        styles->setStyles(styles->styles() + QList<Style>{Style{QUuid(sid(4)), "apple", "x", false, false, false, false,
                                                               QString("Writing"), std::nullopt},
                                                         Style{QUuid(sid(5)), "Zebra", "x", false, false, false, false,
                                                               QString("Writing"), std::nullopt},
                                                         Style{QUuid(sid(6)), "Mail", "x", false, false, false, false,
                                                               QString("Email"), std::nullopt}},
                          styles->appRules());
        // Email and Writing come in label order, although the Writing styles were added first. B
        // and C have no category and form the Custom group at the end.
        const auto groups = styles->groupedStyles();
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].first, QString("Email"));
        QCOMPARE(groups[1].first, QString("Writing"));
        // Upper case sorts before lower case, so Zebra precedes apple.
        QCOMPARE(names(groups[1].second), (QStringList{"Zebra", "apple"}));
        QCOMPARE(groups[2].first, QString("Custom"));

        styles->setStyles({});
        // With no processing default, each call returns a different identifier. It matches no
        // style, so this value must not be stored or compared as if it named one.
        QVERIFY(styles->processingDefaultStyleId() != styles->processingDefaultStyleId());
        QCOMPARE(styles->getProcessingDefaultStyle(), std::nullopt);
    }

    void pushBodies() {
        StyleRig rig;
        auto styles = rig.make();
        const Style a{QUuid(sid(1)), "A", "Do A.", true, true, false, false, QString("Email"), QString("a")};
        const Style b{QUuid(sid(2)), "B", "Do B.", false, false, true, false, QString("Email"), QString("b")};
        styles->setStyles({a, b});
        // Gives a posted push the chance to run, so the count of 0 below means that none was made.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests("POST", "/api/user").size(), 0);  // replacing lists does not push

        styles->setTranslationQuickStyleEnabled(true);
        styles->saveSettings();
        // The first push has to end before the rule is added, as the bodies are compared by
        // position.
        QTRY_VERIFY(rig.logs.contains("✅ Styles sync triggered"));
        styles->addAppRule("Editor", "org.example.Editor", a.id);
        QTRY_VERIFY(rig.logs.contains("✅ App Rules sync triggered"));
        QVERIFY(rig.settled());
        const auto bodies = rig.bodies();
        // One body for saveSettings and one for addAppRule, so setting the switch did not cause a
        // push of its own.
        QCOMPARE(bodies.size(), 2);
        // The styles body carries the whole list and all four switches, but no app rules.
        // Comparing the whole object also catches a member too many.
        const QJsonObject stylesBody{{"device_uuid", kSettingsDeviceId},
                                     {"styles", QJsonArray{a.toJson(), b.toJson()}},
                                     {"quick_style_enabled", false},
                                     {"processing_quick_style_enabled", false},
                                     {"translation_quick_style_enabled", true},
                                     {"transcription_quick_style_enabled", false}};
        QCOMPARE(bodies[0], stylesBody);
        // Rules travel in a body of their own, without styles or switches. The identifier is read
        // from the list, since addAppRule created it.
        const QJsonObject rulesBody{
            {"device_uuid", kSettingsDeviceId},
            {"app_styles", QJsonArray{QJsonObject{{"id", styleUuidText(styles->appRules()[0].id)},
                                                  {"appName", "Editor"},
                                                  {"bundleID", "org.example.Editor"},
                                                  {"styleID", sid(1)}}}}};
        QCOMPARE(bodies[1], rulesBody);
        // Pushes carry the token that the rig saved, unlike the catalogue requests.
        QCOMPARE(rig.service.requests("POST", "/api/user")[0].header("authorization"), QByteArray("Bearer tok-styles"));
        QVERIFY(rig.logs.contains("🔄 Syncing styles to server..."));
        QVERIFY(rig.logs.contains("🔄 Syncing app rules to server..."));
    }

    // A push reads the lists when it runs: two changes in one turn send the latest list twice.
    void pushesSendTheLatestState() {
        StyleRig rig;
        auto styles = rig.make();
        styles->addStyle("Mine", "Do mine.");
        // Both changes happen before the event loop runs. Three built-ins plus Mine make four, and
        // deleting the first leaves three.
        styles->deleteStyle(styles->styles()[0]);
        QTRY_COMPARE(rig.logs.lines().count("✅ Styles sync triggered"), 2);
        QVERIFY(rig.settled());
        const auto bodies = rig.bodies();
        QCOMPARE(bodies.size(), 2);
        // A push that took the list at the time of addStyle would have sent four styles. Both
        // bodies have three, with Mine at index 2.
        QCOMPARE(bodies[0]["styles"].toArray().size(), 3);
        QCOMPARE(bodies[1]["styles"].toArray().size(), 3);
        QCOMPARE(bodies[0]["styles"].toArray()[2].toObject()["name"].toString(), QString("Mine"));
    }

    // While a push is in flight, further changes wait and go as one push of the latest lists.
    void pushesRunOneAtATimeThenOnceWithTheLatest() {
        StyleRig rig;
        auto styles = rig.make();
        localservice::ScriptedReply slow = localservice::ScriptedReply::json(200, "{}");
        // Holds the first push open for 300 ms, long enough for the changes below to arrive while
        // it is in flight.
        slow.delayMs = 300;
        rig.service.enqueue("POST", "/api/user", slow);
        styles->addAppRule("One", "org.example.One", styles->styles()[0].id);
        // The first request must have reached the server before more rules are added. Otherwise
        // its body could already hold them, since a push reads the list when it runs.
        QVERIFY(rig.service.waitForRequests("POST", "/api/user", 1));
        styles->addAppRule("Two", "org.example.Two", styles->styles()[0].id);
        styles->addAppRule("Three", "org.example.Three", styles->styles()[0].id);
        // Removes One, the first rule, which the server has already been sent. The next push
        // therefore has to carry a removal as well as two additions.
        styles->removeAppRule(styles->appRules()[0].id);
        QTRY_COMPARE(rig.logs.lines().count("✅ App Rules sync triggered"), 2);
        // Leaves time for a push too many to show up, before the bodies are counted.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.settled());
        const auto bodies = rig.bodies();
        // Three changes were waiting, but they went out together. The first body has One, the
        // second has Two and Three.
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies[0]["app_styles"].toArray().size(), 1);
        const QJsonArray last = bodies[1]["app_styles"].toArray();
        QCOMPARE(last.size(), 2);
        QCOMPARE(last[0].toObject()["appName"].toString(), QString("Two"));
        QCOMPARE(last[1].toObject()["appName"].toString(), QString("Three"));
    }

    void resetPushesTheBuiltInLibraryOnce() {
        StyleRig rig;
        auto styles = rig.make();
        // Empties the list without a push, so the single body below belongs to the reset.
        styles->setStyles({});
        styles->resetToDefaults();
        QTRY_VERIFY(rig.logs.contains("✅ Styles sync triggered"));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.settled());
        const auto bodies = rig.bodies();
        // The reset restores three styles but sends them as one push, not one for each style.
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies[0]["styles"].toArray().size(), 3);
        QCOMPARE(bodies[0]["styles"].toArray()[0].toObject()["name"].toString(), QString("Bullet Points"));
    }

    // Editing while someone holds a copy of the list (a view does) changes the right style.
    void updateWhileTheListIsShared() {
        StyleRig rig;
        auto styles = rig.make();
        // The copy shares its data with the manager's list until one of them is written to. A
        // position found before that split could point into the old data, so the update has to
        // reach the manager's own list.
        const QList<Style> held = styles->styles();
        Style edited = held[2];
        edited.name = "Casual";
        // The style is found by its identifier, as the name in the edited copy is already
        // different.
        styles->updateStyle(edited);
        QCOMPARE(styles->styles().size(), 3);
        QCOMPARE(styles->styles()[2].name, QString("Casual"));
        QCOMPARE(styles->styles()[2].id, held[2].id);
        // The held copy keeps the old name, so the edit did not write into the shared data.
        QCOMPARE(held[2].name, QString("Casual Friendly"));
    }

    void failedPushIsLogged() {
        SettingsPushRig rig;  // no token
        StyleManager styles({rig.env.defaults.get(), &rig.session, rig.settings.get(), false});
        // The rule is accepted although no style has this identifier. The change stays local, and
        // the push fails afterwards.
        styles.addAppRule("Editor", "org.example.Editor", QUuid(sid(1)));
        QTRY_VERIFY(rig.logs.contains("❌ Failed to trigger app rules sync: No API token available"));
        QVERIFY(rig.settled());
        // Without a token the push ends before a request is made, so the server sees nothing.
        QCOMPARE(rig.service.requests().size(), 0);
    }
};

WT_TEST(TestStyleManager)
#include "TestStyleManager.moc"
