/*
 * Drives LanguageService against a scripted local HTTP server, with settings, clock and
 * notifications that belong to the test. A language list comes from the cache or the built-in
 * table at creation, may be replaced by a fetch, and then goes to the cache, to the
 * LanguagesUpdated notice and to LanguageMapper. LanguageRig owns the objects the service points
 * to, and cache contents must be set before create(), which reads them. Other tests cover the
 * catalogue's order and lookups, and follow a user's choice into settings and on to the server.
 */
#include "LocalService.h"
#include "account/Settled.h"
#include "account/SettingsPushRig.h"
#include "app/AppInfo.h"
#include "app/NotificationCenter.h"
#include "catalogs/LanguageMapper.h"
#include "catalogs/LanguageService.h"
#include "support/EventDrain.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <memory>

using localservice::ScriptedReply;

namespace {
// 2'000'000'000 s after 1970: whole seconds, so cache ages subtract exactly.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(2'000'000'000, QTimeZone::utc());
constexpr double kNowSeconds = 2'000'000'000.0;

// Uses the catalogue's own encoder in compact form, because fetchOutcomes compares the stored
// cache with this result byte for byte.
QByteArray cacheOf(const QList<Language>& languages) {
    return QJsonDocument(LanguageCatalog::toJson(languages)).toJson(QJsonDocument::Compact);
}

// Keeps the order of the list, so comparing the names checks the sorting too.
QStringList namesOf(const QList<Language>& languages) {
    QStringList out;
    for (const Language& l : languages) out << l.name;
    return out;
}

// A catalogue pointed at the stand-in, with its own settings, clock and notifications.
struct LanguageRig {
    // Starts the server first, since its base URL goes into the settings. The service itself is
    // left to create(), which gives a test time to fill the cache or queue a reply before anything
    // reads them.
    explicit LanguageRig(bool fetchOnCreation = false) {
        service.start();
        env.clock.setWallClock(kNow);
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        QObject::connect(&notifications, &NotificationCenter::posted,
                         [this](const QString& name, const QVariant&) { posted << name; });
        fetchOnCreation_ = fetchOnCreation;
    }
    // Builds a service over the rig's settings, clock, session and notifications. A second call
    // stands for a restart: it replaces the earlier service, so references returned before it must
    // no longer be used.
    LanguageService& create() {
        LanguageService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.session = &session;
        d.notifications = &notifications;
        // Counts the push before looking for a reply. With no pushReply set the completion is
        // dropped, and the push stays unanswered.
        d.pushSettings = [this](LanguageService::PushDone done) {
            ++pushes;
            if (pushReply) pushReply(std::move(done));
        };
        d.fetchOnCreation = fetchOnCreation_;
        languages = std::make_unique<LanguageService>(std::move(d));
        return *languages;
    }
    bool settled() { return sessionSettled(session); }
    // Fetches and waits for the completion.
    bool fetch() {
        bool done = false;
        languages->fetchLanguages([&] { done = true; });
        // The completion may take up to 10 s, and the session must settle after it. False means
        // that one of the two did not happen.
        return QTest::qWaitFor([&] { return done; }, 10000) && sessionSettled(session);
    }

    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
    NotificationCenter notifications;
    QStringList posted;
    int pushes = 0;
    std::function<void(LanguageService::PushDone)> pushReply;
    // Declared after the settings, clock, session and notifications it points to, so it is
    // destroyed before them.
    std::unique_ptr<LanguageService> languages;

private:
    bool fetchOnCreation_ = false;
};

// Neither name occurs in the replies of fetchOutcomes, so a name in the resulting list tells
// whether it came from this entry, from the next one or from the server.
const Language kCachedA{"klingon", "tlh", QList<LanguageAccent>{}, std::nullopt};
const Language kCachedB{"elvish", "qya", QList<LanguageAccent>{}, std::nullopt};
}  // namespace

