/*
 * Exercises the account service against a scripted local server: decoding of account replies,
 * language and region codes, the three request operations, and the stored pair of token and
 * account data. The decoding tests edit a valid reply and call the decoder directly, without any
 * request. The request tests queue a reply first, start one operation, and wait for its callback
 * before looking at the result, the recorded requests and the service state. Table rows in the
 * _data functions feed the test function of the same name.
 */
#include "AccountRig.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>

using localservice::ScriptedReply;
using Kind = AccountDecodingError::Kind;
Q_DECLARE_METATYPE(AccountDecodingError::Kind)

namespace {
// Starts from a complete, valid reply and lets the caller change the parsed root in place before
// it is written out again. Each row therefore differs from a good reply only by its own edit.
QByteArray patched(const QString& uuid, const std::function<void(QJsonObject&)>& edit) {
    QJsonObject root = QJsonDocument::fromJson(accountReply(uuid)).object();
    edit(root);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
// Returns a copy, so an edit to the result has no effect until the caller inserts it back under
// the same key. A missing key gives an empty object.
QJsonObject sub(QJsonObject& root, const QString& key) { return root.value(key).toObject(); }
}  // namespace

class TestUserAccountService : public QObject {
    Q_OBJECT
private slots:
    void decoding_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<AccountDecodingError::Kind>("kind");
        const auto drop = [](const QString& key) {
            return patched("u-1", [key](QJsonObject& r) { r.remove(key); });
        };
        // Replaces or adds one member of the user object and leaves the rest of the reply alone.
        // The changed user must be put back into the root, since it was edited as a copy.
        const auto withUser = [](const QString& key, const QJsonValue& v) {
            return patched("u-1", [key, v](QJsonObject& r) {
                QJsonObject u = sub(r, "user");
                u.insert(key, v);
                r.insert("user", u);
            });
        };
        // A dictionary entry with no type key. It serves as it stands for the row that must still
        // decode, and as the base of noIndex, so the two rows differ only in the missing index.
        const QJsonObject entry{{"index", 0}, {"is_enabled", true}, {"replacement", "the"},
                                {"search_terms", QJsonArray{"teh"}}, {"spacing_option", "keep"}};
        QJsonObject noIndex = entry;
        noIndex.remove("index");
        // The kind in a row that succeeds is a filler, because decoding() compares it only after a
        // failure. Unknown keys are added at the root and inside user to show that both levels
        // ignore them.
        QTest::newRow("complete reply with unknown keys") << patched("u-1", [](QJsonObject& r) {
            r.insert("extra", 1);
            QJsonObject u = sub(r, "user");
            u.insert("plan", "pro");
            r.insert("user", u);
        }) << true << Kind::dataCorrupted;
        QTest::newRow("no user") << drop("user") << false << Kind::keyNotFound;
        QTest::newRow("no usage") << drop("usage") << false << Kind::keyNotFound;
        // A null is reported apart from an absent key: dropping usage gives keyNotFound, while a
        // null reverb gives valueNotFound.
        QTest::newRow("reverb null") << patched("u-1", [](QJsonObject& r) { r.insert("reverb", QJsonValue::Null); })
                                     << false << Kind::valueNotFound;
        // The port must be text. The number 6001 is not converted, and the reply as a whole is
        // refused.
        QTest::newRow("reverb port as a number") << patched("u-1", [](QJsonObject& r) {
            QJsonObject v = sub(r, "reverb");
            v.insert("port", 6001);
            r.insert("reverb", v);
        }) << false << Kind::typeMismatch;
        // Null is accepted here, unlike for reverb, so preferences may be empty. The next row
        // shows that preferences which are present are still checked strictly: the text "true" is
        // not taken as a bool.
        QTest::newRow("preferences null") << withUser("preferences", QJsonValue::Null) << true << Kind::dataCorrupted;
        QTest::newRow("webhook_enabled as a string")
            << withUser("preferences", QJsonObject{{"webhook_enabled", "true"}}) << false << Kind::typeMismatch;
        QTest::newRow("entry without index")
            << withUser("dictionary", QJsonObject{{"is_globally_enabled", true}, {"entries", QJsonArray{noIndex}}})
            << false << Kind::keyNotFound;
        // The same entry as in the row above with its index kept. It decodes without a type, so
        // only the index is mandatory of these two.
        QTest::newRow("entry without type")
            << withUser("dictionary", QJsonObject{{"is_globally_enabled", true}, {"entries", QJsonArray{entry}}})
            << true << Kind::dataCorrupted;
        QTest::newRow("not JSON") << QByteArray("<html>") << false << Kind::dataCorrupted;
    }
    void decoding() {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        QFETCH(AccountDecodingError::Kind, kind);
        const auto decoded = UserAccountResponse::decode(json);
        QCOMPARE(std::holds_alternative<UserAccountResponse>(decoded), ok);
        // The decoder returns either a response or an error. The error alternative may be read
        // only when the row expects a failure, as std::get throws on the other one.
        if (!ok) QCOMPARE(std::get<AccountDecodingError>(decoded).kind, kind);
    }

