// The catalogue and the pushes against the stand-in service over real sockets.
#include "ActionsOverPush.h"
#include "../account/Settled.h"
#include "LocalService.h"
#include "actions/ActionService.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {
using localservice::LocalService;
using localservice::ScriptedReply;

// The ActionService from make() borrows pointers to env, the clock and the session, so declare it
// after the rig in a test; it is then destroyed first. The members are built before the
// constructor body runs, so the address can be stored there.
struct FetchRig {
    FetchRig() {
        service.start();
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
    }
    // Builds a new service over the same stored defaults, so a second call acts as the next
    // launch. The drain lets the posted load finish; without it the caller would still see the
    // empty state from before the cache is read.
    std::unique_ptr<ActionService> make() {
        ActionService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.session = &session;
        d.syncActions = [](QList<ActionPreference>, ActionService::SyncCompletion done) { done(true, std::nullopt); };
        auto s = std::make_unique<ActionService>(d);
        testing_support::drainPostedEvents();
        return s;
    }
    // True means only that the completion ran within ten seconds, not that the catalogue was
    // accepted. An HTTP 500 also gives true, so callers must look at errorMessage() for the
    // outcome.
    bool fetch(ActionService& s) {
        bool done = false;
        s.fetchActions(nullptr, [&done] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 10000);
    }
    std::optional<QByteArray> cache() const { return env.defaults->dataValue(ActionService::kActionsCacheKey); }

    TestEnvironment env;
    LogCapture logs;
    LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
};
}  // namespace

class TestActionFetch : public QObject {
    Q_OBJECT
private slots:
    void goodCatalogue() {
        FetchRig rig;
        auto s = rig.make();
        // The spy is attached after make(), so it counts the changes of this fetch alone: one when
        // loading begins and one when it ends, which gives the two checked below.
        QSignalSpy loading(s.get(), &ActionService::loadingChanged);
        bool done = false;
        s->fetchActions(nullptr, [&done] { done = true; });
        // The answer can only be handled once the event loop runs, so right after the call the
        // service must still be loading.
        QVERIFY(s->isLoading());
        QTRY_VERIFY(done);
        QVERIFY(!s->isLoading());
        QVERIFY(!s->errorMessage());
        QCOMPARE(loading.size(), 2);
        QCOMPARE(s->actions().keys(), (QStringList{"search", "system", "web"}));
        QCOMPARE(s->categories().keys(), (QStringList{"search", "system", "web"}));
        QCOMPARE(s->permissions().keys(), (QStringList{"accessibility", "microphone"}));
        // The fallback is true, so an entry missing from the map fails here just as a wrong one
        // would.
        QCOMPARE(s->actionEnabledStates().value("ask-chatgpt", true), false);
        // A plain GET: no token, none of our headers.
        const auto requests = rig.service.requests("GET", "/api/actions");
        QCOMPARE(requests.size(), 1);
        QVERIFY(requests[0].header("authorization").isEmpty());
        QVERIFY(requests[0].header("user-agent").isEmpty());
        QVERIFY(rig.logs.contains("🌐 Fetching actions from: " + rig.service.baseUrl() + "/api/actions"));
        QVERIFY(rig.logs.contains("🌐 HTTP Status: 200"));
        QVERIFY(rig.logs.contains("✅ Successfully decoded ActionResponse"));
        QVERIFY(rig.logs.contains("      search: 2 actions"));
        // The cache is the catalogue re-encoded, with where it came from.
        QCOMPARE(ActionResponse::decode(*rig.cache()), ActionResponse::decode(LocalService::defaultActionCatalogue()));
        QCOMPARE(rig.env.defaults->stringOr(ActionService::kActionsCacheOriginKey),
                 rig.service.baseUrl() + "/api/actions");

        // The next launch starts from the cache.
        rig.logs.clear();
        // The log was cleared first, so the cache line must come from this second start. No fetch
        // is made for it, so equal actions can only have come from the stored defaults.
        auto next = rig.make();
        QCOMPARE(next->actions(), s->actions());
        QVERIFY(rig.logs.contains("📦 Loading cached actions..."));
    }

