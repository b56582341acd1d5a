/*
 * Checks how the language and tone catalogues deliver fetch completions, and how a Language is
 * labelled, stored as JSON and hashed. A completion has to arrive later from the event loop, once
 * per fetch, and not at all once its service is gone. The fetch tests share a fixture with a local
 * server and create the language service without its automatic fetch, so the calls they count come
 * from their own fetches.
 */
#include "LocalService.h"
#include "account/Settled.h"
#include "catalogs/LanguageService.h"
#include "catalogs/ToneService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QJsonDocument>
#include <QTest>
#include <functional>
#include <memory>

namespace {
// A language catalogue pointed at the stand-in, which answers every fetch.
struct LanguageFixture {
    LanguageFixture() {
        service.start();
        // A handler suits this fixture better than a single queued reply, because one test fetches
        // twice.
        service.setHandler("GET", "/api/languages", [](const localservice::RecordedRequest&) {
            return localservice::ScriptedReply::json(200, R"({"english": "en"})");
        });
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
    }
    // The service receives pointers into the fixture, so it must be destroyed before the fixture.
    // Turning off fetchOnCreation keeps a start-up request from mixing with the fetch under test.
    std::unique_ptr<LanguageService> make() {
        LanguageService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.session = &session;
        d.fetchOnCreation = false;
        return std::make_unique<LanguageService>(std::move(d));
    }
    TestEnvironment env;
    localservice::LocalService service;
    HttpSession session{HttpSession::systemConfiguration()};
};
}  // namespace

// Start-up awaits each fetch through its completion; it must come from the main
// loop, never from inside the call, whatever the fetch finds.
class TestCatalogFetches : public QObject {
    Q_OBJECT
private slots:
    void fetchesCompleteOnTheMainLoop_data() {
        QTest::addColumn<QString>("catalogue");
        QTest::addColumn<QString>("baseUrl");  // empty: the stand-in
        QTest::newRow("languages") << "languages" << "";
        QTest::newRow("languages at an invalid address") << "languages" << "http://";
        QTest::newRow("languages at a refused address") << "languages" << "http://example.com";
        QTest::newRow("tones") << "tones" << "";
    }
    void fetchesCompleteOnTheMainLoop() {
        QFETCH(QString, catalogue);
        QFETCH(QString, baseUrl);
        LanguageFixture fixture;
        if (!baseUrl.isEmpty()) fixture.env.defaults->set(ServiceEndpoints::kBaseUrlKey, baseUrl);
        const std::unique_ptr<LanguageService> languages = fixture.make();
        ToneService tones;
        // Gives both services one call shape, so every row goes through the same assertions.
        const std::function<void(std::function<void()>)> fetch = [&](std::function<void()> done) {
            if (catalogue == "languages")
                languages->fetchLanguages(std::move(done));
            else
                tones.fetchTones(std::move(done));
        };

        int calls = 0;
        fetch([&] { ++calls; });
        // Checked before the event loop has run; any count above 0 means the completion came from
        // inside the call.
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QVERIFY(sessionSettled(fixture.session));
        // Repeated after the session has settled, to catch a second completion that arrives late.
        QCOMPARE(calls, 1);
        QVERIFY(!languages->isLoading());

        // A fetch without a completion is harmless.
        fetch({});
        // The empty function would only be invoked when the fetch ends, so the loop has to run
        // before this case proves anything.
        QVERIFY(sessionSettled(fixture.session));
        QVERIFY(!languages->isLoading());
    }

    // A base URL without a host ends in an error, but the completion still runs and the built-in
    // languages stay available. The server must not have seen a request of any kind.
    void anInvalidAddressIsReported() {
        LanguageFixture fixture;
        fixture.env.defaults->set(ServiceEndpoints::kBaseUrlKey, "http://");
        const std::unique_ptr<LanguageService> languages = fixture.make();
        bool done = false;
        languages->fetchLanguages([&] { done = true; });
        QTRY_VERIFY(done);
        QCOMPARE(languages->errorMessage(), QString("Invalid URL"));
        QCOMPARE(languages->availableLanguages(), LanguageCatalog::builtInLanguages());
        QCOMPARE(fixture.service.requests().size(), 0);
    }

