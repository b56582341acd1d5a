/*
 * Checks how stored language and accent choices turn into a mapper record with a display name, an
 * upload code, an ISO code and an ordered list of locales, and how that record then finds a speech
 * recogniser. The main table drives both steps in sequence: choices go into the defaults,
 * getCurrentLanguage builds the record, and getSpeechRecognizer matches its locales against those
 * the fake recogniser supports. Smaller tests cover a mapper without a recogniser, conversion of
 * catalogue languages, the locale tables and locale comparison.
 */
#include "catalogs/Language.h"
#include "catalogs/LanguageMapper.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {
// The mapper over the built-in list, a recogniser with the given locales and a
// fixed system language.
struct MapperFixture {
    // The mapper member is already constructed when this body sets the locales, so the tests rely
    // on it asking the recogniser at lookup time and not keeping an earlier answer.
    explicit MapperFixture(QStringList locales, QString systemCode = QStringLiteral("en")) : systemCode_(systemCode) {
        recognizer.setSupportedLocales(std::move(locales));
    }
    // An empty argument leaves its key unset, which is how a row expresses that nothing was
    // stored.
    void choose(const QString& language, const QString& accent) {
        if (!language.isEmpty()) env.defaults->set("SelectedLanguage", language);
        if (!accent.isEmpty()) env.defaults->set("SelectedLanguageAccent", accent);
    }
    TestEnvironment env;
    LogCapture logs;
    FakeSpeechRecognizer recognizer;
    QString systemCode_;
    // Declared last because it refers to the members above it. The lambda captures this, so a
    // fixture must stay where it was built.
    LanguageMapper mapper{*env.defaults, nullptr, &recognizer, [this] { return systemCode_; }};
};

// The order is part of what is checked. Below, index 1 (en-GB) and index 4 (en-IN) are moved to
// the front to form the accent lists.
const QStringList kEnglishLocales{"en-US", "en-GB", "en-AU", "en-CA", "en-IN", "en-NZ", "en-IE", "en-SG", "en-ZA"};
}  // namespace

