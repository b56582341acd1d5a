// The dictionary's pushes through the real settings service to the stand-in service
// over loopback: ordering, edits that wait for their push, and the service form
// read back from an account reply.
#include "../account/Settled.h"
#include "LocalService.h"
#include "account/APITokenService.h"
#include "account/UserAccountService.h"
#include "account/UserSettingsService.h"
#include "app/DeviceUUIDManager.h"
#include "app/NotificationCenter.h"
#include "catalogs/AIKeyValidationService.h"
#include "catalogs/LanguageMapper.h"
#include "dictionary/DictionaryManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {
// The stand-in's own account record with a dictionary: the same account signs in again.
QByteArray accountWithDictionary(const QJsonObject& dictionary) {
    // QJsonObject values are copies: editing user does not alter root, so it has to be inserted
    // back. insert() overwrites a key that is already there, and the rest of the default record
    // stays as it was.
    QJsonObject root = QJsonDocument::fromJson(localservice::LocalService::defaultAccountRecord()).object();
    QJsonObject user = root["user"].toObject();
    user.insert("dictionary", dictionary);
    root.insert("user", user);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The dictionary, the sign-in and the settings push, wired to the stand-in service.
struct SyncRig {
    // The members below exist before this body runs, so their addresses can be handed out here.
    // The unique_ptr services are built in dependency order: device ids, then accounts, then
    // tokens, then settings, because each takes raw pointers to the earlier ones.
    SyncRig() {
        service.start();
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        env.defaults->set(DeviceUUIDManager::kDefaultsKey, QStringLiteral("11111111-2222-3333-4444-555555555555"));
        deviceIds = std::make_unique<DeviceUUIDManager>(*env.defaults);

        UserAccountService::Dependencies a;
        a.defaults = env.defaults.get();
        a.session = &session;
        a.deviceIds = deviceIds.get();
        a.notifications = &notifications;
        accounts = std::make_unique<UserAccountService>(a);

        APITokenService::Dependencies t;
        t.defaults = env.defaults.get();
        t.secrets = &env.secrets;
        t.clock = &env.clock;
        t.accounts = accounts.get();
        t.dictionary = &dictionary;
        t.notifications = &notifications;
        tokens = std::make_unique<APITokenService>(t);

        UserSettingsService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.session = &session;
        d.tokens = tokens.get();
        d.dictionary = &dictionary;
        d.languages = &languages;
        d.aiKeys = &aiKeys;
        d.deviceIds = deviceIds.get();
        d.localeName = [] { return QStringLiteral("en_US"); };
        settings = std::make_unique<UserSettingsService>(d);
        // Connects the dictionary to the settings service. A completion is counted whether it
        // failed or not, and before done() passes the outcome to the dictionary, so pushesDone
        // counts answered push calls and not HTTP requests. A missing failure becomes nullopt,
        // which means success.
        dictionary.setPush([this](DictionaryManager::PushDone done) {
            settings->syncUserSettingsWithDictionary([this, done](std::optional<SettingsPushFailure> failure) {
                ++pushesDone;
                done(failure ? std::optional<QString>(failure->description()) : std::nullopt);
            });
        });
    }
    // Makes the asynchronous validation synchronous by running the event loop until the callback
    // has filled result, for at most five seconds. On a timeout the caller gets a
    // default-constructed result.
    APITokenValidationResult validate(const QString& token) {
        std::optional<APITokenValidationResult> result;
        tokens->validateAndSyncToken(Secret(token), nullptr, [&](const APITokenValidationResult& r) { result = r; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 5000);
        return result.value_or(APITokenValidationResult{});
    }
    bool settled() { return sessionSettled(session); }
    // The "search_terms" of each entry of each dictionary push, joined, in the order received.
    QList<QStringList> pushedLists() const {
        // Posts without "dictionary_settings" are passed over, since this path can carry other
        // settings too. Terms are joined with '|', so an entry with the terms gonna and gona reads
        // "gonna|gona", the form searchTerms has locally. A push of an empty dictionary still adds
        // an empty list.
        QList<QStringList> out;
        for (const auto& r : service.requests("POST", "/api/user")) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            if (!body.contains("dictionary_settings")) continue;
            QStringList list;
            for (const QJsonValue& e : body["dictionary_settings"].toObject()["entries"].toArray()) {
                QStringList terms;
                for (const QJsonValue& t : e.toObject()["search_terms"].toArray()) terms << t.toString();
                list << terms.join('|');
            }
            out << list;
        }
        return out;
    }
    QStringList localList() const {
        QStringList out;
        for (const WordReplacement& r : dictionary.replacements()) out << r.searchTerms;
        return out;
    }
    // Declaration order matters. env comes first because the initialisers of dictionary, languages
    // and aiKeys use its parts, and because it must be destroyed last. settings is destroyed
    // before tokens, accounts, dictionary and session, to which it was given pointers.
    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    NotificationCenter notifications;
    std::unique_ptr<DeviceUUIDManager> deviceIds;
    DictionaryManager dictionary{env.defaults.get(), &env.clock};
    LanguageMapper languages{*env.defaults};
    AIKeyValidationService aiKeys{&env.secrets, env.clock};
    std::unique_ptr<UserAccountService> accounts;
    std::unique_ptr<APITokenService> tokens;
    std::unique_ptr<UserSettingsService> settings;
    int pushesDone = 0;
};
}  // namespace