class TestLanguageService : public QObject {
    Q_OBJECT
private slots:
    // The list in use is A (read from the cache at creation); the cache then holds
    // B, so "restored from the cache" and "left as it was" differ.
    void fetchOutcomes_data() {
        QTest::addColumn<int>("status");  // 0: connection dropped
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("error");  // prefix; empty: none
        QTest::addColumn<bool>("cached");
        // The reply names french first, but the published list is sorted by display name, so
        // english leads.
        QTest::newRow("200 with languages is published, cached and announced")
            << 200 << QByteArray(R"({"french": "fr", "english": "en"})") << QStringList{"english", "french"} << ""
            << true;
        // The object parses well, yet a list without languages counts as a failure, and the list
        // in use stays.
        QTest::newRow("200 with an empty object is a failure and caches nothing")
            << 200 << QByteArray("{}") << QStringList{"klingon"} << "Failed to fetch languages" << false;
        // The body would be a good list, so the status alone causes the failure. Unlike the two
        // rows below, the list in use is kept and not read again from the cache.
        QTest::newRow("another status leaves the list as it is")
            << 500 << QByteArray(R"({"french": "fr"})") << QStringList{"klingon"} << "Failed to fetch languages"
            << false;
        QTest::newRow("a transport error puts the cache back")
            << 0 << QByteArray() << QStringList{"elvish"} << "Server is currently unavailable" << false;
        // The code is a number and not text, which fails the decoding. The text after the colon is
        // left open, as the error column holds a prefix.
        QTest::newRow("a body that is not name to code puts the cache back")
            << 200 << QByteArray(R"({"english": 1})") << QStringList{"elvish"} << "Network error: " << false;
    }
    void fetchOutcomes() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QFETCH(QString, error);
        QFETCH(bool, cached);
        LanguageRig rig;
        rig.env.defaults->set(LanguageService::kCacheKey, cacheOf({kCachedA}));
        // A stamp far from the test clock, so a stamp left alone cannot be confused with one
        // written by the fetch.
        rig.env.defaults->set(LanguageService::kCacheTimestampKey, 12.5);
        LanguageService& languages = rig.create();
        QCOMPARE(namesOf(languages.availableLanguages()), QStringList{"klingon"});
        // Changes the cache behind the running service, which still shows klingon. From here on,
        // elvish can appear only by reading the cache again.
        rig.env.defaults->set(LanguageService::kCacheKey, cacheOf({kCachedB}));
        // The clock counts milliseconds here: the stamp expected after a good fetch is
        // 2,000,000,000 + 1.5 s. The half second also shows that the stamp is not cut to whole
        // seconds.
        rig.env.clock.advance(1500);

        rig.service.enqueue("GET", "/api/languages",
                            status == 0 ? ScriptedReply::dropped() : ScriptedReply::json(status, body));
        QSignalSpy loading(&languages, &LanguageService::isLoadingChanged);
        bool done = false;
        languages.fetchLanguages([&] { done = true; });
        // Loading is on before fetchLanguages returns, but the completion does not run inside the
        // call. A caller may therefore finish its own setup after starting a fetch.
        QVERIFY(languages.isLoading());
        QVERIFY(!done);
        QTRY_VERIFY(done);
        QVERIFY(rig.settled());

        QCOMPARE(namesOf(languages.availableLanguages()), names);
        QVERIFY(!languages.isLoading());
        // One change to loading and one back, on success and on failure alike.
        QCOMPARE(loading.size(), 2);
        if (error.isEmpty())
            QCOMPARE(languages.errorMessage(), std::nullopt);
        else
            QVERIFY2(languages.errorMessage().value_or("").startsWith(error),
                     qPrintable(languages.errorMessage().value_or("(none)")));
        // A dropped connection is also written to the log, besides the message shown to the user.
        if (status == 0) QVERIFY(rig.logs.anyStartsWith("❌ Network: "));

        const QByteArray stored = rig.env.defaults->dataValue(LanguageService::kCacheKey).value_or("");
        // The default of -1 keeps a missing stamp apart from both expected values.
        const double stamp = rig.env.defaults->doubleOr(LanguageService::kCacheTimestampKey, -1);
        if (cached) {
            // The cache must hold the published list, accents and flags included, and not the raw
            // reply.
            QCOMPARE(stored, cacheOf(languages.availableLanguages()));
            QCOMPARE(stamp, kNowSeconds + 1.5);
            QCOMPARE(rig.posted, QStringList{"LanguagesUpdated"});
        } else {
            // A failed fetch leaves cache, stamp and notices as they were, even where it put the
            // cached list back into use.
            QCOMPARE(stored, cacheOf({kCachedB}));
            QCOMPARE(stamp, 12.5);
            QCOMPARE(rig.posted, QStringList{});
        }

