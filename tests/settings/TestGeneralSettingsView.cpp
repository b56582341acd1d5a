/*
 * Drives the general settings pane as a user would, by clicking its switches and calling its pick
 * methods, and reads the outcome from the stored defaults, the requests that reached a scripted
 * local service, and the alerts, logs and notices the rig recorded. Tests that need the pane build
 * their own GeneralRig and seed its defaults before open(), because the pane takes its first state
 * from them. settle() stands between an action and its check wherever the result arrives later.
 * The option list, its search and its order are tested on plain values, with no pane at all.
 */
#include "GeneralRig.h"
#include "PaneInWindow.h"
#include "SidebarSelection.h"
#include "app/MessageBoxAlertPresenter.h"
#include "model/ToggleSwitch.h"
#include "settings/SettingsSidebar.h"
#include "catalogs/LanguageOrder.h"
#include "settings/SettingsMenuButton.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using Options = QList<LanguageOption>;

namespace {
// The parameters put the flag before the accents because tests give a flag more often, while the
// struct takes them the other way round. Left out, both are nullopt, which for accents is not the
// same value as an empty list, though both give a single row.
Language language(const QString& name, const QString& code, std::optional<QString> flag = std::nullopt,
                  std::optional<QList<LanguageAccent>> accents = std::nullopt) {
    return Language{name, code, std::move(accents), std::move(flag)};
}
LanguageAccent accent(const QString& name, const QString& code, const QString& flag) {
    return LanguageAccent{name, QString(), code, flag};
}
// Returns null while no box is up, so a caller can poll it until one appears. The visibility test
// matters because a closed box stays among the top-level widgets until it is deleted.
QMessageBox* shownMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}
// displayName holds the indent, the letter case, the default mark and the flag, so comparing these
// texts checks the formatting of the rows along with their order.
QStringList texts(const Options& rows) {
    QStringList out;
    for (const LanguageOption& row : rows) out << row.displayName;
    return out;
}
const QString kUK = QString::fromUtf8("🇬🇧"), kUS = QString::fromUtf8("🇺🇸"), kFR = QString::fromUtf8("🇫🇷"),
              kDE = QString::fromUtf8("🇩🇪"), kES = QString::fromUtf8("🇪🇸");

// Spanish stands before English so that a list left in catalogue order would be noticed. British
// and American English carry different flags, and klingon is the entry that the offline check must
// report as unsupported.
QList<Language> flaggedCatalogue() {
    return {language("spanish", "es", kES, QList<LanguageAccent>{accent("Mexican Spanish", "es-MX", QString::fromUtf8("🇲🇽"))}),
            language("english", "en", kUS,
                     QList<LanguageAccent>{accent("British English", "en-GB", kUK), accent("American English", "en-US", kUS)}),
            language("french", "fr", kFR), language("german", "de", kDE),
            language("klingon", "tlh", QString::fromUtf8("🖖"))};
}

// A separator can carry a text of its own, and an action can be without one, so both are tested.
// What is left is the language rows or the notice that replaces them, and its size can be compared
// with a list of options.
QStringList actionTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && !a->text().isEmpty()) out << a->text();
    return out;
}
}  // namespace

// Qt Test calls the private slots itself. A slot ending in _data fills a table, and the slot with
// the same name without the ending runs once for each row. QFETCH finds a column by its name and
// exact type, so a new column needs its addColumn, a value in every row and a matching QFETCH.
class TestGeneralSettingsView : public QObject {
    Q_OBJECT
private slots:
    // ---- The option list and its search ----
    void optionList_data() {
        QTest::addColumn<QList<Language>>("catalogue");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty catalogue: the automatic row alone") << QList<Language>{} << QStringList{"Auto Detect 🌐"};
        QTest::newRow("English first, the rest by name, no flag ends in a space")
            << QList<Language>{language("spanish", "es"), language("English", "en"), language("french", "fr")}
            << QStringList{"Auto Detect 🌐", "English (Default) ", "French ", "Spanish "};
        // Dutch sorts before English by name, yet comes last here. The two Englishes are equal to
        // the order, so their place relative to each other comes from the catalogue, and a sort
        // that did not keep equal entries in sequence could swap them.
        QTest::newRow("two Englishes both first, in catalogue order")
            << QList<Language>{language("dutch", "nl"), language("English", "en", kUK), language("english", "en-x", kUS)}
            << QStringList{"Auto Detect 🌐", "English (Default) " + kUK, "English (Default) " + kUS, "Dutch "};
        // The whole name has to be English, in any letter case, to go first and get the mark.
        // "english (uk)" only begins with it, so it lands after Arabic, and its words are
        // capitalised to give "English (Uk)".
        QTest::newRow("English with a country is sorted like the others, unmarked")
            << QList<Language>{language("english (uk)", "en-gb"), language("arabic", "ar"), language("english", "en")}
            << QStringList{"Auto Detect 🌐", "English (Default) ", "Arabic ", "English (Uk) "};
        // Scottish stays ahead of British, which shows that accents are not sorted. Basque has an
        // empty accent list and still gets its own row with nothing below it.
        QTest::newRow("accents follow their language, indented, in catalogue order")
            << QList<Language>{language("english", "en", kUS,
                                        QList<LanguageAccent>{accent("Scottish English", "en-SC", "S"),
                                                              accent("British English", "en-GB", kUK)}),
                               language("basque", "eu", std::nullopt, QList<LanguageAccent>{})}
            << QStringList{"Auto Detect 🌐", "English (Default) " + kUS, "    Scottish English S",
                           "    British English " + kUK, "Basque "};
        // Without a flag of its own a language is compared by name and its first accent's flag.
        QTest::newRow("a flagless prefix is ordered by its first accent's flag")
            << QList<Language>{language("tam", "xx", std::nullopt, QList<LanguageAccent>{accent("Tam B", "x-B", "~")}),
                               language("tam", "ta", "A")}
            << QStringList{"Auto Detect 🌐", "Tam A", "Tam ", "    Tam B ~"};
    }
    // In the last row the two languages share the name tam, so the flags decide: "~" is 0x7E and
    // "A" is 0x41, which puts Tam A first although the catalogue lists it second. Were the missing
    // flag taken as empty, the order would be the reverse.
    void optionList() {
        QFETCH(QList<Language>, catalogue);
        QFETCH(QStringList, expected);
        QCOMPARE(texts(DictationLanguageOptions::all(catalogue)), expected);
    }