// Qt Test runs each private slot as a test. Every one builds its own SyncRig, so no token,
// dictionary or recorded request carries over from one test to the next.
class TestDictionarySync : public QObject {
    Q_OBJECT
private slots:
    void anEditBurstEndsWithTheFinalList() {
        SyncRig rig;
        rig.tokens->saveValidatedToken(Secret("tok"));
        // The 300 ms delay holds the first push open while the next four edits are made, which is
        // the situation under test.
        localservice::ScriptedReply slow = localservice::ScriptedReply::json(200, "{}");
        slow.delayMs = 300;
        rig.service.enqueue("POST", "/api/user", slow);
        rig.dictionary.addReplacement("one", "1");
        // Waiting for the request to arrive fixes the first push's body at "one". Without it, the
        // later edits might already be part of that push.
        QVERIFY(rig.service.waitForRequests("POST", "/api/user", 1));
        for (const char* term : {"two", "three", "four"}) rig.dictionary.addReplacement(term, term);
        rig.dictionary.deleteReplacement(rig.dictionary.replacements().first());
        // Each edit gets its own completion even when its push was merged: one for the first add,
        // then three adds and one delete answered by the second request, five in all.
        QTRY_COMPARE(rig.pushesDone, 5);
        QVERIFY(rig.settled());
        // One push in flight, then exactly one more with the list as it ended.
        QCOMPARE(rig.pushedLists(), (QList<QStringList>{{"one"}, {"two", "three", "four"}}));
        QCOMPARE(rig.dictionary.syncStatus(), SyncStatus::success);
        QVERIFY(!rig.dictionary.hasPendingChanges());
    }

    void editsThatFailedToPushSurviveTheServiceCopy() {
        SyncRig rig;
        QCOMPARE(rig.validate("tok").kind, APITokenValidationResult::Kind::success);
        // Queued only after the sign-in has succeeded, so that the error meets the push of "mine".
        // The edit must then stay pending, which the next validation depends on.
        rig.service.enqueue("POST", "/api/user", localservice::ScriptedReply::json(500, "{}"));
        rig.dictionary.addReplacement("mine", "local");
        QTRY_COMPARE(rig.dictionary.syncStatus(), SyncStatus::failed);
        QVERIFY(rig.dictionary.hasPendingChanges());

        // The next validation's reply carries the service's older copy.
        QJsonObject entry{{"index", 0}, {"search_terms", QJsonArray{"theirs"}}, {"replacement", "server"},
                          {"is_enabled", true}, {"spacing_option", "keep"}};
        rig.service.setAccountRecord(
            accountWithDictionary(QJsonObject{{"is_globally_enabled", true}, {"entries", QJsonArray{entry}}}));
        // The failed push has already been counted, so the retry is measured from here. No edit
        // follows: the one extra push has to come from the validation itself, which finds a
        // pending change, keeps "mine" and sends it.
        const int before = rig.pushesDone;
        QCOMPARE(rig.validate("tok").kind, APITokenValidationResult::Kind::success);
        QCOMPARE(rig.localList(), QStringList{"mine"});
        QTRY_COMPARE(rig.pushesDone, before + 1);
        QCOMPARE(rig.pushedLists().last(), QStringList{"mine"});
        QCOMPARE(rig.dictionary.syncStatus(), SyncStatus::success);
        QVERIFY(!rig.dictionary.hasPendingChanges());

        // Acknowledged now: the service's copy is taken over at the next validation.
        QCOMPARE(rig.validate("tok").kind, APITokenValidationResult::Kind::success);
        // This rig never turned on setRemembersDictionary, so the account record still says
        // "theirs" although "mine" was pushed. With nothing pending, the local list gives way to
        // it.
        QCOMPARE(rig.localList(), QStringList{"theirs"});
    }

    void theServiceFormComesBackUnchanged() {
        SyncRig rig;
        rig.service.setRemembersDictionary(true);
        QCOMPARE(rig.validate("tok").kind, APITokenValidationResult::Kind::success);
        // The blanks around the terms are deliberate input: the list that returns is expected to
        // hold "gonna|gona". This entry has a type and the next has none, so both states of the
        // optional make the round trip.
        rig.dictionary.addReplacement(" gonna | gona ", "going to", SpacingOption::trimBoth, QString("slang"));
        rig.dictionary.addReplacement("x", "y", SpacingOption::trimLeft);
        rig.dictionary.toggleReplacement(rig.dictionary.replacements().last());
        // The add, add and toggle must all be acknowledged before the list is cleared; otherwise
        // the service might hold only part of them.
        QTRY_VERIFY(!rig.dictionary.hasPendingChanges());
        QVERIFY(rig.settled());
        const DictionarySettings pushed = rig.dictionary.createDictionarySettings();

        // The two entries can return only if clearing neither counts as a pending edit nor reaches
        // the service. A pending empty list would be kept, as "mine" was in the test above.
        rig.dictionary.clearAllReplacements();
        QCOMPARE(rig.validate("tok").kind, APITokenValidationResult::Kind::success);
        const QList<WordReplacement> back = rig.dictionary.replacements();
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[0].searchTerms, QString("gonna|gona"));
        QCOMPARE(back[0].spacingOption, SpacingOption::trimBoth);
        QCOMPARE(back[0].type, std::optional<QString>("slang"));
        QCOMPARE(back[1].isEnabled, false);
        QCOMPARE(back[1].type, std::nullopt);
        // Compares the whole service form with the snapshot taken before clearing, which also
        // covers fields not checked one by one, such as the second entry's trimLeft.
        QCOMPARE(rig.dictionary.createDictionarySettings(), pushed);
        QCOMPARE(rig.dictionary.syncStatus(), SyncStatus::success);
    }
};

// The .moc include that follows is needed because a Q_OBJECT class is defined in a source file and
// not in a header.
WT_TEST(TestDictionarySync)
#include "TestDictionarySync.moc"
