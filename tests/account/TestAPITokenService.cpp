/*
 * Checks how a token becomes a signed-in account: typed in by the user, read from the keyring at
 * start-up, or moved from the old defaults key. Each test builds its own AccountRig, seeds local
 * state, queues the reply of POST /api/user, and then compares the token state, stored data,
 * notifications and logs. Slots ending in `_data` supply the rows for the slot of the same name.
 * Keyring timing is driven by the rig's clock and by holding and releasing the fake secret store,
 * while HTTP replies travel over the real loopback and are waited for.
 */
#include "AccountRig.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"
#include "support/WriterHold.h"

#include <QSignalSpy>
#include <QTest>

using localservice::RecordedRequest;
using localservice::ScriptedReply;
using Kind = APITokenValidationResult::Kind;
Q_DECLARE_METATYPE(APITokenValidationResult::Kind)
Q_DECLARE_METATYPE(SecretStore::Error)

namespace {
// Each recorded signal carries the notification's name first and its payload second. Only the
// payloads of matching names are returned, so the size of the list counts the posts.
QList<QVariant> posted(const QSignalSpy& spy, const QString& name) {
    QList<QVariant> out;
    for (const QList<QVariant>& args : spy)
        if (args.at(0).toString() == name) out << args.at(1);
    return out;
}
// Status 200 with a body that does not decode: the number takes the place of the string "443".
QByteArray portAsNumber() {
    return accountReply("u-1", {}, QJsonObject{{"port", 6001}});
}
// Mixes values that should be applied with ones that should not: the empty `email` must leave the
// local one alone, and `accent`, `region_code` and `language_code` must not reach the defaults.
// The events are listed in the reverse of the order the webhook manager later reports.
QJsonObject fullPreferences() {
    return {{"name", "Server Name"}, {"email", ""},          {"language", "German"},   {"region", "Germany"},
            {"accent", "x"},          {"region_code", "ZZ"}, {"language_code", "zz"}, {"webhook_url", "https://h.example"},
            {"webhook_secret", "shh-secret"}, {"webhook_events", QJsonArray{"action", "transcription"}}};
}
QJsonObject dictionaryWith(const QJsonArray& entries, bool enabled = true) {
    return {{"is_globally_enabled", enabled}, {"entries", entries}};
}
// `Undefined` stands for "leave the member out", which is different from sending a JSON null.
QJsonObject entry(const QJsonArray& terms, const QString& spacing, const QJsonValue& type = QJsonValue::Undefined) {
    QJsonObject e{{"index", 0}, {"is_enabled", true}, {"replacement", "R"}, {"search_terms", terms},
                  {"spacing_option", spacing}};
    // Without this test every entry would go through `insert` with an undefined value, which
    // QJsonObject treats as removing the key.
    if (!type.isUndefined()) e.insert("type", type);
    return e;
}
}  // namespace