    void accentRowsCarryTheirLanguage() {
        const Options rows = DictationLanguageOptions::all(flaggedCatalogue());
        const auto british = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.name == "British English"; });
        QVERIFY(british != rows.end());
        QVERIFY(british->isAccent);
        // The pair holds the language in the catalogue's spelling, "english" and not "English",
        // and picking the row later stores that same spelling. The automatic row has no such pair.
        QCOMPARE(british->accentData->value("language"), QString("english"));
        QCOMPARE(british->accentData->value("accent"), QString("British English"));
        QVERIFY(!rows.first().accentData);
    }

    // The order is strict: nothing goes before itself, two Englishes are equal.
    void languageOrderIsStrict() {
        // a and b differ only in letter case and code, so neither may precede the other. Arabic
        // would come before English by name, so b before c shows that the rank of English is
        // looked at first. A sort given an order that puts an item before its equal has undefined
        // behaviour.
        const Language a = language("english", "en"), b = language("English", "en-2"), c = language("arabic", "ar");
        QVERIFY(!LanguageOrder::before(a, a));
        QVERIFY(!LanguageOrder::before(a, b) && !LanguageOrder::before(b, a));
        QVERIFY(LanguageOrder::before(b, c) && !LanguageOrder::before(c, b));
        QVERIFY(!LanguageOrder::before(c, c));
    }

    void search_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        const QString british = "    British English " + kUK;
        // The expected list is empty here only to fill the column. search() does not read it for
        // an empty search and compares with the full list instead.
        QTest::newRow("empty: everything") << "" << QStringList{};
        QTest::newRow("the automatic row by its first letters, any case") << "aUTo" << QStringList{"Auto Detect 🌐"};
        // The accent is listed without its language: "brit" is not in "English", and a match on an
        // accent does not pull in the row above it. The indent stays, so the row looks the same as
        // in the full list.
        QTest::newRow("an accent matches on its own name") << "brit" << QStringList{british};
        QTest::newRow("a language's name does not list accents that lack it")
            << "span" << QStringList{"Spanish " + kES, "    Mexican Spanish " + QString::fromUtf8("🇲🇽")};
        QTest::newRow("nothing matches") << "xyz" << QStringList{};
    }
    void search() {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        const Options rows = DictationLanguageOptions::all(flaggedCatalogue());
        const Options found = DictationLanguageOptions::filtered(rows, search);
        // This branch compares whole options and not just their texts, so an empty search has to
        // leave the names and accent data as they were too.
        if (search.isEmpty())
            QCOMPARE(found, rows);
        else
            QCOMPARE(texts(found), expected);
    }

    // ---- The checks ----
    void offlineCheck_data() {
        // The language and the stored result are QVariants because an invalid one stands for a key
        // that is not stored. That keeps "never written" apart from a stored false.
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<QString>("storedAccent");
        QTest::addColumn<bool>("offlineOn");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QVariant>("storedOffline");
        const QStringList english{"en-US"};
        QTest::newRow("English with its model keeps offline on")
            << QVariant("english") << "" << true << english << true << true << QVariant(true);
        QTest::newRow("no language stored: the system's guess") << QVariant() << "" << true << english << true << true
                                                                  << QVariant(true);
        // Supported and available are separate answers. English is still supported with no model
        // installed, but offline mode needs both, so it goes off.
        QTest::newRow("without the model offline goes off")
            << QVariant("english") << "" << true << QStringList{} << true << false << QVariant(false);
        QTest::newRow("an unsupported language turns it off")
            << QVariant("klingon") << "" << true << english << false << false << QVariant(false);
        // The language fails the check just as in the row before, but offline mode was not on, so
        // there is nothing to turn off and the key must stay absent instead of becoming false.
        QTest::newRow("with offline off nothing is written")
            << QVariant("klingon") << "" << false << english << false << false << QVariant();
        QTest::newRow("an empty stored accent counts as none")
            << QVariant("english") << "" << true << english << true << true << QVariant(true);
        QTest::newRow("German is supported but has no model here")
            << QVariant("german") << "" << true << english << true << false << QVariant(false);
    }
    void offlineCheck() {
        QFETCH(QVariant, language);
        QFETCH(QString, storedAccent);
        QFETCH(bool, offlineOn);
        QFETCH(QStringList, models);
        QFETCH(bool, supported);
        QFETCH(bool, available);
        QFETCH(QVariant, storedOffline);
        GeneralRig rig;
        rig.setCatalogue(flaggedCatalogue());
        rig.recognizer.setSupportedLocales(models);
        if (language.isValid())
            rig.env.defaults->set(LanguageService::kSelectedLanguageKey, language);
        else
            rig.env.defaults->remove(LanguageService::kSelectedLanguageKey);
        rig.env.defaults->set(LanguageService::kSelectedAccentKey, storedAccent);
        if (offlineOn) rig.env.defaults->set("OfflineModeEnabled", true);
        // The checks run without a pane here. The system's guess is fixed to english, so the
        // machine's own locale cannot change a result. The dependencies are plain pointers into
        // the rig, which is declared earlier and therefore outlives the checks.
        DictationLanguageChecks checks(rig.dependencies().defaults
                                           ? DictationLanguageChecks::Dependencies{rig.env.defaults.get(), rig.mapper.get(),
                                                                                   &rig.recognizer,
                                                                                   [] { return QStringLiteral("english"); },
                                                                                   "en-US"}
                                           : DictationLanguageChecks::Dependencies{});
        // The flag goes in as the current state and is changed by the call, and it must end up in
        // step with the store. For German it enters as true, support is true and availability
        // false, so both the flag and the stored value become false.
        bool enabled = offlineOn;
        const auto check = checks.checkOfflineModeSupport(enabled);
        QCOMPARE(check.supported, supported);
        QCOMPARE(check.available, available);
        QCOMPARE(rig.env.defaults->value("OfflineModeEnabled"), storedOffline);
        QCOMPARE(enabled, offlineOn && supported && available);
        // Turning offline mode off is logged exactly once. Klingon with offline mode already off
        // gives no line, because the warning belongs to the change and not to the failed check.
        const qsizetype warnings = rig.logs.lines().filter("⚠️ Offline Mode: Disabled because language").size();
        QCOMPARE(warnings, qsizetype(offlineOn && !(supported && available) ? 1 : 0));
    }

    void speechDetectionNeedsAKnownLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("supported");
        QTest::newRow("English") << "english" << true;
        // The language key can hold an accent's name as well, and that has to lead to a known
        // language too.
        QTest::newRow("an accent name") << "British English" << true;
        QTest::newRow("unknown to the mapper") << "elvish" << false;
        QTest::newRow("known, but no model") << "french" << false;
    }
    void speechDetectionNeedsAKnownLanguage() {
        QFETCH(QString, language);
        QFETCH(bool, supported);
        GeneralRig rig;
        rig.setCatalogue(flaggedCatalogue());
        rig.env.defaults->set(LanguageService::kSelectedLanguageKey, language);
        GeneralSettingsView& pane = rig.open();
        // The section's visibility must agree with the check. isVisible() is true only if the
        // parents are shown as well, so this relies on open() showing the pane.
        QCOMPARE(pane.checks().isSpeechRecognitionSupported(), supported);
        QCOMPARE(pane.speechSection()->isVisible(), supported);
    }

    // ---- Opening the pane ----
    // Seeding moves switches and menus with their signals blocked: nothing is sent,
    // asked, posted or stored, whatever the stored values are.
    void openingWritesNothing() {
        GeneralRig rig;
        rig.setCatalogue(flaggedCatalogue());
        Defaults& d = *rig.env.defaults;
        d.set(LanguageService::kSelectedLanguageKey, "english");
        d.set(LanguageService::kSelectedAccentKey, "British English");
        // A new switch is off, so each true makes seeding move it, and a signal left unblocked
        // would show up as a write, a request or an alert. With false stored, nothing would move
        // and the test would prove little.
        for (const char* key : {"ImproveTextEnabled", "PrivacyModeEnabled", "SpeechDetectionEnabled",
                                "OfflineModeEnabled", "EnableDictionary"})
            d.set(key, true);
        d.set("SelectedProfession", "legal");
        d.set("SelectedSpecialty", "contract");
        // The writes above can cause pushes and notices of their own. They have to run out before
        // the lists are cleared and the push count is taken, or they would be blamed on opening
        // the pane.
        rig.settle();
        QStringList written;
        connect(&d, &Defaults::valueChanged, [&](const QString& key) { written << key; });
        rig.service.clearRequests();
        rig.posted.clear();
        const int pushesBefore = rig.pushes;

        GeneralSettingsView& pane = rig.open();
        rig.settle();
        QCOMPARE(written, QStringList());
        QVERIFY(rig.userPosts().isEmpty());
        QCOMPARE(rig.pushes, pushesBefore);
        QVERIFY(rig.alerts.shown.isEmpty());
        QVERIFY(rig.posted.isEmpty());
        QVERIFY(rig.permissions.log().filter("speechRecognition").isEmpty());
        // Opening may read from the service: the videos are fetched once. The ban is on sending
        // and storing.
        QCOMPARE(rig.service.requests("GET", "/api/onboarding-videos").size(), 1);
        // What it shows.
        QVERIFY(pane.improveTextSwitch()->isChecked());
        QVERIFY(pane.privacySwitch()->isChecked());
        QVERIFY(pane.speechSwitch()->isChecked());
        QVERIFY(pane.dictionarySwitch()->isChecked());
        QCOMPARE(rig.selectedLanguage, QString("British English"));
        // The button's text for an accent exists in two forms: as in the list, with four spaces of
        // indent, and as drawn on the button, without them.
        QCOMPARE(pane.languageButtonText(), "    British English " + kUK);
        QCOMPARE(pane.languageButton()->text(), "British English " + kUK);
        QCOMPARE(pane.professionButton()->text(), QString("Legal"));
        QVERIFY(pane.specialtyRow()->isVisible());
        QCOMPARE(pane.specialtyButton()->text(), QString("Contract Law"));
    }

    // ---- Picking a language ----
    void pickingAnAccentStoresBothAndAnnouncesOnce() {
        GeneralRig rig;
        rig.setCatalogue(flaggedCatalogue());
        rig.env.defaults->set(LanguageService::kSelectedLanguageKey, "french");
        GeneralSettingsView& pane = rig.open();
        rig.settle();
        rig.posted.clear();
        // Opening the pane may have pushed already, so the checks below look at the difference
        // from this count and not at the total.
        const int pushesBefore = rig.pushes;
        pane.setSearchText("brit");
        const Options rows = pane.filteredLanguageOptions();
        QCOMPARE(rows.size(), 1);
        // The row comes from the filtered list, so it must carry everything needed to store both
        // the language and the accent without a look at the full list.
        pane.pickLanguageRow(rows.first());
        rig.settle();
        QCOMPARE(rig.env.defaults->stringValue(LanguageService::kSelectedLanguageKey), std::optional<QString>("english"));
        QCOMPARE(rig.env.defaults->stringValue(LanguageService::kSelectedAccentKey),
                 std::optional<QString>("British English"));
        // Two keys are written, but listeners hear of one change and one push goes out. Announcing
        // after each write would give two, the first of them with the new language and the old
        // accent state.
        QCOMPARE(rig.posted.count("LanguageSelectionChanged"), 1);
        QCOMPARE(rig.pushes - pushesBefore, 1);
        QCOMPARE(pane.searchText(), QString());
        QCOMPARE(rig.selectedLanguage, QString("British English"));
        QVERIFY(rig.logs.contains("🌐 Settings: UI updated to show: British English"));
        QCOMPARE(pane.languageButtonText(), "    British English " + kUK);
        QCOMPARE(pane.languageButton()->text(), "British English " + kUK);
        // Every row is asked, because english is stored as the language too. Only the accent may
        // be marked, not the English row above it nor the American one beside it.
        QStringList chosen;
        for (const LanguageOption& row : pane.allLanguageOptions())
            if (pane.isChosen(row)) chosen << row.name;
        QCOMPARE(chosen, QStringList{"British English"});
    }

    void pickingALanguageForgetsTheAccent() {
        GeneralRig rig;
        rig.setCatalogue(flaggedCatalogue());
        rig.env.defaults->set(LanguageService::kSelectedLanguageKey, "english");
        rig.env.defaults->set(LanguageService::kSelectedAccentKey, "British English");
        rig.env.defaults->set("OfflineModeEnabled", true);
        GeneralSettingsView& pane = rig.open();
        const Options rows = pane.allLanguageOptions();
        // The search uses the raw name, as the display name is capitalised and carries the flag.
        // rows is this test's own list, so the iterator stays valid after the pick and can be used
        // again at the end.
        const auto french = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.name == "french"; });
        pane.pickLanguageRow(*french);
        rig.settle();
        // The accent key has to be gone, not merely empty. A British English left behind would
        // belong to a language that is no longer chosen.
        QVERIFY(!rig.env.defaults->contains(LanguageService::kSelectedAccentKey));
        QCOMPARE(pane.languageButton()->text(), "French " + kFR);
        // French has no model here: the check turns offline mode off, and speech detection is not offered.
        QCOMPARE(rig.env.defaults->boolValue("OfflineModeEnabled"), std::optional<bool>(false));
        QVERIFY(!pane.isSpeechSectionShown());
        // isHidden() is true only for a widget hidden itself, while isVisible() would also be
        // false because of a hidden parent. This shows that the section was put away on purpose.
        QVERIFY(pane.speechSection()->isHidden());
        // A row named like the choice in other letter case is marked; the button wants the exact name.
        rig.selectedLanguage = "FRENCH";
        QVERIFY(pane.isChosen(*french));
    }

    void theMenuFollowsTheSearch() {
        GeneralRig rig;
        rig.setCatalogue(flaggedCatalogue());
        GeneralSettingsView& pane = rig.open();
        // The menu is built here without being opened, and this test deletes it at the end.
        QMenu* menu = pane.buildLanguageMenu();
        QLineEdit* field = menu->findChild<QLineEdit*>("languageSearchField");
        QVERIFY(field);
        QCOMPARE(field->placeholderText(), QString("Search languages..."));
        // Typing replaces the rows while the menu stays the same. The field must survive that,
        // since the test goes on using the same pointer, and a user would lose the focus in the
        // middle of a word.
        field->setText("zzz");
        QCOMPARE(actionTexts(menu), QStringList{"No languages found"});
        field->setText("");
        // An emptied search has to bring back the full list. For this catalogue that is nine rows:
        // the automatic one, five languages and three accents.
        QCOMPARE(actionTexts(menu).size(), pane.allLanguageOptions().size());
        delete menu;
    }

    // ---- Improve text ----
    void improveText_data() {
        // An empty message stands for success and goes with stored being true. Each failing status
        // leaves the setting unstored and has its own wording, except that 404 is told to the user
        // as a failed connection.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("message");
        QTest::newRow("201 counts as success") << 201 << true << "";
        QTest::newRow("200") << 200 << true << "";
        QTest::newRow("401") << 401 << false << "Invalid API token";
        QTest::newRow("403") << 403 << false << "Permission denied";
        QTest::newRow("404 is a connection problem") << 404 << false << "Sync failed - check connection";
        QTest::newRow("500") << 500 << false << "Server error - try again";
    }
    void improveText() {
        QFETCH(int, status);
        QFETCH(bool, stored);
        QFETCH(QString, message);
        GeneralRig rig;
        GeneralSettingsView& pane = rig.open();
        rig.settle();
        // The reply must be queued before the click, which sends the request. The settle() before
        // it lets the requests made by opening finish first.
        rig.service.enqueue("POST", "/api/user", localservice::ScriptedReply::json(status, R"({"success":true})"));
        QTest::mouseClick(pane.improveTextSwitch(), Qt::LeftButton);
        // Looked at before settle(), while the answer is still out: the switch is locked so that a
        // second click cannot start another request, and the spinner shows the wait.
        QVERIFY(!pane.improveTextSwitch()->isEnabled());
        QVERIFY(pane.improveTextSpinner()->isVisible());
        rig.settle();
        const auto posts = rig.userPosts();
        QCOMPARE(posts.size(), 1);  // a revert sends nothing again
        QCOMPARE(posts[0].header("authorization"), QByteArray("Bearer general-token"));
        // The whole body is compared, so an extra field would fail as well. The request carries
        // the full device id, while the log line below shows only its first eight characters.
        QCOMPARE(QJsonDocument::fromJson(posts[0].body).object(),
                 (QJsonObject{{"improve_text", true}, {"device_uuid", kGeneralDeviceId}}));
        QVERIFY(rig.logs.contains("   🆔 device_uuid: 0a1b2c3d..."));
        // After a failure the key is absent, not false: the value is written only once the service
        // has accepted it. The switch was already moved by the click and has to be moved back.
        QCOMPARE(rig.env.defaults->boolValue("ImproveTextEnabled"), stored ? std::optional<bool>(true) : std::nullopt);
        QCOMPARE(pane.improveTextSwitch()->isChecked(), stored);
        QVERIFY(pane.improveTextSwitch()->isEnabled());
        QVERIFY(!pane.improveTextSpinner()->isVisible());
        QCOMPARE(pane.errorLine()->isVisible(), !message.isEmpty());
        QCOMPARE(pane.errorText()->text(), message);
        // The message goes after 5 s, not before.
        rig.env.clock.advance(4999);
        QCOMPARE(pane.errorLine()->isVisible(), !message.isEmpty());
        rig.env.clock.advance(1);
        QVERIFY(!pane.errorLine()->isVisible());
        QCOMPARE(rig.userPosts().size(), 1);
    }

    void improveTextSignedOutSendsNothing() {
        GeneralRig rig;
        // The token goes before the pane opens, and no reply is queued, as the click must fail
        // before a request is made.
        rig.token.reset();
        GeneralSettingsView& pane = rig.open();
        QTest::mouseClick(pane.improveTextSwitch(), Qt::LeftButton);
        rig.settle();
        QVERIFY(rig.userPosts().isEmpty());
        QVERIFY(!pane.improveTextSwitch()->isChecked());
        QCOMPARE(pane.errorText()->text(), GeneralSettingsActions::kNoTokenMessage);
        // Sixty seconds is twelve times the life of a service error, so a clearing timer started
        // by mistake would have run out.
        rig.env.clock.advance(60'000);
        QVERIFY(pane.errorLine()->isVisible());  // no timer of its own
    }

    // A clearing removes only its own message: a newer failure keeps its full 5 s.
    void aClearingRemovesOnlyItsOwnMessage() {
        GeneralRig rig;
        GeneralSettingsView& pane = rig.open();
        rig.service.enqueue("POST", "/api/user", localservice::ScriptedReply::json(500, "{}"));
        QTest::mouseClick(pane.improveTextSwitch(), Qt::LeftButton);
        rig.settle();
        // The first failure comes at 0 and would clear at 5000 ms, the second comes at 3000 and
        // clears at 8000. The checks fall at 5500, where a clearing that ignored whose message it
        // removes would already have emptied the line, and at 8000.
        rig.env.clock.advance(3000);
        rig.service.enqueue("POST", "/api/user", localservice::ScriptedReply::json(403, "{}"));
        // The first failure put the switch back to off, so this click asks for on again and sends
        // a second request.
        QTest::mouseClick(pane.improveTextSwitch(), Qt::LeftButton);
        rig.settle();
        rig.env.clock.advance(2500);  // the first message's 5 s are over
        QCOMPARE(pane.errorText()->text(), QString("Permission denied"));
        QVERIFY(pane.errorLine()->isVisible());
        rig.env.clock.advance(2500);
        QVERIFY(!pane.errorLine()->isVisible());
    }

    // The pane may go while the request runs: the answer is still stored, and the
    // next pane shows it.
    void leavingThePaneBeforeTheAnswerStillStoresIt() {
        GeneralRig rig;
        GeneralSettingsView& pane = rig.open();
        auto held = localservice::ScriptedReply::json(201, "{}");
        // The delay keeps the answer out long enough for the pane to be destroyed first.
        held.delayMs = 300;
        rig.service.enqueue("POST", "/api/user", held);
        QTest::mouseClick(pane.improveTextSwitch(), Qt::LeftButton);
        // Waits until the service has the request. Without this the pane could go before anything
        // was sent, and the test would cover another case.
        QVERIFY(rig.service.waitForRequests("POST", "/api/user", 1));
        // The reference pane is dead from here on, so the reopened pane gets a name of its own.
        // The stored value is checked before that pane exists, which shows that storing does not
        // depend on any pane.
        rig.pane.reset();
        rig.settle();
        QCOMPARE(rig.env.defaults->boolValue("ImproveTextEnabled"), std::optional<bool>(true));
        GeneralSettingsView& next = rig.open();
        QVERIFY(next.improveTextSwitch()->isChecked());
    }

    // ---- The other switches ----
    void privacyAndDictionaryStoreAtOnce() {
        GeneralRig rig;
        GeneralSettingsView& pane = rig.open();
        QTest::mouseClick(pane.privacySwitch(), Qt::LeftButton);
        // There is no settle() between the click and the check, as these two switches have no
        // service to wait for and must have stored the value when the click returns.
        QCOMPARE(rig.env.defaults->boolValue("PrivacyModeEnabled"), std::optional<bool>(true));
        QTest::mouseClick(pane.dictionarySwitch(), Qt::LeftButton);
        QCOMPARE(rig.env.defaults->boolValue("EnableDictionary"), std::optional<bool>(true));
        rig.env.defaults->set("EnableDictionary", false);  // stored elsewhere: the switch follows
        QVERIFY(!pane.dictionarySwitch()->isChecked());
        // Gives a request that was sent by mistake the time to arrive before the list is found
        // empty.
        rig.settle();
        QVERIFY(rig.userPosts().isEmpty());
    }

    void speechDetection_data() {
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<bool>("checkedFirst");
        // The number is the position of the pressed button: 0 is Open Settings and 1 is Cancel. In
        // the rows without an alert the answer is queued but never taken.
        QTest::addColumn<int>("alertButton");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("alerts");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("granted: stored at once") << QStringList{"en-US"} << true << 0 << true << 0
                                                 << "✅ Speech Detection: Enabled";
        QTest::newRow("undetermined, then granted") << QStringList{"en-US"} << false << 0 << true << 0
                                                    << "✅ Speech Detection: Enabled (after permission grant)";
        // A refusal in the system's own question is enough. The program's alert appears only if
        // the permission was already denied before the click, as in the two rows below.
        QTest::newRow("undetermined, then refused") << QStringList{} << false << 0 << false << 0
                                                    << "❌ Speech Detection: Permission denied";
        QTest::newRow("denied: alert, Cancel") << QStringList{} << true << 1 << false << 1
                                               << "❌ Speech Detection: Cannot enable (permission denied/restricted)";
        QTest::newRow("denied: alert, Open Settings") << QStringList{} << true << 0 << false << 1
                                                      << "❌ Speech Detection: Cannot enable (permission denied/restricted)";
    }
    void speechDetection() {
        QFETCH(QStringList, models);
        QFETCH(bool, checkedFirst);
        QFETCH(int, alertButton);
        QFETCH(bool, stored);
        QFETCH(int, alerts);
        QFETCH(QString, logLine);
        GeneralRig rig;
        rig.permissions.setSpeechLocales(models);
        // Checking first makes the status known, granted or denied, before the click. Left out, it
        // is still undetermined and the click itself has to ask.
        if (checkedFirst) rig.checkPermissions();
        rig.recognizer.setSupportedLocales({"en-US"});  // the section shows; the permission decides
        GeneralSettingsView& pane = rig.open();
        // The answer is queued before the click because the alert may be answered while the click
        // is still being handled.
        rig.alerts.answers.push_back(alertButton);
        QTest::mouseClick(pane.speechSwitch(), Qt::LeftButton);
        rig.settle();
        // A refused switch ends with a stored false, unlike the improve text switch, whose key
        // stays absent after a failure.
        QCOMPARE(rig.env.defaults->boolValue("SpeechDetectionEnabled"), std::optional<bool>(stored));
        QCOMPARE(pane.speechSwitch()->isChecked(), stored);
        QCOMPARE(rig.alerts.shown.size(), alerts);
        if (alerts) {
            QCOMPARE(rig.alerts.shown[0].title, QString("Speech Recognition Permission Required"));
            QVERIFY(rig.alerts.shown[0].text.contains("pocketsphinx-en-us"));
            QCOMPARE(rig.alerts.shown[0].buttons, QStringList({"Open Settings", "Cancel"}));
        }
        // The explanation opens once, and only if the alert appeared and Open Settings was
        // pressed. Cancel leads nowhere, and neither does a queued 0 in a row without an alert.
        QCOMPARE(rig.explained, alerts && alertButton == 0 ? 1 : 0);
        QVERIFY2(rig.logs.contains(logLine), qPrintable(rig.logs.lines().join("\n")));
    }

    // Signed in with German (no model: denied), then English chosen: the switch turns
    // off and on again without an alert, as English's model is installed.
    void speechDetectionAfterALanguageChange() {
        GeneralRig rig;
        rig.permissions.setSpeechLocales({"en-US"});
        rig.recognizer.setSupportedLocales({"en-US"});
        rig.env.defaults->set(LanguageService::kSelectedLanguageKey, QString("German"));
        rig.env.defaults->set("SpeechDetectionEnabled", true);
        // The check runs while German is chosen, so the denied status is remembered. The
        // comparison below makes sure that the test starts from that state, as it would pass
        // without proving anything if the status were already granted.
        rig.checkPermissions();
        QCOMPARE(rig.permissionService->statusOf(PermissionService::PermissionType::speechRecognition),
                 PermissionService::PermissionStatus::denied);
        GeneralSettingsView& pane = rig.open();
        // The change goes through the language service with the pane open, not through the pane's
        // own menu.
        rig.languages->setSelectedLanguage("English", std::nullopt);
        rig.settle();
        QTest::mouseClick(pane.speechSwitch(), Qt::LeftButton);
        rig.settle();
        QCOMPARE(rig.env.defaults->boolValue("SpeechDetectionEnabled"), std::optional<bool>(false));
        // Turning off needs no permission, so this second click is the one that matters. If it
        // relied on the status remembered from German, an alert would appear and false would stay
        // stored.
        QTest::mouseClick(pane.speechSwitch(), Qt::LeftButton);
        rig.settle();
        QCOMPARE(rig.env.defaults->boolValue("SpeechDetectionEnabled"), std::optional<bool>(true));
        QVERIFY(pane.speechSwitch()->isChecked());
        QVERIFY(rig.alerts.shown.isEmpty());
        QVERIFY2(rig.logs.contains("✅ Speech Detection: Enabled"), qPrintable(rig.logs.lines().join("\n")));
    }

    // ---- Profession ----
    void professionChange_data() {
        QTest::addColumn<QString>("pick");
        // Answer 0 confirms and 1 cancels. Choosing the current profession asks nothing, so the 0
        // in the first row is left unused.
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("alerts");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("pushes");
        QTest::newRow("the chosen one again: no question") << "legal" << 0 << 0 << "legal" << 0;
        QTest::newRow("another, cancelled") << "medical" << 1 << 1 << "legal" << 0;
        QTest::newRow("another, confirmed") << "medical" << 0 << 1 << "medical" << 1;
    }
    void professionChange() {
        QFETCH(QString, pick);
        QFETCH(int, answer);
        QFETCH(int, alerts);
        QFETCH(QString, stored);
        QFETCH(int, pushes);
        GeneralRig rig;
        rig.env.defaults->set("SelectedProfession", "legal");
        rig.env.defaults->set("SelectedSpecialty", "contract");
        GeneralSettingsView& pane = rig.open();
        rig.settle();
        const int before = rig.pushes;
        rig.alerts.answers.push_back(answer);
        pane.pickProfession(pick);
        QCOMPARE(rig.alerts.shown.size(), alerts);
        if (alerts) QCOMPARE(rig.alerts.shown[0].title, QString("Change Profession?"));
        QCOMPARE(rig.env.defaults->stringOr("SelectedProfession"), stored);
        // A specialty belongs to its profession. A confirmed change has to remove it, since
        // contract means nothing under medical, and a cancelled one has to leave it. The confirmed
        // change is still a single push.
        QCOMPARE(rig.env.defaults->contains("SelectedSpecialty"), stored == "legal");
        QCOMPARE(rig.pushes - before, pushes);
        // Medical's list is empty: no specialty row.
        QCOMPARE(pane.specialtyRow()->isVisible(), stored == "legal");
    }

    // The pane as the program builds it (no presenter of its own) with the presenter
    // main installs: the confirmation is a real message box, and answering it stores.
    void professionConfirmationShowsThroughTheProgramsPresenter() {
        GeneralRig rig;
        rig.env.defaults->set("SelectedProfession", "legal");
        // The shared presenter is global to the process, so the old one is kept and put back at
        // the end for the tests that follow. Setting it to null first means that the check after
        // the install can only be met by the installed one.
        AlertPresenter* before = AlertPresenter::shared();
        AlertPresenter::setShared(nullptr);
        MessageBoxAlertPresenter::installShared();
        QVERIFY(AlertPresenter::shared());
        GeneralSettingsView::Dependencies d = rig.dependencies();
        // Without a presenter of its own the pane has to fall back on the shared one, which is the
        // path under test. The pane is built by hand because of this changed dependency.
        d.alerts = nullptr;
        rig.pane = std::make_unique<GeneralSettingsView>(rig.languageBinding(), d);
        rig.pane->show();
        rig.settle();
        rig.pane->pickProfession("medical");
        QMessageBox* box = nullptr;
        // pickProfession() may return before the box is up, so the event loop runs until one is
        // found.
        QTRY_VERIFY((box = shownMessageBox()) != nullptr);
        QCOMPARE(box->text(), QString("Change Profession?"));
        QCOMPARE(box->parentWidget(), rig.pane->window());
        // value(0) gives null for an empty list where an index would fail, and the check below
        // catches that. The loop then prefers the button with the accept role, as the order of
        // buttons depends on the platform's style.
        QAbstractButton* change = box->buttons().value(0);
        for (QAbstractButton* b : box->buttons())
            if (box->buttonRole(b) == QMessageBox::AcceptRole) change = b;
        QVERIFY(change);
        change->click();
        // The answer travels back after the click, so the store is polled instead of read once.
        QTRY_COMPARE(rig.env.defaults->stringOr("SelectedProfession"), QString("medical"));
        AlertPresenter::setShared(before);
    }

    void specialtyPicks() {
        GeneralRig rig;
        rig.env.defaults->set("SelectedProfession", "legal");
        GeneralSettingsView& pane = rig.open();
        rig.settle();
        // A profession with specialties shows its row even if none is chosen, with None as the
        // text.
        QCOMPARE(pane.specialtyButton()->text(), QString("None"));
        const int before = rig.pushes;
        pane.pickSpecialty(QString("criminal"));
        QCOMPARE(rig.env.defaults->stringOr("SelectedSpecialty"), QString("criminal"));
        QCOMPARE(pane.specialtyButton()->text(), QString("Criminal Law"));
        // nullopt is how None is picked, and it removes the key instead of storing an empty text.
        // Removing counts as a change too, which makes two pushes in all.
        pane.pickSpecialty(std::nullopt);
        QVERIFY(!rig.env.defaults->contains("SelectedSpecialty"));
        QCOMPARE(rig.pushes - before, 2);
    }

    // ---- Interface language ----
    void anotherInterfaceLanguageRedrawsTheKeyedTexts() {
        GeneralRig rig;
        GeneralSettingsView& pane = rig.open();
        QComboBox* picker = pane.interfaceLanguagePicker();
        QCOMPARE(picker->currentText(), QString("English"));
        // Setting the index from code does not emit activated, the signal for a choice made by the
        // user, so the test emits it by hand.
        picker->setCurrentIndex(3);
        emit picker->activated(3);
        QCOMPARE(rig.env.defaults->stringValue("AppLanguage"), std::optional<QString>("de"));
        QVERIFY(pane.findChildren<QLabel*>("sectionTitle").size() > 0);
        QCOMPARE(pane.improveTextSwitch()->text(), QString("Text verbessern"));
        // The picker is asked for again, so that the check does not depend on the old widget
        // having outlived the redraw.
        QCOMPARE(pane.interfaceLanguagePicker()->currentText(), QString("Deutsch (German)"));
    }

    // ---- Pictures ----
    void screens_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("interfaceLanguage");
        QTest::newRow("English") << "GeneralSettingsView" << "en";
        QTest::newRow("German") << "GeneralSettingsViewGerman" << "de";
    }
    void screens() {
        QFETCH(QString, name);
        QFETCH(QString, interfaceLanguage);
        GeneralRig rig;
        rig.setCatalogue(flaggedCatalogue());
        rig.localization->setCurrentLanguage(interfaceLanguage);
        // An accent, a profession with a specialty and a failing request together bring up the
        // parts that are otherwise absent, so the picture has the specialty row and the error line
        // as well.
        rig.env.defaults->set(LanguageService::kSelectedLanguageKey, "english");
        rig.env.defaults->set(LanguageService::kSelectedAccentKey, "British English");
        rig.env.defaults->set("SelectedProfession", "legal");
        rig.env.defaults->set("SelectedSpecialty", "criminal");
        rig.env.defaults->set("PrivacyModeEnabled", true);
        rig.settle();
        rig.service.enqueue("POST", "/api/user", localservice::ScriptedReply::json(500, "{}"));
        GeneralSettingsView& pane = rig.open();
        rig.settle();
        QTest::mouseClick(pane.improveTextSwitch(), Qt::LeftButton);
        rig.settle();
        QVERIFY(pane.errorLine()->isVisible());
        // Whole, at its own height.
        pane.resize(560, pane.sizeHint().height());
        QCoreApplication::processEvents();
        screen_shot::save(&pane, "settings", name);
        QStringList expected{pane.languageButton()->text(), "Legal", "Criminal Law", pane.errorText()->text()};
        // The German words are expected only in the German run. They catch a pane that took the
        // language setting but still draws English texts.
        if (interfaceLanguage == "de") expected << "Text verbessern" << "Datenschutzmodus" << "Diktiersprache";
        QStringList problems = screen_shot::problems(&pane, expected);
        problems << screen_shot::styleProblems(&pane);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));

        // In the window at its opening size, and as tall as the pane.
        rig.pane.reset();
        // The window's factory fills this in when it builds the pane, and it is read later for the
        // texts to look for. It is a new pane, so the error line from the first one is not
        // expected.
        GeneralSettingsView* shown = nullptr;
        PaneInWindow window(rig.env, "General", [&] {
            shown = new GeneralSettingsView(rig.languageBinding(), rig.dependencies());
            return shown;
        }, [&](const QString& key) { return rig.localization->localizedString(key); });
        rig.settle();
        QVERIFY(shown);
        screen_shot::save(window.view.get(), "settings", name + "Window");
        // At the opening size only the top of the pane is in view, so only the language button is
        // looked for. The dictionary switch and the profession are expected once the window is as
        // tall as the pane.
        QStringList inWindow = screen_shot::problems(window.view.get(), {shown->languageButton()->text()});
        inWindow << selectedRowProblems(window.view.get(), *window.view);
        window.showWhole();
        screen_shot::save(window.view.get(), "settings", name + "WindowWhole");
        inWindow << screen_shot::problems(window.view.get(), {shown->dictionarySwitch()->text(), "Legal"});
        inWindow << screen_shot::styleProblems(window.view.get());
        // The findings of both sizes are collected and reported together, so a failure at the
        // opening size does not prevent the second picture.
        QVERIFY2(inWindow.isEmpty(), qPrintable(inWindow.join("; ")));
    }

    void searchedMenuScreen() {
        GeneralRig rig;
        rig.setCatalogue(flaggedCatalogue());
        rig.env.defaults->set(LanguageService::kSelectedLanguageKey, "english");
        GeneralSettingsView& pane = rig.open();
        // The search is set before the menu is opened, so the menu has to start out filtered. "en"
        // is found in English, in both English accents and in the middle of French.
        pane.setSearchText("en");
        // As the button opens it: in the look of a drop-down's list.
        pane.languageButton()->openMenu();
        QMenu* menu = pane.languageButton()->currentMenu();
        QVERIFY(menu);
        // A menu is a window of its own and appears some time after openMenu(), so the picture has
        // to wait until it is on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        screen_shot::save(menu, "settings", "GeneralLanguageMenuSearched");
        QCOMPARE(actionTexts(menu).size(), pane.filteredLanguageOptions().size());
        menu->hide();
    }
};

// The moc include below is needed because a class with Q_OBJECT is defined in this source file and
// not in a header. Without it the class's meta-object code would be missing when linking.
WT_TEST(TestGeneralSettingsView)
#include "TestGeneralSettingsView.moc"