    void aCompletionDiesWithItsService() {
        // Declared outside the inner scope, so a completion that wrongly survives its service is
        // counted instead of writing to a dead variable.
        int calls = 0;
        LanguageFixture fixture;
        {
            // Both services are destroyed at the end of this block with their fetches still open.
            // Settling afterwards gives stray completions their chance to run.
            const std::unique_ptr<LanguageService> languages = fixture.make();
            ToneService tones;
            languages->fetchLanguages([&] { ++calls; });
            tones.fetchTones([&] { ++calls; });
        }
        QVERIFY(sessionSettled(fixture.session));
        QCOMPARE(calls, 0);
    }

    // The language's own flag wins, then the first accent's flag, then none. The accent carries a
    // different flag from the language, so the expected text shows which source was used. With an
    // empty accent list there is no first element to read.
    void displayNameCapitalisesAndAddsAFlag_data() {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("expected");
        const LanguageAccent us{"American English", "United States", "en-US", "🇺🇸"};
        QTest::newRow("its own flag") << Language{"english", "en", QList<LanguageAccent>{us}, QString("🇬🇧")}
                                      << "English 🇬🇧";
        QTest::newRow("else the first accent's flag") << Language{"english", "en", QList<LanguageAccent>{us}, {}}
                                                      << "English 🇺🇸";
        QTest::newRow("an empty accent list adds nothing") << Language{"english", "en", QList<LanguageAccent>{}, {}}
                                                           << "English";
        QTest::newRow("no list, no flag") << Language{"english", "en", {}, {}} << "English";
        // Capitalising stops after the first character, so "(latin)" keeps its lower case.
        QTest::newRow("only the first character changes") << Language{"ukrainian (latin)", "uk", {}, {}}
                                                           << "Ukrainian (latin)";
    }
    void displayNameCapitalisesAndAddsAFlag() {
        QFETCH(Language, language);
        QFETCH(QString, expected);
        QCOMPARE(language.displayName(), expected);
    }

    // The accent list is optional, and an empty list differs from an absent one: the first is
    // written as [], the second leaves the key out. The text is compared byte for byte, with keys
    // in alphabetical order because QJsonObject sorts them.
    void theCacheFormWritesOptionalMembersOnlyWhenPresent_data() {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QByteArray>("json");
        const LanguageAccent gb{"British English", "United Kingdom", "en-GB", "GB"};
        QTest::newRow("all members") << Language{"english", "en", QList<LanguageAccent>{gb}, QString("US")}
                                     << QByteArray(R"({"accents":[{"flag":"GB","mac_code":"en-GB","name":"British )"
                                                   R"(English","region":"United Kingdom"}],"code":"en","flag":"US",)"
                                                   R"("name":"english"})");
        QTest::newRow("an empty accent list is an empty array")
            << Language{"english", "en", QList<LanguageAccent>{}, {}}
            << QByteArray(R"({"accents":[],"code":"en","name":"english"})");
        QTest::newRow("absent members are left out") << Language{"english", "en", {}, {}}
                                                     << QByteArray(R"({"code":"en","name":"english"})");
    }
    void theCacheFormWritesOptionalMembersOnlyWhenPresent() {
        QFETCH(Language, language);
        QFETCH(QByteArray, json);
        QCOMPARE(QJsonDocument(LanguageCatalog::toJson(language)).toJson(QJsonDocument::Compact), json);
        // Reading back must restore the same value, including the difference between an empty list
        // and none.
        QCOMPARE(LanguageCatalog::languageFromJson(QJsonDocument::fromJson(json).object()), language);
        // Equal values need equal hashes, or a language read from the cache would be missed in a
        // QHash or QSet.
        QCOMPARE(qHash(*LanguageCatalog::languageFromJson(QJsonDocument::fromJson(json).object())), qHash(language));
    }
    // Keeps the hash in line with equality and the stored form, both of which separate an empty
    // list from no list.
    void anEmptyAccentListHashesApartFromNone() {
        QVERIFY(qHash(Language{"english", "en", QList<LanguageAccent>{}, {}}) != qHash(Language{"english", "en", {}, {}}));
    }
};

WT_TEST(TestCatalogFetches)
#include "TestCatalogFetches.moc"