        // One GET with the program's user agent and no credentials.
        const auto requests = rig.service.requests("GET", "/api/languages");
        // One request also means that a failure is not retried.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().header("User-Agent"), AppInfo::userAgent().toUtf8());
        QVERIFY(!requests.first().headers.contains("authorization"));
    }

    // The reply has just names and codes, so accents and flags have to come from the built-in
    // entry. A language without one, here klingon, gets an empty accent list, no flag, and its
    // capitalised name as display name.
    void fetchedLanguagesKeepTheBuiltInAccentsAndFlags() {
        LanguageRig rig;
        LanguageService& languages = rig.create();
        rig.service.enqueue("GET", "/api/languages",
                            ScriptedReply::json(200, R"({"klingon": "tlh", "english": "en", "french": "fr"})"));
        QVERIFY(rig.fetch());

        const auto english = languages.getLanguage("English");
        const Language* builtInEnglish = LanguageCatalog::builtInLanguageWithCode("en");
        // Both are dereferenced below, so a missing one has to stop the test here.
        QVERIFY(english && builtInEnglish);
        QCOMPARE(english->accents, builtInEnglish->accents);
        QCOMPARE(english->flag, builtInEnglish->flag);
        const auto klingon = languages.getLanguage("klingon");
        QVERIFY(klingon);
        QCOMPARE(klingon->accents, QList<LanguageAccent>{});
        QCOMPARE(klingon->flag, std::nullopt);
        QCOMPARE(klingon->displayName(), QString("Klingon"));

        // The accent choice still resolves against the fetched list.
        rig.env.defaults->set(LanguageService::kSelectedAccentKey, "British English");
        FakeSpeechRecognizer recognizer;
        LanguageMapper mapper(*rig.env.defaults, &languages, &recognizer);
        QCOMPARE(mapper.getCurrentLanguage().whisperCode, QString("en-GB"));

        // The next start reads the same list back from the cache.
        const QList<Language> fetched = languages.availableLanguages();
        // The fetched list was copied before this point, because the next create() destroys the
        // service that the reference belongs to. create() also takes the settings pointer anew, so
        // the second service works on the reopened settings.
        rig.env.reopenDefaults();
        QCOMPARE(rig.create().availableLanguages(), fetched);
    }

    // A server list may lack the selected language. With no accent chosen and just french
    // available, the mapper still answers with the name "english", the code en and the locale
    // en-US, and a null recogniser does not disturb it.
    void aFetchedListWithoutEnglishStillAnswersEnglish() {
        LanguageRig rig;
        LanguageService& languages = rig.create();
        rig.service.enqueue("GET", "/api/languages", ScriptedReply::json(200, R"({"french": "fr"})"));
        QVERIFY(rig.fetch());
        LanguageMapper mapper(*rig.env.defaults, &languages, nullptr);
        const LanguageMapper::Language current = mapper.getCurrentLanguage();
        QCOMPARE(current.whisperCode, QString("english"));
        QCOMPARE(current.isoCode, QString("en"));
        QCOMPARE(current.primaryLocale, QString("en-US"));
    }

    void cacheAgeDecidesTheCreationFetch_data() {
        QTest::addColumn<QVariant>("stamp");  // invalid: no time stamp
        QTest::addColumn<bool>("fetches");
        // The limit itself is still fresh: an age of exactly 3600 s does not fetch, 3600.5 s does.
        // The comparison therefore has to keep fractions of a second.
        QTest::newRow("exactly 3600 s old is fresh") << QVariant(kNowSeconds - LanguageService::kCacheMaxAgeSeconds)
                                                     << false;
        QTest::newRow("3600.5 s old is stale") << QVariant(kNowSeconds - 3600.5) << true;
        // Without a stamp the age comes to 2,000,000,000 s, so the cache is used at first and then
        // replaced.
        QTest::newRow("no time stamp counts as 1970") << QVariant() << true;
    }
    void cacheAgeDecidesTheCreationFetch() {
        QFETCH(QVariant, stamp);
        QFETCH(bool, fetches);
        // The clock stays at kNow throughout, so the ages in the rows are exact. Cache, stamp and
        // reply have to be in place before create(), where the fetch is decided.
        LanguageRig rig(true);
        rig.env.defaults->set(LanguageService::kCacheKey, cacheOf({kCachedA}));
        if (stamp.isValid()) rig.env.defaults->set(LanguageService::kCacheTimestampKey, stamp);
        // Queued for the fresh rows too: an unwanted fetch would then succeed and show up as
        // english.
        rig.service.enqueue("GET", "/api/languages", ScriptedReply::json(200, R"({"english": "en"})"));
        LanguageService& languages = rig.create();
        // Asked before the event loop can deliver the reply. A finished fetch stores a new stamp,
        // and the answer would then be false.
        QCOMPARE(languages.shouldFetchLanguages(), fetches);
        QVERIFY(rig.settled());
        QCOMPARE(rig.service.requests("GET", "/api/languages").size(), fetches ? 1 : 0);
        QCOMPARE(namesOf(languages.availableLanguages()), fetches ? QStringList{"english"} : QStringList{"klingon"});
        QVERIFY(rig.logs.contains(fetches ? "📥 Language cache expired (>1 hour), fetching fresh data"
                                          : "📋 Using cached languages (1 languages)"));
    }

    void creationReadsTheCacheOrTheBuiltIns_data() {
        QTest::addColumn<QVariant>("cache");  // invalid: absent
        QTest::addColumn<QStringList>("names");
        const QStringList builtIn = namesOf(LanguageCatalog::builtInLanguages());
        // Stored order is kept: the list was sorted before it was written.
        QTest::newRow("a good cache is used as stored")
            << QVariant(cacheOf({kCachedA, kCachedB})) << QStringList{"klingon", "elvish"};
        QTest::newRow("no cache") << QVariant() << builtIn;
        QTest::newRow("an empty cached list counts as missing") << QVariant(QByteArray("[]")) << builtIn;
        // One bad entry discards the whole cache: klingon is complete here, but the built-ins are
        // used.
        QTest::newRow("an entry without a code spoils the cache")
            << QVariant(QByteArray(R"([{"name": "klingon", "code": "tlh"}, {"name": "elvish"}])")) << builtIn;
        QTest::newRow("an accent without a region spoils the cache")
            << QVariant(QByteArray(
                   R"([{"name": "x", "code": "x", "accents": [{"name": "a", "mac_code": "x-X", "flag": ""}]}])"))
            << builtIn;
    }
    void creationReadsTheCacheOrTheBuiltIns() {
        QFETCH(QVariant, cache);
        QFETCH(QStringList, names);
        LanguageRig rig;
        if (cache.isValid()) rig.env.defaults->set(LanguageService::kCacheKey, cache);
        LanguageService& languages = rig.create();
        QCOMPARE(namesOf(languages.availableLanguages()), names);
        // Whichever list was taken, the selected language reads as English when the user has
        // chosen none.
        QCOMPARE(rig.env.defaults->stringValue("SelectedLanguage"), QString("English"));
    }

    void theBuiltInListMatchesTheCatalogue() {
        const QList<Language>& builtIn = LanguageCatalog::builtInLanguages();
        // These totals and the two below change with the table, so adding a language or an accent
        // means updating them.
        QCOMPARE(builtIn.size(), 61);
        int accents = 0, withAccents = 0;
        for (const Language& l : builtIn) {
            // A built-in entry needs a flag and an accent list. A language without accents has an
            // empty list and not a missing one, which lets the loop dereference it.
            QVERIFY(l.flag && !l.flag->isEmpty());
            QVERIFY(l.accents);
            accents += l.accents->size();
            withAccents += l.accents->isEmpty() ? 0 : 1;
        }
        QCOMPARE(accents, 34);
        QCOMPARE(withAccents, 10);
        // The table's order is the display-name order.
        QCOMPARE(builtIn.first().name, QString("afrikaans"));
        QCOMPARE(builtIn.last().name, QString("welsh"));
        // Reversed first, because a list already in order would pass even if sorting did nothing.
        QList<Language> resorted = builtIn;
        std::reverse(resorted.begin(), resorted.end());
        LanguageCatalog::sortByDisplayName(resorted);
        QCOMPARE(namesOf(resorted), namesOf(builtIn));
        // Finds the entry for en by value in the list, so the lookup by code and the list must
        // agree on the whole entry.
        QCOMPARE(builtIn.at(builtIn.indexOf(*LanguageCatalog::builtInLanguageWithCode("en"))).displayName(),
                 QString::fromUtf8("English 🇺🇸"));
        QCOMPARE(*LanguageCatalog::builtInLanguageWithCode("cy")->flag,
                 QString::fromUtf8("\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xB7\xF3\xA0\x81\xAC"
                                   "\xF3\xA0\x81\xB3\xF3\xA0\x81\xBF"));
    }

    void sortingIsByCodePoints() {
        // Capitals before small letters; equal names keep their order.
        QList<Language> list{{"b", "1", {}, {}}, {"english", "2", {}, {}}, {"eNglish", "3", {}, {}},
                             {"a", "4", {}, {}}, {"english", "5", {}, {}}};
        LanguageCatalog::sortByDisplayName(list);
        QStringList codes;
        for (const Language& l : list) codes << l.code;
        // The display names are B, English, ENglish, A and English. A and B come first, then
        // ENglish because N sorts before n, then the two equal names with codes 2 and 5 in their
        // given order.
        QCOMPARE(codes, (QStringList{"4", "1", "3", "2", "5"}));
    }

    void lookupIsByNameIgnoringCase() {
        LanguageRig rig;
        LanguageService& languages = rig.create();
        QCOMPARE(languages.getLanguage("ENGLISH").value_or(Language{}).code, QString("en"));
        // A code is not a name, so en finds nothing although English is in the list.
        QCOMPARE(languages.getLanguage("en"), std::nullopt);
    }

    void systemLanguageTable_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("resultCode");
        QTest::newRow("German") << "de" << "german" << "de";
        QTest::newRow("Norwegian as no") << "no" << "norwegian" << "no";
        // Codes are matched as they are, without aliases: no is known, nb falls back to English
        // like an unknown code.
        QTest::newRow("Bokmål is not in the table") << "nb" << "english" << "en";
        QTest::newRow("an unknown code") << "xx" << "english" << "en";
    }
    void systemLanguageTable() {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, resultCode);
        const Language language = LanguageService::systemLanguageFor(code);
        // The answer is a bare language with an empty accent list and no flag, even for languages
        // that have both in the built-in table.
        QCOMPARE(language, (Language{name, resultCode, QList<LanguageAccent>{}, std::nullopt}));
    }
    // The result depends on the machine's own settings, so the test checks just what holds
    // anywhere: there is a name, and no flag.
    void detectingTheSystemLanguageAlwaysAnswers() {
        const Language language = LanguageService::detectSystemLanguage();
        QVERIFY(!language.name.isEmpty());
        QCOMPARE(language.flag, std::nullopt);
    }

    void aChoiceIsStoredAnnouncedAndPushed_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("log");
        QTest::newRow("pushed") << 200 << "✅ LanguageService: Language synced to API";
        QTest::newRow("a failed push only logs")
            << 500 << "⚠️ LanguageService: Failed to sync language to API: Network error: Server error (HTTP 500)";
    }
    void aChoiceIsStoredAnnouncedAndPushed() {
        QFETCH(int, status);
        QFETCH(QString, log);
        SettingsPushRig push;
        // The 500 row answers the push with a server error, to show that the choice does not
        // depend on the reply.
        push.service.enqueue("POST", "/api/user", ScriptedReply::json(status, "{}"));
        NotificationCenter notifications;
        QStringList posted;
        connect(&notifications, &NotificationCenter::posted,
                [&](const QString& name, const QVariant&) { posted << name; });
        LanguageService::Dependencies d;
        d.defaults = push.env.defaults.get();
        d.clock = &push.env.clock;
        d.session = &push.session;
        d.notifications = &notifications;
        // Uses the account settings' own sync instead of a stub, so the request body can be read
        // back below.
        d.pushSettings = [&](LanguageService::PushDone done) { push.settings->syncFromUserDefaults(std::move(done)); };
        d.fetchOnCreation = false;
        LanguageService languages(std::move(d));

        // An accent left from an earlier choice. Choosing french without an accent has to remove
        // it, or it would be applied to the wrong language.
        push.env.defaults->set("SelectedLanguageAccent", "British English");
        languages.setSelectedLanguage("french", std::nullopt);
        QCOMPARE(push.env.defaults->stringValue("SelectedLanguage"), QString("french"));
        QVERIFY(!push.env.defaults->containsStored("SelectedLanguageAccent"));
        // Checked before the event loop runs again, so the notice is sent within
        // setSelectedLanguage and does not wait for the push.
        QCOMPARE(posted, QStringList{"LanguagesUpdated"});
        QTRY_VERIFY(push.logs.contains(log));
        QVERIFY(push.settled());
        QCOMPARE(push.bodies().size(), 1);
        const QJsonObject preferences = push.bodies().first()["preferences"].toObject();
        QCOMPARE(preferences["language"].toString(), QString("french"));
        // The removed accent is left out of the body under both names, and not sent as an empty
        // text.
        QVERIFY(!preferences.contains("language_accent"));
        QVERIFY(!preferences.contains("accent"));
        // The local choice stands whatever the push answered.
        QCOMPARE(push.env.defaults->stringValue("SelectedLanguage"), QString("french"));
    }

    void aPushWithoutMessageLogsUnknown() {
        LanguageRig rig;
        // Answers within the call, so the log line can be checked without waiting.
        rig.pushReply = [](LanguageService::PushDone done) { done(false, std::nullopt); };
        LanguageService& languages = rig.create();
        languages.setSelectedLanguage("english", QString("British English"));
        QCOMPARE(rig.env.defaults->stringValue("SelectedLanguageAccent"), QString("British English"));
        QCOMPARE(rig.pushes, 1);
        QVERIFY(rig.logs.contains("⚠️ LanguageService: Failed to sync language to API: Unknown"));
    }
};

WT_TEST(TestLanguageService)
#include "TestLanguageService.moc"
