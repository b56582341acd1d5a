/*
 * Qt Test cases that drive a webhook settings manager through its public calls and check what it
 * keeps locally, what it sends to the service and what it reports back. Each case builds its own
 * rig with stores, a network path, a clock moved by hand and a local HTTP service, then creates a
 * manager on top of it. Edits arm a one-second debounce on that clock, so pushes are triggered by
 * advancing it, while replies arrive in real time through the event loop. Values arriving from the
 * account record take another route and must never cause a push. Verification pings go straight to
 * the webhook URL and hand their result to a callback.
 */
#include "ServiceInfoRig.h"
#include "account/WebhookManager.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {
// The manager gets plain pointers into the rig, so the rig must outlive it. Callers declare the
// rig first, and reverse destruction order then removes the manager before its dependencies.
// Values that must be found at start-up have to be put into the rig before this call.
std::unique_ptr<WebhookManager> makeManager(ServiceInfoRig& rig, int verifyTimeoutMs = 60'000) {
    WebhookManager::Dependencies d;
    d.verifyTimeoutMs = verifyTimeoutMs;
    d.defaults = rig.env.defaults.get();
    d.secrets = &rig.env.secrets;
    d.clock = &rig.env.clock;
    d.networkPath = &rig.path;
    d.session = &rig.session;
    d.tokens = &rig.tokens;
    d.deviceIds = rig.deviceIds.get();
    d.accounts = rig.accounts.get();
    return std::make_unique<WebhookManager>(d);
}

// The order counts: the lists are compared element by element, and enabledEvents() reports in this
// order whatever order the values were set in.
const QStringList kAllEvents{"transcription", "processing", "action", "translation"};

// Runs one verification to its end and returns the outcome, or an empty optional if no callback
// came within 15 seconds. Callers check the optional before they read it. The callback writes to a
// local variable, so a call that arrived after the wait had failed would touch a dead one.
std::optional<WebhookVerifyOutcome> verify(WebhookManager& m) {
    std::optional<WebhookVerifyOutcome> outcome;
    m.verifyWebhook([&](const WebhookVerifyOutcome& o) { outcome = o; });
    // The QTRY macros leave the enclosing function with a plain return on failure, which does not
    // compile in a function that returns a value. The lambda gives the macro a void function to
    // leave.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 15000); }();
    return outcome;
}

// Every published sync state, in order, as "syncing/pending" pairs.
struct SyncStates {
    // The manager is the context object, so the connection ends with it. The slot keeps this
    // object's address, so the recorder must stay in place while signals can still arrive. Both
    // lists grow together, one entry per signal, so equal indexes belong to the same moment.
    explicit SyncStates(WebhookManager& m) {
        QObject::connect(&m, &WebhookManager::syncStateChanged, &m, [this, &m] {
            syncing << m.isSyncing();
            pending << m.pendingSync();
        });
    }
    QList<bool> syncing;
    QList<bool> pending;
};
}  // namespace

// Qt Test runs the private slots one by one. A slot whose name ends in _data is not a test but
// fills the table for the slot of the same name, which then runs once per row. No state passes
// from one test to the next, because each creates a new rig.
class TestWebhookManager : public QObject {
    Q_OBJECT
private slots:
    void freshInstallation() {
        ServiceInfoRig rig;
        auto m = makeManager(rig);
        QVERIFY(!m->isEnabled());
        QVERIFY(m->webhookURL().isEmpty());
        QVERIFY(m->secretKey().isEmpty());
        // An empty secret on a new installation still counts as known: the keyring answered that
        // it holds nothing. That differs from a keyring that could not be read, where the secret
        // is unknown.
        QVERIFY(m->isSecretKnown());
        QCOMPARE(m->enabledEvents(), kAllEvents);
        QVERIFY(!m->isSyncing());
        QVERIFY(!m->pendingSync());
    }

