/*
 * Runs an API key validation service against a scripted local HTTP service and checks what it
 * reports, what it sends and what it leaves in its stores and log. Most tests are table-driven: a
 * slot ending in _data fills the rows, and the slot of the same name runs once for each row with a
 * newly built KeyRig, so rows share no keys, clock or recorded requests. A validation goes from
 * KeyRig::validate through the HTTP session to answerByKey, which picks the status from the key
 * itself; the test then compares the result and reads back the recorded requests. The later tests
 * leave the network alone and look at saving, loading and moving keys, and at the text for the
 * last verification time.
 */
#include "../account/Settled.h"
#include "LocalService.h"
#include "catalogs/AIKeyValidationService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"

#include <QLocale>
#include <QTest>
#include <QUrlQuery>
#include <memory>

namespace {
using Result = AIKeyValidationService::ValidationResult;
// Serves as handler path, default endpoint and request filter, so the three agree as long as they
// all use this constant.
const QString kModels = QStringLiteral("/v1/models");

// The provider's model list: the status is named inside the key ("sk-402-x" answers 402),
// whether it came as a bearer token or as the query item `key`.
localservice::ScriptedReply answerByKey(const localservice::RecordedRequest& r) {
    // Full decoding turns percent escapes back into the original characters, so a key with
    // reserved characters can be split like any other.
    QString key = QUrlQuery(r.query).queryItemValue("key", QUrl::FullyDecoded);
    const QByteArray auth = r.header("authorization");
    // A bearer token replaces whatever the query gave. The 7 is the length of "Bearer " with its
    // space.
    if (auth.startsWith("Bearer ")) key = QString::fromUtf8(auth.mid(7));
    const QStringList parts = key.split('-');
    // "sk-402-a" splits into "sk", "402" and "a", so the second piece gives 402. A key without a
    // dash, such as two blanks, has one piece and gets 400.
    const int status = parts.size() > 1 ? parts[1].toInt() : 400;
    // toInt gives 0 for a piece that is not a number, and 0 is no HTTP status, so that case falls
    // back to 400 too.
    return localservice::ScriptedReply::json(status ? status : 400, "{\"data\":[]}");
}

// One complete setup for a single test row. The validation service holds plain pointers to the
// environment's stores, the clock and the session, so those members are declared before keys:
// members are destroyed in reverse order, and keys has to go first.
struct KeyRig {
    KeyRig() {
        service.start();
        service.setHandler("GET", kModels, answerByKey);
        AIKeyValidationService::Dependencies d;
        d.secrets = &env.secrets;
        d.clock = &env.clock;
        d.defaults = env.defaults.get();
        d.session = &session;
        // Nothing added to the known hosts: this computer's own endpoints are always allowed.
        keys = std::make_unique<AIKeyValidationService>(d);
    }
    // An empty endpoint means the local service's own model list. A test that wants a truly
    // useless endpoint therefore has to pass something that is not empty, such as a blank.
    AIProvider provider(const QString& authMethod, const QString& endpoint = {}) const {
        return AIProvider{"p", "p", "P", endpoint.isEmpty() ? service.baseUrl() + kModels : endpoint, authMethod, {}};
    }
    // Turns the callback interface into a plain return value by running the event loop until the
    // result arrives. Both failures of the wait itself come back as network errors with their own
    // texts, which no row expects, so they show up in the caller's comparison.
    Result validate(const QString& key, const AIProvider& p) {
        std::optional<Result> result;
        keys->validateAPIKey(Secret(key), p, nullptr, [&](Result r) { result = r; });
        // The result has to arrive after validateAPIKey has returned, even for a refusal or an
        // empty key that needs no network. A callback made during the call is turned into a
        // failure here.
        if (result) return Result::networkError("completed inside the call");
        // qWaitFor keeps processing events while it waits, which the session and the callback
        // need; it gives up after 10 seconds.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000)) return Result::networkError("no answer");
        return *result;
    }
    // Called before the recorded requests are counted, so that the count is taken once the session
    // has come to rest.
    bool settled() { return sessionSettled(session); }
    // Looks for the key itself and also for "key=", which would show that a request address with
    // its query was logged. The key must not be empty, because every string contains the empty
    // string. A failing QVERIFY2 marks the test as failed but returns just from this helper, so
    // the caller goes on.
    void noLineHolds(const QString& key) const {
        for (const QString& line : logs.lines()) {
            QVERIFY2(!line.contains(key), qPrintable(line));
            QVERIFY2(!line.contains("key="), qPrintable(line));
        }
    }

    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    std::unique_ptr<AIKeyValidationService> keys;
};

// Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms becomes 1.5. The verification
// time is stored in this form.
double secondsOf(const QDateTime& t) { return double(t.toMSecsSinceEpoch()) / 1000.0; }
}  // namespace