    // Every integer member of the reply takes a JSON number that is whole and fits 64 signed
    // bits, compared exactly: 2^63 itself is out, the largest double below it is in.
    void integerMembers_data() {
        QTest::addColumn<QString>("path");  // object path, then the member
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("ok");
        const double two63 = 9223372036854775808.0;
        // Doubles just below 2^63 are 1024 apart, so this is the nearest one that still fits a
        // signed 64-bit integer.
        const double below = std::nextafter(two63, 0.0);  // 2^63 - 1024
        const QString words = "usage.all_time.words_used";
        QTest::newRow("largest double below 2^63") << words << QJsonValue(below) << true;
        QTest::newRow("2^63") << words << QJsonValue(two63) << false;
        // Built from a qint64, so the JSON carries 9223372036854775807 digit for digit. As a
        // double it would round up to 2^63 and belong to the refused row above.
        QTest::newRow("int64 max, exact") << words << QJsonValue(std::numeric_limits<qint64>::max()) << true;
        // The range is not symmetric: -2^63 is itself a valid qint64, while +2^63 is one too
        // large.
        QTest::newRow("-2^63") << words << QJsonValue(-two63) << true;
        // The second argument only gives the direction. Doubles beyond 2^63 in size are 2048
        // apart, so the value is -2^63 - 2048.
        QTest::newRow("next double below -2^63") << words << QJsonValue(std::nextafter(-two63, -1e30)) << false;
        QTest::newRow("1e20") << words << QJsonValue(1e20) << false;
        QTest::newRow("1.5") << words << QJsonValue(1.5) << false;
        QTest::newRow("-0.5") << words << QJsonValue(-0.5) << false;
        QTest::newRow("negative whole") << words << QJsonValue(-7) << true;
        QTest::newRow("number as text") << words << QJsonValue("120") << false;
        QTest::newRow("bool") << words << QJsonValue(true) << false;
        // The full set of edge values runs on words_used. The other four members get one accepted
        // value, one fraction and one overflow each, which is enough to show that they follow the
        // same rule.
        for (const char* member : {"usage.all_time.transcriptions", "usage.all_time.time_saved_in_seconds",
                                   "usage.all_time.time_saved.seconds", "user.dictionary.entries[0].index"}) {
            QTest::addRow("%s whole", member) << member << QJsonValue(below) << true;
            QTest::addRow("%s fraction", member) << member << QJsonValue(2.5) << false;
            QTest::addRow("%s 2^63", member) << member << QJsonValue(two63) << false;
        }
    }
    void integerMembers() {
        QFETCH(QString, path);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        // The list needs an element before a path such as user.dictionary.entries[0].index can be
        // written, so the reply is built with one complete entry.
        const QJsonObject entry{{"index", 0}, {"is_enabled", true}, {"replacement", "the"},
                                {"search_terms", QJsonArray{"teh"}}, {"spacing_option", "keep"}};
        QJsonObject root = QJsonDocument::fromJson(accountReply(
            "u-1", {{"dictionary", QJsonObject{{"is_globally_enabled", true}, {"entries", QJsonArray{entry}}}}}))
                               .object();
        // Writes the value at the path, through nested objects and the one list.
        const std::function<QJsonValue(QJsonValue, QStringList)> put = [&](QJsonValue at, QStringList keys) {
            // JSON objects are values, so each level edits a copy and returns it for the level
            // above to insert. For usage.all_time.words_used the calls descend through root, usage
            // and all_time; there no keys remain, the value is inserted, and the changed copies
            // are put back on the way up.
            const QString key = keys.takeFirst();
            // A key such as entries[0] loses its last three characters to give the member name
            // entries. Element 0 is then rebuilt by the same function, which takes another key at
            // once, so a path must not end in [0].
            if (key.endsWith("[0]")) {
                const QString name = key.chopped(3);
                QJsonObject o = at.toObject();
                QJsonArray list = o.value(name).toArray();
                list[0] = put(list.at(0), keys);
                o.insert(name, list);
                return QJsonValue(o);
            }
            QJsonObject o = at.toObject();
            // The last key receives the value under test. Any earlier key receives the rebuilt
            // child object.
            o.insert(key, keys.isEmpty() ? value : put(o.value(key), keys));
            return QJsonValue(o);
        };
        root = put(root, path.split('.')).toObject();
        const auto decoded = UserAccountResponse::decode(QJsonDocument(root).toJson(QJsonDocument::Compact));
        QCOMPARE(std::holds_alternative<UserAccountResponse>(decoded), ok);
        if (!ok) {
            const AccountDecodingError& e = std::get<AccountDecodingError>(decoded);
            QCOMPARE(e.kind, Kind::typeMismatch);
            // The error names the failing member by the same dotted path the row uses, including
            // the [0] for the list element, so the path column doubles as the expected text.
            QCOMPARE(e.description(), QString("typeMismatch Int64 at '%1'").arg(path));
            return;
        }
        const UserAccountResponse& r = std::get<UserAccountResponse>(decoded);
        // Maps each path to the decoded field it should land in, so that a value stored in the
        // wrong field is noticed. The dictionary can be dereferenced because the reply above was
        // built with one.
        const QHash<QString, qint64> read{
            {"usage.all_time.words_used", r.usage.allTime.wordsUsed},
            {"usage.all_time.transcriptions", r.usage.allTime.transcriptions},
            {"usage.all_time.time_saved_in_seconds", r.usage.allTime.timeSavedInSeconds},
            {"usage.all_time.time_saved.seconds", r.usage.allTime.timeSaved.seconds},
            {"user.dictionary.entries[0].index", r.user.dictionary->entries.value(0).index}};
        // What the wire text says: a double is written in its shortest form, which
        // reads back as that exact integer.
        const qint64 onTheWire = QJsonDocument::fromJson(QJsonDocument(QJsonObject{{"v", value}}).toJson())
                                     .object()
                                     .value("v")
                                     .toInteger();
        QCOMPARE(read.value(path), onTheWire);
    }