    // The rows separate three kinds of input: a list that is applied, an empty list that is
    // applied too, and a missing list that leaves the defaults alone. Names must match exactly, so
    // a list holding only misspelt names ends up the same as an empty one.
    void serverEvents_data() {
        QTest::addColumn<QVariant>("events");  // invalid: the field is absent
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("order in the reply does not matter")
            << QVariant(QStringList{"action", "transcription"}) << QStringList{"transcription", "action"};
        QTest::newRow("an empty list turns all off") << QVariant(QStringList()) << QStringList();
        QTest::newRow("case and unknown names enable nothing")
            << QVariant(QStringList{"Action", "Transcription", "webhook"}) << QStringList();
        QTest::newRow("repetitions count once") << QVariant(QStringList{"translation", "translation"})
                                                << QStringList{"translation"};
        QTest::newRow("an absent list changes nothing") << QVariant() << kAllEvents;
    }
    void serverEvents() {
        QFETCH(QVariant, events);
        QFETCH(QStringList, enabled);
        ServiceInfoRig rig;
        auto m = makeManager(rig);
        APIUserPreferences p;
        // A default QVariant is invalid and leaves the field unset, whereas a QVariant holding an
        // empty QStringList is valid. Without this distinction the last row would switch all four
        // events off instead of keeping them.
        if (events.isValid()) p.webhookEvents = events.toStringList();
        m->updateFromAPISettings(p);
        QCOMPARE(m->enabledEvents(), enabled);
        QVERIFY(rig.logs.contains(QStringLiteral("🔄 WebhookManager: Updated settings from API")));
        // Server values are never pushed back.
        QVERIFY(!m->isSyncing());
        // No timer on the clock means that no debounce was armed, so a push cannot follow later
        // either.
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    // The first manager stores what the account record brought, and a second one has to find it
    // again. The inner scope destroys the first manager before the settings are reopened, so
    // nothing still points at the old settings object.
    void serverValuesSurviveARestart() {
        ServiceInfoRig rig;
        {
            auto m = makeManager(rig);
            APIUserPreferences p;
            p.webhookUrl = QStringLiteral("https://hooks.example/in");
            p.webhookSecret = Secret(QStringLiteral("s3cret"));
            p.webhookEnabled = false;
            p.webhookEvents = QStringList{"processing"};
            m->updateFromAPISettings(p);
            // A reply without webhook fields changes nothing.
            m->updateFromAPISettings(APIUserPreferences{});
        }
        rig.env.reopenDefaults();
        WebhookManager::Dependencies d;
        // This manager has no network path, session or tokens, so the values checked below can
        // only come from the settings file and the keyring. The defaults pointer is fetched after
        // the reopening for the same reason that the first manager had to go before it.
        auto m = [&] {
            WebhookManager::Dependencies deps;
            deps.defaults = rig.env.defaults.get();
            deps.secrets = &rig.env.secrets;
            deps.clock = &rig.env.clock;
            return std::make_unique<WebhookManager>(deps);
        }();
        QCOMPARE(m->webhookURL(), QStringLiteral("https://hooks.example/in"));
        QVERIFY(!m->isEnabled());
        QCOMPARE(m->secretKey().reveal(), QStringLiteral("s3cret"));
        QCOMPARE(m->enabledEvents(), QStringList{"processing"});
        // The secret belongs in the keyring alone; the settings file must not hold a readable
        // copy.
        QVERIFY(!rig.env.defaults->containsStored(QStringLiteral("OmbrixSecret")));
    }

    // Only a real boolean false switches an event off. The text "no" under the action key is no
    // boolean, so action stays on, while the stored false removes processing. Of the four events,
    // three remain.
    void aStoredFlagThatIsNoBooleanReadsTrue() {
        ServiceInfoRig rig;
        rig.env.defaults->set(WebhookManager::kSendActionKey, QStringLiteral("no"));
        rig.env.defaults->set(WebhookManager::kSendProcessingKey, false);
        auto m = makeManager(rig);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE(m->enabledEvents(), (QStringList{"transcription", "action", "translation"}));
    }

    void legacySecretsMoveIntoTheKeyring() {
        ServiceInfoRig rig;
        rig.env.defaults->set(WebhookManager::kLegacySecretKey, QStringLiteral("old-secret"));
        rig.env.defaults->set(WebhookManager::kLegacyBearerKey, QStringLiteral("old-bearer"));
        // The move happens as part of start-up, so the old plain values have to be in the settings
        // before the manager is built. Afterwards each value can be read from the manager, exists
        // in the keyring and is gone from the settings file.
        auto m = makeManager(rig);
        QCOMPARE(m->secretKey().reveal(), QStringLiteral("old-secret"));
        QCOMPARE(m->bearerToken().reveal(), QStringLiteral("old-bearer"));
        QVERIFY(rig.env.secrets.contains(WebhookManager::kSecretAccount));
        QVERIFY(rig.env.secrets.contains(WebhookManager::kBearerAccount));
        QVERIFY(!rig.env.defaults->containsStored(WebhookManager::kLegacySecretKey));
        QVERIFY(!rig.env.defaults->containsStored(WebhookManager::kLegacyBearerKey));
    }

    // The plain copies leave the settings file once the keyring holds a value, whichever
    // comes first: the keyring's answer, or the account record's secret.
    void legacySecretsLeaveTheFileWhateverComesFirst_data() {
        QTest::addColumn<bool>("recordFirst");  // the account record sets the secret before the keyring answers
        QTest::addColumn<bool>("alreadyMoved");  // the keyring holds them, the plain copies were left behind
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("bearer");
        // The record's secret is newer than the plain copy and must win, although the keyring
        // answers later. Nothing newer exists for the bearer token, so its old copy is moved as
        // usual.
        QTest::newRow("account record first") << true << false << "new-secret" << "old-bearer";
        // Values already in the keyring win over leftover plain copies. The leftovers are dropped,
        // not written over the kept values.
        QTest::newRow("moved before, copies left") << false << true << "kept-secret" << "kept-bearer";
    }
    void legacySecretsLeaveTheFileWhateverComesFirst() {
        QFETCH(bool, recordFirst);
        QFETCH(bool, alreadyMoved);
        QFETCH(QString, secret);
        QFETCH(QString, bearer);
        ServiceInfoRig rig;
        // Reads the store directly, so the check does not rely on what the manager remembers. It
        // returns what the callback delivered during the call; an entry that is missing, or a
        // store that has not answered yet, gives an empty string. That is why it is used only
        // after the release below.
        auto keyring = [&](const QString& account) {
            std::optional<Secret> found;
            rig.env.secrets.read(account, nullptr, [&](SecretStore::ReadResult r) { found = r.secret; });
            return found.value_or(Secret()).reveal();
        };
        if (alreadyMoved) {
            rig.env.secrets.write(WebhookManager::kSecretAccount, Secret("kept-secret"), nullptr, [](auto) {});
            rig.env.secrets.write(WebhookManager::kBearerAccount, Secret("kept-bearer"), nullptr, [](auto) {});
        }
        rig.env.defaults->set(WebhookManager::kLegacySecretKey, QStringLiteral("old-secret"));
        rig.env.defaults->set(WebhookManager::kLegacyBearerKey, QStringLiteral("old-bearer"));
        // Has to be set before the manager is built, because its first reads must be the ones held
        // back. The record then arrives while they are open, and release() lets the late answers
        // in, which must not replace the new secret.
        rig.env.secrets.hold = recordFirst;
        auto m = makeManager(rig);
        if (recordFirst) {
            APIUserPreferences p;
            p.webhookSecret = Secret("new-secret");
            m->updateFromAPISettings(p);
            rig.env.secrets.release();
        }
        QCOMPARE(m->secretKey().reveal(), secret);
        QCOMPARE(m->bearerToken().reveal(), bearer);
        QCOMPARE(keyring(WebhookManager::kSecretAccount), secret);
        QCOMPARE(keyring(WebhookManager::kBearerAccount), bearer);
        QVERIFY(!rig.env.defaults->containsStored(WebhookManager::kLegacySecretKey));
        QVERIFY(!rig.env.defaults->containsStored(WebhookManager::kLegacyBearerKey));
    }

    // A failed read must not be taken for "no secret". Otherwise the manager could verify with an
    // empty secret, or drop the plain copy in the settings, which is the only one left when the
    // keyring cannot be reached.
    void anUnreadableKeyringIsNotAnEmptySecret() {
        ServiceInfoRig rig;
        rig.env.defaults->set(WebhookManager::kLegacySecretKey, QStringLiteral("old-secret"));
        rig.env.secrets.failWith(SecretStore::Error::unavailable);
        auto m = makeManager(rig);
        QVERIFY(!m->isSecretKnown());
        QVERIFY(!m->webhookValues().has_value());  // the full verification sends nothing in its place
        QVERIFY(rig.env.defaults->containsStored(WebhookManager::kLegacySecretKey));
        rig.env.defaults->set(WebhookManager::kURLKey, QStringLiteral("https://hooks.example/in"));
        m->setWebhookURL(QStringLiteral("https://hooks.example/in"));
        std::optional<WebhookVerifyOutcome> outcome;
        m->verifyWebhook([&](const WebhookVerifyOutcome& o) { outcome = o; });
        // The refusal comes back before verifyWebhook() returns, so no event loop is needed here.
        // Nothing may reach the service either, which the empty request list confirms.
        QVERIFY(outcome.has_value());
        QVERIFY(!outcome->asResult().success);
        QVERIFY(rig.settled());
        QVERIFY(rig.service.requests().isEmpty());
    }

    // Fills all the stored values first, from the account record and with a local bearer token, so
    // that each check after clearing can fail. Clearing returns the events to all four, not to
    // none, and removes the keyring entries as well as the settings.
    void clearingLocalDataForgetsTheAccountsWebhook() {
        ServiceInfoRig rig;
        auto m = makeManager(rig);
        APIUserPreferences p;
        p.webhookUrl = QStringLiteral("https://hooks.example/in");
        p.webhookSecret = Secret(QStringLiteral("s3cret"));
        p.webhookEnabled = true;
        p.webhookEvents = QStringList{"action"};
        m->updateFromAPISettings(p);
        m->setBearerToken(Secret(QStringLiteral("bearer")));
        m->clearLocalData();
        QVERIFY(!m->isEnabled());
        QVERIFY(m->webhookURL().isEmpty());
        QVERIFY(m->secretKey().isEmpty());
        QVERIFY(m->bearerToken().isEmpty());
        QCOMPARE(m->enabledEvents(), kAllEvents);
        QVERIFY(!rig.env.secrets.contains(WebhookManager::kSecretAccount));
        QVERIFY(!rig.env.secrets.contains(WebhookManager::kBearerAccount));
        QVERIFY(!rig.env.defaults->containsStored(WebhookManager::kURLKey));
        // Clearing is local: a scheduled push would send the emptied values to the service and
        // wipe the webhook there.
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    // Checks the shape of generated secrets, that they do not repeat, and that their characters
    // are evenly spread. A generated secret is stored in the keyring like one that was typed in.
    void generatedSecretsAreUniformAlphanumerics() {
        ServiceInfoRig rig;
        auto m = makeManager(rig);
        m->generateSecret();
        const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{32}$"));
        QVERIFY(shape.match(m->secretKey().reveal()).hasMatch());
        QVERIFY(rig.env.secrets.contains(WebhookManager::kSecretAccount));
        QCOMPARE(rig.env.clock.pendingTimers(), 0);  // nothing is pushed
        QSet<QChar> seen;
        QSet<QString> secrets;
        // 300 secrets of 32 characters give 9600 draws from 62 characters, about 155 of each. A
        // character that can be drawn is practically certain to turn up, so the count of 62 does
        // not make the test flaky.
        for (int i = 0; i < 300; ++i) {
            const QString s = WebhookManager::makeSecret();
            QVERIFY(shape.match(s).hasMatch());
            secrets.insert(s);
            for (QChar c : s) seen.insert(c);
        }
        QCOMPARE(secrets.size(), 300);
        QCOMPARE(seen.size(), 62);  // every letter and digit turns up

        // Without rejection the first 8 characters (256 % 62) would come 25% more often.
        QHash<QChar, int> counts;
        for (int i = 0; i < 2000; ++i)
            for (QChar c : WebhookManager::makeSecret()) ++counts[c];
        // The order matters, because the first eight entries, a to h, are compared with the other
        // 54. The check finds a skew only if the generator numbers its characters in the same
        // order.
        const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
        double head = 0, rest = 0;
        for (int i = 0; i < 62; ++i) (i < 8 ? head : rest) += counts.value(alphabet[i]);
        // Both sides are averages per character, so an even spread gives 1. The 2000 secrets hold
        // 64000 characters, about 1032 of each, which makes the ratio vary by roughly 0.012. The
        // limits of 0.08 leave room for chance, yet a plain remainder would give 1.25 and fail.
        const double ratio = (head / 8) / (rest / 54);
        QVERIFY2(ratio > 0.92 && ratio < 1.08, qPrintable(QString::number(ratio)));
    }

    // Every edit restarts the wait, and the push goes out a full second after the last one with
    // the final values. The first edit and the loop span 1100 ms, so a wait that was not restarted
    // would already have fired inside the loop.
    void aBurstOfEditsMakesOnePush() {
        ServiceInfoRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        auto m = makeManager(rig);
        m->setSecretKey(Secret(QStringLiteral("never-sent")));
        QCOMPARE(rig.env.clock.pendingTimers(), 0);  // the secret alone pushes nothing
        m->setEnabled(true);  // part of the burst: the enabled flag pushes like the rest
        QVERIFY(m->isSyncing());
        rig.env.clock.advance(100);
        const WebhookManager::Event events[] = {WebhookManager::Event::transcription, WebhookManager::Event::processing,
                                                WebhookManager::Event::action, WebhookManager::Event::translation};
        for (int i = 0; i < 10; ++i) {
            // Four is even, so each event gets the same value every time: transcription and action
            // go off, processing and translation stay on. From the fifth pass on the calls repeat
            // values already set, and they still restart the wait.
            m->setEvent(events[i % 4], i % 2 == 1);
            QVERIFY(m->isSyncing());
            rig.env.clock.advance(100);
        }
        rig.env.clock.advance(899);  // 999 ms after the last edit
        QVERIFY(rig.settled());
        QVERIFY(rig.service.requests("POST", "/api/user").isEmpty());
        // The last millisecond completes the 1000 ms. The clock only starts the push; its reply
        // comes through the event loop, hence the QTRY below.
        rig.env.clock.advance(1);
        QTRY_VERIFY(!m->isSyncing());
        QVERIFY(rig.settled());
        const auto bodies = rig.bodies("POST", "/api/user");
        QCOMPARE(bodies.size(), 1);
        // The whole body is compared, so a field added by mistake fails the test. The secret is
        // the one to watch: it was set before the burst and must not travel with the other
        // settings. The URL was never set and goes out as an empty string.
        const QJsonObject expected{{"device_uuid", kInfoDeviceId},
                                   {"webhook", QJsonObject{{"url", ""},
                                                           {"enabled", true},
                                                           {"events", QJsonArray::fromStringList(m->enabledEvents())}}}};
        QCOMPARE(bodies[0], expected);
        QVERIFY(!rig.service.requests("POST", "/api/user")[0].body.contains("never-sent"));
        QCOMPARE(rig.service.requests("POST", "/api/user")[0].header("authorization"), QByteArray("Bearer tok"));
        QVERIFY(!m->pendingSync());
        QVERIFY(rig.logs.contains(QStringLiteral("✅ WebhookManager: Settings synced to server")));
    }

    // Pending means that the change is kept for another attempt. A push skipped for lack of a
    // token is dropped and not kept, while one that the service answered with 503 stays pending.
    void pushOutcomes_data() {
        QTest::addColumn<bool>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("logStart");
        QTest::newRow("no token skips the push") << false << 200 << false << false
                                                 << "⚠️ WebhookManager: No valid token, skipping sync";
        QTest::newRow("a failed push waits for the network")
            << true << 503 << true << true << "❌ WebhookManager: Failed to sync settings: ";
        QTest::newRow("a pushed change is done") << true << 200 << true << false << "✅ WebhookManager: Settings synced to server";
    }
    void pushOutcomes() {
        QFETCH(bool, token);
        QFETCH(int, status);
        QFETCH(bool, sent);
        QFETCH(bool, pending);
        QFETCH(QString, logStart);
        ServiceInfoRig rig;
        if (token) rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        // The reply is queued in the row without a token too. There it must stay unused, and the
        // request count of 0 shows that.
        rig.service.enqueue("POST", "/api/user", localservice::ScriptedReply::json(status, "{}"));
        auto m = makeManager(rig);
        m->setWebhookURL(QStringLiteral("https://hooks.example/in"));
        rig.env.clock.advance(1000);
        QTRY_VERIFY(!m->isSyncing());
        QTRY_VERIFY(rig.logs.anyStartsWith(logStart));
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests("POST", "/api/user").size(), sent ? 1 : 0);
        QCOMPARE(m->pendingSync(), pending);
    }

    // Offline, an edit arms no timer and goes straight to pending. The network's return starts the
    // push at once, with no second of waiting. Syncing and pending are separate states: a queued
    // change is not reported as syncing.
    void anOfflineChangeIsPushedWhenTheNetworkReturns() {
        ServiceInfoRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        auto m = makeManager(rig);
        rig.path.report(NetworkPath::Report::unsatisfied);
        m->setWebhookURL(QStringLiteral("https://hooks.example/in"));
        QVERIFY(m->pendingSync());
        QVERIFY(!m->isSyncing());
        QVERIFY(rig.logs.contains(QStringLiteral("⚠️ WebhookManager: Offline, queuing sync...")));
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
        rig.path.report(NetworkPath::Report::satisfied);  // no debounce: no clock advance needed
        QVERIFY(rig.logs.contains(QStringLiteral("🌐 WebhookManager: Network restored, retrying pending sync...")));
        QTRY_VERIFY(!m->pendingSync());
        QCOMPARE(rig.bodies("POST", "/api/user").size(), 1);
        QCOMPARE(rig.bodies("POST", "/api/user")[0]["webhook"].toObject()["url"].toString(),
                 QStringLiteral("https://hooks.example/in"));
    }

    // Switching the integration off must reach the service, or it keeps forwarding.
    void switchingOffIsPushed() {
        ServiceInfoRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        auto m = makeManager(rig);
        // Starts from a webhook that the service already knows to be on, so that switching it off
        // is a real change. Since the record itself starts no timer, the push checked below can
        // only come from setEnabled().
        APIUserPreferences p;
        p.webhookUrl = QStringLiteral("https://hooks.example/in");
        p.webhookEnabled = true;
        m->updateFromAPISettings(p);  // from the service: nothing goes back
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
        m->setEnabled(false);
        QVERIFY(m->isSyncing());
        rig.env.clock.advance(999);
        QVERIFY(rig.settled());
        QVERIFY(rig.service.requests("POST", "/api/user").isEmpty());
        rig.env.clock.advance(1);
        QTRY_VERIFY(!m->isSyncing());
        QVERIFY(rig.settled());
        const auto bodies = rig.bodies("POST", "/api/user");
        QCOMPARE(bodies.size(), 1);
        const QJsonObject webhook = bodies[0]["webhook"].toObject();
        QCOMPARE(webhook["enabled"], QJsonValue(false));
        QCOMPARE(webhook["url"].toString(), QStringLiteral("https://hooks.example/in"));
    }

    // A change while a push is on the wire waits for it; the push is never cancelled,
    // and one more carries the latest values. Offline, the change is queued instead
    // and goes out when the network returns.
    void aChangeDuringAPushFollowsIt_data() {
        QTest::addColumn<bool>("offlineMeanwhile");
        QTest::newRow("connected: one push follows at once") << false;
        QTest::newRow("offline: queued until the network returns") << true;
    }
    void aChangeDuringAPushFollowsIt() {
        QFETCH(bool, offlineMeanwhile);
        ServiceInfoRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        localservice::ScriptedReply held = localservice::ScriptedReply::json(200, R"({"success":true})");
        // This delay is real time and not the manual clock's. It keeps the first push open while
        // the test edits, advances the clock and counts the requests; if it were too short, the
        // reply could arrive before the later edits.
        held.delayMs = 3000;
        rig.service.enqueue("POST", "/api/user", held);
        auto m = makeManager(rig);
        SyncStates states(*m);
        m->setWebhookURL(QStringLiteral("https://hooks.example/w"));
        rig.env.clock.advance(1000);
        // Waits until the service has the first request. Edits made before that would not yet be
        // changes during a push on the wire.
        QVERIFY(rig.service.waitForRequests("POST", "/api/user", 1));
        if (offlineMeanwhile) rig.path.report(NetworkPath::Report::unsatisfied);
        m->setWebhookURL(QStringLiteral("https://hooks.example/we"));
        m->setWebhookURL(QStringLiteral("https://hooks.example/webhook"));
        QCOMPARE(m->isSyncing(), true);  // the first push is still on the wire
        // Five seconds on the manual clock are far beyond the debounce, so a second push that
        // depended only on the timer would have started by now. The reply is still held back, as
        // that clock does not affect it.
        rig.env.clock.advance(5000);
        QCOMPARE(rig.session.pendingRequests(), 1);  // one at a time: nothing more was handed to the network
        // The limit has to cover the three seconds of the held reply and, when connected, the push
        // that follows it.
        QTRY_VERIFY_WITH_TIMEOUT(!m->isSyncing(), 15000);
        QVERIFY(rig.settled());
        QVERIFY(!rig.logs.anyStartsWith(QStringLiteral("❌ WebhookManager")));  // the first was not cut off
        if (offlineMeanwhile) {
            QCOMPARE(rig.service.requests("POST", "/api/user").size(), 1);
            QVERIFY(m->pendingSync());  // its success did not answer for the later change
            rig.path.report(NetworkPath::Report::satisfied);
            QTRY_VERIFY(!m->pendingSync());
            QVERIFY(rig.settled());
        } else {
            // Syncing from the first change to the end of the last push, never queued.
            QCOMPARE(states.syncing, (QList<bool>{true, false}));
            QVERIFY(!states.pending.contains(true));
        }
        const auto bodies = rig.bodies("POST", "/api/user");
        // Three edits make two pushes. The value in the middle is never sent, because the second
        // push takes the values as they are when it starts.
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies[0]["webhook"].toObject()["url"].toString(), QStringLiteral("https://hooks.example/w"));
        QCOMPARE(bodies[1]["webhook"].toObject()["url"].toString(), QStringLiteral("https://hooks.example/webhook"));
        QVERIFY(!m->isSyncing());
        QVERIFY(!m->pendingSync());
    }