// Q_OBJECT in a .cpp file needs the generated .moc file included at the end, or the slots below
// have no meta-object code.
class TestAIKeyValidation : public QObject {
    Q_OBJECT
private slots:
    // The rows fix three groups: 2xx is valid, 401 and 403 are invalid, and every other status
    // tried is a network error naming the status. That keeps a payment or rate limit problem (402,
    // 429) from being reported as a bad key.
    void outcomesByStatus_data() {
        QTest::addColumn<QString>("authMethod");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Result>("expected");
        const QString bearer = "Bearer YOUR_API_KEY";
        const QString query = "key=YOUR_API_KEY";
        QTest::newRow("bearer 200 is valid") << bearer << "sk-200-a" << Result::valid();
        QTest::newRow("bearer 204 is valid") << bearer << "sk-204-a" << Result::valid();
        QTest::newRow("bearer 299 is valid") << bearer << "sk-299-a" << Result::valid();
        QTest::newRow("bearer 300 is no answer") << bearer << "sk-300-a" << Result::networkError("HTTP 300");
        QTest::newRow("bearer 401 is invalid") << bearer << "sk-401-a" << Result::invalid();
        QTest::newRow("bearer 402 is no answer, not invalid") << bearer << "sk-402-a" << Result::networkError("HTTP 402");
        QTest::newRow("bearer 403 is invalid") << bearer << "sk-403-a" << Result::invalid();
        QTest::newRow("bearer 429 is no answer") << bearer << "sk-429-a" << Result::networkError("HTTP 429");
        QTest::newRow("key= 200 is valid") << query << "AIza-200-b" << Result::valid();
        QTest::newRow("key= 401 is invalid") << query << "AIza-401-b" << Result::invalid();
        QTest::newRow("key= 402 is no answer") << query << "AIza-402-b" << Result::networkError("HTTP 402");
        QTest::newRow("key= 403 is invalid") << query << "AIza-403-b" << Result::invalid();
        // Sent unescaped, the & would end the item after "AIza-200-+" and the rest would become a
        // second item. The status stays readable in the second piece, so the row can expect a
        // valid key.
        QTest::newRow("key= escapes what a query would misread") << query << "AIza-200-+&=/ %" << Result::valid();
        // Blanks are not trimmed and do not count as an empty key: the request goes out, and the
        // 400 comes from answerByKey finding no status in it.
        QTest::newRow("a key of blanks is sent as it is") << query << "  " << Result::networkError("HTTP 400");
    }
    void outcomesByStatus() {
        QFETCH(QString, authMethod);
        QFETCH(QString, key);
        QFETCH(Result, expected);
        KeyRig rig;
        QCOMPARE(rig.validate(key, rig.provider(authMethod)), expected);
        QVERIFY(rig.settled());
        const auto received = rig.service.requests("GET", kModels);
        // Exactly one request per validation, so a repeat after an error status such as 429 would
        // fail here.
        QCOMPARE(received.size(), 1);
        const auto& r = received[0];
        if (authMethod.startsWith("Bearer")) {
            QCOMPARE(r.header("authorization"), "Bearer " + key.toUtf8());
            // With a bearer token the query stays empty, so the key does not travel in the address
            // as well.
            QCOMPARE(r.query, QString());
        } else {
            QVERIFY(!r.headers.contains("authorization"));
            const QUrlQuery q(r.query);
            // One item shows that no character of the key was taken for a separator; the next
            // check shows that it decodes to the same text.
            QCOMPARE(q.queryItems().size(), 1);
            QCOMPARE(q.queryItemValue("key", QUrl::FullyDecoded), key);
        }
        QCOMPARE(r.header("content-type"), QByteArray("application/json"));
        QVERIFY(r.header("user-agent").startsWith("Wispertail/"));
        rig.noLineHolds(key);
    }

