/*
 * Runs UserSettingsService against a scripted HTTP service and checks the requests it sends, the
 * outcomes it reports, the log and the state left in the dictionary and key store. A test builds
 * its own rig, sets defaults, tokens and scripted replies, then starts a push with a completion
 * that writes into a local outcome. It spins the event loop until that outcome is filled and reads
 * the recorded requests afterwards. Replies have to be queued before the push that takes them, and
 * outcomes must stay in scope until their push has completed, because the completions hold
 * references to them.
 */
#include "SettingsPushRig.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using localservice::ScriptedReply;

namespace {
// done tells a completion that reported failure from one that has not run yet; without it both
// would read ok = false with no message.
struct QuickOutcome {
    bool done = false;
    bool ok = false;
    std::optional<QString> message;
};
// Writes all three fields in one assignment, so a test that sees done also sees the matching ok
// and message. The lambda keeps a reference to out, not a copy.
UserSettingsService::Completion record(QuickOutcome& out) {
    return [&out](bool ok, std::optional<QString> message) {
        out = {true, ok, std::move(message)};
    };
}
// An empty failure means success, but only once done is true; before that it is just the initial
// state.
struct FullOutcome {
    bool done = false;
    std::optional<SettingsPushFailure> failure;
};
// The type of the outcome picks the overload, so a test writes record(x) for either kind of push
// and gets the completion signature that push expects.
UserSettingsService::FullCompletion record(FullOutcome& out) {
    return [&out](std::optional<SettingsPushFailure> failure) { out = {true, std::move(failure)}; };
}
}  // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data fills the table for the
// slot of the same name, which then runs once per row, with a new rig each time.
class TestSettingsPush : public QObject {
    Q_OBJECT
private slots:
    void quickPushSendsSnapshotWithHeaders() {
        SettingsPushRig rig;
        rig.tokens.saveValidatedToken(Secret("tok-123"));
        // The spy has to exist before the push starts, or the change to true could be missed and
        // the count of two below would fail.
        QSignalSpy loading(rig.settings.get(), &UserSettingsService::isLoadingChanged);
        QuickOutcome out;
        rig.settings->syncFromUserDefaults(record(out));
        QVERIFY(!out.done);  // returns at once
        QTRY_VERIFY(out.done);
        QVERIFY(out.ok);
        QCOMPARE(out.message, std::nullopt);
        // Two emissions mean one switch on and one switch off. The first index picks the emission,
        // the second its argument.
        QCOMPARE(loading.size(), 2);
        QCOMPARE(loading[0][0].toBool(), true);
        QCOMPARE(loading[1][0].toBool(), false);
        QCOMPARE(rig.settings->lastError(), std::nullopt);

        // Checked before counting, so that the requests are read when the rig has come to rest and
        // not while one may still be on its way.
        QVERIFY(rig.settled());
        const auto requests = rig.service.requests("POST", "/api/user");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("content-type"), QByteArray("application/json"));
        QCOMPARE(requests[0].header("authorization"), QByteArray("Bearer tok-123"));
        QCOMPARE(requests[0].header("user-agent"), AppInfo::userAgent().toUtf8());
        const QJsonObject body = rig.bodies().first();
        // The snapshot is built again here, after the push. It can equal the sent body because
        // this test changes no default in between.
        QCOMPARE(body, rig.settings->quickSnapshot().toJsonObject());
        // The dictionary_settings key is what sets a full push apart from a quick one in the body.
        QVERIFY(!body.contains("dictionary_settings"));
        QVERIFY(rig.logs.contains("🌍 UserSettingsService: Syncing from UserDefaults..."));
        QVERIFY(rig.logs.contains("🌐 UserSettings: Syncing user settings to " + rig.service.baseUrl() + "/api/user"));
        QVERIFY(rig.logs.contains("🌐 UserSettings: Response status: 200"));
        QVERIFY(rig.logs.contains("✅ UserSettings: Successfully synced user settings"));
    }

    void quickSnapshotIsTakenAtTheCall() {
        SettingsPushRig rig;
        QuickOutcome out;
        rig.env.defaults->set("SelectedProfession", "legal");
        rig.settings->syncFromUserDefaults(record(out));
        // No event loop runs between the call and this change. A push that read the defaults only
        // when sending would carry "medical", so finding "legal" in the body proves the values
        // were read inside the call.
        rig.env.defaults->set("SelectedProfession", "medical");
        QTRY_VERIFY(out.done);
        QCOMPARE(rig.bodies().first()["preferences"].toObject()["profession"].toString(), QString("legal"));
    }

    // A missing token does not stop a quick push: the request goes out without the header. The
    // styles and actions pushes differ, as they fail with noAPIToken and send nothing.
    void withoutTokenTheRequestGoesWithoutAuthorization() {
        SettingsPushRig rig;
        QuickOutcome out;
        rig.settings->syncFromUserDefaults(record(out));
        QTRY_VERIFY(out.done);
        QVERIFY(!rig.service.requests("POST", "/api/user").first().headers.contains("authorization"));
    }

    // The reply echoes the account: its secret, name and email never reach the log, its size does.
    void theReplyIsLoggedBySizeOnly() {
        SettingsPushRig rig;
        rig.tokens.saveValidatedToken(Secret("tok"));
        // The name appears at two levels of the reply, so a log line that printed either the user
        // or its preferences would be caught. The array is kept because its size is the number
        // expected in the log.
        const QByteArray body = QJsonDocument(QJsonObject{
            {"user", QJsonObject{{"name", "Ada Lovelace"}, {"email", "ada@example.com"},
                                 {"preferences", QJsonObject{{"webhook_secret", "whsec-0123456789"},
                                                             {"name", "Ada Lovelace"}}}}}}).toJson(QJsonDocument::Compact);
        // One reply for the quick push and one for the full push, both with the same body.
        for (int i = 0; i < 2; ++i) rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, body));
        QuickOutcome quick;
        rig.settings->syncFromUserDefaults(record(quick));
        QTRY_VERIFY(quick.done);
        FullOutcome full;
        rig.settings->syncUserSettingsWithDictionary(record(full));
        QTRY_VERIFY(full.done);
        // Both pushes log the size line for the same body, so it has to appear exactly twice; one
        // would mean that one of the two paths skips it.
        QCOMPARE(rig.logs.lines().count(QStringLiteral("📥 UserSettings: Response: %1 bytes").arg(body.size())), 2);
        for (const QString& line : rig.logs.lines())
            for (const char* text : {"whsec-0123456789", "Ada Lovelace", "ada@example.com"})
                QVERIFY2(!line.contains(QLatin1String(text)), qPrintable(line));
    }

    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");  // empty: success
        QTest::addColumn<QString>("dictionaryMessage");
        QTest::newRow("200 succeeds") << 200 << "" << "";
        QTest::newRow("201 succeeds") << 201 << "" << "";
        // 204 lies in the 2xx range but still counts as a failure here; in this table only 200 and
        // 201 succeed.
        QTest::newRow("204 fails") << 204 << "Network error: Server error (HTTP 204)" << "";
        QTest::newRow("401 is an ordinary refusal") << 401 << "Network error: Server error (HTTP 401)" << "";
        QTest::newRow("500 stays unclassified") << 500 << "Network error: Server error (HTTP 500)" << "";
    }
    // Runs the quick and then the full push against the same status. The quick push is finished
    // and checked first, so lastError and isLoading are read before the full push can touch them.
    void replies() {
        QFETCH(int, status);
        QFETCH(QString, message);
        SettingsPushRig rig;
        rig.tokens.saveValidatedToken(Secret("tok"));
        // Two replies are queued because each of the two pushes takes one.
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(status, "{\"ok\":1}"));
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(status, "{\"ok\":1}"));

        QuickOutcome quick;
        rig.settings->syncFromUserDefaults(record(quick));
        QTRY_VERIFY(quick.done);
        QCOMPARE(quick.ok, message.isEmpty());
        // value_or turns a missing message into an empty string, so the empty table cell for
        // success matches without a separate branch.
        QCOMPARE(quick.message.value_or(QString()), message);
        QCOMPARE(rig.settings->lastError().value_or(QString()), message);
        QVERIFY(!rig.settings->isLoading());
        // The scripted body {"ok":1} is 8 bytes long. A 204 answer carries no body, so its logged
        // size is 0 although the same text was queued.
        QVERIFY(rig.logs.contains(QStringLiteral("📥 UserSettings: Response: %1 bytes").arg(status == 204 ? 0 : 8)));

        FullOutcome full;
        rig.settings->syncUserSettingsWithDictionary(record(full));
        QTRY_VERIFY(full.done);
        QCOMPARE(full.failure.has_value(), !message.isEmpty());
        // The full push keeps the plain status even for 401, giving server(401), where the styles
        // and actions pushes report the unauthorized kind.
        if (full.failure) QCOMPARE(full.failure->error, UserSettingsError::server(status));
        // The full push also reports through the dictionary manager: its status and error text
        // must agree with the failure passed to the completion.
        QCOMPARE(rig.dictionary.syncStatus(),
                 message.isEmpty() ? DictionaryManager::SyncStatus::success : DictionaryManager::SyncStatus::failed);
        QCOMPARE(rig.dictionary.syncErrorMessage(), message);
        // The full push was sent second, so last() picks its request and not the quick one.
        QVERIFY(rig.service.requests("POST", "/api/user").last().body.contains("dictionary_settings"));
        if (!message.isEmpty()) {
            QVERIFY(rig.logs.contains(QStringLiteral("❌ Network: Unknown Network Error: Server error (HTTP %1)").arg(status)));
            QVERIFY(!rig.logs.contains("✅ UserSettings: Successfully synced user settings with dictionary"));
        } else {
            QVERIFY(rig.logs.contains("✅ UserSettings: Successfully synced user settings with dictionary"));
        }
    }

    void invalidBaseUrlFailsWithoutSending() {
        SettingsPushRig rig;
        // A base URL that cannot be used is found before anything is sent, so no reply is queued
        // for either push.
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, "not a url");
        QuickOutcome quick;
        rig.settings->syncFromUserDefaults(record(quick));
        QTRY_VERIFY(quick.done);
        QCOMPARE(quick.message, QString("Network error: Invalid API URL"));

        FullOutcome full;
        rig.settings->syncUserSettingsWithDictionary(record(full));
        QTRY_VERIFY(full.done);
        QCOMPARE(full.failure->error, UserSettingsError::of(UserSettingsError::Kind::invalidURL));
        // The status stays at never, not failed: a push stopped by its URL does not count as a
        // sync attempt for the dictionary, unlike one refused by the service.
        QCOMPARE(rig.dictionary.syncStatus(), DictionaryManager::SyncStatus::never);
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests().size(), 0);
    }

    // A dropped connection gives no HTTP status to report. The message must therefore differ from
    // the "Server error" form that refused requests get.
    void transportFailureGetsItsNetworkMessage() {
        SettingsPushRig rig;
        rig.service.enqueue("POST", "/api/user", ScriptedReply::dropped());
        rig.service.enqueue("POST", "/api/user", ScriptedReply::dropped());
        QuickOutcome quick;
        rig.settings->syncFromUserDefaults(record(quick));
        // Waits up to ten seconds, twice the QTRY_VERIFY default, as a broken connection can take
        // longer to surface than an ordinary reply.
        QTRY_VERIFY_WITH_TIMEOUT(quick.done, 10000);
        QVERIFY(!quick.ok);
        QVERIFY(!quick.message->startsWith("Network error: Server error"));
        FullOutcome full;
        rig.settings->syncUserSettingsWithDictionary(record(full));
        QTRY_VERIFY_WITH_TIMEOUT(full.done, 10000);
        // The failure is present but its typed error is empty, so code handling a failure must
        // test error before reading it.
        QVERIFY(full.failure && !full.failure->error);
        // Both kinds of push word the same transport failure alike; the dictionary shows the text
        // that the quick push passed to its completion.
        QCOMPARE(rig.dictionary.syncErrorMessage(), quick.message.value_or(QString()));
    }

    void loggedPayloadHoldsNoContextNoHintsNoSecrets() {
        SettingsPushRig rig;
        rig.tokens.saveValidatedToken(Secret("tok-SECRET"));
        rig.env.defaults->set("context_phone_number", "555-0199");
        rig.env.defaults->set("selected_ai_provider", "openai");
        rig.aiKeys.saveAPIKey(Secret("sk-0123456789abcdefXYZW"), "openai");
        FullOutcome full;
        QuickOutcome quick;
        // Both pushes are started before either is awaited, and the log is read after both are
        // done, so the search below covers what each of them wrote.
        rig.settings->syncUserSettingsWithDictionary(record(full));
        rig.settings->syncFromUserDefaults(record(quick));
        QTRY_VERIFY(full.done && quick.done);
        const QString all = rig.logs.lines().join('\n');
        // Makes sure a payload line was logged at all; on an empty log the absence checks below
        // would pass without proving anything.
        QVERIFY(rig.logs.anyStartsWith("📤 UserSettings: Payload: {"));
        // The list covers values and field names. From the key sk-0123456789abcdefXYZW the first
        // four characters, sk-0, and the last four, XYZW, are the hints sent to the service, so
        // even those short pieces must stay out of the log.
        for (const char* hidden : {"555-0199", "phone", "XYZW", "sk-0", "ai_api_key", "tok-SECRET"})
            QVERIFY2(!all.contains(QLatin1String(hidden)), hidden);
        // ...while the service received them.
        QVERIFY(rig.service.requests("POST", "/api/user")[0].body.contains("XYZW"));
    }

    // While the first push is in flight, later ones wait and merge into a single follow-up. Three
    // calls thus give two requests and three completions, and the follow-up carries the dictionary
    // as it stands when its turn comes.
    void fullPushesRunOneAtATimeWithTheLatestSnapshot() {
        SettingsPushRig rig;
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        // The delay keeps the first push in flight long enough for the other two calls to find it
        // busy.
        slow.delayMs = 300;
        rig.service.enqueue("POST", "/api/user", slow);
        WordReplacement rule;
        rule.searchTerms = "first";
        rig.dictionary.setReplacements({rule});
        FullOutcome a, b, c;
        rig.settings->syncUserSettingsWithDictionary(record(a));
        // The first request must have arrived before the rule changes, or its body might already
        // hold "second".
        QVERIFY(rig.service.waitForRequests("POST", "/api/user", 1));
        rule.searchTerms = "second";
        rig.dictionary.setReplacements({rule});
        rig.settings->syncUserSettingsWithDictionary(record(b));
        rule.searchTerms = "third";
        rig.dictionary.setReplacements({rule});
        rig.settings->syncUserSettingsWithDictionary(record(c));
        QTRY_VERIFY(a.done && b.done && c.done);
        QVERIFY(!a.failure && !b.failure && !c.failure);
        QVERIFY(rig.settled());
        const QList<QJsonObject> bodies = rig.bodies();
        QCOMPARE(bodies.size(), 2);
        // Digs out the first search term of the first entry. The rule holds its terms as one
        // string, while the body sends them as an array.
        auto terms = [](const QJsonObject& body) {
            return body["dictionary_settings"].toObject()["entries"].toArray()[0].toObject()["search_terms"].toArray()[0].toString();
        };
        QCOMPARE(terms(bodies[0]), QString("first"));
        // "second" is never sent: the waiting push takes the newest rules, and the caller that set
        // "second" is answered by the request carrying "third".
        QCOMPARE(terms(bodies[1]), QString("third"));
        QCOMPARE(rig.dictionary.syncStatus(), DictionaryManager::SyncStatus::success);
    }

    // The AI and translation pushes go one at a time, so an older body never lands last.
    void preferencesPushesRunOneAtATimeWithTheNewestBody() {
        SettingsPushRig rig;
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        slow.delayMs = 300;
        rig.service.enqueue("POST", "/api/user", slow);
        QSignalSpy loading(rig.settings.get(), &UserSettingsService::isLoadingChanged);
        QuickOutcome a, b, c, d;
        rig.settings->syncAISettings(QString("Google"), false, std::nullopt, std::nullopt, std::nullopt, record(a));
        // Only when the first request has reached the service is it certain that the next three
        // calls have to wait.
        QVERIFY(rig.service.waitForRequests("POST", "/api/user", 1));
        rig.settings->syncAISettings(QString("ChatGPT"), false, std::nullopt, std::nullopt, std::nullopt, record(b));
        // A translation push between two AI pushes shows that both kinds share one queue: with
        // separate queues there would be more than two requests.
        rig.settings->syncTranslationSettings(QString("German"), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                              record(c));
        rig.settings->syncAISettings(QString("Perplexity AI"), false, std::nullopt, std::nullopt, std::nullopt,
                                     record(d));
        QTRY_VERIFY(a.done && b.done && c.done && d.done);
        QVERIFY(a.ok && b.ok && c.ok && d.ok);
        QVERIFY(rig.settled());
        const QList<QJsonObject> bodies = rig.bodies();
        // Four calls give two requests: the first goes alone, and the three waiting ones are
        // answered together by one request with the last caller's provider.
        QCOMPARE(bodies.size(), 2);
        QCOMPARE(bodies[0]["preferences"].toObject()["selected_search_provider"].toString(), QString("Google"));
        QCOMPARE(bodies[1]["preferences"].toObject()["selected_search_provider"].toString(), QString("Perplexity AI"));
        // Loading stays on from the first push to the end of the last.
        QCOMPARE(loading.size(), 2);
        QCOMPARE(rig.settings->isLoading(), false);
    }

    // Waiting callers share the result of the one request that stands for them. The first push
    // succeeds, the merged second gets 500, and that failure must reach both b and c without
    // changing what a was told.
    void failedPreferencesPushAnswersEveryWaitingCaller() {
        SettingsPushRig rig;
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        slow.delayMs = 300;
        rig.service.enqueue("POST", "/api/user", slow);
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(500, "{}"));
        QuickOutcome a, b, c;
        rig.settings->syncFromUserDefaults(record(a));
        QVERIFY(rig.service.waitForRequests("POST", "/api/user", 1));
        rig.settings->syncFromUserDefaults(record(b));
        rig.settings->syncFromUserDefaults(record(c));
        QTRY_VERIFY(a.done && b.done && c.done);
        QVERIFY(a.ok);
        QVERIFY(!b.ok && !c.ok);
        QCOMPARE(b.message, c.message);
        // lastError follows the latest finished push, so it holds the failure although the first
        // push had succeeded.
        QCOMPARE(rig.settings->lastError(), b.message);
        QVERIFY(rig.settled());
        QCOMPARE(rig.bodies().size(), 2);
    }

    void typedKeyIsTrimmedBeforeItIsStoredAndHinted() {
        SettingsPushRig rig;
        QuickOutcome out;
        // Untrimmed, the first four characters would be two spaces and "ab", and the last four
        // "678" plus the newline. The hints abcd and 5678 therefore prove that trimming comes
        // before they are cut.
        rig.settings->syncAISettings(std::nullopt, true, QString("openai"), QString("gpt"),
                                     QString("  abcd1234efgh5678\n"), record(out));
        QTRY_VERIFY(out.done);
        const QJsonObject p = rig.bodies().first()["preferences"].toObject();
        QCOMPARE(p["ai_api_key_prefix"].toString(), QString("abcd"));
        QCOMPARE(p["ai_api_key_suffix"].toString(), QString("5678"));
        QCOMPARE(rig.aiKeys.loadAPIKey("openai").reveal(), QString("abcd1234efgh5678"));
    }

    // aiPush() stores the 20-character key st-0123456789abcWXYZ for "anthropic" before the push,
    // so a row expecting the prefix st-0 gets its hints from that key. A null typedKey or provider
    // means the argument is not given; a null prefix means no hints are sent.
    void aiPush_data() {
        QTest::addColumn<QVariant>("typedKey");
        QTest::addColumn<QVariant>("provider");  // the argument
        QTest::addColumn<QString>("storedProvider");
        QTest::addColumn<QVariant>("prefix");
        QTest::addColumn<QString>("keyStoredAfter");  // for "anthropic"
        QTest::newRow("typed long key gives hints and is stored")
            << QVariant("an-ABCDEFGHIJKL1234") << QVariant("anthropic") << "" << QVariant("an-A") << "an-ABCDEFGHIJKL1234";
        // Five characters are too few to be taken as a key, so the push falls back to the stored
        // one and leaves it as it was.
        QTest::newRow("typed short key: stored key's hints, nothing stored")
            << QVariant("short") << QVariant("anthropic") << "" << QVariant("st-0") << "st-0123456789abcWXYZ";
        // Storing and hinting have different limits. Twelve characters are enough to replace the
        // stored key but not to give hints, and the old key's hints must not be sent in their
        // place.
        QTest::newRow("typed 12 characters: stored, too short for hints")
            << QVariant("an-123456789") << QVariant("anthropic") << "" << QVariant() << "an-123456789";
        QTest::newRow("provider from the settings") << QVariant() << QVariant() << "anthropic" << QVariant("st-0")
                                                    << "st-0123456789abcWXYZ";
        QTest::newRow("no provider and no typed key: no hints")
            << QVariant() << QVariant() << "" << QVariant() << "st-0123456789abcWXYZ";
        // Hints need only the typed text, but storing needs a provider to file the key under, so
        // the key kept for "anthropic" does not change.
        QTest::newRow("typed key without a provider: hints, not stored")
            << QVariant("an-ABCDEFGHIJKL1234") << QVariant() << "" << QVariant("an-A") << "st-0123456789abcWXYZ";
    }
    void aiPush() {
        QFETCH(QVariant, typedKey);
        QFETCH(QVariant, provider);
        QFETCH(QString, storedProvider);
        QFETCH(QVariant, prefix);
        QFETCH(QString, keyStoredAfter);
        SettingsPushRig rig;
        rig.aiKeys.saveAPIKey(Secret("st-0123456789abcWXYZ"), "anthropic");
        if (!storedProvider.isEmpty()) rig.env.defaults->set("selected_ai_provider", storedProvider);
        // The search provider argument is left out below, so "Bing" can reach the body only from
        // the stored default.
        rig.env.defaults->set("SelectedSearchProvider", "Bing");
        QuickOutcome out;
        // A null variant has to become nullopt. Its toString() would give an empty string, which
        // the push would receive as a given value instead of a missing one.
        auto text = [](const QVariant& v) { return v.isNull() ? std::nullopt : std::optional<QString>(v.toString()); };
        rig.settings->syncAISettings(std::nullopt, true, text(provider), QString("claude"), text(typedKey), record(out));
        QTRY_VERIFY(out.done);
        QVERIFY(out.ok);
        const QJsonObject p = rig.bodies().first()["preferences"].toObject();
        QCOMPARE(p["ai_providers_enabled"].toBool(), true);
        QCOMPARE(p["selected_search_provider"].toString(), QString("Bing"));
        QCOMPARE(p["selected_ai_model"].toString(), QString("claude"));
        // Prefix and suffix are sent together or not at all; half a hint is never expected.
        QCOMPARE(p.contains("ai_api_key_prefix"), !prefix.isNull());
        QCOMPARE(p.contains("ai_api_key_suffix"), !prefix.isNull());
        if (!prefix.isNull()) QCOMPARE(p["ai_api_key_prefix"].toString(), prefix.toString());
        QVERIFY(!rig.bodies().first().contains("dictionary_settings"));
        QCOMPARE(rig.aiKeys.loadAPIKey("anthropic").reveal(), keyStoredAfter);
    }

    // Each setting is resolved on its own. Only the tone is given, so "formal" replaces the stored
    // "casual", while language and enhance_text come from the defaults and the unset
    // preserve_formatting is sent as false.
    void translationPushTakesGivenValuesOverStoredOnes() {
        SettingsPushRig rig;
        rig.env.defaults->set("translation_target_language", "French");
        rig.env.defaults->set("translation_tone", "casual");
        rig.env.defaults->set("translation_enhance_text", true);
        rig.env.defaults->set("context_name", "Ada");
        QuickOutcome out;
        rig.settings->syncTranslationSettings(std::nullopt, QString("formal"), std::nullopt, std::nullopt, std::nullopt,
                                              record(out));
        QTRY_VERIFY(out.done);
        const QJsonObject body = rig.bodies().first();
        // Comparing the whole object also catches an extra or missing key, not just a wrong value.
        QCOMPARE(body["translation"].toObject(),
                 QJsonDocument::fromJson(R"({"target_language":"French","tone":"formal","enhance_text":true,
                     "preserve_formatting":false})").object());
        // Personal context as the full push reads it: only stored keys.
        QCOMPARE(body["preferences"].toObject()["name"].toString(), QString("Ada"));
        QVERIFY(!body["preferences"].toObject().contains("email"));
    }

    // The two pushes read 201 differently: styles take it as success, actions as a serverError.
    // 400 and 401 map to the same kinds for both.
    void cataloguePushStatuses_data() {
        QTest::addColumn<bool>("styles");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("errorKind");  // -1: none
        using K = UserSettingsError::Kind;
        QTest::newRow("styles 200") << true << 200 << true << -1;
        QTest::newRow("styles 201 succeeds") << true << 201 << true << -1;
        QTest::newRow("styles 400") << true << 400 << false << int(K::invalidData);
        QTest::newRow("styles 401") << true << 401 << false << int(K::unauthorized);
        QTest::newRow("styles 500") << true << 500 << false << int(K::serverError);
        QTest::newRow("actions 200") << false << 200 << true << -1;
        QTest::newRow("actions 201 fails") << false << 201 << false << int(K::serverError);
        QTest::newRow("actions 400") << false << 400 << false << int(K::invalidData);
        QTest::newRow("actions 401") << false << 401 << false << int(K::unauthorized);
    }
    void cataloguePushStatuses() {
        QFETCH(bool, styles);
        QFETCH(int, status);
        QFETCH(bool, result);
        QFETCH(int, errorKind);
        SettingsPushRig rig;
        rig.tokens.saveValidatedToken(Secret("tok"));
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(status, "{}"));
        // The outer optional tells whether the completion has run; the inner one holds the
        // failure, so success is a filled pair with an empty second part.
        std::optional<std::pair<bool, std::optional<SettingsPushFailure>>> out;
        auto done = [&out](bool r, std::optional<SettingsPushFailure> f) { out.emplace(r, std::move(f)); };
        Style style;
        style.id = QUuid::createUuid();
        style.name = "Crisp";
        if (styles)
            rig.settings->syncStylesToServer(QList<Style>{style}, std::nullopt, true, false, true, false, done);
        else
            rig.settings->syncActionsToServer({ActionPreference{"a1", "open_mail", "Open mail", "open mail", true, {}, {}}},
                                              done);
        QTRY_VERIFY(out.has_value());
        QCOMPARE(out->first, result);
        QCOMPARE(out->second.has_value(), errorKind >= 0);
        // Reading error without a check relies on these failures coming from an HTTP status, which
        // gives them a typed error; a dropped connection would leave it empty.
        if (out->second) QCOMPARE(int(out->second->error->kind), errorKind);
        const auto request = rig.service.requests("POST", "/api/user").first();
        QCOMPARE(request.header("authorization"), QByteArray("Bearer tok"));
        // Unlike the quick push, styles and actions requests set no user agent.
        QVERIFY(request.header("user-agent").isEmpty());
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QCOMPARE(body["device_uuid"].toString(), kSettingsDeviceId);
        if (styles) {
            // QJsonObject returns its keys sorted, so the expected list is alphabetical. The app
            // rules were passed as nullopt and must leave no app_styles key behind.
            QCOMPARE(body.keys(), (QStringList{"device_uuid", "processing_quick_style_enabled", "quick_style_enabled",
                                               "styles", "transcription_quick_style_enabled",
                                               "translation_quick_style_enabled"}));
            QCOMPARE(body["styles"].toArray()[0].toObject()["name"].toString(), QString("Crisp"));
            QVERIFY(rig.logs.contains("📤 Syncing 1 styles to server..."));
        } else {
            // The two empty trailing fields of the action must not show up in the JSON, so the
            // object has just these five keys.
            QCOMPARE(body["actions"].toArray()[0].toObject(),
                     QJsonDocument::fromJson(R"({"id":"a1","slug":"open_mail","name":"Open mail",
                         "trigger":"open mail","enabled":true})").object());
            QVERIFY(rig.logs.contains(QStringLiteral("🌐 Actions sync response: HTTP %1").arg(status)));
        }
    }

    // Without a token both pushes must still call back, with a failure, and must do so without
    // contacting the service. The captured failures stay empty until then, so waiting for them
    // also waits for the callbacks.
    void cataloguePushesNeedAToken() {
        SettingsPushRig rig;
        std::optional<SettingsPushFailure> stylesFailure, actionsFailure;
        rig.settings->syncStylesToServer(QList<Style>{}, std::nullopt, true, true, true, true,
                                         [&](bool, std::optional<SettingsPushFailure> f) { stylesFailure = f; });
        rig.settings->syncActionsToServer({}, [&](bool, std::optional<SettingsPushFailure> f) { actionsFailure = f; });
        QTRY_VERIFY(stylesFailure && actionsFailure);
        QCOMPARE(stylesFailure->error, UserSettingsError::of(UserSettingsError::Kind::noAPIToken));
        QCOMPARE(actionsFailure->description(), QString("No API token available"));
        QVERIFY(rig.logs.contains("❌ No API token available for styles sync"));
        QVERIFY(rig.logs.contains("❌ No API token available for actions sync"));
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests().size(), 0);
    }

    void appRulesAndEmptyActionsBodies() {
        SettingsPushRig rig;
        rig.tokens.saveValidatedToken(Secret("tok"));
        AppTranslationRule rule{QUuid::createUuid(), "Mail", "org.gnome.Evolution", QUuid::createUuid()};
        int done = 0;
        // Adds 1 for success and 100 for failure, so one number shows both: after the first push 1
        // means it succeeded, while 100 could never be reached by successes here.
        auto count = [&done](bool ok, std::optional<SettingsPushFailure>) { done += ok ? 1 : 100; };
        rig.settings->syncStylesToServer(std::nullopt, QList<AppTranslationRule>{rule}, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, count);
        // The second push starts only after the first is done, which fixes the order of the
        // recorded bodies read below.
        QTRY_COMPARE(done, 1);
        rig.settings->syncActionsToServer({}, count);
        QTRY_COMPARE(done, 2);
        QVERIFY(rig.settled());
        const QList<QJsonObject> bodies = rig.bodies();
        QCOMPARE(bodies.size(), 2);
        // Arguments passed as nullopt are left out of the body altogether, not sent as null or
        // false, so only the app rules and the device id remain.
        QCOMPARE(bodies[0].keys(), (QStringList{"app_styles", "device_uuid"}));
        QCOMPARE(bodies[0]["app_styles"].toArray()[0].toObject()["bundleID"].toString(), rule.bundleID);
        QVERIFY(rig.logs.contains("📤 Syncing 1 app rules to server..."));
        QCOMPARE(bodies[1]["actions"].toArray(), QJsonArray());
    }
};

WT_TEST(TestSettingsPush)
#include "TestSettingsPush.moc"