    void languageAndRegionCodes_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("accent");  // "-" for none
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("languageCode");
        QTest::addColumn<QString>("regionCode");
        // An accent containing Indian gives en-IN even though the language is written in capitals.
        QTest::newRow("accent decides, any case") << "ENGLISH" << "Indian English" << "Germany" << "en-IN" << "DE";
        // The region is matched with its case: "Germany" gives DE in the row above, but "germany"
        // falls back to US. The language without an accent gives en-US.
        QTest::newRow("english without accent") << "English" << "-" << "germany" << "en-US" << "US";
        // Both words occur in the accent, which fixes the order of the tests: Indian is tried
        // before British.
        QTest::newRow("indian wins over british") << "English" << "Indian and British" << "United Kingdom" << "en-IN"
                                                   << "GB";
        // Neither name is known, so both lookups use their fallbacks, en-US and US, instead of
        // failing.
        QTest::newRow("language outside the table") << "Dutch" << "-" << "Narnia" << "en-US" << "US";
        QTest::newRow("portuguese") << "Portuguese" << "-" << "South Africa" << "pt-PT" << "ZA";
    }
    void languageAndRegionCodes() {
        QFETCH(QString, language);
        QFETCH(QString, accent);
        QFETCH(QString, region);
        // The marker "-" becomes an absent accent, which keeps it distinct from an accent given as
        // text.
        const std::optional<QString> a = accent == "-" ? std::nullopt : std::optional<QString>(accent);
        QFETCH(QString, languageCode);
        QFETCH(QString, regionCode);
        QCOMPARE(UserAccountService::getLanguageCode(language, a), languageCode);
        QCOMPARE(UserAccountService::getRegionCode(region), regionCode);
    }

    // What each request operation makes of a reply status.
    void replies_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("requests");
        const QByteArray good = accountReply("u-1");
        // The queued reply is a good one with status 200, so the failure can come only from the
        // token check. The last column, 0 requests, shows that the check happens before anything
        // is sent.
        for (const char* op : {"verifyOnly", "full", "webhook"})
            QTest::addRow("%s: empty token sends nothing", op) << op << "" << 200 << good << false << 0
                                                               << "Token cannot be empty" << 0;
        QTest::newRow("verifyOnly: 401 body text") << "verifyOnly" << "t" << 401 << QByteArray("bad token") << false
                                                   << 401 << "bad token" << 1;
        // The bytes FF and FE cannot occur in UTF-8, so the body gives no usable message and a
        // fixed text takes its place.
        QTest::newRow("verifyOnly: body not UTF-8") << "verifyOnly" << "t" << 500 << QByteArray("\xff\xfe") << false
                                                    << 500 << "Unknown error" << 1;
        // This operation takes only 200 of the two success codes tried and passes the body on as
        // the description. The full verification also refuses 201 but words its errors itself, as
        // its 401 row shows: the body "x" is not used.
        QTest::newRow("verifyOnly: 201 is an error") << "verifyOnly" << "t" << 201 << QByteArray("made") << false
                                                     << 201 << "made" << 1;
        QTest::newRow("full: 401") << "full" << "t" << 401 << QByteArray("x") << false << 401 << "Invalid API token"
                                   << 1;
        QTest::newRow("full: 201") << "full" << "t" << 201 << good << false << 201 << "Server error: 201" << 1;
        QTest::newRow("full: 200") << "full" << "t" << 200 << good << true << 0 << "" << 1;
        // Unlike the two verifications, the webhook update accepts 201, and it needs no body to
        // succeed.
        QTest::newRow("webhook: 201 succeeds") << "webhook" << "t" << 201 << QByteArray() << true << 0 << "" << 1;
        QTest::newRow("webhook: 401") << "webhook" << "t" << 401 << QByteArray() << false << 401
                                      << "Invalid API token" << 1;
        QTest::newRow("webhook: 500") << "webhook" << "t" << 500 << QByteArray() << false << 500
                                      << "HTTP 500 error" << 1;
    }
    void replies() {
        QFETCH(QString, operation);
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, code);
        QFETCH(QString, description);
        QFETCH(int, requests);
        AccountRig rig;
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(status, body));
        std::optional<bool> gotOk;
        std::optional<UserAccountError> error;
        // Both verifications report the same result type and share this callback. The webhook
        // update reports a bool result and needs its own, which fills the same two variables.
        auto onReply = [&](const AccountResult<UserAccountResponse>& r) { gotOk = r.ok(), error = r.error; };
        // The operation column names one of the three, so a single request at most is started for
        // each row.
        if (operation == "verifyOnly") rig.accounts->verifyTokenOnly(Secret(token), nullptr, onReply);
        if (operation == "full") rig.accounts->verifyToken(Secret(token), nullptr, onReply);
        if (operation == "webhook")
            rig.accounts->updateWebhookSettings(Secret(token), {kDeviceId, "https://hook.example", true, {"action"}},
                                                nullptr, [&](const AccountResult<bool>& r) {
                                                    gotOk = r.ok(), error = r.error;
                                                });
        // The callback may run later from the event loop. An empty optional means no answer yet,
        // which a plain bool could not tell apart from a failure.
        QTRY_VERIFY(gotOk.has_value());
        QCOMPARE(*gotOk, ok);
        if (error) {
            QCOMPARE(error->code, code);
            QCOMPARE(error->description, description);
        }
        // Counted after the callback, so it also shows that a failed reply is not followed by a
        // second attempt up to that point.
        QCOMPARE(rig.userRequests(), requests);
    }

    void verifyOnlySendsTheDeviceAndPublishes() {
        AccountRig rig;
        // The stored user id is the one the reply will carry, so the verification meets a known
        // user, and the id must still be there afterwards.
        rig.env.defaults->set(UserAccountService::kUserUUIDKey, "u-1");
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, accountReply("u-1")));
        QSignalSpy changed(rig.accounts.get(), &UserAccountService::changed);
        const auto r = rig.verifyOnly("tok-1");
        QVERIFY(r.ok());
        const auto req = rig.service.requests("POST", "/api/user").value(0);
        QCOMPARE(req.header("authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(req.header("content-type"), QByteArray("application/json"));
        QCOMPARE(req.header("accept"), QByteArray("application/json"));
        // The whole body is compared, so this operation may send the device id and nothing else.
        // The preferences belong to the full verification.
        QCOMPARE(QJsonDocument::fromJson(req.body).object(), (QJsonObject{{"device_uuid", kDeviceId}}));
        QVERIFY(rig.accounts->hasValidData());
        QCOMPARE(rig.accounts->lastVerifiedToken()->reveal(), "tok-1");
        QCOMPARE(rig.env.defaults->stringOr(UserAccountService::kUserUUIDKey), "u-1");
        QVERIFY(!changed.isEmpty());
        // The token must not reach any log line, even as part of a longer message.
        for (const QString& line : rig.logs.lines()) QVERIFY2(!line.contains("tok-1"), qPrintable(line));
    }

    void fullBodyHoldsTheTwelveKeysAndNonEmptyContext_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("keys");
        // An empty context field is left out of the preferences, not sent as empty text. One
        // filled field adds exactly one key, 12 becoming 13.
        QTest::newRow("context empty") << "" << 12;
        QTest::newRow("one context field") << "Ada" << 13;
    }
    void fullBodyHoldsTheTwelveKeysAndNonEmptyContext() {
        QFETCH(QString, name);
        QFETCH(int, keys);
        AccountRig rig;
        if (!name.isEmpty()) rig.env.defaults->set(ContextSettings::kNameKey, name);
        // The webhook settings are changed before the request, since the body is expected to
        // reflect them. Turning processing and translation off leaves transcription and action in
        // webhook_events below.
        rig.webhook->setWebhookURL("https://hook.example/in");
        rig.webhook->setSendProcessing(false);
        rig.webhook->setSendTranslation(false);
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(200, accountReply("u-1")));
        std::optional<bool> ok;
        rig.accounts->verifyToken(Secret("t"), nullptr, [&](const auto& r) { ok = r.ok(); });
        QTRY_VERIFY(ok.has_value());
        const QJsonObject body = QJsonDocument::fromJson(rig.service.requests("POST", "/api/user").value(0).body).object();
        const QJsonObject p = body.value("preferences").toObject();
        QCOMPARE(body.value("device_uuid").toString(), kDeviceId);
        // The count catches an extra key that the comparisons below would not name.
        QCOMPARE(p.size(), keys);
        QCOMPARE(p.value("language").toString(), "English");
        QCOMPARE(p.value("language_accent").toString(), "");
        QCOMPARE(p.value("accent").toString(), "");
        QCOMPARE(p.value("language_code").toString(), "en-US");
        QCOMPARE(p.value("region").toString(), "United States");
        QCOMPARE(p.value("region_code").toString(), "US");
        QCOMPARE(p.value("profession").toString(), "general");
        // The zone depends on the machine running the test, so only its presence can be checked.
        QVERIFY(!p.value("timezone").toString().isEmpty());
        QCOMPARE(p.value("webhook_url").toString(), "https://hook.example/in");
        QCOMPARE(p.value("webhook_events").toArray(), (QJsonArray{"transcription", "action"}));
        // With an empty context the key is absent, and reading an absent key as text gives an
        // empty string, so one comparison serves both rows.
        QCOMPARE(p.value("name").toString(), name);
    }

    void refreshStats_data() {
        QTest::addColumn<bool>("holdToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("posted");
        QTest::newRow("no token held") << false << 200 << "No valid token available" << 0;
        QTest::newRow("verification fails") << true << 500 << "Server error: 500" << 0;
        QTest::newRow("verification succeeds") << true << 200 << "" << 1;
    }
    void refreshStats() {
        QFETCH(bool, holdToken);
        QFETCH(int, status);
        QFETCH(QString, description);
        QFETCH(int, posted);
        AccountRig rig;
        // The held account and the queued reply have different user ids, "old" and "new", so the
        // end of the test can tell which one the service kept.
        UserAccountResponse old = std::get<UserAccountResponse>(UserAccountResponse::decode(accountReply("old")));
        // Puts the token and the account in place directly, without a request that would use up
        // the queued reply.
        if (holdToken) rig.accounts->setVerified(Secret("t"), old);
        rig.service.enqueue("POST", "/api/user", ScriptedReply::json(status, accountReply("new")));
        QSignalSpy notes(&rig.notifications, &NotificationCenter::posted);
        std::optional<AccountResult<UserAccountResponse>> result;
        rig.accounts->refreshStats(nullptr, [&](const auto& r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QVERIFY(!rig.accounts->isLoading());
        QCOMPARE(result->error ? result->error->description : QString(), description);
        // The notification is posted only for a successful refresh. A missing token or a failed
        // verification must not announce new data.
        QCOMPARE(notes.count(), posted);
        if (notes.count()) QCOMPARE(notes.at(0).at(0).toString(), UserAccountService::kAccountDataUpdated);
        // A failed refresh keeps the earlier account instead of clearing it. Without a token no
        // account was stored, so there is nothing to dereference in that row.
        if (holdToken)
            QCOMPARE(rig.accounts->accountInfo()->user.uuid, result->ok() ? QString("new") : QString("old"));
    }

    void clearAccountInfoEmptiesThePair() {
        AccountRig rig;
        const auto reply = std::get<UserAccountResponse>(UserAccountResponse::decode(accountReply("u")));
        // Stores an empty token on purpose: holding a pair is a matter of presence, not of the
        // token's content.
        rig.accounts->setVerified(Secret(), reply);
        QVERIFY(rig.accounts->hasValidData());  // an empty token counts as held
        // Token and account are dropped together, and both are checked, since a token left behind
        // would still let a refresh go ahead.
        rig.accounts->clearAccountInfo();
        QVERIFY(!rig.accounts->hasValidData());
        QVERIFY(!rig.accounts->lastVerifiedToken());
    }
};

WT_TEST(TestUserAccountService)
#include "TestUserAccountService.moc"