class TestAPITokenService : public QObject {
    Q_OBJECT
private slots:
    // An interactive validation of another account's token that the service refuses
    // or cannot answer changes nothing that was there before.
    void interactiveFailures_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<APITokenValidationResult::Kind>("kind");
        QTest::addColumn<QString>("message");  // exact, or a prefix ending in "…"
        QTest::addColumn<int>("requests");
        // Rejected before anything is sent, so the queued reply goes unused and the request count
        // is 0.
        QTest::newRow("empty token") << "" << 200 << QByteArray() << Kind::invalid << "Token cannot be empty" << 0;
        QTest::newRow("401 refused") << "t" << 401 << QByteArray("nope") << Kind::invalid
                                     << "Invalid or expired API token" << 1;
        // A status without a message of its own passes the reply's text on to the user, here
        // "missing".
        QTest::newRow("404 unclassified") << "t" << 404 << QByteArray("missing") << Kind::invalid
                                          << "Network error: missing" << 1;
        QTest::newRow("503 temporary") << "t" << 503 << QByteArray() << Kind::networkError
                                       << "Server error (503). Please try again later" << 1;
        QTest::newRow("429 rate limit") << "t" << 429 << QByteArray() << Kind::networkError
                                        << "Rate limit exceeded, please try again later" << 1;
        // Only the start of the message is compared, so the decoder's own wording is free to
        // change.
        QTest::newRow("reverb port as a number") << "t" << 200 << portAsNumber() << Kind::invalid << "Network error: …"
                                                 << 1;
    }
    void interactiveFailures() {
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(APITokenValidationResult::Kind, kind);
        QFETCH(QString, message);
        QFETCH(int, requests);
        AccountRig rig;
        // A stored account other than the one signing in is the case where success would clear the
        // device, so data that survives here shows that the clearing waits for a good reply.
        rig.env.defaults->set(UserAccountService::kUserUUIDKey, "u-old");
        rig.storeToken("old-token");
        const QString audio = rig.seedLocalData();
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(status, body));

        const APITokenValidationResult r = rig.validate(token);
        QCOMPARE(r.kind, kind);
        // Drops the one-character marker: "Network error: …" is compared as the prefix "Network
        // error: ".
        if (message.endsWith(QStringLiteral("…")))
            QVERIFY2(r.message.startsWith(message.chopped(1)), qPrintable(r.message));
        else
            QCOMPARE(r.message, message);
        // Waits for the session to settle first, so the checks after it see the final state and
        // not one halfway through.
        QCOMPARE(rig.userRequests(), requests);
        QCOMPARE(rig.history->items().size(), 1);
        QVERIFY(QFile::exists(audio));
        QCOMPARE(rig.dictionary.replacements().size(), 1);
        QCOMPARE(rig.env.defaults->stringOr(ContextSettings::kNameKey), "Local Name");
        QVERIFY(rig.storedToken("old-token"));
        // An empty token returns its message to the caller but leaves the service's last error
        // unset; the other rows record the same text in both places.
        QCOMPARE(rig.tokens->lastValidationError(), token.isEmpty() ? std::nullopt : std::optional<QString>(r.message));
        QVERIFY(!rig.tokens->isValidating());
    }

    // Only another account's sign-in clears the device; the reply then refills it.
    void signInClearsOnlyForAnotherAccount_data() {
        QTest::addColumn<QString>("storedUser");  // "-" for none stored
        QTest::addColumn<bool>("cleared");
        QTest::newRow("same account keeps everything") << "u-1" << false;
        QTest::newRow("another account clears then refills") << "u-other" << true;
        QTest::newRow("no account known yet clears") << "-" << true;
    }
    void signInClearsOnlyForAnotherAccount() {
        QFETCH(QString, storedUser);
        QFETCH(bool, cleared);
        AccountRig rig;
        // With "-" the key stays absent. An unknown owner counts as a different one, so the local
        // data is cleared in that row too.
        if (storedUser != "-") rig.env.defaults->set(UserAccountService::kUserUUIDKey, storedUser);
        const QString audio = rig.seedLocalData();
        // The reply does not carry this key, so its presence afterwards depends on the clearing
        // alone.
        rig.env.defaults->set("SelectedProfession", "legal");
        // The reply has no webhook settings either. The bearer token and the enabled flag
        // therefore show whether the reset callback ran.
        rig.webhook->setBearerToken(Secret("bearer-old"));
        rig.webhook->setEnabled(true);
        // Holds exactly what the refill must bring back: a context name and one dictionary rule
        // with two terms.
        QJsonObject user{{"preferences", QJsonObject{{"name", "Server Name"}}},
                         {"dictionary", dictionaryWith({entry({"a", "b"}, "trimBoth")})}};
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, accountReply("u-1", user)));
        QSignalSpy notes(&rig.notifications, &NotificationCenter::posted);

        const APITokenValidationResult r = rig.validate("new-token");
        QCOMPARE(r.kind, Kind::success);
        QCOMPARE(rig.history->items().isEmpty(), cleared);
        QCOMPARE(QFile::exists(audio), !cleared);
        QCOMPARE(rig.env.defaults->containsStored("SelectedProfession"), !cleared);
        QCOMPARE(rig.webhook->isEnabled(), !cleared);
        QCOMPARE(rig.env.secrets.contains(WebhookManager::kBearerAccount), !cleared);
        // Refilled either way.
        QCOMPARE(rig.dictionary.replacements().size(), 1);
        // The seeded "teh" rule is replaced and not added to, whether or not the device was
        // cleared: one rule remains, its terms "a" and "b" joined with a bar.
        QCOMPARE(rig.dictionary.replacements().at(0).searchTerms, "a|b");
        QCOMPARE(rig.context.settings().name, "Server Name");
        QVERIFY(rig.storedToken("new-token"));
        QCOMPARE(rig.tokens->currentValidatedToken()->reveal(), "new-token");
        QCOMPARE(rig.env.defaults->stringOr(UserAccountService::kUserUUIDKey), "u-1");
        // The account changed only after the actions were fetched.
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests("GET", "/api/actions").size(), 1);
        // The notification may arrive after `validate` has returned, so this check retries. The
        // size must be exactly one before the payload is read.
        QTRY_COMPARE(posted(notes, APITokenService::kTokenUpdated).size(), 1);
        QCOMPARE(posted(notes, APITokenService::kTokenUpdated).at(0).toMap().value("skipAutoValidation"), QVariant(true));
    }

    void startUp_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("tokenKept");
        QTest::addColumn<bool>("signedIn");
        // The two refusals that speak of the token itself remove it. The 404 and 503 rows say
        // nothing certain about it, so the token stays and only the account data is missing.
        QTest::newRow("401 removes the token") << 401 << false << false;
        QTest::newRow("403 removes the token") << 403 << false << false;
        QTest::newRow("404 keeps the token") << 404 << true << false;
        QTest::newRow("503 keeps the token") << 503 << true << false;
        QTest::newRow("200 signs in") << 200 << true << true;
    }
    void startUp() {
        QFETCH(int, status);
        QFETCH(bool, tokenKept);
        QFETCH(bool, signedIn);
        AccountRig rig;
        rig.storeToken("stored");
        // Differs from the "u-1" in the reply. An interactive sign-in would clear the seeded data
        // here, but the start-up check must not.
        rig.env.defaults->set(UserAccountService::kUserUUIDKey, "u-other");
        rig.seedLocalData();
        // The same full account body goes out with each status, so a row's outcome depends on the
        // status alone.
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(status, accountReply("u-1")));
        QSignalSpy notes(&rig.notifications, &NotificationCenter::posted);
        rig.startUp();
        QCOMPARE(rig.storedToken("stored"), tokenKept);
        QCOMPARE(rig.accounts->hasValidData(), signedIn);
        // Follows `tokenKept` and not `signedIn`: after a 503 the token is still current although
        // no account data has been loaded.
        QCOMPARE(rig.tokens->currentValidatedToken().has_value(), tokenKept);
        // Start-up clears nothing and publishes nothing.
        QCOMPARE(rig.history->items().size(), 1);
        QCOMPARE(rig.env.defaults->stringOr(ContextSettings::kNameKey), "Local Name");
        QVERIFY(!rig.tokens->lastValidationError());
        QVERIFY(posted(notes, APITokenService::kTokenUpdated).isEmpty());
    }

    void startUpMovesALegacyTokenAndStopsOnAnUnreadableKeychain_data() {
        QTest::addColumn<bool>("keychainFails");
        QTest::newRow("legacy token moves into the keychain") << false;
        QTest::newRow("unreadable keychain sends nothing") << true;
    }
    void startUpMovesALegacyTokenAndStopsOnAnUnreadableKeychain() {
        QFETCH(bool, keychainFails);
        AccountRig rig;
        rig.env.defaults->set(APITokenService::kLegacyTokenKey, "legacy");
        // Set before start-up, so the first keychain access already fails.
        if (keychainFails) rig.env.secrets.failWith(SecretStore::Error::unavailable);
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, accountReply("u-1")));
        rig.startUp();
        QCOMPARE(rig.userRequests(), keychainFails ? 0 : 1);
        // The old copy is deleted only after the move worked. Removing it while the keychain fails
        // would lose the only copy of the token.
        QCOMPARE(rig.env.defaults->containsStored(APITokenService::kLegacyTokenKey), keychainFails);
        if (!keychainFails) {
            QVERIFY(rig.storedToken("legacy"));
            // The moved token is also the one used for this same start-up, without waiting for the
            // next launch.
            QCOMPARE(rig.service.requests("POST", "/api/user").at(0).header("authorization"), QByteArray("Bearer legacy"));
        }
    }

    // A sign-in tells its caller whether the keyring kept the token. A keyring silent past
    // the bound is asking the user: the caller hears so, and the answer comes when it does.
    void signInTellsWhetherTheKeyringKeptTheToken_data() {
        QTest::addColumn<int>("keyring");  // 0 keeps, 1 refuses, 2 asks the user and then keeps, 3 asks and then fails
        QTest::addColumn<QString>("notKept");  // empty: kept
        QTest::newRow("kept") << 0 << "";
        QTest::newRow("no Secret Service") << 1 << "The system keyring (Secret Service) is not available: gone";
        QTest::newRow("asking, then kept") << 2 << "";
        QTest::newRow("asking, then denied") << 3 << "Access to the system keyring was denied.";
    }
    void signInTellsWhetherTheKeyringKeptTheToken() {
        QFETCH(int, keyring);
        QFETCH(QString, notKept);
        AccountRig rig;
        // Matches the reply's account, so no clearing takes part and the keyring is the only thing
        // that varies.
        rig.env.defaults->set(UserAccountService::kUserUUIDKey, "u-1");
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, accountReply("u-1")));
        if (keyring == 1)
            rig.env.secrets.failWith(SecretStore::Error::unavailable,
                                     "The system keyring (Secret Service) is not available: gone");
        const bool asks = keyring >= 2;
        // Holds the store's answers back until `release()`, as a keyring does while its prompt is
        // open.
        rig.env.secrets.hold = asks;
        QSignalSpy asking(rig.tokens.get(), &APITokenService::keyringAsking);
        QSignalSpy answered(rig.tokens.get(), &APITokenService::keyringAnswered);
        std::optional<APITokenValidationResult> result;
        rig.tokens->validateAndSyncToken(Secret("tok"), nullptr, [&](const auto& r) { result = r; });
        // The HTTP reply is dealt with before the clock moves, so the wait measured below is the
        // keyring's alone.
        QVERIFY(rig.settled());
        // Two levels on purpose: the outer one is empty until the callback fires, the inner one is
        // empty when the token was kept and holds the reason when it was not.
        std::optional<std::optional<QString>> answer;
        if (asks) {
            // Tests both sides of the bound: at 4999 ms the caller has heard nothing, and one more
            // millisecond delivers a result marked as asking.
            rig.env.clock.advance(5000 - 1);
            QVERIFY(testing_support::drainPostedEvents());
            QVERIFY(!result);
            rig.env.clock.advance(1);
            QTRY_VERIFY(result.has_value());
            QVERIFY(result->keyringAsking);
            QVERIFY(!result->notKept);  // no failure while the user is asked
            // Registered while the write is still pending, so this callback has to wait for the
            // real answer.
            rig.tokens->whenTokenStored(nullptr, [&](const std::optional<QString>& why) { answer = why; });
            // Two more minutes pass without an answer being made up: a slow user is not reported
            // as a failure.
            rig.env.clock.advance(120'000);
            QVERIFY(testing_support::drainPostedEvents());
            QVERIFY(!answer);
            // Set before the release, so the held write ends with the denial.
            if (keyring == 3) rig.env.secrets.failWith(SecretStore::Error::denied, notKept);
            rig.env.secrets.release();
            QTRY_VERIFY(answer.has_value());
            QCOMPARE(answer->value_or(QString()), notKept);
            QCOMPARE(answered.size(), 1);
            // The signal must carry the same reason as the callback, since listeners may follow
            // either one.
            QCOMPARE(answered.at(0).at(0).value<std::optional<QString>>().value_or(QString()), notKept);
        }
        // Told once that it asks, and of its answer only when it asked.
        QCOMPARE(asking.size(), asks ? 1 : 0);
        if (!asks) QCOMPARE(answered.size(), 0);
        // Already true in the asking rows, where the result came at the bound; the others may
        // still need the event loop.
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->kind, Kind::success);
        if (!asks) {
            QVERIFY(!result->keyringAsking);
            QCOMPARE(result->notKept.value_or(QString()), notKept);
        }
        // Signed in for this session whatever the keyring did.
        QCOMPARE(rig.tokens->currentValidatedToken()->reveal(), "tok");
        // The token is in the store only where the write finally succeeded, rows 0 and 2, although
        // the session holds it in all four.
        QCOMPARE(rig.env.secrets.contains(APITokenService::kSecretAccount), keyring == 0 || keyring == 2);
        if (keyring == 1) QVERIFY(rig.logs.contains("❌ APITokenService: Could not store the token: " + notKept));
    }

    // A keyring that answers the start-up read late still signs the program in.
    void aLateKeyringAnswerStillSignsIn() {
        AccountRig rig;
        rig.storeToken("stored");
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, accountReply("u-1")));
        // Set after `storeToken`, which needs an immediate answer, and before the start-up read
        // that has to wait.
        rig.env.secrets.hold = true;
        bool done = false;
        rig.tokens->loadPersistedTokenOnStartup([&] { done = true; });
        // A full minute of silence neither ends the start-up nor sends a request, because there is
        // no token to send yet. The release below lets the same read finish and sign in.
        rig.env.clock.advance(60'000);
        QVERIFY(rig.settled());
        QVERIFY(!done);
        QVERIFY(!rig.tokens->currentValidatedToken());
        rig.env.secrets.release();
        QTRY_VERIFY(done);
        QVERIFY(rig.accounts->hasValidData());
        QCOMPARE(rig.tokens->currentValidatedToken()->reveal(), "stored");
    }

    // Only the keyring's answer that nothing is stored signs out: a locked, silent or failing
    // keyring says nothing of the token, clears nothing and is not "No persisted token".
    void theKeyringsAnswerDecidesWhoIsSignedIn_data() {
        using E = SecretStore::Error;
        using S = APITokenService::TokenState;
        QTest::addColumn<bool>("stored");
        QTest::addColumn<E>("failure");
        QTest::addColumn<S>("state");
        QTest::newRow("a token stored") << true << E::none << S::signedIn;
        // The only row where the keyring answers and has nothing, and so the only one that may end
        // signed out.
        QTest::newRow("none stored") << false << E::none << S::signedOut;
        QTest::newRow("locked") << true << E::locked << S::keyringLocked;
        QTest::newRow("timed out") << true << E::notAnswering << S::keyringNotAnswering;
        QTest::newRow("no keyring at all") << true << E::unavailable << S::keyringFailed;
    }
    void theKeyringsAnswerDecidesWhoIsSignedIn() {
        QFETCH(bool, stored);
        QFETCH(SecretStore::Error, failure);
        QFETCH(APITokenService::TokenState, state);
        AccountRig rig;
        if (stored) rig.storeToken("stored");
        // Queued for each row, so a row that fails to sign in does so because of the keyring and
        // not for lack of a reply.
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, accountReply("u-1")));
        // Comes after the token was stored: the failure then hides a token that exists, and does
        // not keep it from being written.
        if (failure != SecretStore::Error::none) rig.env.secrets.failWith(failure, "keyring words");
        QSignalSpy changes(rig.tokens.get(), &APITokenService::tokenStateChanged);
        bool done = false;
        rig.tokens->loadPersistedTokenOnStartup([&] { done = true; });
        QTRY_VERIFY(done);
        QVERIFY(rig.settled());
        QCOMPARE(rig.tokens->tokenState(), state);
        QVERIFY(!changes.isEmpty());
        // Steps in between are allowed; the last change announced has to agree with the getter, or
        // listeners would show a stale state.
        QCOMPARE(changes.last().at(0).value<APITokenService::TokenState>(), state);
        const bool none = !stored && failure == SecretStore::Error::none;
        QCOMPARE(rig.logs.contains("ℹ️ APITokenService: No persisted token found on startup"), none);
        // A read error must not lead to a deletion, as that would turn a locked keyring into a
        // lost token.
        QVERIFY(!rig.env.secrets.log.contains("remove api_token"));
        // A stored token the keyring held back is still there to be read.
        if (stored) {
            // Lifts the failure before looking, so the check sees the store's content and not the
            // scripted error.
            rig.env.secrets.failWith(SecretStore::Error::none);
            QVERIFY(rig.env.secrets.contains(APITokenService::kSecretAccount));
        }
    }

    // A read the keyring does not answer is "reading"; at kReadWaitMs a keyring that does not
    // answer a ping either is "not answering", one that does (its unlock prompt is up) is still
    // reading. Signed in once the answer comes.
    void aSilentKeyringIsNotSignedOut_data() {
        using S = APITokenService::TokenState;
        // Decides between the two readings of silence: a keyring that answers the ping is alive
        // and waiting for its user, one that does not is stuck.
        QTest::addColumn<bool>("answersProbe");
        QTest::addColumn<APITokenService::TokenState>("waiting");
        QTest::newRow("stuck") << false << S::keyringNotAnswering;
        QTest::newRow("asking its user") << true << S::reading;
    }
    void aSilentKeyringIsNotSignedOut() {
        QFETCH(bool, answersProbe);
        QFETCH(APITokenService::TokenState, waiting);
        using S = APITokenService::TokenState;
        AccountRig rig;
        rig.storeToken("stored");
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, accountReply("u-1")));
        rig.env.secrets.hold = true;
        rig.env.secrets.answersProbe = answersProbe;
        // Called without a completion callback; the test follows the state instead.
        rig.tokens->loadPersistedTokenOnStartup();
        QCOMPARE(rig.tokens->tokenState(), S::reading);
        // One millisecond short of the limit the state is still reading and no ping has gone out.
        // The next millisecond sends exactly one.
        rig.env.clock.advance(APITokenService::kReadWaitMs - 1);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.tokens->tokenState(), S::reading);
        QVERIFY(!rig.env.secrets.log.contains("probe"));
        rig.env.clock.advance(1);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(rig.env.secrets.log.count("probe"), 1);
        QCOMPARE(rig.tokens->tokenState(), waiting);
        // Asked again while it keeps the user waiting.
        rig.env.clock.advance(APITokenService::kReadWaitMs);
        QVERIFY(testing_support::drainPostedEvents());
        // Pinging goes on only while it is answered: after a second interval the count is 2 for a
        // keyring asking its user, and stays at 1 for a stuck one.
        QCOMPARE(rig.env.secrets.log.count("probe"), answersProbe ? 2 : 1);
        QCOMPARE(rig.tokens->tokenState(), waiting);
        // The original read is still pending even after "not answering" was reported, so its late
        // answer signs in without a new attempt.
        rig.env.secrets.release();
        QTRY_COMPARE(rig.tokens->tokenState(), S::signedIn);
        QTRY_VERIFY(rig.accounts->hasValidData());
        // Signing out is the one way back to signed out.
        rig.tokens->removeStoredToken();
        rig.accounts->clearAccountInfo();
        QCOMPARE(rig.tokens->tokenState(), S::signedOut);
    }

    // A reply that fails verification is logged by size: it may echo the request.
    void aRefusalIsLoggedWithoutItsText() {
        AccountRig rig;
        // The body repeats both the token and the address, so logging any of its text would show
        // up in the loop below. It is 37 characters long: 9 before the token, 10 for the token, a
        // space, 15 for the address and 2 to close.
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(404, "{\"echo\":\"tok-secret ada@example.com\"}"));
        const APITokenValidationResult r = rig.validate("tok-secret");
        QCOMPARE(r.kind, Kind::invalid);
        QVERIFY(rig.logs.contains("❌ Token verification failed with status 404: 37 bytes"));
        QVERIFY(rig.logs.contains("❌ APITokenService: Unknown Network Error: HTTP 404, reply <37 chars>"));
        for (const QString& line : rig.logs.lines())
            QVERIFY2(!line.contains("tok-secret") && !line.contains("ada@"), qPrintable(line));
    }

    // A later sign-in supersedes an earlier one still waiting for the service.
    void aSupersededValidationWritesNothing() {
        AccountRig rig;
        // The first token would succeed and the second is refused, so a trace of "u-first"
        // afterwards would mean the replaced reply was applied. The 1500 ms delay keeps the first
        // request open while the second starts.
        rig.service.setHandler("POST", "/api/user", [](const RecordedRequest& req) {
            const bool first = req.header("authorization") == "Bearer first";
            ScriptedReply r = ScriptedReply::json(first ? 200 : 401, first ? accountReply("u-first") : "no");
            r.delayMs = first ? 1500 : 600;
            return r;
        });
        std::optional<APITokenValidationResult> first, second;
        rig.tokens->validateAndSyncToken(Secret("first"), nullptr, [&](const auto& r) { first = r; });
        // Makes sure the first request has reached the server, so that what gets cancelled is a
        // request in flight and not one that was never sent.
        QVERIFY(rig.service.waitForRequests("POST", "/api/user", 1));
        rig.tokens->validateAndSyncToken(Secret("second"), nullptr, [&](const auto& r) { second = r; });
        QTRY_VERIFY(first.has_value());
        // The replaced caller still gets an answer, so its callback is not left hanging, but the
        // shared error and the validating flag stay with the second sign-in.
        QCOMPARE(first->kind, Kind::networkError);
        // The cancelled one is silent: the second still owns the state.
        QVERIFY(!second);
        QVERIFY(rig.tokens->isValidating());
        QVERIFY(!rig.tokens->lastValidationError());
        QTRY_VERIFY(second.has_value());
        QCOMPARE(second->kind, Kind::invalid);
        QCOMPARE(rig.tokens->lastValidationError(), std::optional<QString>("Invalid or expired API token"));
        QVERIFY(!rig.tokens->isValidating());
        QVERIFY(!rig.accounts->hasValidData());
        // Neither sign-in may leave a token behind: one was replaced and the other refused.
        QVERIFY(!rig.env.secrets.contains(APITokenService::kSecretAccount));
        QVERIFY(!rig.tokens->currentValidatedToken());
        QVERIFY(!rig.logs.anyStartsWith("❌ APITokenService: Request Cancelled"));
    }

    void dictionaryFromTheReply_data() {
        QTest::addColumn<QJsonValue>("dictionary");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<QList<int>>("spacing");
        QTest::addColumn<bool>("enabled");
        const QList<int> keep{int(SpacingOption::keepSpaces)};
        // The seeded rule "teh" survives with its default spacing. A reply without a dictionary
        // must not be read as an empty one.
        QTest::newRow("no dictionary keeps the local one") << QJsonValue() << QStringList{"teh"} << keep << true;
        // An empty list is a real instruction, unlike a missing dictionary: it removes the rules,
        // and the switch is applied even with no entries.
        QTest::newRow("empty entries empty it and apply the switch")
            << QJsonValue(dictionaryWith({}, false)) << QStringList{} << QList<int>{} << false;
        // "trim" is not a known option and falls back to keeping spaces, while "trimLeft" is taken
        // as it is. The second entry also carries a type, the first has none.
        QTest::newRow("terms joined, unknown spacing keeps spaces")
            << QJsonValue(dictionaryWith({entry({"x", "y z"}, "trim"), entry({"q"}, "trimLeft", "name")}))
            << QStringList{"x|y z", "q"} << QList<int>{int(SpacingOption::keepSpaces), int(SpacingOption::trimLeft)}
            << true;
    }
    void dictionaryFromTheReply() {
        QFETCH(QJsonValue, dictionary);
        QFETCH(QStringList, terms);
        QFETCH(QList<int>, spacing);
        QFETCH(bool, enabled);
        AccountRig rig;
        rig.seedLocalData();
        QJsonObject user;
        // A null or undefined row leaves the member out of the reply entirely.
        if (!dictionary.isUndefined() && !dictionary.isNull()) user.insert("dictionary", dictionary);
        // `std::get` throws if decoding gave an error, so a broken fixture stops here and does not
        // pass as an empty reply.
        const auto reply = std::get<UserAccountResponse>(UserAccountResponse::decode(accountReply("u", user)));
        // Called directly with a decoded reply, so no request or token is involved.
        rig.tokens->syncDictionaryFromAPIResponse(reply);
        QStringList got;
        QList<int> gotSpacing;
        for (const WordReplacement& w : rig.dictionary.replacements()) got << w.searchTerms, gotSpacing << int(w.spacingOption);
        QCOMPARE(got, terms);
        QCOMPARE(gotSpacing, spacing);
        QCOMPARE(rig.dictionary.isGloballyEnabled(), enabled);
        // Only the joined-terms row gives two rules. Their ids must differ, since both come from
        // entries with the same index 0.
        if (terms.size() == 2) {
            QVERIFY(rig.dictionary.replacements().at(0).id != rig.dictionary.replacements().at(1).id);
            QVERIFY(!rig.dictionary.replacements().at(0).type);
            QCOMPARE(rig.dictionary.replacements().at(1).type, std::optional<QString>("name"));
        }
    }

    void settingsFromTheReply() {
        AccountRig rig;
        // Two local values the reply must not touch: the email arrives as empty text, and the
        // accent is not sent under a name that is applied.
        rig.env.defaults->set(ContextSettings::kEmailKey, "local@example.com");
        rig.env.defaults->set("SelectedLanguageAccent", "British");
        const auto reply = std::get<UserAccountResponse>(
            UserAccountResponse::decode(accountReply("u", {{"preferences", fullPreferences()}})));
        rig.tokens->syncSettingsFromAPIResponse(reply);
        const Defaults& s = *rig.env.defaults;
        QCOMPARE(s.stringOr(ContextSettings::kNameKey), "Server Name");
        QCOMPARE(s.stringOr(ContextSettings::kEmailKey), "local@example.com");  // empty text skipped
        QCOMPARE(s.stringOr("SelectedLanguage"), "German");
        QCOMPARE(s.stringOr("SelectedLanguageAccent"), "British");  // absent: unchanged
        QCOMPARE(s.stringOr("SelectedRegion"), "Germany");
        // Looks at the stored keys themselves, because a fallback value could hide a key written
        // by mistake.
        for (const char* key : {"accent", "region_code", "language_code", "SelectedRegionCode"})
            QVERIFY(!s.storedKeys().contains(QString::fromLatin1(key)));
        QCOMPARE(rig.context.settings().name, "Server Name");
        QCOMPARE(rig.webhook->webhookURL(), "https://h.example");
        // The reply lists "action" first, but the manager reports its own order, so the comparison
        // does not follow the reply.
        QCOMPARE(rig.webhook->enabledEvents(), (QStringList{"transcription", "action"}));
        // The webhook secret was in the reply just applied, so each captured line is searched for
        // it.
        for (const QString& line : rig.logs.lines()) QVERIFY2(!line.contains("shh-secret"), qPrintable(line));
    }
    // The reply arrives on the main thread after every sign-in and start-up check.
    void settingsFromTheReplyDoNotWaitForTheDisk() {
        AccountRig rig;
        const auto reply = std::get<UserAccountResponse>(
            UserAccountResponse::decode(accountReply("u", {{"preferences", fullPreferences()}})));
        {
            // Lives only for the inner block, so the settings file is free again before it is read
            // below.
            WriterHold hold(*rig.env.defaults);
            rig.tokens->syncSettingsFromAPIResponse(reply);
            QVERIFY2(!hold.callerWaited(), "applying the reply's settings waited for the settings file");
        }
        // A second object opened on the same directory, so the region must have reached the disk
        // and not only the first object's memory.
        const Defaults reread(rig.env.dir.path());
        QCOMPARE(reread.stringOr("SelectedRegion"), "Germany");
    }
};

WT_TEST(TestAPITokenService)
#include "TestAPITokenService.moc"
