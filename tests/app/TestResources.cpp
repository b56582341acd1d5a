/*
 * Checks how resources are found and read: which folder serves as the resource bundle, which
 * language folder in it is used, and how texts and counts come out of its tables. The lookup tests
 * build small folder trees in a temporary directory, while the tests of shipped texts use the
 * bundle compiled into the program. A LocalizationService takes its language from the stored
 * defaults when created, and setLanguage then stores, searches and announces anew. Many checks
 * compare log lines, because these show which of several possible places was chosen. The last test
 * covers a registry of windows that does not own them.
 */
#include "app/LocalizationService.h"
#include "app/NotificationCenter.h"
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "app/WindowStateManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Creates the missing parent folders first, so one call can set up a whole branch of a tree. An
// existing file is overwritten. A short write counts as failure, and the result must be used,
// since a fixture that was not written would make a later lookup check meaningless.
[[nodiscard]] bool makeFile(const QString& path, const QByteArray& content = "x") {
    if (!QDir().mkpath(QFileInfo(path).path())) return false;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}
[[nodiscard]] bool makeDir(const QString& path) { return QDir().mkpath(path); }
}  // namespace

class TestResources : public QObject {
    Q_OBJECT
private slots:
    // Candidates are added from the lowest rank to the highest, and the earlier ones stay in
    // place. Each new one therefore has to win against all those below it, which proves the order
    // and not just that a folder can be found. From the top the order is: bundle in the resources,
    // in the program's folder, in the installed data, beside the code, then the resource folder
    // itself, and last the program's folder.
    void bundleLookupOrder() {
        QTemporaryDir root;
        ResourceBundle::Locations l;
        l.mainResourceDir = root.filePath("res");
        l.mainBundleDir = root.filePath("app");
        l.installedDataDir = root.filePath("share");
        l.codeResourceDir = root.filePath("code");
        QVERIFY(makeDir(l.mainResourceDir));
        QVERIFY(makeDir(l.mainBundleDir));
        const QString B = ResourceBundle::kBundleName;
        LogCapture logs;

        // Nothing anywhere: the program's own folder.
        QCOMPARE(ResourceBundle::find(l), l.mainBundleDir);
        QCOMPARE(logs.lines().last(), QString("⚠️ Could not find resource bundle, falling back to main bundle"));

        // A folder with the bundle's name but none of the markers is passed over.
        QVERIFY(makeFile(l.mainResourceDir + "/" + B + "/readme.txt"));
        QCOMPARE(ResourceBundle::find(l), l.mainBundleDir);

        // The main resource folder itself qualifies last.
        QVERIFY(makeDir(l.mainResourceDir + "/en.lproj"));
        QCOMPARE(ResourceBundle::find(l), l.mainResourceDir);

        // The language marker must be a folder.
        QVERIFY(makeFile(l.codeResourceDir + "/" + B + "/en.lproj"));
        QCOMPARE(ResourceBundle::find(l), l.mainResourceDir);
        // Each earlier candidate comes before the later ones: the code's module...
        QVERIFY(QFile::remove(l.codeResourceDir + "/" + B + "/en.lproj"));
        QVERIFY(makeDir(l.codeResourceDir + "/" + B + "/en.lproj"));
        QCOMPARE(ResourceBundle::find(l), l.codeResourceDir + "/" + B);
        // ...the installed data folder...
        QVERIFY(makeFile(l.installedDataDir + "/" + B + "/Assets/Icons/apple-logo.icns"));
        QCOMPARE(ResourceBundle::find(l), l.installedDataDir + "/" + B);
        // ...a bundle at the top of the program's folder...
        QVERIFY(makeFile(l.mainBundleDir + "/" + B + "/wispertail@2x.png"));
        QCOMPARE(ResourceBundle::find(l), l.mainBundleDir + "/" + B);
        // ...and one inside the resources comes first of all.
        QVERIFY(makeFile(l.mainResourceDir + "/" + B + "/Assets/Icons/apple-logo.icns"));
        QCOMPARE(ResourceBundle::find(l), l.mainResourceDir + "/" + B);
        QCOMPARE(logs.lines().last(), "📦 Found resource bundle at: " + l.mainResourceDir + "/" + B);
    }