    // The status alone decides success, and the message is the body as text. Bytes that are not
    // valid UTF-8 are replaced as a whole by a fixed text, even if only the last character is
    // incomplete, and a status of 200 still counts as success.
    void verificationPing_data() {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("204 with no body succeeds") << "k" << "" << 204 << QByteArray() << true << "";
        QTest::newRow("500 fails with the body") << "k" << "b" << 500 << QByteArray("boom") << false << "boom";
        QTest::newRow("an empty secret still sends the header") << "" << "" << 200 << QByteArray("ok") << true << "ok";
        QTest::newRow("a body that is no UTF-8") << "k" << "" << 200 << QByteArray("\xff\xfe\xfd") << true
                                                 << "No response body";
        QTest::newRow("a body that stops inside a character") << "k" << "" << 200 << QByteArray("ok \xe2\x82") << true
                                                              << "No response body";
        QTest::newRow("an HTML error page is shown as its source")
            << "k" << "" << 500 << QByteArray("<html><body><h1>Internal Server Error</h1></body></html>") << false
            << "<html><body><h1>Internal Server Error</h1></body></html>";
        // With 307 a client that follows redirects repeats the POST with its body at the new
        // location, so this status would show most clearly that credentials were passed on.
        QTest::newRow("a redirect is the answer, not followed") << "k" << "b" << 307 << QByteArray() << false << "";
    }
    void verificationPing() {
        QFETCH(QString, secret);
        QFETCH(QString, bearer);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        ServiceInfoRig rig;
        QVERIFY(rig.service.startSecondHost() != 0);
        localservice::ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        // The credentials must never reach the host a redirect names.
        reply.headers = {{"Location", (rig.service.secondHostBaseUrl() + "/webhook").toUtf8()}};
        rig.service.enqueue("POST", "/webhook", reply);
        auto m = makeManager(rig);
        m->setSecretKey(Secret(secret));
        m->setBearerToken(Secret(bearer));
        // Moves the clock one second, which the timestamp in the expected body shows as 09:00:01.
        // It comes before the URL is set, so the debounce of that edit never runs out and no push
        // mixes with the ping.
        rig.env.clock.advance(1000);
        m->setWebhookURL(rig.service.baseUrl() + "/webhook");
        std::optional<WebhookVerifyOutcome> outcome;
        m->verifyWebhook([&](const WebhookVerifyOutcome& o) { outcome = o; });
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->asResult(), (WebhookVerificationResult{success, status, message}));
        QVERIFY(rig.settled());
        const auto requests = rig.service.requests("POST", "/webhook");
        QCOMPARE(requests.size(), 1);
        // An empty QByteArray equals a null one, so the comparison of values below could not tell
        // an empty header from a missing one. Presence is therefore checked on its own.
        QVERIFY(requests[0].headers.contains("x-ombrix-secret"));
        QCOMPARE(requests[0].header("x-ombrix-secret"), secret.toUtf8());
        // Unlike the secret header, the authorization header has no value when the token is empty;
        // a bare "Bearer " would fail here.
        QCOMPARE(requests[0].header("authorization"), bearer.isEmpty() ? QByteArray() : "Bearer " + bearer.toUtf8());
        QCOMPARE(requests[0].header("content-type"), QByteArray("application/json"));
        QVERIFY(rig.service.secondHostRequests().isEmpty());
        QCOMPARE(QJsonDocument::fromJson(requests[0].body).object(),
                 (QJsonObject{{"event", "verification.ping"},
                              {"timestamp", "2026-01-01T09:00:01Z"},
                              {"message", "Webhook verification ping from Wispertail"}}));
    }

    // Two kinds of refusal are told apart. Text that cannot be used as a URL gives the invalidURL
    // error, while a proper URL with a scheme or host that is not allowed gives error none and a
    // result that explains the rule. Both report status 0, as no answer was received.
    void verificationRefusedBeforeSending_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("invalidURL");
        QTest::newRow("an empty URL") << "" << true;
        QTest::newRow("spaces only") << "   " << true;
        QTest::newRow("text that is no URL") << "not a url" << true;
        QTest::newRow("plain http to another machine") << "http://hooks.example/in" << false;
        // The host is this computer, so the exception for plain http would apply if the scheme
        // were http. The row shows that a local host alone is not enough.
        QTest::newRow("another scheme") << "ftp://127.0.0.1/in" << false;
    }
    void verificationRefusedBeforeSending() {
        QFETCH(QString, url);
        QFETCH(bool, invalidURL);
        ServiceInfoRig rig;
        auto m = makeManager(rig);
        m->setSecretKey(Secret(QStringLiteral("k")));
        m->setWebhookURL(url);
        std::optional<WebhookVerifyOutcome> outcome;
        m->verifyWebhook([&](const WebhookVerifyOutcome& o) { outcome = o; });
        // Checked without waiting: the callback must have run inside verifyWebhook(), before the
        // network was involved.
        QVERIFY(outcome.has_value());
        QCOMPARE(outcome->error == WebhookVerifyOutcome::Error::invalidURL, invalidURL);
        QVERIFY(!outcome->asResult().success);
        QCOMPARE(outcome->asResult().statusCode, 0);
        if (invalidURL) {
            QCOMPARE(outcome->asResult().message, QStringLiteral("Error: Invalid webhook URL"));
        } else {  // refused here, never handed to the network
            QCOMPARE(outcome->error, WebhookVerifyOutcome::Error::none);
            QCOMPARE(outcome->asResult().message,
                     QStringLiteral("The webhook URL must use https (plain http only to this computer)."));
        }
        QVERIFY(rig.settled());
        QVERIFY(rig.service.requests("POST", "/webhook").isEmpty());
    }

    // A credential with a line break (a paste, or the account record's secret)
    // would add headers of the sender's choice: the ping is refused with a reason
    // and nothing reaches the endpoint.
    void verificationRefusesControlCharacters_data() {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("bearer");
        QTest::addColumn<bool>("fromAccount");  // the secret comes with the account record
        QTest::addColumn<QString>("message");
        QTest::newRow("secret with CR LF") << "abc\r\nX-Injected: 1" << "" << false
                                           << WebhookManager::kUnsendableSecretMessage;
        QTest::newRow("secret from the account record") << "abc\r\nX-Injected: 1" << "" << true
                                                        << WebhookManager::kUnsendableSecretMessage;
        // The secret is valid here, so the refusal can only come from the bearer token, and the
        // message has to name that one.
        QTest::newRow("bearer token with LF") << "k" << "tok\nX-Injected: 1" << false
                                              << WebhookManager::kUnsendableBearerMessage;
        // The length of 3 is needed: without it the conversion would stop at the NUL and give just
        // "a", which is a valid secret.
        QTest::newRow("secret with NUL") << QString::fromUtf8("a\0b", 3) << "" << false
                                         << WebhookManager::kUnsendableSecretMessage;
    }
    void verificationRefusesControlCharacters() {
        QFETCH(QString, secret);
        QFETCH(QString, bearer);
        QFETCH(bool, fromAccount);
        QFETCH(QString, message);
        ServiceInfoRig rig;
        auto m = makeManager(rig);
        // Both ways of setting the secret must end in the same refusal, so it is not enough to
        // check what the user types.
        if (fromAccount) {
            APIUserPreferences p;
            p.webhookSecret = Secret(secret);
            m->updateFromAPISettings(p);
        } else {
            m->setSecretKey(Secret(secret));
        }
        m->setBearerToken(Secret(bearer));
        m->setWebhookURL(rig.service.baseUrl() + "/webhook");
        const std::optional<WebhookVerifyOutcome> outcome = verify(*m);
        QVERIFY(outcome);
        QCOMPARE(outcome->asResult(), (WebhookVerificationResult{false, 0, message}));
        QVERIFY(rig.settled());
        QVERIFY(rig.service.requests("POST", "/webhook").isEmpty());
    }

    // The answer is outside input: its first MiB is shown, cut where a character
    // would be split, and marked.
    void aLongAnswerIsCut_data() {
        QTest::addColumn<QByteArray>("unit");  // repeated to 2 MiB
        QTest::newRow("ASCII") << QByteArray("a");
        // The euro sign takes three bytes. 1048576 divided by 3 is 349525 with one byte left over,
        // so the limit falls after the first byte of the next character. That byte must be
        // dropped, leaving 349525 whole characters.
        QTest::newRow("the limit falls inside a three-byte character") << QByteArray("\xe2\x82\xac");
    }
    void aLongAnswerIsCut() {
        QFETCH(QByteArray, unit);
        ServiceInfoRig rig;
        localservice::ScriptedReply reply;
        reply.status = 200;
        reply.body = unit.repeated(2 * 1024 * 1024 / unit.size());
        rig.service.enqueue("POST", "/webhook", reply);
        auto m = makeManager(rig);
        m->setWebhookURL(rig.service.baseUrl() + "/webhook");
        const auto outcome = verify(*m);
        QVERIFY(outcome);
        const WebhookVerificationResult result = outcome->asResult();
        QCOMPARE(result.statusCode, 200);
        QVERIFY(result.success);
        // A character split by the limit must not count as invalid UTF-8. The whole text would
        // then be replaced, as it is for a reply that really ends inside a character.
        QVERIFY(result.message.endsWith(QStringLiteral("… (truncated)")));
        const QString kept = result.message.chopped(WebhookManager::kTruncatedMark.size());
        const QString whole = QString::fromUtf8(unit);
        // The integer division gives the number of whole units below the limit. Comparing the full
        // text shows that nothing is lost or added before the mark.
        QCOMPARE(kept, whole.repeated(int(WebhookManager::kVerifyReplyLimit / unit.size())));
    }

    // The reply takes 5 seconds and the time-out is 200 ms, so the time-out always comes first,
    // well inside the 15 seconds that verify() waits. With the default of 60 seconds the reply
    // would arrive and the outcome would be no transport error.
    void theTimeOutIsTheConstructorsArgument() {
        ServiceInfoRig rig;
        localservice::ScriptedReply slow;
        slow.delayMs = 5000;
        rig.service.enqueue("POST", "/webhook", slow);
        auto m = makeManager(rig, 200);
        m->setWebhookURL(rig.service.baseUrl() + "/webhook");
        const auto outcome = verify(*m);
        QVERIFY(outcome);
        QCOMPARE(outcome->error, WebhookVerifyOutcome::Error::transport);
        QCOMPARE(outcome->failure.transport, NetworkFailure::Transport::timedOut);
        QCOMPARE(outcome->asResult().statusCode, 0);
    }

    void aTransportErrorComesBackAsAnError() {
        ServiceInfoRig rig;
        // Starting a service and stopping it again yields a local port on which nothing listens
        // any more, so the connection fails without depending on an outside host. The URL has to
        // be read while the service is still running.
        localservice::LocalService probe;
        probe.start();
        const QString dead = probe.baseUrl() + "/webhook";
        probe.stop();
        auto m = makeManager(rig);
        m->setWebhookURL(dead);
        std::optional<WebhookVerifyOutcome> outcome;
        m->verifyWebhook([&](const WebhookVerifyOutcome& o) { outcome = o; });
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->error, WebhookVerifyOutcome::Error::transport);
        // The user sees the failure's own description after the prefix, so the cause of the failed
        // connection is not lost.
        QCOMPARE(outcome->asResult().message, "Error: " + outcome->failure.description);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it is
// included below, where the full class definition is already visible.
WT_TEST(TestWebhookManager)
#include "TestWebhookManager.moc"