    // Only a successful reply that reads as this platform's catalogue replaces anything.
    void failedReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");  // empty: none
        const QString notRead = "Failed to fetch actions: The data couldn't be read because it isn't in the correct format.";
        QTest::newRow("500 with {}") << 500 << QByteArray("{}") << "Failed to fetch actions: HTTP 500";
        QTest::newRow("500 with HTML") << 500 << QByteArray("<html>oops</html>") << "Failed to fetch actions: HTTP 500";
        // The body has this platform's key, so the status alone must be enough to refuse it.
        QTest::newRow("500 with a catalogue") << 500 << QByteArray(R"({"mac": {"other": []}})")
                                              << "Failed to fetch actions: HTTP 500";
        QTest::newRow("404") << 404 << QByteArray("{}") << "Failed to fetch actions: HTTP 404";
        QTest::newRow("200 with HTML") << 200 << QByteArray("<html>login</html>") << notRead;
        QTest::newRow("200 with an array") << 200 << QByteArray("[]") << notRead;
        // This body is readable but has no entry for the platform. That is no error for the user,
        // only a log line, and the old catalogue stays.
        QTest::newRow("200 without this platform") << 200 << QByteArray(R"({"windows": {}})") << "";
    }
    // Each row first fetches the default catalogue and then gets the scripted reply, so there is
    // something to lose. Actions, cache bytes and the user's switch must all come through
    // unchanged.
    void failedReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        FetchRig rig;
        auto s = rig.make();
        QVERIFY(rig.fetch(*s));
        const auto actions = s->actions();
        const auto cache = rig.cache();
        QVERIFY(cache.has_value());
        // Switched off by hand so that a refused reply that reset or reseeded the switches would
        // show up: the later check falls back to true and expects false.
        s->toggleAction("1", false);

        ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        // The scripted reply serves one request. The last fetch of this test therefore gets the
        // default catalogue again, which is what lets it clear the error.
        rig.service.enqueue("GET", "/api/actions", reply);
        QVERIFY(rig.fetch(*s));
        // No error is turned into an empty string here so that it matches the empty column of the
        // row without this platform.
        QCOMPARE(s->errorMessage().value_or(QString()), error);
        QVERIFY(!s->isLoading());
        QCOMPARE(s->actions(), actions);
        QCOMPARE(rig.cache(), cache);
        QCOMPARE(s->actionEnabledStates().value("1", true), false);
        if (status == 200 && error.isEmpty()) QVERIFY(rig.logs.contains("⚠️ No platform actions found for current platform"));
        // The word "format" occurs only in the decoding message, so this picks the two unreadable
        // 200 rows and passes over the HTTP ones.
        if (error.contains("format")) QVERIFY(rig.logs.anyStartsWith("❌ Decoding error details: "));

        // The next fetch clears the error.
        QVERIFY(rig.fetch(*s));
        QVERIFY(!s->errorMessage());
    }

    // The stand-in's own error answers, as the manual runs use them.
    void standInErrorAnswers() {
        FetchRig rig;
        auto s = rig.make();
        rig.service.setActionsReply(LocalService::ActionsReply::serverErrorEmptyObject);
        QVERIFY(rig.fetch(*s));
        QCOMPARE(s->errorMessage(), std::optional<QString>("Failed to fetch actions: HTTP 500"));
        rig.service.setActionsReply(LocalService::ActionsReply::serverErrorHtml);
        QVERIFY(rig.fetch(*s));
        QCOMPARE(s->errorMessage(), std::optional<QString>("Failed to fetch actions: HTTP 500"));
        QVERIFY(rig.logs.contains("🌐 Response preview: <!DOCTYPE html><html><body><h1>500 Internal Server Error</h1></body></html>"));
        // No good reply has come in this test, so both stay empty: a failed fetch neither fills
        // the catalogue nor writes a cache.
        QVERIFY(s->actions().isEmpty());
        QVERIFY(!rig.cache());
    }

    void transportFailure() {
        FetchRig rig;
        auto s = rig.make();
        // The connection ends without a reply. The completion must still run, or fetch() would
        // time out. Only the prefix of the message is compared, as the rest depends on the network
        // layer.
        rig.service.enqueue("GET", "/api/actions", ScriptedReply::dropped());
        QVERIFY(rig.fetch(*s));
        QVERIFY(s->errorMessage().has_value());
        QVERIFY(s->errorMessage()->startsWith("Failed to fetch actions: "));
        QVERIFY(rig.logs.anyStartsWith("❌ Failed to fetch actions: "));
    }

    void previewIsCut() {
        FetchRig rig;
        auto s = rig.make();
        // The size adds up as 9 bytes before the padding, 600 of padding and 2 after it, so 611.
        // The preview keeps the first 500 bytes: those 9 and 491 of the x's.
        const QByteArray body = "{\"pad\": \"" + QByteArray(600, 'x') + "\"}";
        rig.service.enqueue("GET", "/api/actions", ScriptedReply::json(200, body));
        QVERIFY(rig.fetch(*s));
        QVERIFY(rig.logs.contains("🌐 Response data size: 611 bytes"));
        QVERIFY(rig.logs.contains("🌐 Response preview: " + QString::fromLatin1(body.left(500))));
    }

    // Scripts come only from the service over https (plain http only to this machine).
    void onlyOverHttps() {
        FetchRig rig;
        // Replaces the address the rig's constructor stored. The refusal has to arrive through the
        // completion like any other failure, with its own message.
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, "http://example.org");
        auto s = rig.make();
        QVERIFY(rig.fetch(*s));
        QCOMPARE(s->errorMessage(),
                 std::optional<QString>("Failed to fetch actions: the catalogue is only fetched over https"));
        QVERIFY(sessionSettled(rig.session));
        QCOMPARE(rig.service.requests().size(), 0);
    }

    // A cache counts only as the reply of the catalogue address as it is now.
    void cacheOrigin_data() {
        QTest::addColumn<QString>("origin");  // "-": none stored
        QTest::addColumn<bool>("used");
        QTest::newRow("this address") << "" << true;
        QTest::newRow("no origin") << "-" << false;
        QTest::newRow("plain http elsewhere") << "http://example.org/api/actions" << false;
        QTest::newRow("another service") << "https://example.org/api/actions" << false;
    }
    void cacheOrigin() {
        QFETCH(QString, origin);
        QFETCH(bool, used);
        FetchRig rig;
        // Cache and origin are stored before make(), since the load happens in its drain. Set
        // afterwards, they would not be seen by this service.
        rig.env.defaults->set(ActionService::kActionsCacheKey, LocalService::defaultActionCatalogue());
        if (origin.isEmpty()) origin = rig.service.baseUrl() + "/api/actions";
        if (origin != "-") rig.env.defaults->set(ActionService::kActionsCacheOriginKey, origin);
        auto s = rig.make();
        QCOMPARE(!s->actions().isEmpty(), used);
        QCOMPARE(rig.logs.anyStartsWith("⚠️ Ignoring cached actions that did not come from "), !used);
    }

    // The pushes through the real settings service: one at a time, the latest state last.
    void pushesReachTheService() {
        SettingsPushRig push;
        push.tokens.saveValidatedToken(Secret("tok"));
        localservice::ScriptedReply slow = localservice::ScriptedReply::json(200, "{}");
        // Holding the first answer back for 800 ms keeps that push open while the next two changes
        // are made, which is the case under test.
        slow.delayMs = 800;
        push.service.enqueue("POST", "/api/user", slow);
        ActionService::Dependencies d = actionsOverPush(push);
        d.clock = &push.env.clock;
        d.session = &push.session;
        ActionService s(d);
        testing_support::drainPostedEvents();
        s.addCustomAction("Notes", "Open Notes", "xdg-open ~/notes", "shell");
        testing_support::drainPostedEvents();
        // Waits until the first push has arrived, so its body is fixed with Notes alone before the
        // list changes again.
        QVERIFY(push.service.waitForRequests("POST", "/api/user", 1));
        s.addCustomAction("Mail", "open mail", "xdg-email", "shell");
        // Switches off Notes, the first in the list. Adding Mail and this toggle both fall into
        // the open push, so one further push carries the result: two bodies in all, the second
        // with Mail only.
        s.toggleCustomAction(s.customActions().at(0).id, false);
        QVERIFY(push.settled());
        const QList<QJsonObject> bodies = push.bodies();
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies[0].value("device_uuid").toString(), kSettingsDeviceId);
        QCOMPARE(bodies[0].value("actions").toArray().size(), 1);
        const QJsonObject first = bodies[0].value("actions").toArray().at(0).toObject();
        QCOMPARE(first.value("slug").toString(), QStringLiteral("open_notes"));
        QCOMPARE(first.value("executionType").toString(), QStringLiteral("shell"));
        QCOMPARE(first.value("script").toString(), QStringLiteral("xdg-open ~/notes"));
        // The stored form of a custom action spells this key execution_type, while the push uses
        // executionType; the stored spelling must not leak into the body.
        QVERIFY(!first.contains("execution_type"));
        const QJsonArray last = bodies[1].value("actions").toArray();
        QCOMPARE(last.size(), 1);
        QCOMPARE(last.at(0).toObject().value("name").toString(), QStringLiteral("Mail"));
        QVERIFY(push.logs.contains("✅ Action preferences synced successfully"));
        QCOMPARE(push.service.actionSyncBodies().size(), 2);
    }

    // Unlike the test above, no token is saved. The push must end with a log line before anything
    // reaches the network, and the rig must still settle.
    void pushWithoutATokenSendsNothing() {
        SettingsPushRig push;
        ActionService::Dependencies d = actionsOverPush(push);
        ActionService s(d);
        s.toggleAction("1", true);
        QVERIFY(push.settled());
        QVERIFY(push.logs.contains("❌ No API token available for actions sync"));
        QCOMPARE(push.service.requests().size(), 0);
    }
};

// The .moc include after this is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
WT_TEST(TestActionFetch)
#include "TestActionFetch.moc"