    void compiledInBundleIsFound() {
        // The prefix ":/" is Qt's path into resources compiled into the binary, so this bundle
        // needs no files on disk.
        QCOMPARE(ResourceBundle::moduleBundle(), ":/" + ResourceBundle::kBundleName);
        QVERIFY(QFile::exists(ResourceBundle::moduleBundle() + "/Assets/Icons/wispertail.svg"));
    }

    // The names are in the order in which folders are tried: the code as given, with underscores,
    // its part before the first hyphen, then the lower-case forms. Repeats are dropped, so "en"
    // gives one name. "pt-BR-x" is cut to "pt", not to "pt-BR".
    void languageCandidates_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("zh-Hans") << "zh-Hans" << QStringList({"zh-Hans", "zh_Hans", "zh", "zh-hans", "zh_hans"});
        QTest::newRow("EN") << "EN" << QStringList({"EN", "en"});
        QTest::newRow("en") << "en" << QStringList({"en"});
        QTest::newRow("pt-BR-x") << "pt-BR-x" << QStringList({"pt-BR-x", "pt_BR_x", "pt", "pt-br-x", "pt_br_x"});
    }
    void languageCandidates() {
        QFETCH(QString, code);
        QFETCH(QStringList, names);
        QCOMPARE(LocalizationService::candidateNames(code), names);
    }

    // One service goes through every step of the search, while the folders change underneath it.
    // The order of the blocks matters: the later ones delete the English folders that the earlier
    // ones fall back to.
    void languageFoldersAndFallbacks() {
        QTemporaryDir root;
        const QString bundle = root.filePath("bundle");
        const QString main = root.filePath("main");
        QVERIFY(makeFile(bundle + "/en.lproj/Localizable.strings", "\"Quit\" = \"Quit\";\n\"Only English\" = \"Only English\";"));
        // The folder name is the last of the five candidates for zh-Hans, so finding it shows that
        // the whole list is tried.
        QVERIFY(makeFile(bundle + "/zh_hans.lproj/Localizable.strings", "\"Quit\" = \"退出\";"));
        // German exists only in the program's own resources and Spanish in both places, which
        // separates "found in the second place" from "the first place wins".
        QVERIFY(makeFile(main + "/de.lproj/Localizable.strings", "\"Quit\" = \"Beenden\";"));
        QVERIFY(makeFile(main + "/en.lproj/Localizable.strings", "\"Quit\" = \"Quit (main)\";"));
        QVERIFY(makeFile(main + "/es.lproj/Localizable.strings", "\"Quit\" = \"Salir (main)\";"));
        QVERIFY(makeFile(bundle + "/es.lproj/Localizable.strings", "\"Quit\" = \"Salir\";"));
        TestEnvironment env;
        LogCapture logs;

        // Nothing is stored yet, so the service starts in English.
        LocalizationService l10n(*env.defaults, bundle, main);
        QCOMPARE(l10n.currentLanguage(), QString("en"));
        QVERIFY(!env.defaults->containsStored("AppLanguage"));  // creation does not write
        QCOMPARE(l10n.bundlePath(), bundle + "/en.lproj");
        QCOMPARE(logs.lines(), QStringList({"🌍 LocalizationService: Attempting to load bundle for: en",
                                          "🔎 Looking for bundles: [en]",
                                          "✅ Found bundle in Bundle.moduleBundle for 'en' at " + bundle + "/en.lproj"}));

        // Created after the service, so the count below starts with the first change of language.
        QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
        l10n.setLanguage("zh-Hans");
        QCOMPARE(l10n.bundlePath(), bundle + "/zh_hans.lproj");
        QCOMPARE(l10n.localizedString("Quit", "menu"), QString("退出"));
        QCOMPARE(l10n.localizedString("Only English"), QString("Only English"));  // missing: the key
        QCOMPARE(env.defaults->stringValue("AppLanguage"), std::optional<QString>("zh-Hans"));
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.at(0).at(0).toString(), QString("AppLanguageChanged"));
        // The log names the candidate that matched, zh_hans, and not the code that was asked for.
        QVERIFY(logs.contains("✅ Found bundle in Bundle.moduleBundle for 'zh_hans' at " + bundle + "/zh_hans.lproj"));

        l10n.setLanguage("de");
        QCOMPARE(l10n.localizedString("Quit"), QString("Beenden"));
        QVERIFY(logs.contains("✅ Found bundle in Bundle.main for 'de' at " + main + "/de.lproj"));

        l10n.setLanguage("de");  // the same code again does it all again
        // One post each for zh-Hans, de and de again. Setting the current language is not skipped,
        // and that is what lets the later steps ask for "fr" repeatedly after changing the
        // folders.
        QCOMPARE(posted.count(), 3);

        // The same folder in both places: the resource bundle's wins.
        l10n.setLanguage("es");
        QCOMPARE(l10n.bundlePath(), bundle + "/es.lproj");
        QCOMPARE(l10n.localizedString("Quit"), QString("Salir"));

        // No folder matches any form of this code, so the English one of the resource bundle is
        // used.
        l10n.setLanguage("fr");
        QVERIFY(logs.contains("⚠️ LocalizationService: Could not find bundle for fr. Falling back to English."));
        QCOMPARE(logs.lines().last(), QString("⚠️ Using English fallback bundle."));
        QCOMPARE(l10n.bundlePath(), bundle + "/en.lproj");

        // English only in the program's own resources: that one.
        QVERIFY(QDir(bundle + "/en.lproj").removeRecursively());
        l10n.setLanguage("fr");
        QCOMPARE(l10n.bundlePath(), main + "/en.lproj");
        QCOMPARE(logs.lines().last(), QString("⚠️ Using English fallback bundle."));
        QCOMPARE(l10n.localizedString("Quit"), QString("Quit (main)"));

        // No English anywhere: the bundle root, and keys stand for themselves.
        QVERIFY(QDir(main + "/en.lproj").removeRecursively());
        // The next check compares the complete log of one call, so the lines of the earlier calls
        // must go.
        logs.clear();
        l10n.setLanguage("fr");
        QCOMPARE(l10n.bundlePath(), bundle);
        QCOMPARE(logs.lines(), QStringList({"🌍 LocalizationService: Attempting to load bundle for: fr",
                                          "🔎 Looking for bundles: [fr]",
                                          "⚠️ LocalizationService: Could not find bundle for fr. Falling back to English.",
                                          "🚨 Using Bundle.moduleBundle root as last resort."}));
        QCOMPARE(logs.lines().last(), QString("🚨 Using Bundle.moduleBundle root as last resort."));
        // The bundle root has no table of its own, so the lookup returns the key.
        QCOMPARE(l10n.localizedString("Quit"), QString("Quit"));

        // The stored choice is read back at the next creation.
        LocalizationService next(*env.defaults, bundle, main);
        // What is stored is the code asked for, even though no French folder was ever found and
        // another one served in its place.
        QCOMPARE(next.currentLanguage(), QString("fr"));
    }

    // Each code must have a folder of exactly its own name in the compiled-in bundle.
    void shippedLanguagesExist() {
        TestEnvironment env;
        LocalizationService l10n(*env.defaults, ResourceBundle::moduleBundle(), ResourceBundle::mainResourceDir());
        for (const QString code : {"en", "hi", "es", "de", "fr", "zh-Hans"}) {
            l10n.setLanguage(code);
            // Comparing the path rules out the English fallback, which would otherwise also
            // deliver a text.
            QCOMPARE(l10n.bundlePath(), ResourceBundle::moduleBundle() + "/" + code + ".lproj");
            QVERIFY(!l10n.localizedString("Quit Wispertail").isEmpty());
        }
        l10n.setLanguage("de");
        QCOMPARE(l10n.localizedString("Quit Wispertail"), QString("Wispertail beenden"));
    }

    // The table read ahead for the program's service is the one of the stored language, and
    // a service of another language reads its own.
    void aTableReadAheadServesOnlyItsOwnLanguage_data() {
        QTest::addColumn<QString>("readAhead");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("quit");
        QTest::newRow("the language read ahead") << "de" << "de" << "Wispertail beenden";
        QTest::newRow("another language") << "de" << "fr" << "Quitter Wispertail";
        QTest::newRow("read ahead for English, German asked") << "en" << "de" << "Wispertail beenden";
    }
    void aTableReadAheadServesOnlyItsOwnLanguage() {
        QFETCH(QString, readAhead);
        QFETCH(QString, language);
        QFETCH(QString, quit);
        TestEnvironment env;
        // The order of these steps is the point of the test: the first value is in place when the
        // table is read ahead, and the second replaces it before the service is created and reads
        // its language.
        env.defaults->set(LocalizationService::kDefaultsKey, readAhead);
        LocalizationService::prefetchSharedTable();
        env.defaults->set(LocalizationService::kDefaultsKey, language);
        LocalizationService l10n(*env.defaults, ResourceBundle::moduleBundle(), ResourceBundle::mainResourceDir());
        QCOMPARE(l10n.bundlePath(), ResourceBundle::moduleBundle() + "/" + language + ".lproj");
        QCOMPARE(l10n.localizedString("Quit Wispertail"), quit);
        // Taken once: the next service of that language reads the table again, to the same effect.
        LocalizationService again(*env.defaults, ResourceBundle::moduleBundle(), ResourceBundle::mainResourceDir());
        QCOMPARE(again.localizedString("Quit Wispertail"), quit);
    }

    // Counts take the singular or plural form the shipped table of each language has for the number.
    void countsUseTheTablesForms_data() {
        // The two count keys are looked up for every row, so each row states both expected texts.
        QTest::addColumn<QString>("language");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("rules");
        QTest::newRow("en 1") << "en" << qint64(1) << "1 action" << "Search 1 rule";
        QTest::newRow("en 0") << "en" << qint64(0) << "0 actions" << "Search 0 rules";
        QTest::newRow("en 2") << "en" << qint64(2) << "2 actions" << "Search 2 rules";
        QTest::newRow("de 1") << "de" << qint64(1) << "1 Aktion" << "1 Regel durchsuchen";
        QTest::newRow("de 3") << "de" << qint64(3) << "3 Aktionen" << "3 Regeln durchsuchen";
        QTest::newRow("es 1") << "es" << qint64(1) << "1 acción" << "Buscar en 1 regla";
        QTest::newRow("es 0") << "es" << qint64(0) << "0 acciones" << "Buscar en 0 reglas";
        QTest::newRow("fr 0 is singular") << "fr" << qint64(0) << "0 action" << "Rechercher parmi 0 règle";
        QTest::newRow("fr 2") << "fr" << qint64(2) << "2 actions" << "Rechercher parmi 2 règles";
        QTest::newRow("hi 0 is singular") << "hi" << qint64(0) << "0 एक्शन" << "0 नियम में खोजें";
        QTest::newRow("hi 5") << "hi" << qint64(5) << "5 एक्शन" << "5 नियमों में खोजें";
        QTest::newRow("zh-Hans 1, one form") << "zh-Hans" << qint64(1) << "1 个操作" << "搜索 1 条规则";
        QTest::newRow("zh-Hans 2") << "zh-Hans" << qint64(2) << "2 个操作" << "搜索 2 条规则";
    }
    void countsUseTheTablesForms() {
        QFETCH(QString, language);
        QFETCH(qint64, count);
        QFETCH(QString, actions);
        QFETCH(QString, rules);
        TestEnvironment env;
        LocalizationService l10n(*env.defaults, ResourceBundle::moduleBundle(), ResourceBundle::mainResourceDir());
        l10n.setLanguage(language);
        // The fallback forms end in an exclamation mark, and those of the next call are bare
        // letters. Neither can equal an expected text: for "en 1" the table gives "1 action" and
        // the fallback would give "1 action!". A match therefore proves that the table was used.
        QCOMPARE(l10n.localizedCount("actions_count", count, "%1 action!", "%1 actions!"), actions);
        QCOMPARE(l10n.localizedCount("search_rules_placeholder", count, "x", "y"), rules);
    }

    // A key no table has: the English forms given, chosen by the English rule.
    void countsWithoutAnEntryFallBackToEnglish() {
        TestEnvironment env;
        LocalizationService l10n(*env.defaults, ResourceBundle::moduleBundle(), ResourceBundle::mainResourceDir());
        l10n.setLanguage("fr");
        QCOMPARE(l10n.localizedCount("no_such_count", 1, "%1 item", "%1 items"), QString("1 item"));
        // French counts 0 as singular, as the table test shows. Getting "0 items" while French is
        // set proves that the fallback forms follow the English rule and not that of the current
        // language.
        QCOMPARE(l10n.localizedCount("no_such_count", 0, "%1 item", "%1 items"), QString("0 items"));
    }

    void stringsFileParsing() {
        // The text mixes good entries with bad ones. The line without quotes must be skipped
        // without losing "b" right after it, which also has no spaces around its equals sign. The
        // last value never gets its closing quote, so that entry is dropped.
        const auto table = StringsFile::parse(
            "/* comment */\n\"a\" = \"1\";\n// line comment\n\"quote \\\"x\\\"\" = \"tab\\tnew\\nline\";\n"
            "broken line;\n\"b\"=\"2\";\n\"escapes\" = \"back\\\\slash\\rreturn\";\n\"unterminated\" = \"x");
        QCOMPARE(table.value("a"), QString("1"));
        // Escapes are resolved in keys as well as in values, so the lookup uses real quote
        // characters.
        QCOMPARE(table.value("quote \"x\""), QString("tab\tnew\nline"));
        QCOMPARE(table.value("b"), QString("2"));
        // The file text holds two backslashes, which become one, and then a backslash with r,
        // which becomes a carriage return.
        QCOMPARE(table.value("escapes"), QString("back\\slash\rreturn"));
        QVERIFY(!table.contains("unterminated"));
    }

    void windowRegistryHoldsWeakReferences() {
        LogCapture logs;
        // Shared by the whole process, so each registration made here is undone before the test
        // ends.
        auto& registry = WindowStateManager::shared();
        auto* settings = new QWidget;
        registry.registerSettingsWindow(settings);
        QCOMPARE(registry.settingsWindow(), settings);
        registry.unregisterSettingsWindow();
        QCOMPARE(registry.settingsWindow(), nullptr);
        // The same widget is registered again, because unregistering it only made the registry
        // forget it and did not delete it.
        registry.registerOnboardingWindow(settings);
        delete settings;  // released elsewhere: gone from the registry by itself
        QCOMPARE(registry.onboardingWindow(), nullptr);
        // Unregistering after the window is gone is allowed and still writes its log line.
        registry.unregisterOnboardingWindow();
        QCOMPARE(logs.lines(), QStringList({"📝 WindowStateManager: Registered settings window",
                                          "📝 WindowStateManager: Unregistered settings window",
                                          "📝 WindowStateManager: Registered onboarding window",
                                          "📝 WindowStateManager: Unregistered onboarding window"}));
    }
};

WT_TEST(TestResources)
#include "TestResources.moc"