    // The auth method alone decides the form; "Bearer" is tested first.
    void authMethodDecides_data() {
        QTest::addColumn<QString>("authMethod");
        QTest::addColumn<QString>("endpointQuery");
        QTest::addColumn<QString>("form");  // bearer, query or none
        QTest::addColumn<QString>("receivedQuery");
        QTest::newRow("Bearer and key= take the bearer path") << "Bearer key=YOUR_API_KEY" << "" << "bearer" << "";
        // The endpoint's a=1 is gone from the received query, whereas the bearer row below keeps
        // it. An endpoint used with key= cannot carry parameters of its own.
        QTest::newRow("key= replaces the endpoint's query") << "key=YOUR_API_KEY" << "a=1" << "query" << "key=sk-200-k";
        QTest::newRow("a bearer endpoint keeps its query") << "Bearer YOUR_API_KEY" << "a=1" << "bearer" << "a=1";
        QTest::newRow("key= anywhere in the method counts") << "x-goog-api-key=YOUR_API_KEY" << "" << "query"
                                                             << "key=sk-200-k";
        // Lower-case "bearer" misses the first test and holds no "key=", so no form is left.
        QTest::newRow("the Bearer test is case-sensitive") << "bearer YOUR_API_KEY" << "" << "none" << "";
        // The text ends in "key" but has no equals sign, so it does not match "key=" either.
        QTest::newRow("another method is unsupported") << "x-api-key" << "" << "none" << "";
    }
    void authMethodDecides() {
        QFETCH(QString, authMethod);
        QFETCH(QString, endpointQuery);
        QFETCH(QString, form);
        QFETCH(QString, receivedQuery);
        KeyRig rig;
        QString endpoint = rig.service.baseUrl() + kModels;
        if (!endpointQuery.isEmpty()) endpoint += "?" + endpointQuery;
        const Result result = rig.validate("sk-200-k", rig.provider(authMethod, endpoint));
        QVERIFY(rig.settled());
        // Unlike outcomesByStatus, this asks for requests to any path, so a request sent to a
        // wrong address would be counted too.
        const auto received = rig.service.requests();
        if (form == "none") {
            QCOMPARE(result, Result::networkError("Failed to create validation request: the provider's "
                                                  "authentication method is not supported"));
            QVERIFY(received.isEmpty());
            QVERIFY(rig.logs.contains("Unsupported auth method: " + authMethod));
            // Nothing was sent, so there is no request for the remaining checks to look at.
            return;
        }
        QCOMPARE(result, Result::valid());
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].query, receivedQuery);
        QCOMPARE(received[0].headers.contains("authorization"), form == "bearer");
    }

    // A key goes only to a listed host or to this machine, over https unless it stays on
    // this machine; a refusal says why.
    void refusedEndpointsSendNothing_data() {
        QTest::addColumn<QString>("authMethod");
        QTest::addColumn<QString>("endpoint");  // %1: the stand-in's port
        QTest::addColumn<Result>("expected");
        // Puts the common prefix before each reason, so the rows compare the full message and not
        // merely the fact of a refusal.
        const auto refused = [](const char* why) {
            return Result::networkError(QStringLiteral("Failed to create validation request: ") + why);
        };
        const char* https = "a key is sent only over HTTPS, or over HTTP to this computer";
        const char* noAddress = "the endpoint is not a valid address";
        QTest::newRow("plain http to a listed provider") << "Bearer X" << "http://api.openai.com/v1/models"
                                                         << refused(https);
        QTest::newRow("key= over plain http to a listed provider")
            << "key=X" << "http://generativelanguage.googleapis.com/v1beta/models" << refused(https);
        QTest::newRow("https to a host nobody listed")
            << "Bearer X" << "https://models.example.net/v1/models"
            << refused("models.example.net is not a known AI provider (a key is sent only to those or to this "
                       "computer)");
        // The host is this computer, yet the row expects a refusal: being local excuses plain
        // http, not other schemes.
        QTest::newRow("a scheme other than http") << "Bearer X" << "ftp://127.0.0.1:%1/v1/models" << refused(https);
        // The bracket opens an IPv6 host and is not closed, so the text does not parse as a URL.
        QTest::newRow("an endpoint that is no URL") << "Bearer X" << "http://[127.0.0.1:%1/v1/models"
                                                    << refused(noAddress);
        // A single blank, because KeyRig::provider replaces an empty string with the working local
        // address.
        QTest::newRow("an empty endpoint") << "Bearer X" << " " << refused(noAddress);
        // Here the empty endpoint does select the local service, so the empty key is the sole
        // reason for the result.
        QTest::newRow("an empty key is invalid without a request") << "Bearer X" << "" << Result::invalid();
    }

    // This computer's endpoints need no listing, by name or address (a local stand-in's providers).
    void loopbackEndpointsAreChecked_data() {
        QTest::addColumn<QString>("endpoint");  // %1: the stand-in's port
        QTest::newRow("localhost, key=") << "http://localhost:%1/v1/models";
        QTest::newRow("127.0.0.1") << "http://127.0.0.1:%1/v1/models";
    }
    void loopbackEndpointsAreChecked() {
        QFETCH(QString, endpoint);
        KeyRig rig;
        // The service picks its port at run time from the test's view, so the address is completed
        // here from port().
        QCOMPARE(rig.validate("sk-200-k", rig.provider("key=X", endpoint.arg(rig.service.port()))), Result::valid());
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests().size(), 1);
    }
    void refusedEndpointsSendNothing() {
        QFETCH(QString, authMethod);
        QFETCH(QString, endpoint);
        QFETCH(Result, expected);
        KeyRig rig;
        // The one row that expects "invalid" is the empty key row, so the expected result doubles
        // as the switch for the key. The other rows use a key that answerByKey would accept with
        // 200, so a request reaching the local service would also change the result.
        const QString key = expected == Result::invalid() ? QString() : QStringLiteral("sk-200-secret");
        // QString::arg prints a warning when the text has no place marker, so it is applied just
        // to the rows that have one.
        const QString url = endpoint.contains("%1") ? endpoint.arg(rig.service.port()) : endpoint;
        QCOMPARE(rig.validate(key, rig.provider(authMethod, url)), expected);
        // Checked before settled(), so a request that had been started and not yet finished is not
        // missed.
        QCOMPARE(rig.session.pendingRequests(), 0);
        QVERIFY(rig.settled());
        QVERIFY(rig.service.requests().isEmpty());
        // An empty key would be found in every log line and fail the check without cause.
        if (!key.isEmpty()) rig.noLineHolds(key);
    }

    // Saving and verifying are separate steps: a save stores the key and drops the old settings
    // value, and the time stamp changes through saveLastVerified alone.
    void savingAKeyDoesNotMarkItVerified() {
        KeyRig rig;
        // An older key in the settings gives the save something to clean up, which the
        // containsStored check below looks for.
        rig.env.defaults->set("ai_api_key_p", QStringLiteral("sk-old"));
        rig.keys->saveAPIKey(Secret("sk-new"), "p");
        QVERIFY(!rig.keys->getLastVerified("p"));
        QVERIFY(!rig.keys->getLastVerifiedString("p"));
        QVERIFY(rig.env.secrets.contains(AIKeyValidationService::secretAccount("p")));
        QVERIFY(!rig.env.defaults->containsStored("ai_api_key_p"));
        QCOMPARE(rig.keys->loadAPIKey("p").reveal(), QString("sk-new"));

        rig.keys->saveLastVerified("p");
        QCOMPARE(rig.env.defaults->doubleOr("ai_api_key_verified_p", 0), secondsOf(rig.env.clock.now()));
        const QDateTime verifiedAt = rig.env.clock.now();
        // The clock moves on by 60 seconds, so a second save that stamped the time again would
        // give a value different from verifiedAt.
        rig.env.clock.advance(60'000);
        rig.keys->saveAPIKey(Secret("sk-newer"), "p");
        QCOMPARE(rig.keys->getLastVerified("p").value_or(QDateTime()), verifiedAt);
        // "sk-newer" begins with "sk-new", so this one search covers both saved keys.
        rig.noLineHolds("sk-new");
        QVERIFY(rig.logs.contains("🔑 API key saved for provider: p"));
    }

    // The rows describe the move of a key from the old settings value to the keychain. The old
    // value goes away when the keychain has taken it; if the keychain cannot be reached it stays,
    // since it is then the only copy.
    void storedKeys_data() {
        QTest::addColumn<QString>("keychain");  // empty: no item
        QTest::addColumn<QString>("legacy");    // empty: no old settings value
        QTest::addColumn<bool>("keychainUnavailable");
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("keychainAfter");
        QTest::addColumn<bool>("legacyStays");
        QTest::newRow("an old key moves into the keychain") << "" << "sk-legacy" << false << "sk-legacy" << "sk-legacy"
                                                            << false;
        // The old value is neither used nor removed when the keychain already has a key.
        QTest::newRow("the keychain comes first") << "sk-kept" << "sk-legacy" << false << "sk-kept" << "sk-kept" << true;
        QTest::newRow("an unavailable keychain leaves the old key in place")
            << "" << "sk-legacy" << true << "sk-legacy" << "" << true;
        QTest::newRow("nothing stored is empty") << "" << "" << false << "" << "" << false;
    }
    void storedKeys() {
        QFETCH(QString, keychain);
        QFETCH(QString, legacy);
        QFETCH(bool, keychainUnavailable);
        QFETCH(QString, loaded);
        QFETCH(QString, keychainAfter);
        QFETCH(bool, legacyStays);
        // Every row runs through both ways of loading, each with its own rig, because the first
        // load may already move the key and would spoil the start of the second.
        for (const bool asynchronous : {true, false}) {
            KeyRig rig;
            const QString account = AIKeyValidationService::secretAccount("openai");
            if (!keychain.isEmpty())
                rig.env.secrets.write(account, Secret(keychain), nullptr, [](SecretStore::WriteResult) {});
            if (!legacy.isEmpty()) rig.env.defaults->set("ai_api_key_openai", legacy);
            // Set after the seeding above, so that the fault affects the loads and not the
            // preparation.
            if (keychainUnavailable) rig.env.secrets.failWith(SecretStore::Error::unavailable);

            if (asynchronous) {
                std::optional<QString> got;
                rig.keys->loadAPIKey("openai", nullptr, [&](Secret k) { got = k.reveal(); });
                QTRY_VERIFY(got.has_value());
                QCOMPARE(*got, loaded);
            } else {
                // The upload's read: a cold memory gives the old value at once; the keychain
                // is asked on the main loop, so the next read has the stored key.
                (void)rig.keys->loadAPIKey("openai");
                // The first read's value is dropped on purpose. Draining the posted events lets
                // the keychain's answer come in, and the second read is the one compared.
                QVERIFY(testing_support::drainPostedEvents());
                QCOMPARE(rig.keys->loadAPIKey("openai").reveal(), loaded);
            }
            QVERIFY(testing_support::drainPostedEvents());
            // The fault is lifted before the read below, so that it shows what the keychain really
            // holds and not the simulated error.
            rig.env.secrets.failWith(SecretStore::Error::none);
            std::optional<QString> inKeychain;
            rig.env.secrets.read(account, nullptr, [&](SecretStore::ReadResult r) {
                inKeychain = r.secret ? r.secret->reveal() : QString();
            });
            // The "?" stands for a read that has not called back, which must not be confused with
            // the empty string for a missing item.
            QCOMPARE(inKeychain.value_or("?"), keychainAfter);
            QCOMPARE(rig.env.defaults->containsStored("ai_api_key_openai"), legacyStays);
            if (!legacy.isEmpty()) rig.noLineHolds(legacy);
        }
    }

    // The rows fix the order of the cases: today, yesterday, a weekday within the current week,
    // then the full date. The week starts on Sunday, and calendar days count, not elapsed hours.
    void lastVerifiedText_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<double>("verified");  // seconds since 1970; 0: the value is 0
        QTest::addColumn<QString>("text");     // empty: none
        const QDateTime wednesday(QDate(2026, 6, 10), QTime(15, 7), Qt::LocalTime);
        const QDateTime sunday(QDate(2026, 6, 14), QTime(9, 0), Qt::LocalTime);
        // Builds its times in local time, like the two "now" values, so the day boundaries match
        // whatever time zone the test runs in.
        auto at = [](int month, int day, int h, int m, int s = 0) {
            return secondsOf(QDateTime(QDate(2026, month, day), QTime(h, m, s), Qt::LocalTime));
        };
        QTest::newRow("no time stamp") << wednesday << 0.0 << "";
        QTest::newRow("a negative time stamp") << wednesday << -5.0 << "";
        QTest::newRow("today from midnight") << wednesday << at(6, 10, 0, 0) << "Today at 12:00 AM";
        QTest::newRow("today at half past midnight") << wednesday << at(6, 10, 0, 30) << "Today at 12:30 AM";
        QTest::newRow("yesterday up to its last second") << wednesday << at(6, 9, 23, 59, 59) << "Yesterday at 11:59 PM";
        // June 7, 2026 is the Sunday that opens the week of Wednesday June 10, so its first minute
        // still gets a weekday name; one minute earlier, in the next row, gets the full date.
        QTest::newRow("earlier this week by weekday") << wednesday << at(6, 7, 0, 0) << "Sunday at 12:00 AM";
        QTest::newRow("before the week with month and year") << wednesday << at(6, 6, 23, 59) << "Jun 6, 2026 at 11:59 PM";
        // Saturday June 13 belongs to the week before Sunday June 14, so testing the week first
        // would give a full date here.
        QTest::newRow("yesterday wins over an earlier week") << sunday << at(6, 13, 20, 30) << "Yesterday at 8:30 PM";
        // Two days back gives a date here, while three days back gave a weekday above: the week's
        // start decides, not the distance.
        QTest::newRow("two days before a Sunday is last week") << sunday << at(6, 12, 10, 0) << "Jun 12, 2026 at 10:00 AM";
    }
    void lastVerifiedText() {
        QFETCH(QDateTime, now);
        QFETCH(double, verified);
        QFETCH(QString, text);
        // A default-constructed QLocale is a copy of the current default, kept so that it can be
        // put back.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // QCOMPARE returns from the slot on failure, so the restore hangs on leaving the scope;
        // otherwise later tests would run with the US locale.
        const testing_support::ScopeExit restore([previous] { QLocale::setDefault(previous); });
        KeyRig rig;
        rig.env.clock.setWallClock(now);
        if (verified != 0.0) rig.env.defaults->set("ai_api_key_verified_p", verified);
        else rig.env.defaults->set("ai_api_key_verified_p", 0.0);
        // No text and an empty text compare equal here, which is how the rows with a zero or
        // negative time stamp expect nothing to be shown.
        QCOMPARE(rig.keys->getLastVerifiedString("p").value_or(QString()), text);
    }
};

WT_TEST(TestAIKeyValidation)
#include "TestAIKeyValidation.moc"
