/*
 * Pins the JSON that the settings push sends and the values derived for it. Tests store settings,
 * API keys and word replacements through the rig, take a quick or full snapshot, and compare the
 * resulting objects whole, so an extra key fails as surely as a missing one. The data-driven tests
 * cover the derivations on their own: language code, region code and key hints. The last two look
 * at what reaches the log, where contact details and key hints must not appear.
 */
#include "SettingsPushRig.h"
#include "account/UserAccountService.h"
#include "account/UserSettingsPayload.h"
#include "catalogs/Language.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QTimeZone>

namespace {
// A null variant means no accent at all, while QVariant("") gives an optional that holds an empty
// string. The rows need both, since the code under test receives them as different inputs.
std::optional<QString> optionalText(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}
// Text that does not parse yields an empty object, so a typo in an expected literal shows up as a
// failed comparison.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }
}  // namespace

class TestSettingsPayloads : public QObject {
    Q_OBJECT
private slots:
    void languageCode_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QVariant>("accent");
        QTest::addColumn<QString>("expected");
        QTest::newRow("accent decides, whatever the language's case") << "ENGLISH" << QVariant("Indian English") << "en-IN";
        QTest::newRow("no accent, language not an accent name") << "English" << QVariant() << "en-US";
        // Not an error: a language without a code of its own is sent as en-US, so the push still
        // carries a usable value.
        QTest::newRow("unmapped language falls back") << "Dutch" << QVariant() << "en-US";
        QTest::newRow("empty accent counts as none") << "English" << QVariant("") << "en-US";
        // "Klingon" matches no accent, so the language text is looked up instead. It is itself an
        // accent name, which gives en-GB and not the en-US fallback.
        QTest::newRow("unknown accent falls through to the language") << "British English" << QVariant("Klingon")
                                                                      << "en-GB";
        QTest::newRow("language named by an accent") << "Canadian French" << QVariant() << "fr-CA";
    }
    void languageCode() {
        QFETCH(QString, language);
        QFETCH(QVariant, accent);
        QFETCH(QString, expected);
        SettingsPushRig rig;
        QCOMPARE(rig.settings->getLanguageCode(language, optionalText(accent)), expected);
    }

    // Every language the built-in catalogue offers, chosen by its main entry (no accent), sends
    // the code of the service's table, in both pushes; the table's languages are all offered.
    void everyCatalogueLanguageSendsItsCode_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // Keys are the catalogue's own lower-case names. A code changed in the service's table has
        // to be changed here as well.
        const QHash<QString, QString> table{
            {"english", "en-US"},  {"spanish", "es-ES"}, {"french", "fr-FR"},   {"german", "de-DE"},
            {"italian", "it-IT"},  {"portuguese", "pt-PT"}, {"russian", "ru-RU"}, {"japanese", "ja-JP"},
            {"chinese", "zh-CN"},  {"korean", "ko-KR"},   {"arabic", "ar-SA"},   {"hindi", "hi-IN"}};
        QSet<QString> offered;
        for (const Language& language : LanguageCatalog::builtInLanguages()) {
            offered << language.name;
            // A catalogue language outside the table expects the fallback, so adding one to the
            // catalogue needs no new entry here.
            const QString expected = table.value(language.name, "en-US");
            QTest::newRow(qPrintable(language.name)) << language.name << expected;
            // The name as a menu shows it, capitalised.
            const QString shown = language.name.left(1).toUpper() + language.name.mid(1);
            // For "english" this adds a second row, "English", with the same code, so the lookup
            // may not depend on the first letter's case.
            QTest::newRow(qPrintable(shown)) << shown << expected;
        }
        // The loop above visits only what the catalogue offers. If "hindi" were dropped from it,
        // no row would fail; this reverse check reports it.
        for (auto it = table.cbegin(); it != table.cend(); ++it)
            QVERIFY2(offered.contains(it.key()), qPrintable(it.key()));
    }
    void everyCatalogueLanguageSendsItsCode() {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        SettingsPushRig rig;
        QCOMPARE(rig.settings->getLanguageCode(language, std::nullopt), expected);
        // The account service has its own entry point for the same mapping. Both must agree, or
        // the two pushes would send different codes for one user.
        QCOMPARE(UserAccountService::getLanguageCode(language, std::nullopt), expected);
        // The third route starts from the stored setting, which also proves that the snapshot
        // reads this key.
        rig.env.defaults->set("SelectedLanguage", language);
        QCOMPARE(rig.settings->quickSnapshot().toJsonObject()["preferences"].toObject()["language_code"].toString(),
                 expected);
    }

    void regionCode_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact English name") << "en_US" << "Germany" << "DE";
        // Unlike languages, region names are matched with their case: "germany" finds nothing and
        // becomes US, the same result as for an empty name.
        QTest::newRow("case differs") << "en_US" << "germany" << "US";
        QTest::newRow("default region") << "en_US" << "United States" << "US";
        QTest::newRow("another region") << "en_US" << "France" << "FR";
        QTest::newRow("name in the user's language") << "de_DE" << "Deutschland" << "DE";
        // Names are compared in the locale's language. Under de_DE "Deutschland" is known and
        // "Germany" is not, so the latter falls back to US.
        QTest::newRow("name in another language") << "de_DE" << "Germany" << "US";
        QTest::newRow("empty name") << "en_US" << "" << "US";
    }
    void regionCode() {
        QFETCH(QString, locale);
        QFETCH(QString, region);
        QFETCH(QString, expected);
        // The locale goes in through the rig's constructor, so each row gets its own settings
        // object.
        SettingsPushRig rig(locale);
        QCOMPARE(rig.settings->getRegionCode(region), expected);
    }

    void keyHints_data() {
        QTest::addColumn<QString>("key");
        // A null prefix marks a row that expects no hints at all; prefix and suffix come together
        // or not at all.
        QTest::addColumn<QVariant>("prefix");
        QTest::addColumn<QVariant>("suffix");
        QTest::newRow("empty") << "" << QVariant() << QVariant();
        QTest::newRow("7 characters") << "abcdefg" << QVariant() << QVariant();
        QTest::newRow("8 characters would reveal the whole key") << "abcdefgh" << QVariant() << QVariant();
        // Hints show four characters at each end, eight in all. Eight of 15 is more than half, so
        // nothing is given; eight of 16 is exactly half, which makes 16 the shortest key with
        // hints.
        QTest::newRow("15 characters: hints would be more than half") << "abcdefghijklmno" << QVariant() << QVariant();
        QTest::newRow("16 characters") << "abcdefghijklmnop" << QVariant("abcd") << QVariant("mnop");
        // Each thumbs-up with its skin tone is one character of two code points.
        QTest::newRow("counted in perceived characters")
            << QString::fromUtf8("👍🏽bcdefghijklmno👍🏽") << QVariant(QString::fromUtf8("👍🏽bcd"))
            << QVariant(QString::fromUtf8("mno👍🏽"));
        // Each of these takes four UTF-16 units in a QString, 60 in total. A limit checked with
        // size() would let this key through, though a reader sees only 15 characters.
        QTest::newRow("15 perceived characters in more code units")
            << QString::fromUtf8("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽") << QVariant() << QVariant();
    }
    void keyHints() {
        QFETCH(QString, key);
        QFETCH(QVariant, prefix);
        QFETCH(QVariant, suffix);
        const auto hints = keyHintsFor(key);
        QCOMPARE(hints.has_value(), !prefix.isNull());
        if (!hints) return;
        QCOMPARE(hints->prefix, prefix.toString());
        QCOMPARE(hints->suffix, suffix.toString());
    }

    void snapshotsWithNothingStored() {
        SettingsPushRig rig;
        const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
        // Settings with no stored value and no default, such as accent, specialty or provider, are
        // missing from the object. The contact fields are different: the quick push sends them as
        // empty strings.
        QJsonObject preferences = json(R"({"language":"english","language_code":"en-US","region":"United States",
            "region_code":"US","profession":"general","ai_providers_enabled":false,"system_language":"en_US",
            "meeting_link":"","google_map":"","address":"","phone":"","miscellaneous":"","email":"","name":""})");
        // Added at run time because it depends on the machine the test runs on.
        preferences.insert("timezone", zone);
        const QJsonObject translation = json(R"({"enhance_text":false,"preserve_formatting":false})");

        const QJsonObject quick = rig.settings->quickSnapshot().toJsonObject();
        // QJsonObject returns its keys sorted, so this list has to stay alphabetical. It also
        // shows that the quick push has no dictionary section.
        QCOMPARE(quick.keys(), (QStringList{"device_uuid", "preferences", "translation"}));
        QCOMPARE(quick["device_uuid"].toString(), kSettingsDeviceId);
        QCOMPARE(quick["preferences"].toObject(), preferences);
        QCOMPARE(quick["translation"].toObject(), translation);

        // The full push leaves unset contact fields out where the quick one sends "". Removing
        // them turns the same expected object into the full form.
        for (const char* key : {"meeting_link", "google_map", "address", "phone", "miscellaneous", "email", "name"})
            preferences.remove(QLatin1String(key));
        const QJsonObject full = rig.settings->fullSnapshot().toJsonObject();
        QCOMPARE(full["preferences"].toObject(), preferences);
        QCOMPARE(full["translation"].toObject(), translation);
        QCOMPARE(full["dictionary_settings"].toObject(), json(R"({"is_globally_enabled":true,"entries":[]})"));
    }

    void storedSettingsFillEveryField() {
        SettingsPushRig rig;
        Defaults& s = *rig.env.defaults;
        // Holds two stored but empty values, the accent and context_email. The full push must send
        // both as "", whereas address and phone, never stored, are left out.
        const QVariantMap stored{
            {"SelectedLanguage", "English"},         {"SelectedLanguageAccent", ""},
            {"SelectedRegion", "Germany"},           {"SelectedProfession", "medical"},
            {"SelectedSpecialty", "cardiology"},     {"context_name", "Ada"},
            {"context_email", ""},                   {"SelectedSearchProvider", "DuckDuckGo"},
            {"ai_providers_enabled", true},          {"selected_ai_provider", "openai"},
            {"selected_ai_model", "gpt"},            {"translation_target_language", "French"},
            {"translation_tone", "formal"},          {"translation_style_id", "s1"},
            {"translation_enhance_text", true},      {"translation_preserve_formatting", false},
        };
        for (auto it = stored.begin(); it != stored.end(); ++it) s.set(it.key(), it.value());
        // The key has 23 characters, above the minimum of 16, so its ends "sk-0" and "XYZW" become
        // the hints. It is saved under the name that selected_ai_provider holds.
        rig.aiKeys.saveAPIKey(Secret("sk-0123456789abcdefXYZW"), "openai");
        WordReplacement rule;
        // Splitting at "|" gives " hello \t", " world " and two empty pieces. Trimming and
        // dropping the empty ones leaves ["hello","world"].
        rule.searchTerms = " hello \t| world ||";
        rule.replacement = "Hi";
        rule.spacingOption = SpacingOption::trimBoth;
        rule.type = "custom";
        // Sets only the terms and the disabled flag, to show the defaults: an empty replacement,
        // spacing "keep" and no type key.
        WordReplacement plain;
        plain.searchTerms = "x";
        plain.isEnabled = false;
        // The false comes out as is_globally_enabled, and the list's order as the indexes 0 and 1.
        rig.dictionary.setReplacementsFromAPI({rule, plain}, false);

        const QJsonObject full = rig.settings->fullSnapshot().toJsonObject();
        // The accent is sent under two keys, language_accent and accent, with the same value.
        // Being empty, it does not affect the code, which comes from "English".
        QJsonObject expected = json(R"({"language":"English","language_accent":"","accent":"","language_code":"en-US",
            "region":"Germany","region_code":"DE","profession":"medical","specialty":"cardiology","name":"Ada",
            "email":"","selected_search_provider":"DuckDuckGo","ai_providers_enabled":true,
            "selected_ai_provider":"openai","selected_ai_model":"gpt","ai_api_key_prefix":"sk-0",
            "ai_api_key_suffix":"XYZW","system_language":"en_US"})");
        expected.insert("timezone", QString::fromUtf8(QTimeZone::systemTimeZoneId()));
        QCOMPARE(full["preferences"].toObject(), expected);
        QCOMPARE(full["translation"].toObject(), json(R"({"target_language":"French","tone":"formal","style":"s1",
            "enhance_text":true,"preserve_formatting":false})"));
        QCOMPARE(full["dictionary_settings"].toObject(), json(R"({"is_globally_enabled":false,"entries":[
            {"index":0,"search_terms":["hello","world"],"replacement":"Hi","is_enabled":true,
             "spacing_option":"trimBoth","type":"custom"},
            {"index":1,"search_terms":["x"],"replacement":"","is_enabled":false,"spacing_option":"keep"}]})"));

        // The quick push never carries hints or the dictionary.
        const QJsonObject quick = rig.settings->quickSnapshot().toJsonObject();
        QVERIFY(!quick.contains("dictionary_settings"));
        QVERIFY(!quick["preferences"].toObject().contains("ai_api_key_prefix"));
        QCOMPARE(quick["preferences"].toObject()["address"].toString(), QString());
    }

    void logFormLeavesOutContextAndHints() {
        SettingsPushRig rig;
        rig.env.defaults->set("context_address", "1 Secret Lane");
        rig.env.defaults->set("selected_ai_provider", "openai");
        rig.aiKeys.saveAPIKey(Secret("sk-0123456789abcdefXYZW"), "openai");
        const UserSettingsPayload payload = rig.settings->fullSnapshot();
        // The sent form must contain the address and the hints first; otherwise their absence from
        // the log form below would prove nothing.
        QVERIFY(payload.toJson().contains("1 Secret Lane"));
        QVERIFY(payload.toJson().contains("ai_api_key_prefix"));
        const QByteArray logged = payload.toLogJson();
        QVERIFY(!logged.contains("1 Secret Lane"));
        // The field's name has to go as well as its value.
        QVERIFY(!logged.contains("address"));
        // This shorter text covers both the prefix and the suffix key.
        QVERIFY(!logged.contains("ai_api_key"));
        QVERIFY(logged.contains("dictionary_settings"));
    }

    void timezoneIsLogged() {
        SettingsPushRig rig;
        const QString zone = rig.settings->getSystemTimezone();
        QCOMPARE(zone, QString::fromUtf8(QTimeZone::systemTimeZoneId()));
        QVERIFY(rig.logs.contains("🕒 UserSettings: System timezone: " + zone));
        QVERIFY(rig.logs.anyStartsWith("🕒 UserSettings: Timezone abbreviation: "));
        // The offset is taken at the rig's clock, because daylight saving can change it with the
        // date. Integer division drops part hours towards zero: 19800 seconds (+5:30) gives 5, and
        // -12600 (-3:30) gives -3.
        const int hours = QTimeZone::systemTimeZone().offsetFromUtc(rig.env.clock.now()) / 3600;
        QVERIFY(rig.logs.contains(QStringLiteral("🕒 UserSettings: GMT offset: %1 hours").arg(hours)));
    }
};

WT_TEST(TestSettingsPayloads)
#include "TestSettingsPayloads.moc"