class TestLanguageMapper : public QObject {
    Q_OBJECT
private slots:
    // The upload code depends on the kind of record: a plain language gives its lower-case name,
    // such as "english", while an accent gives its locale, such as "en-GB". The ISO code is "en"
    // for both.
    void theCurrentLanguage_data() {
        QTest::addColumn<QString>("language");  // empty: nothing stored
        QTest::addColumn<QString>("accent");
        QTest::addColumn<QStringList>("supported");
        QTest::addColumn<QString>("systemCode");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("whisperCode");
        QTest::addColumn<QString>("isoCode");
        QTest::addColumn<QStringList>("locales");
        QTest::addColumn<QString>("recognizerLocale");  // empty: no recogniser
        QTest::addColumn<QString>("log");               // a line that must appear; empty: none required

        const QStringList us{"en-US"};
        QTest::newRow("nothing stored is English")
            << "" << "" << us << "en" << "English" << "english" << "en" << kEnglishLocales << "en-US" << "";
        QTest::newRow("English uploads english")
            << "English" << "" << us << "en" << "English" << "english" << "en" << kEnglishLocales << "en-US" << "";
        QStringList british = kEnglishLocales;
        // An accent puts its own locale first and keeps the others in order: en-GB, en-US, en-AU
        // and so on.
        british.move(1, 0);
        // Upload and recognition are decided separately. The recogniser lacks en-GB, so the next
        // listed locale, en-US, is used for it, while the upload code stays en-GB.
        QTest::newRow("British English on an en-US recogniser uploads en-GB")
            << "english" << "British English" << us << "en" << "British English" << "en-GB" << "en" << british
            << "en-US" << "";
        QTest::newRow("an accent name matches in any letter case")
            << "english" << "british english" << us << "en" << "British English" << "en-GB" << "en" << british
            << "en-US" << "";
        QTest::newRow("a stored language naming an accent is that accent")
            << "British English" << "" << us << "en" << "British English" << "en-GB" << "en" << british << "en-US"
            << "";
        // The recogniser offers "en_GB", but the result is always given in the hyphen form.
        QTest::newRow("underscore and hyphen forms are the same locale")
            << "english" << "British English" << QStringList{"en_GB"} << "en" << "British English" << "en-GB" << "en"
            << british << "en-GB" << "";
        // With no German locale supported, the accent is dropped altogether: name, upload code and
        // list order become those of plain German, so de-DE leads instead of de-CH. Even then no
        // recogniser is found.
        QTest::newRow("Swiss German without a German recogniser is German, unrecognised")
            << "German" << "Swiss German" << us << "en" << "German" << "german" << "de"
            << QStringList{"de-DE", "de-AT", "de-CH"} << ""
            << "🔄 LanguageMapper: Accent 'Swiss German' not supported, falling back to base language 'German'";
        QStringList indian = kEnglishLocales;
        indian.move(4, 0);
        // None of the listed English locales is supported. The search then accepts any locale with
        // the same language part, so de-DE is passed over and en_JM is taken as en-JM.
        QTest::newRow("an accent falls back to any locale of its language")
            << "english" << "Indian English" << QStringList{"de-DE", "en_JM"} << "en" << "Indian English" << "en-IN"
            << "en" << indian << "en-JM" << "🔄 LanguageMapper: Using fallback locale en-JM for Indian English";
        // The same en-JM is refused here, because only accents may use a locale outside their
        // list.
        QTest::newRow("a language record gets no such fallback")
            << "English" << "" << QStringList{"en-JM"} << "en" << "English" << "english" << "en" << kEnglishLocales
            << "" << "❌ LanguageMapper: No supported locale for English";
        // Without a table entry the ISO code itself becomes the only locale, here "af".
        QTest::newRow("a language without a table entry lists its code")
            << "afrikaans" << "" << us << "en" << "Afrikaans" << "afrikaans" << "af" << QStringList{"af"} << ""
            << "❌ LanguageMapper: No supported locale for Afrikaans";
        QTest::newRow("an unknown language is English")
            << "Klingon" << "" << us << "en" << "English" << "english" << "en" << kEnglishLocales << "en-US" << "";
        QTest::newRow("Auto Detect is the system language")
            << "Auto Detect" << "" << us << "de" << "German" << "german" << "de"
            << QStringList{"de-DE", "de-AT", "de-CH"} << "" << "";
        // The code "nb" leads to no known language, so the result is the same English record as
        // with nothing stored.
        QTest::newRow("Auto Detect on a system language outside the table is English")
            << "Auto Detect" << "" << us << "nb" << "English" << "english" << "en" << kEnglishLocales << "en-US"
            << "";
    }
    void theCurrentLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, accent);
        QFETCH(QStringList, supported);
        QFETCH(QString, systemCode);
        QFETCH(QString, displayName);
        QFETCH(QString, whisperCode);
        QFETCH(QString, isoCode);
        QFETCH(QStringList, locales);
        QFETCH(QString, recognizerLocale);
        QFETCH(QString, log);
        MapperFixture f(supported, systemCode);
        f.choose(language, accent);

        const LanguageMapper::Language current = f.mapper.getCurrentLanguage();
        QCOMPARE(current.displayName, displayName);
        QCOMPARE(current.whisperCode, whisperCode);
        QCOMPARE(current.isoCode, isoCode);
        QCOMPARE(current.appleLocales, locales);
        // The primary locale is the head of the list, whether or not a recogniser supports it.
        QCOMPARE(current.primaryLocale, std::optional<QString>(locales.first()));

        const auto recognizer = f.mapper.getSpeechRecognizer(current);
        if (recognizerLocale.isEmpty()) {
            QCOMPARE(recognizer.has_value(), false);
        } else {
            QVERIFY(recognizer);
            QCOMPARE(recognizer->locale, recognizerLocale);
            // The recogniser carries the record's name, even when it runs on a fallback locale
            // such as en-US for British English.
            QCOMPARE(recognizer->displayName, displayName);
        }
        // Read after both calls, since a row's line may come from building the record or from the
        // recogniser lookup. On failure the message prints all captured lines.
        if (!log.isEmpty()) QVERIFY2(f.logs.contains(log), qPrintable(f.logs.lines().join('\n')));
    }

    // Only the accent is stored, and it alone selects the record. With no recogniser to rule the
    // accent out, it is not reduced to German as in the table above, and its first locale, de-CH,
    // is returned unchecked.
    void withoutARecognizerTheFirstListedLocaleServes() {
        TestEnvironment env;
        env.defaults->set("SelectedLanguageAccent", "Swiss German");
        LanguageMapper mapper(*env.defaults);
        const LanguageMapper::Language current = mapper.getCurrentLanguage();
        QCOMPARE(current.whisperCode, QString("de-CH"));
        QCOMPARE(mapper.getSupportedAppleLocale(current), QString("de-CH"));
    }

    void convertingACatalogueLanguage() {
        TestEnvironment env;
        LanguageMapper mapper(*env.defaults);
        const LanguageMapper::Language afrikaans = mapper.convertToMapperLanguage(Language{"Afrikaans", "af", {}, {}});
        QCOMPARE(afrikaans.appleLocales, QStringList{"af"});
        QCOMPARE(afrikaans.whisperCode, QString("afrikaans"));
        // The locale table is keyed by the lower-case name.
        QCOMPARE(mapper.convertToMapperLanguage(Language{"Catalan", "ca", {}, {}}).appleLocales, QStringList{"ca-ES"});
        // Each word is capitalised and the rest lowered, unlike Language::displayName, which
        // changes the first character only.
        QCOMPARE(mapper.convertToMapperLanguage(Language{"south AFRICAN english", "en", {}, {}}).displayName,
                 QString("South African English"));
    }

    // The sizes are fixed numbers, so adding or removing a table entry means updating them here
    // too.
    void theTablesFollowTheBuiltInAccents() {
        TestEnvironment env;
        LanguageMapper mapper(*env.defaults);
        QCOMPARE(mapper.accentToAppleLocaleMapping().size(), 34);
        QCOMPARE(mapper.baseLanguageToAppleLocaleMapping().size(), 32);
        // Each built-in accent must map to its own mac_code. A name missing from the table yields
        // an empty string and fails the comparison. The loop dereferences the optional list, so
        // every built-in language has to carry one.
        for (const Language& language : LanguageCatalog::builtInLanguages())
            for (const LanguageAccent& accent : *language.accents)
                QCOMPARE(mapper.accentToAppleLocaleMapping().value(accent.name), accent.mac_code);
        QCOMPARE(mapper.baseLanguageToAppleLocaleMapping().value("hindi"), (QStringList{"hi-IN", "hi-Latn"}));
    }

    // Only the separator is ignored. Language and region must both agree, so "en" alone does not
    // stand for "en-US".
    void localeFormsCompare_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("underscore and hyphen") << "en_US" << "en-US" << true;
        QTest::newRow("another region") << "en_US" << "en-GB" << false;
        QTest::newRow("language alone") << "en" << "en-US" << false;
    }
    void localeFormsCompare() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(LanguageMapper::sameLocale(a, b), same);
    }
};

WT_TEST(TestLanguageMapper)
#include "TestLanguageMapper.moc"
