/*
 * Runs a tone service against a scripted local HTTP server and checks what it shows, stores, logs
 * and announces. Each test builds a fresh rig, may seed the settings store or queue a reply, and
 * only then creates the service, because the cache is read during construction. A fetch goes to
 * the base address the rig put in that store. A good reply replaces the groups and is cached,
 * while a failed one leaves the earlier groups in place and sets an error message.
 */
#include "LocalService.h"
#include "app/NotificationCenter.h"
#include "catalogs/ToneService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

// Lets a scripted reply travel through QVariant, which is how Qt Test hands a data column to
// QFETCH. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(localservice::ScriptedReply)

namespace {
// A reply in the catalogue's shape: groups keyed by name, each with one tone.
QByteArray tonesReply(const QStringList& groupKeys) {
    // QJsonObject keeps its keys sorted, so the order of groupKeys is lost here, and a test that
    // expects a certain group order is checking the service's own ordering.
    QJsonObject reply;
    for (const QString& key : groupKeys) {
        const QJsonObject item{{"key", key + "-tone"}, {"label", key + " tone"}, {"description", "about " + key}};
        // For the key "creative" this gives the label "Creative" and one tone with key
        // "creative-tone", label "creative tone" and description "about creative".
        reply.insert(key, QJsonObject{{"label", key.left(1).toUpper() + key.mid(1)}, {"items", QJsonArray{item}}});
    }
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

QStringList keysOf(const QList<ToneGroup>& groups) {
    QStringList keys;
    for (const ToneGroup& g : groups) keys << g.key;
    return keys;
}

// Shared fixture, with the server started before its address is written to the store. Tests
// declare the rig ahead of any service made from it, so the service is destroyed first and its raw
// pointers into the rig stay valid.
struct ToneRig {
    ToneRig() {
        service.start();
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        // The lambda holds this, so a rig must stay where it was constructed.
        QObject::connect(&notifications, &NotificationCenter::posted, [this](const QString& name, const QVariant&) {
            posted << name;
        });
    }
    // Kept apart from the constructor so that a test can seed the cache or change the base address
    // before the service reads them.
    std::unique_ptr<ToneService> make() {
        return std::make_unique<ToneService>(env.defaults.get(), &session, &notifications);
    }
    // Fetches and waits for the completion.
    bool fetch(ToneService& tones) {
        bool finished = false;
        tones.fetchTones([&] { finished = true; });
        // True means the completion ran within ten seconds and loading has ended, not that the
        // fetch succeeded; failure tests expect true as well. The condition is tested before any
        // waiting, so a completion that runs immediately also counts.
        return QTest::qWaitFor([&] { return finished; }, 10000) && !tones.isLoading();
    }

    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    NotificationCenter notifications;
    QStringList posted;
};
}  // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data supplies the rows for
// the slot of the same name.
class TestToneService : public QObject {
    Q_OBJECT
private slots:
    void constructionPrefersANonEmptyCache_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("expectedKeys");
        const QStringList builtIn{"general", "professional", "informal"};
        QTest::newRow("nothing stored") << QVariant() << builtIn;
        QTest::newRow("an empty list") << QVariant(QByteArray("[]")) << builtIn;
        QTest::newRow("unreadable") << QVariant(QByteArray("{\"label\":")) << builtIn;
        // One group lacking "items" rejects the whole cache, whereas an empty "items" list is
        // accepted, as a later test shows.
        QTest::newRow("a group without items") << QVariant(QByteArray(R"([{"key":"x","label":"X"}])")) << builtIn;
        QTest::newRow("a stored group")
            << QVariant(ToneService::encodeCache({{"creative", "Creative", {{"poetic", "Poetic", "Lyrical"}}}}))
            << QStringList{"creative"};
    }
    void constructionPrefersANonEmptyCache() {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, expectedKeys);
        ToneRig rig;
        // An invalid QVariant marks the row in which nothing is written to the store.
        if (stored.isValid()) QVERIFY(rig.env.defaults->set(ToneService::kTonesCacheKey, stored));
        const auto tones = rig.make();
        QCOMPARE(keysOf(tones->toneGroups()), expectedKeys);
        QVERIFY(!tones->isLoading());
        QVERIFY(!tones->errorMessage());
        QVERIFY(rig.service.requests().isEmpty());  // construction fetches nothing
    }

    void theBuiltInSetHasSixTones() {
        const auto groups = ToneService::builtInGroups();
        // A failed QCOMPARE returns from the test, so these size checks also guard the indexing
        // below.
        QCOMPARE(groups.size(), 3);
        QCOMPARE(groups[0].items.size(), 1);
        QCOMPARE(groups[1].items.size(), 3);
        QCOMPARE(groups[2].items.size(), 2);
        // The extra parentheses keep the preprocessor from splitting the braced value at its
        // commas.
        QCOMPARE(groups[0].items[0], (ToneItem{"default", "Default", "Balanced and neutral tone"}));
        QCOMPARE(groups[1].label, QString("Professional"));
        QCOMPARE(groups[2].items[1], (ToneItem{"friendly", "Friendly", "Warm and approachable"}));
    }

    void fetchOutcomes_data() {
        QTest::addColumn<localservice::ScriptedReply>("reply");
        QTest::addColumn<QStringList>("expectedKeys");
        QTest::addColumn<QString>("expectedError");  // empty: none; ending in "*": a prefix
        const QStringList builtIn{"general", "professional", "informal"};
        QTest::newRow("groups in the fixed order, unknown ones dropped")
            << localservice::ScriptedReply::json(200, tonesReply({"creative", "general", "misc"}))
            << QStringList{"general", "creative"} << QString();
        QTest::newRow("an empty object is a failure")
            << localservice::ScriptedReply::json(200, "{}") << builtIn << "Failed to load tones: *";
        QTest::newRow("only unknown groups is a failure")
            << localservice::ScriptedReply::json(200, tonesReply({"misc"})) << builtIn << "Failed to load tones: *";
        // The body is well formed, so the status alone has to cause this failure.
        QTest::newRow("another status") << localservice::ScriptedReply::json(404, tonesReply({"general"}))
                                        << builtIn << "Failed to load tones: HTTP 404";
        QTest::newRow("a group without items")
            << localservice::ScriptedReply::json(200, R"({"general":{"label":"General"}})") << builtIn
            << "Failed to load tones: *";
        // A single incomplete tone fails the entire reply; it isn't skipped the way an unknown
        // group is.
        QTest::newRow("a tone without description")
            << localservice::ScriptedReply::json(200, R"({"general":{"label":"G","items":[{"key":"k","label":"L"}]}})")
            << builtIn << "Failed to load tones: *";
        QTest::newRow("not json") << localservice::ScriptedReply::json(200, "<html>") << builtIn
                                  << "Failed to load tones: *";
        QTest::newRow("transport error") << localservice::ScriptedReply::dropped() << builtIn
                                         << "Failed to load tones: *";
    }
    void fetchOutcomes() {
        QFETCH(localservice::ScriptedReply, reply);
        QFETCH(QStringList, expectedKeys);
        QFETCH(QString, expectedError);
        ToneRig rig;
        rig.service.enqueue("GET", ToneService::kPath, reply);
        const auto tones = rig.make();
        QVERIFY(rig.fetch(*tones));

        QCOMPARE(keysOf(tones->toneGroups()), expectedKeys);
        const bool succeeded = expectedError.isEmpty();
        if (succeeded) {
            QVERIFY(!tones->errorMessage());
        } else {
            QVERIFY(tones->errorMessage());
            // Dropping the asterisk turns "Failed to load tones: *" into the prefix "Failed to
            // load tones: ", which leaves the detail after it unchecked.
            if (expectedError.endsWith('*'))
                QVERIFY2(tones->errorMessage()->startsWith(expectedError.chopped(1)), qPrintable(*tones->errorMessage()));
            else
                QCOMPARE(*tones->errorMessage(), expectedError);
            QVERIFY(rig.logs.anyStartsWith("❌ Error fetching tones: "));
        }
        // The store held no tones beforehand, so a value found here came from the fetch. A failure
        // must neither write the cache nor post the notification.
        QCOMPARE(rig.env.defaults->containsStored(ToneService::kTonesCacheKey), succeeded);
        QCOMPARE(rig.posted.count(ToneService::kTonesLoaded), succeeded ? 1 : 0);

        // One plain GET, no token.
        const auto sent = rig.service.requests("GET", ToneService::kPath);
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent[0].header("authorization").isEmpty());
    }

    void aFailureKeepsTheGroupsShown_data() {
        QTest::addColumn<localservice::ScriptedReply>("reply");
        QTest::newRow("empty") << localservice::ScriptedReply::json(200, "{}");
        QTest::newRow("status") << localservice::ScriptedReply::json(500, "{}");
        QTest::newRow("dropped") << localservice::ScriptedReply::dropped();
    }
    // The cached group differs from the built-in ones, so falling back to the built-in set would
    // be noticed. Both the groups shown and the stored bytes must stay unchanged.
    void aFailureKeepsTheGroupsShown() {
        QFETCH(localservice::ScriptedReply, reply);
        ToneRig rig;
        const QList<ToneGroup> cached{{"creative", "Creative", {{"poetic", "Poetic", "Lyrical"}}}};
        const QByteArray stored = ToneService::encodeCache(cached);
        QVERIFY(rig.env.defaults->set(ToneService::kTonesCacheKey, stored));
        rig.service.enqueue("GET", ToneService::kPath, reply);
        const auto tones = rig.make();
        QVERIFY(rig.fetch(*tones));
        QCOMPARE(tones->toneGroups(), cached);
        QVERIFY(rig.logs.contains("ℹ️ Keeping existing cached tones due to fetch error"));
        QCOMPARE(rig.env.defaults->dataValue(ToneService::kTonesCacheKey), std::optional<QByteArray>(stored));
    }

    void keysSurviveARestart() {
        ToneRig rig;
        rig.service.enqueue("GET", ToneService::kPath,
                            localservice::ScriptedReply::json(200, tonesReply({"creative", "general", "misc"})));
        QList<ToneGroup> fetched;
        {
            // The inner scope destroys the first service before the store is reopened.
            const auto tones = rig.make();
            QVERIFY(rig.fetch(*tones));
            fetched = tones->toneGroups();
        }
        QCOMPARE(keysOf(fetched), (QStringList{"general", "creative"}));
        QCOMPARE(fetched[1].items, (QList<ToneItem>{{"creative-tone", "creative tone", "about creative"}}));

        rig.env.reopenDefaults();
        // The store pointer is read again after the reopening. No second fetch is made, so these
        // two groups can only come from the cache; the built-in set would have three.
        ToneService restarted(rig.env.defaults.get(), &rig.session, &rig.notifications);
        QCOMPARE(restarted.toneGroups(), fetched);
    }

    // Cached groups with no "key" field are accepted and get an empty key, and a group with an
    // empty item list is kept.
    void aCacheWithoutGroupKeysStillReads() {
        ToneRig rig;
        const QByteArray old =
            R"([{"label":"General","items":[{"key":"default","label":"Default","description":"Balanced"}]},)"
            R"({"label":"Creative","items":[]}])";
        QVERIFY(rig.env.defaults->set(ToneService::kTonesCacheKey, old));
        const auto tones = rig.make();
        const QList<ToneGroup> expected{{"", "General", {{"default", "Default", "Balanced"}}}, {"", "Creative", {}}};
        QCOMPARE(tones->toneGroups(), expected);
    }

    void anUnusableAddressSendsNothing() {
        ToneRig rig;
        // Replaces the local server's address set by the rig. The completion must still run, with
        // an error that lacks the usual "Failed to load tones: " prefix and the three built-in
        // groups still shown.
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QString("http://example.invalid"));
        const auto tones = rig.make();
        QVERIFY(rig.fetch(*tones));
        QCOMPARE(tones->errorMessage(), std::optional<QString>("Invalid URL"));
        QCOMPARE(tones->toneGroups().size(), 3);
        QVERIFY(rig.service.requests().isEmpty());
    }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file.
WT_TEST(TestToneService)
#include "TestToneService.moc"
