#include "catalogs/LanguageService.h"
#include "catalogs/ToneService.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <functional>

// Start-up awaits each fetch through its completion; it must come from the main
// loop, never from inside the call, whatever the fetch finds.
class TestCatalogFetches : public QObject {
    Q_OBJECT
private slots:
    void fetchesCompleteOnTheMainLoop_data() {
        QTest::addColumn<QString>("catalogue");
        QTest::newRow("languages") << "languages";
        QTest::newRow("tones") << "tones";
    }
    void fetchesCompleteOnTheMainLoop() {
        QFETCH(QString, catalogue);
        LanguageService languages;
        ToneService tones;
        const std::function<void(std::function<void()>)> fetch = [&](std::function<void()> done) {
            if (catalogue == "languages")
                languages.fetchLanguages(std::move(done));
            else
                tones.fetchTones(std::move(done));
        };

        int calls = 0;
        fetch([&] { ++calls; });
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(calls, 1);
        QCOMPARE(languages.availableLanguages().size(), 0);
        QCOMPARE(tones.toneGroups().size(), 0);

        // A fetch without a completion is harmless.
        fetch({});
        QVERIFY(testing_support::drainPostedEvents());
    }

    void aCompletionDiesWithItsService() {
        int calls = 0;
        {
            LanguageService languages;
            ToneService tones;
            languages.fetchLanguages([&] { ++calls; });
            tones.fetchTones([&] { ++calls; });
        }
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(calls, 0);
    }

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
        QTest::newRow("only the first character changes") << Language{"ukrainian (latin)", "uk", {}, {}}
                                                           << "Ukrainian (latin)";
    }
    void displayNameCapitalisesAndAddsAFlag() {
        QFETCH(Language, language);
        QFETCH(QString, expected);
        QCOMPARE(language.displayName(), expected);
    }
};

WT_TEST(TestCatalogFetches)
#include "TestCatalogFetches.moc"
