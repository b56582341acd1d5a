/*
 * Builds the status item's menu on a rig with replaceable parts and checks its layout, texts,
 * ticks and the effect of choosing an entry. A test prepares stored settings, token, devices or
 * history, calls setup(), finds entries by identifier and triggers them, then reads what was
 * stored, posted or recorded by the rig. Menu rebuilds are queued, so a change shows after
 * drainMainLoop(), and a submenu has to be fetched again because the old pointer belongs to the
 * replaced menu. Later tests compare the menu with the string tables and save pictures of it under
 * light and dark palettes.
 */
#include "app/ResourceBundle.h"
#include "app/StringsFile.h"
#include "history/StatsManager.h"
#include "recording/AudioDeviceManager.h"
#include "statusbar/StatusItemRig.h"
#include "support/FakeAudioInput.h"
#include "support/EnglishTexts.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"
#include "transcription/ServiceEndpoints.h"

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(StatusBarState)

namespace {
using S = StatusBarState;

// Without a flag the title falls back to the table of country flags by language code. Without
// accents the language has just its one entry.
Language language(const QString& name, const QString& code, std::optional<QString> flag = std::nullopt,
                  std::optional<QList<LanguageAccent>> accents = std::nullopt) {
    Language l;
    l.name = name;
    l.code = code;
    l.flag = std::move(flag);
    l.accents = std::move(accents);
    return l;
}
// The two middle texts stay empty because these tests compare an accent by its name and flag.
LanguageAccent accent(const QString& name, const QString& flag) { return {name, QString(), QString(), flag}; }

// Every title the menu shows comes from the English table: none is a raw key.
void expectNoRawKeys(const QMenu* menu) {
    for (QAction* a : menu->actions()) {
        // Separators have no text, and a hidden entry is not shown to the user, so neither can
        // reveal a raw key.
        if (a->isSeparator() || !a->isVisible()) continue;
        // A missing translation would show the key itself, such as "settings_menu_item". QVERIFY2
        // returns from this function alone: a failure in a submenu is recorded, while the calling
        // level goes on with its next entry.
        QVERIFY2(!a->text().contains("_menu_item") && !a->text().startsWith("hands_free_") && !a->text().contains("_sub_"),
                 qPrintable(a->text()));
        if (a->menu()) expectNoRawKeys(a->menu());
    }
}
}  // namespace

// Slots that need a menu build their own rig, so stored settings, history and recorded calls start
// fresh for each data row.
class TestStatusMenu : public QObject {
    Q_OBJECT
private slots:
    void layoutFollowsTheSignInState_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<QStringList>("entries");
        // The lists hold identifiers, not titles, with "-" for a separator. The layout can so be
        // checked without depending on the interface language.
        const QStringList signedOut{"sign_in_menu_item", "-", "quit_app_menu_item"};
        // The hands-free entry keeps its place even when hidden, so it is listed here under its
        // hidden identifier.
        const QStringList signedIn{"language_sub_menu_item",  "translation_sub_menu_item", "microphone_sub_menu_item",
                                   "recent_transcripts_sub_menu_item",
                                   "-",                       "hands_free_hidden",        "settings_menu_item",
                                   "-",                       "training_menu_item",       "stats_sub_menu_item",
                                   "-",                       "check_for_updates",        "-",
                                   "sign_out_menu_item",      "quit_menu_item"};
        QTest::newRow("no token") << std::optional<QString>() << signedOut;
        // An empty token is stored but counts as signed out for the layout, unlike in the training
        // test further down, where it counts as a token.
        QTest::newRow("an empty token") << std::optional<QString>("") << signedOut;
        QTest::newRow("a token") << std::optional<QString>("tok-123") << signedIn;
    }
    void layoutFollowsTheSignInState() {
        QFETCH(std::optional<QString>, token);
        QFETCH(QStringList, entries);
        StatusItemRig rig;
        // Saved before setup(), so the very first menu is already built for the right state.
        if (token) rig.tokens.saveValidatedToken(Secret(*token));
        rig.setup();
        QCOMPARE(rig.entries(), entries);
        expectNoRawKeys(rig.manager->currentMenu());
        // Told by length: the signed-out list has 3 items, the signed-in one 15.
        const bool signedIn = entries.size() > 3;
        // The two layouts use different identifiers for quitting, while the text and the shortcut
        // are the same.
        QAction* quit = rig.entry(signedIn ? "quit_menu_item" : "quit_app_menu_item");
        QCOMPARE(quit->text(), QStringLiteral("Quit Wispertail"));
        QCOMPARE(quit->shortcut(), QKeySequence("Ctrl+Q"));
        // Counts the shortcuts of the top level. The quit entry checked above has one, so a count
        // of 1 means that no other entry has any.
        int shortcuts = 0;
        for (QAction* a : rig.manager->currentMenu()->actions()) shortcuts += a->shortcut().isEmpty() ? 0 : 1;
        QCOMPARE(shortcuts, 1);
        if (signedIn) {
            QCOMPARE(rig.entry("check_for_updates")->text(), QStringLiteral("Check for Updates..."));
            QCOMPARE(rig.entry("settings_menu_item")->text(), QStringLiteral("Settings..."));
        }
    }

    void signingInAndOutSwitchesTheLayout() {
        StatusItemRig rig;
        rig.setup();
        QVERIFY(rig.entry("sign_in_menu_item"));
        rig.tokens.saveValidatedToken(Secret("tok-123"));
        // Saving the token is not what the menu reacts to in this step; the notification announces
        // it, and the rebuild runs when the loop is drained.
        rig.notifications.post(APITokenService::kTokenUpdated);
        drainMainLoop();
        QVERIFY(rig.entry("sign_out_menu_item"));
        // The item has to hold the new menu as well. Otherwise a click would open the one that was
        // replaced.
        QCOMPARE(rig.manager->statusBarItem()->contextMenu(), rig.manager->currentMenu());

        // Sign-out clears every stored form of the token, then the menu offers sign-in again.
        for (const char* key : {"APIToken", "api_token", "apiToken", "openai_api_key"}) rig.env.defaults->set(key, "old");
        // The entry belongs to the menu that signing out will replace, and the check right after
        // the trigger shows that this menu is still in place.
        rig.entry("sign_out_menu_item")->trigger();
        QVERIFY(rig.entry("sign_out_menu_item"));  // the rest runs later
        drainMainLoop();
        // All four names were filled with "old" above, so each one has to be removed on its own.
        // Clearing just the current one would fail here.
        for (const char* key : {"APIToken", "api_token", "apiToken", "openai_api_key"})
            QVERIFY2(!rig.env.defaults->containsStored(key), key);
        QVERIFY(!rig.tokens.currentValidatedToken());
        // The stored settings and the secret store are separate places, and the log shows that the
        // token was removed from the second one too.
        QVERIFY(rig.env.secrets.log.contains("remove api_token"));
        QCOMPARE(rig.entries(), (QStringList{"sign_in_menu_item", "-", "quit_app_menu_item"}));
        // The rig records a notice as title and text, joined by a bar.
        QCOMPARE(rig.notices, QStringList{"Signed Out | You have been signed out."});
    }

    // Until the stored token is read the menu says so; the read's answer builds the right
    // menu, and one open at that moment is replaced where it stood. A rebuild into the same
    // kind leaves an open menu be.
    void menuWaitsForTheStoredToken_data() {
        // `first` is the identifier expected at the top of the menu once the stored token has been
        // read.
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("first");
        QTest::newRow("a token in the keyring: the signed-in menu") << true << "language_sub_menu_item";
        QTest::newRow("none: the sign-in entry") << false << "sign_in_menu_item";
    }
    void menuWaitsForTheStoredToken() {
        QFETCH(bool, stored);
        QFETCH(QString, first);
        StatusItemRig rig;
        // Writes straight to the secret store, so the manager cannot know of the token before the
        // read below brings it.
        if (stored) rig.env.secrets.write(APITokenService::kSecretAccount, Secret("tok-123"), nullptr, [](SecretStore::WriteResult) {});
        // Has to come before setup(). The first menu is then the loading one instead of a
        // signed-out menu that might be wrong a moment later.
        rig.manager->awaitStoredToken();
        rig.setup();
        QCOMPARE(rig.entries(), (QStringList{"loading_account_menu_item", "-", "quit_app_menu_item"}));
        QAction* loading = rig.entry("loading_account_menu_item");
        QCOMPARE(loading->text(), QStringLiteral("Loading..."));
        QVERIFY(!loading->isEnabled());
        QCOMPARE(rig.entry("quit_app_menu_item")->text(), QStringLiteral("Quit Wispertail"));

        // Kept to tell the old menu from its successors: the checks below compare pointers as well
        // as visibility.
        QMenu* open = rig.manager->currentMenu();
        open->popup(QPoint(40, 60));
        QTRY_VERIFY(open->isVisible());
        const QPoint at = open->pos();
        // The store now holds back its answer until release(), so the test can rebuild the menu
        // while the read is still under way.
        rig.env.secrets.hold = true;
        rig.tokens.loadStoredToken([&rig](APITokenService::StoredToken) { rig.manager->storedTokenSettled(); });
        // A rebuild of the same kind meanwhile (the catalogue came) leaves the open one on screen.
        rig.manager->refreshMenu();
        drainMainLoop();
        // The manager already has a new loading menu, but the open one stays visible. A replaced
        // menu must therefore outlive its replacement for as long as the user has it open.
        QVERIFY(rig.manager->currentMenu() != open);
        QCOMPARE(rig.entries().first(), QStringLiteral("loading_account_menu_item"));
        QVERIFY(open->isVisible());
        // The held answer arrives and settles the token. The menu changes its kind, so this time
        // the open one has to give way.
        rig.env.secrets.release();
        drainMainLoop();
        QCOMPARE(rig.entries().first(), first);
        QMenu* now = rig.manager->currentMenu();
        QVERIFY(now != open);
        QTRY_VERIFY(now->isVisible());
        // The new menu opens at the position of the old one, so it does not jump under the
        // pointer.
        QCOMPARE(now->pos(), at);

        rig.manager->refreshMenu();
        drainMainLoop();
        // The kind is the same as before, so the new menu waits unseen while the open one remains
        // on screen.
        QVERIFY(rig.manager->currentMenu() != now);
        QVERIFY(now->isVisible());
        QVERIFY(!rig.manager->currentMenu()->isVisible());
        // Closes the popup by hand because the rebuild deliberately left it open.
        now->hide();
    }

    void signOutWithoutIdentifierSkipsTheNotice() {
        StatusItemRig rig;
        // Without an identifier no notice can be sent. Signing out still has to run to its end and
        // say in the log why the notice is missing.
        rig.applicationId.clear();
        rig.signIn();
        rig.setup();
        rig.manager->signOut();
        drainMainLoop();
        QVERIFY(rig.notices.isEmpty());
        QVERIFY(rig.logs.contains("⚠️ No application identifier - skipping the sign-out notification"));
    }

    void languageSubmenu() {
        // The order is mixed on purpose, as are the capitals: neither the order of the catalogue
        // nor a plain sort of the stored names gives the expected menu. Arabic has its own flag,
        // and Spanish shares the accent name "American" with English.
        const QList<Language> catalogue{
            language("french", "fr"),
            language("english", "en", std::nullopt,
                     QList<LanguageAccent>{accent("British", "🇬🇧"), accent("American", "🇺🇸")}),
            language("Zulu", "zu"),
            language("arabic", "ar", QString("🕌")),
            language("spanish", "es", std::nullopt, QList<LanguageAccent>{accent("American", "🇲🇽")}),
        };
        StatusItemRig rig(catalogue);
        rig.signIn();
        rig.setup();
        QMenu* menu = rig.submenu("language_sub_menu_item");
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("Language"));
        // English first; then by display name in code-point order (capitals before small letters).
        QCOMPARE(StatusItemRig::titles(menu),
                 (QStringList{"Auto Detect", "English (Default) 🇺🇸", "    British 🇬🇧", "    American 🇺🇸",
                              "Arabic 🕌", "French 🇫🇷", "Spanish 🇪🇸", "    American 🇲🇽", "Zulu 🌍"}));
        // titles() leaves separators out, while actions() counts them. Behind this separator the
        // two indexes differ by one: "English" is title 1 but action 2.
        QCOMPARE(menu->actions().at(1)->isSeparator(), true);
        // Nothing stored: "English" ticks the English entry.
        QCOMPARE(StatusItemRig::ticked(menu), QStringList{"English (Default) 🇺🇸"});

        // An accent both languages name: only the chosen language's accent is ticked.
        rig.env.defaults->set("SelectedLanguage", "spanish");
        // "American" exists under both English and Spanish, so ticking by the accent name alone
        // would mark two entries.
        rig.env.defaults->set("SelectedLanguageAccent", "American");
        rig.manager->refreshMenu();
        drainMainLoop();
        // The submenu is fetched again because `menu` points into the menu that was just replaced.
        QCOMPARE(StatusItemRig::ticked(rig.submenu("language_sub_menu_item")), QStringList{"    American 🇲🇽"});

        // Stored in capitals to show that the comparison with "Auto Detect" ignores case.
        rig.env.defaults->set("SelectedLanguage", "AUTO DETECT");
        // Removed so that no accent is left from the step before when the tick is worked out.
        rig.env.defaults->remove("SelectedLanguageAccent");
        rig.manager->refreshMenu();
        drainMainLoop();
        QCOMPARE(StatusItemRig::ticked(rig.submenu("language_sub_menu_item")), QStringList{"Auto Detect"});
    }

    void languageTitlesAndFlags_data() {
        // The first letter of a name is raised and the rest left alone: "french" becomes "French"
        // and "ENGLISH" stays as it is. Flags come from the catalogue first, then from the table
        // by code, then from the globe for an unknown code.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::addColumn<std::optional<QString>>("flag");
        QTest::addColumn<QString>("title");
        QTest::newRow("english is the default") << "english" << "en" << std::optional<QString>() << "English (Default) 🇺🇸";
        QTest::newRow("in capitals too") << "ENGLISH" << "en" << std::optional<QString>() << "ENGLISH (Default) 🇺🇸";
        // The code is written "FR" here, so the lookup in the table has to ignore case.
        QTest::newRow("the table by code") << "french" << "FR" << std::optional<QString>() << "French 🇫🇷";
        QTest::newRow("the catalogue's flag wins") << "french" << "fr" << std::optional<QString>("🥐") << "French 🥐";
        QTest::newRow("a code outside the table") << "welsh" << "cy" << std::optional<QString>() << "Welsh 🌍";
    }
    void languageTitlesAndFlags() {
        QFETCH(QString, name);
        QFETCH(QString, code);
        QFETCH(std::optional<QString>, flag);
        QFETCH(QString, title);
        // The function is static and needs neither a menu nor stored settings.
        QCOMPARE(StatusBarManager::getLanguageDisplayText(language(name, code, flag)), title);
    }

    // Works the expected flags out from country codes instead of repeating the emoji, so a wrong
    // flag in the table cannot be copied into the test.
    void flagTableCoversItsTwentyCodes() {
        const QStringList table{"en US", "es ES", "fr FR", "de DE", "it IT", "pt PT", "ru RU", "ja JP", "ko KR", "zh CN",
                                "ar SA", "hi IN", "nl NL", "sv SE", "no NO", "da DK", "fi FI", "pl PL", "tr TR", "th TH"};
        for (const QString& row : table) {
            // A row such as "en US" splits into the two letters of the language and, after the
            // blank, the two letters of the country.
            const QString code = row.left(2), region = row.mid(3);
            QString flag;
            for (const QChar c : region) {
                // A flag is a pair of regional indicator symbols, and 0x1F1E6 is the one for A.
                // For "US", U is 20 letters on and gives 0x1F1FA, S is 18 on and gives 0x1F1F8.
                const char32_t indicator = 0x1F1E6 + static_cast<char32_t>(c.unicode() - 'A');
                // These symbols lie beyond the 16-bit range, so one QChar cannot hold them.
                // fromUcs4 makes the surrogate pair.
                flag += QString::fromUcs4(&indicator, 1);
            }
            QCOMPARE(StatusBarManager::getLanguageFlag(code), flag);
        }
    }

    void choosingALanguage() {
        const QList<Language> catalogue{language("english", "en", std::nullopt,
                                                 QList<LanguageAccent>{accent("British", "🇬🇧")})};
        StatusItemRig rig(catalogue);
        rig.signIn();
        rig.setup();
        // Created after setup(), so it holds just the notifications that the choices cause.
        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        // The entries are Auto Detect at 0, English at 1 and its accent at 2. The indexes used
        // below rest on this order.
        QMenu* menu = rig.submenu("language_sub_menu_item");
        StatusItemRig::items(menu).at(2)->trigger();  // the accent
        // The name is stored as the catalogue writes it, "english", not in the capitalised form
        // that the menu shows.
        QCOMPARE(rig.env.defaults->stringValue("SelectedLanguage"), std::optional<QString>("english"));
        QCOMPARE(rig.env.defaults->stringValue("SelectedLanguageAccent"), std::optional<QString>("British"));
        QStringList names;
        for (const auto& call : posted) names << call.first().toString();
        // Both notifications go out while the entry is being triggered, before the queued rebuild
        // has run.
        QCOMPARE(names, (QStringList{"LanguagesUpdated", "LanguageSelectionChanged"}));
        drainMainLoop();
        menu = rig.submenu("language_sub_menu_item");
        QCOMPARE(StatusItemRig::ticked(menu), QStringList{"    British 🇬🇧"});
        // The main entry removes the accent again; auto-detect stores its own name.
        StatusItemRig::items(menu).at(1)->trigger();
        // Going back to the main entry deletes the accent key altogether instead of storing an
        // empty text.
        QVERIFY(!rig.env.defaults->containsStored("SelectedLanguageAccent"));
        drainMainLoop();
        StatusItemRig::items(rig.submenu("language_sub_menu_item")).at(0)->trigger();
        QCOMPARE(rig.env.defaults->stringValue("SelectedLanguage"), std::optional<QString>("Auto Detect"));
        // An entry without a record does nothing.
        QAction stray;
        // The action carries no data, so the handler cannot tell a language from it and has to
        // leave the earlier choice alone.
        rig.manager->selectLanguageOption(&stray);
        QCOMPARE(rig.env.defaults->stringValue("SelectedLanguage"), std::optional<QString>("Auto Detect"));
    }

    void microphoneSubmenu() {
        StatusItemRig rig;
        // Each device has an identifier, a shown name and a default mark. The identifier is what
        // gets stored, and the mark on "Built-in" does not tick it.
        rig.devices = {{"alsa_input.usb", "USB Mic", false}, {"alsa_input.pci", "Built-in", true}};
        rig.signIn();
        rig.setup();
        QMenu* menu = rig.submenu("microphone_sub_menu_item");
        QCOMPARE(StatusItemRig::titles(menu), (QStringList{"System Default", "USB Mic", "Built-in"}));
        // With nothing stored the "System Default" entry is ticked rather than the device that is
        // the default at the moment.
        QCOMPARE(StatusItemRig::ticked(menu), QStringList{"System Default"});

        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        // Index 1 is the first real device, since the default entry stands before the list.
        StatusItemRig::items(menu).at(1)->trigger();
        QCOMPARE(rig.env.defaults->stringValue("SelectedMicrophone"), std::optional<QString>("alsa_input.usb"));
        // Choosing a microphone also sets the input source to "mic", so a choice made while system
        // audio was the source takes effect.
        QCOMPARE(rig.env.defaults->stringValue("audio_input_source"), std::optional<QString>("mic"));
        // Counts how often the choice was passed on to the recording side, which has to happen
        // exactly once for one click.
        QCOMPARE(rig.microphoneApplied, 1);
        QCOMPARE(posted.last().first().toString(), QStringLiteral("AudioInputChanged"));
        drainMainLoop();
        QCOMPARE(StatusItemRig::ticked(rig.submenu("microphone_sub_menu_item")), QStringList{"USB Mic"});

        // A system-audio source ticks nothing; the default entry brings back the microphone.
        rig.env.defaults->set("audio_input_source", "system");
        rig.manager->refreshMenu();
        drainMainLoop();
        menu = rig.submenu("microphone_sub_menu_item");
        // The USB microphone is still stored at this point, but it is not the source in use, so no
        // tick is shown.
        QVERIFY(StatusItemRig::ticked(menu).isEmpty());
        StatusItemRig::items(menu).at(0)->trigger();
        // The default entry stores the word "Default" instead of removing the key.
        QCOMPARE(rig.env.defaults->stringValue("SelectedMicrophone"), std::optional<QString>("Default"));
        QCOMPARE(rig.env.defaults->stringValue("audio_input_source"), std::optional<QString>("mic"));
    }

    // The microphone entries come from the device manager's cache: no build of the menu
    // asks the sound server on the main thread, and a changed list rebuilds the menu.
    void microphoneEntriesComeFromTheDeviceCache() {
        FakeAudioInput input;
        input.addSource("alsa_input.usb", "USB Mic");
        // The last argument marks the source as a monitor of an output. It must not turn up among
        // the microphones below.
        input.addSource("speakers.monitor", "Monitor of Speakers", true);
        // Declared before the rig that uses it, so it outlives the manager that asks it for
        // devices.
        AudioDeviceManager devices(input);
        // The second argument changes the manager's dependencies before it is built. Here it puts
        // the real device manager in the place of the rig's plain device list.
        StatusItemRig rig(std::nullopt,
                          [&](StatusBarManager::Dependencies& d) { StatusBarManager::useDevices(d, devices); });
        rig.signIn();
        rig.setup();
        // The first build started the listing in the background; its result rebuilds the menu.
        devices.waitForPendingChecks();
        // The listing has ended in the background, but the rebuild it asks for is queued and needs
        // the loop to be drained.
        drainMainLoop();
        QCOMPARE(StatusItemRig::titles(rig.submenu("microphone_sub_menu_item")),
                 (QStringList{"System Default", "USB Mic"}));

        // A server that no longer answers: rebuilds keep the last list.
        input.setUnreachable(QStringLiteral("The sound server does not answer"));
        // Each new transcript causes a rebuild, and with the server silent each of those builds
        // has to make do with the cached list.
        for (int i = 0; i < 3; ++i) {
            rig.addTranscript(QStringLiteral("dictation %1").arg(i));
            drainMainLoop();
        }
        QCOMPARE(StatusItemRig::titles(rig.submenu("microphone_sub_menu_item")),
                 (QStringList{"System Default", "USB Mic"}));

        // Back, with a microphone plugged in: the server's event refreshes the list and the menu.
        input.setUnreachable({});
        input.addSource("alsa_input.desk", "Desk Mic");
        // The dictations' history saves end first: their updates rebuild the menu too.
        rig.history.flushPendingSaves();
        // Runs the rebuilds still waiting from the saves, so that the spy created next starts from
        // a quiet state.
        drainMainLoop();
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        // Adding the source to the fake tells nobody. The event is what makes the device manager
        // list again.
        input.fireSourcesChanged();
        devices.waitForPendingChecks();
        drainMainLoop();
        // The change of the list and the end of the check together may cause no more than one
        // rebuild.
        QCOMPARE(rebuilt.size(), 1);
        QCOMPARE(StatusItemRig::titles(rig.submenu("microphone_sub_menu_item")),
                 (QStringList{"System Default", "USB Mic", "Desk Mic"}));
        // Holds for the whole test, the time without a server included: a call from the main
        // thread could freeze the menu until the server answers.
        QCOMPARE(input.mainThreadCalls(), 0);
    }

    // Acceptance: titles of at most 50 characters.
    void recentTranscriptTitles_data() {
        // Lengths are counted after trimming and in characters as the user sees them. Neither
        // bytes nor QChar units would give the titles listed here.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        const QString fifty = QString(50, 'a');
        QTest::newRow("50 after trimming stay whole") << "  " + fifty + "\n" << fifty;
        // The dots count towards the limit: 47 letters and three dots make 50.
        QTest::newRow("51 become 47 and dots") << QString(51, 'b') << QString(47, 'b') + "...";
        QTest::newRow("white space only is empty") << " \n\t " << "";
        // Characters as seen: an emoji with its skin tone is one.
        QTest::newRow("grapheme clusters") << QString(50, 'c') + "👋🏽" << QString(47, 'c') + "...";
        // The emoji with its skin tone takes four QChar units, so this text has 53 units but 50
        // visible characters and stays whole.
        QTest::newRow("50 clusters with emoji") << QString(49, 'd') + "👋🏽" << QString(49, 'd') + "👋🏽";
    }
    void recentTranscriptTitles() {
        QFETCH(QString, text);
        QFETCH(QString, title);
        QCOMPARE(StatusBarManager::recentTranscriptTitle(text), title);
    }

    // Covers the empty list, the limit of ten with the newest first, and the copying of a chosen
    // entry.
    void recentTranscriptsSubmenu() {
        StatusItemRig rig;
        rig.signIn();
        rig.setup();
        QMenu* menu = rig.submenu("recent_transcripts_sub_menu_item");
        QCOMPARE(StatusItemRig::titles(menu), QStringList{"No transcripts yet"});
        // The placeholder is greyed, so it cannot be chosen and copied as if it were a transcript.
        QVERIFY(!StatusItemRig::items(menu).first()->isEnabled());

        // Eleven entries are one more than the menu lists. The blanks around the text show later
        // whether a title or the original was copied.
        for (int i = 1; i <= 11; ++i) rig.addTranscript(QStringLiteral("  note %1 ").arg(i));
        rig.manager->refreshMenu();
        drainMainLoop();
        menu = rig.submenu("recent_transcripts_sub_menu_item");
        QCOMPARE(menu->title(), QStringLiteral("Recent Transcripts"));
        const QStringList titles = StatusItemRig::titles(menu);
        // "note 1" is the oldest and falls out, which leaves "note 11" down to "note 2".
        QCOMPARE(titles.size(), 10);
        QCOMPARE(titles.first(), QStringLiteral("note 11"));  // newest first
        QCOMPARE(titles.last(), QStringLiteral("note 2"));

        // Choosing one copies the untrimmed text and asks for the result toast.
        rig.env.defaults->set(NotificationService::kCustomNotificationsKey, true);
        // The toast service sends its request for real here, because custom notifications were
        // switched on in the line before.
        QSignalSpy toast(&rig.toasts, &NotificationService::notificationRequested);
        StatusItemRig::items(menu).first()->trigger();
        QCOMPARE(rig.pasteboard.string(), std::optional<QString>("  note 11 "));
        // The pasteboard is cleared before the text is put on it, so no other format of the
        // earlier content stays beside the new text.
        QCOMPARE(rig.pasteboard.log.first(), QStringLiteral("clear"));
        // The toast may come a little later than the copy, so the check waits for it while events
        // keep running.
        QTRY_COMPARE(toast.count(), 1);
        QCOMPARE(toast.first().at(0).toString(), QStringLiteral("Transcription Complete"));
        QCOMPARE(toast.first().at(1).toString(), QStringLiteral("  note 11 "));
    }

    // A record without a result is never offered as text: a pending one is listed
    // greyed, a failed one by its error, with a Retry where its recording is kept.
    void recentTranscriptsWithoutAResult() {
        // Both variables are declared before the rig because the callback handed to it refers to
        // them for as long as the rig lives.
        QList<QString> retried;
        // Holds the completion callback of the retry, so the test decides when the answer comes
        // and what it says.
        std::function<void(std::optional<QString>)> answer;
        StatusItemRig rig(std::nullopt, [&](StatusBarManager::Dependencies& d) {
            d.retryTranscript = [&](QObject*, const TranscriptionHistoryItem& item,
                                    std::function<void(std::optional<QString>)> done) {
                // Records the identifier of the item and leaves the retry open until `answer` is
                // called.
                retried << item.uid;
                answer = std::move(done);
            };
        });
        rig.signIn();
        rig.setup();
        // The third argument is the path of the recording, which is empty here. That is why this
        // item gets no Retry entry once it has failed.
        rig.history.addPendingItem("gone", TranscriptionMode::transcription, QString(), 1.0);
        rig.history.updateItemStatus("gone", HistoryItemStatus::failed, {.errorMessage = QString("Processing timed out")});
        rig.history.addPendingItem("kept", TranscriptionMode::transcription, "/tmp/recording-kept.m4a", 1.0);
        // The blanks and the line break around the message have to be gone in the menu title.
        rig.history.updateItemStatus("kept", HistoryItemStatus::failed, {.errorMessage = QString("  Network down\n")});
        rig.history.addPendingItem("busy", TranscriptionMode::transcription, QString(), 1.0);
        rig.manager->refreshMenu();
        drainMainLoop();
        QMenu* menu = rig.submenu("recent_transcripts_sub_menu_item");
        // Newest first, as with finished transcripts: "busy" was added last and "gone" first.
        QCOMPARE(StatusItemRig::titles(menu),
                 (QStringList{"[Processing...]", "Failed: Network down", "Failed: Processing timed out"}));
        const QList<QAction*> entries = StatusItemRig::items(menu);
        // The data of an entry is what a finished transcript is copied by. Entries without a
        // result carry none, so there is nothing that could be taken for text.
        for (QAction* entry : entries) QVERIFY(!entry->data().isValid());
        QVERIFY(!entries.at(0)->isEnabled());
        QVERIFY(!entries.at(2)->isEnabled());  // no recording to send again
        QVERIFY(!entries.at(2)->menu());
        // Triggered from code as well, so the check does not rest on the greying alone. The events
        // are then drained to catch a copy that comes late.
        entries.at(0)->trigger();
        entries.at(2)->trigger();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.pasteboard.log.isEmpty());

        QMenu* failed = entries.at(1)->menu();
        // The failed item with a recording opens a submenu of its own instead of acting on a
        // click.
        QVERIFY(failed);
        QCOMPARE(StatusItemRig::titles(failed), QStringList{"Retry"});
        rig.env.defaults->set(NotificationService::kCustomNotificationsKey, true);
        QSignalSpy toast(&rig.toasts, &NotificationService::notificationRequested);
        StatusItemRig::items(failed).first()->trigger();
        // The retry receives the whole item, and its identifier shows that the right one was
        // chosen.
        QCOMPARE(retried, QList<QString>{"kept"});
        // An answer with a text is a failure, and the text becomes the body of the toast. The
        // pasteboard must stay untouched by it.
        answer(QString("Still down"));
        QTRY_COMPARE(toast.count(), 1);
        QCOMPARE(toast.first().at(0).toString(), QStringLiteral("Failed"));
        QCOMPARE(toast.first().at(1).toString(), QStringLiteral("Still down"));
        QVERIFY(rig.pasteboard.log.isEmpty());
        // As the user sees them, under both palettes, each title whole.
        const auto shot = [&](const QString& area) {
            // The submenu has not been shown yet, so it is styled and sized by hand. Without this
            // the geometry of its rows could not be measured.
            menu->ensurePolished();
            menu->adjustSize();
            // The text has to be narrower than its row. A failed check ends this lambda, not the
            // test function, but the test still counts as failed.
            for (QAction* a : menu->actions())
                QVERIFY2(menu->fontMetrics().horizontalAdvance(a->text()) < menu->actionGeometry(a).width(),
                         qPrintable(a->text()));
            QVERIFY(screen_shot::saveImage(menu->grab().toImage(), area, "StatusMenu-RecentTranscriptsFailed"));
        };
        shot("statusbar");
        screen_shot::underDarkPalette([&] { shot("dark/statusbar"); });
    }

    // The rows also give the order of precedence: a running session beats the switch, the switch
    // beats being offline, and the list of durations is what remains.
    void handsFreeEntry_data() {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("entry");
        QTest::newRow("running, even when switched off") << true << false << false << "hands_free_stop_menu_item";
        QTest::newRow("switched off: hidden") << false << false << false << "hands_free_hidden";
        QTest::newRow("offline: disabled") << false << true << true << "hands_free_offline_menu_item";
        QTest::newRow("durations") << false << true << false << "hands_free_sub_menu_item";
    }
    void handsFreeEntry() {
        QFETCH(bool, active);
        QFETCH(bool, enabled);
        QFETCH(bool, offline);
        QFETCH(QString, entry);
        StatusItemRig rig;
        // Stored before setup(), while the offline and running states come after it. The menu has
        // to follow those two changes by itself.
        rig.env.defaults->set("hands_free_enabled", enabled);
        rig.signIn();
        rig.setup();
        if (offline) rig.manager->networkStatusDidChange(NetworkStatus::offline);
        if (active) rig.show(S::handsFree(300, false));
        drainMainLoop();
        QAction* item = rig.entry(entry);
        // The message lists the identifiers that the menu really has, which shows at once which
        // variant was built instead.
        QVERIFY2(item, qPrintable(rig.entries().join(',')));
        // Index 5 is the same in all four variants, so the entries around it do not move when the
        // state changes.
        QCOMPARE(rig.entries().at(5), entry);
        // The hidden entry still exists and has its title. It is just not visible.
        if (entry == "hands_free_hidden") {
            QVERIFY(!item->isVisible());
            QCOMPARE(item->text(), QStringLiteral("Hands-Free Mode"));
        }
        if (entry == "hands_free_offline_menu_item") QVERIFY(!item->isEnabled());
        if (entry == "hands_free_sub_menu_item") {
            QStringList seconds;
            // Each duration entry carries its length in seconds as data, and this number is what
            // is passed on when it is chosen.
            for (QAction* a : StatusItemRig::items(item->menu())) seconds << QString::number(a->data().toDouble());
            // One minute comes first, then steps of five minutes from 5 to 50, in seconds: 60,
            // 300, 600 and so on up to 3000.
            QCOMPARE(seconds, (QStringList{"60", "300", "600", "900", "1200", "1500", "1800", "2100", "2400", "2700",
                                           "3000"}));
            QCOMPARE(StatusItemRig::titles(item->menu()).first(), QStringLiteral("1 minute"));
            // With no choice made before, ten minutes are ticked.
            QCOMPARE(StatusItemRig::ticked(item->menu()), QStringList{"10 minutes"});
        }
    }

    void choosingADurationStartsHandsFree() {
        StatusItemRig rig;
        rig.env.defaults->set("hands_free_enabled", true);
        rig.signIn();
        rig.setup();
        // Index 1 is the second duration, 5 minutes or 300 seconds.
        QAction* fiveMinutes = StatusItemRig::items(rig.submenu("hands_free_sub_menu_item")).at(1);
        fiveMinutes->trigger();
        // The application delegate receives the duration and does the starting. The rig's delegate
        // just writes it down.
        QCOMPARE(rig.calls.handsFree, QList<double>{300});
        QVERIFY(rig.manager->isHandsFreeActive());
        QCOMPARE(rig.manager->handsFreeTimerDuration(), 300.0);
        drainMainLoop();
        // The entry has changed from the list of durations to the stop command, because the
        // manager now counts hands-free as active.
        QVERIFY(rig.entry("hands_free_stop_menu_item"));
        // Nothing of it is stored.
        QVERIFY(!rig.env.defaults->containsStored("hands_free_duration"));
        // Once it ends, the menu ticks the 5-minute entry.
        rig.show(S::handsFree(300, false), StatePriority::critical, "HandsFreeManager");
        // Moves past the 5 ms interval of the arbiter, so that the return to idle below is not
        // held back.
        rig.env.clock.advance(10);
        rig.arbiter.removeStateRequest("HandsFreeManager");
        drainMainLoop();
        // The chosen length lives in the manager's memory, and the next list ticks it in place of
        // the ten minutes.
        QCOMPARE(StatusItemRig::ticked(rig.submenu("hands_free_sub_menu_item")), QStringList{"5 minutes"});
    }

    void durationWithoutDelegateStartsNothing() {
        StatusItemRig rig;
        rig.env.defaults->set("hands_free_enabled", true);
        rig.signIn();
        rig.setup();
        // The manager now has no delegate to pass the duration to, so the call must neither reach
        // anyone nor mark hands-free as active.
        rig.delegate.reset();
        rig.manager->startHandsFreeWithDuration(900.0);
        drainMainLoop();
        QVERIFY(rig.calls.handsFree.isEmpty());
        QVERIFY(!rig.manager->isHandsFreeActive());
        // The length is remembered even though nothing was started: 900 seconds tick the 15-minute
        // entry.
        QCOMPARE(StatusItemRig::ticked(rig.submenu("hands_free_sub_menu_item")), QStringList{"15 minutes"});
    }

    // Acceptance: figures of the statistics submenu.
    void localStatistics_data() {
        // Both figures are QVariant, so a row can leave a key unstored by giving an invalid value.
        // Times are cut, never rounded up: 90 s give 1m.
        QTest::addColumn<QVariant>("words");
        QTest::addColumn<QVariant>("seconds");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("0 words, 90 s") << QVariant(qint64(0)) << QVariant(90.0)
                                       << QStringList{"Words processed: 0", "Time saved: 1m"};
        // 7199 / 3600 is just under 2 and is shown as 1h. The words get a comma at the thousands.
        QTest::newRow("7199 s is 1h") << QVariant(qint64(12345)) << QVariant(7199.0)
                                      << QStringList{"Words processed: 12,345", "Time saved: 1h"};
        // 3599.9 s stay below the hour and are shown in minutes: 59.99 is cut to 59.
        QTest::newRow("3599 s is 59m") << QVariant(qint64(5)) << QVariant(3599.9)
                                       << QStringList{"Words processed: 5", "Time saved: 59m"};
        QTest::newRow("3600 s is 1h") << QVariant(qint64(5)) << QVariant(3600.0)
                                      << QStringList{"Words processed: 5", "Time saved: 1h"};
        QTest::newRow("nothing yet") << QVariant() << QVariant() << QStringList{"No statistics yet"};
        // Zero words and less than a minute are still figures, so two entries are shown and not
        // the placeholder.
        QTest::newRow("59 s and no words") << QVariant(qint64(0)) << QVariant(59.0)
                                           << QStringList{"Words processed: 0", "Time saved: 0m"};
        // A stored value may not be a number at all. Converting NaN to an integer is undefined in
        // C++, so it has to be caught before the division into hours and minutes.
        QTest::newRow("not a number shows 0m") << QVariant(qint64(7)) << QVariant(std::nan(""))
                                               << QStringList{"Words processed: 7", "Time saved: 0m"};
        // 1e30 does not fit a 64-bit integer, so it needs the same care before conversion and is
        // shown as 0m.
        QTest::newRow("beyond 64 bits shows 0m") << QVariant(qint64(7)) << QVariant(1e30)
                                                 << QStringList{"Words processed: 7", "Time saved: 0m"};
    }
    void localStatistics() {
        QFETCH(QVariant, words);
        QFETCH(QVariant, seconds);
        QFETCH(QStringList, titles);
        // Fixes the locale, because the thousands separator follows it and "12,345" would look
        // different on a machine with other settings.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        StatusItemRig rig;
        // An invalid value means that the key stays absent, which is not the same as storing 0.
        if (words.isValid()) rig.env.defaults->set(StatsManager::kTotalWordsKey, words);
        if (seconds.isValid()) rig.env.defaults->set(StatsManager::kTotalTimeSavedKey, seconds);
        rig.signIn();
        rig.setup();
        QMenu* menu = rig.submenu("stats_sub_menu_item");
        QCOMPARE(menu->title(), QStringLiteral("Statistics"));
        QCOMPARE(StatusItemRig::titles(menu), titles);
        QVERIFY(rig.localStatsTouched > 0);
        // A single title is the placeholder for no figures. It is greyed and has nothing to open,
        // so the row ends here.
        if (titles.size() == 1) {
            QVERIFY(!StatusItemRig::items(menu).first()->isEnabled());
            return;
        }
        StatusItemRig::items(menu).at(1)->trigger();
        QCOMPARE(rig.settingsOpened, QStringList{"Stats"});
    }

    void accountFiguresWinOverLocalOnes() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        StatusItemRig rig;
        // The local count of 3 is there to be ignored. If it showed, the account's figures would
        // not have been used.
        rig.env.defaults->set(StatsManager::kTotalWordsKey, qint64(3));
        UserAccountResponse reply;
        reply.usage.allTime.wordsUsed = 1234567;
        // 7200 s are exactly two hours, shown as 2h.
        reply.usage.allTime.timeSaved.seconds = 7200;
        rig.accounts.setVerified(Secret("tok-123"), reply);
        rig.signIn();
        rig.setup();
        // Noted after setup(), so the comparison below is about the second build alone.
        const int refreshes = rig.statsRefreshes;
        QCOMPARE(StatusItemRig::titles(rig.submenu("stats_sub_menu_item")),
                 (QStringList{"Words processed: 1,234,567", "Time saved: 2h"}));
        rig.manager->refreshMenu();
        drainMainLoop();
        QCOMPARE(rig.statsRefreshes, refreshes);  // nothing to refresh with account figures
    }

    // One refresh at a time, and the menu its success rebuilds starts no other.
    void statisticsRefresh() {
        StatusItemRig rig;
        rig.signIn();
        rig.setup();
        // The first build with local figures starts a refresh at once, and its callback waits in
        // the rig until the test answers it.
        QCOMPARE(rig.statsRefreshes, 1);
        QVERIFY(rig.manager->isStatsRefreshInFlight());
        rig.manager->refreshMenu();
        drainMainLoop();
        // The rebuild found a refresh under way and did not start a second one beside it.
        QCOMPARE(rig.statsRefreshes, 1);  // still in flight
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        // Moved out before the call, so that a refresh started as a result can put its own
        // callback in the rig without touching the one that is running.
        auto done = std::move(rig.pendingRefresh);
        done(true);
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 1);
        // Without this rule the menu would go round in a circle: a success rebuilds it, the build
        // starts a refresh, and that refresh succeeds again.
        QCOMPARE(rig.statsRefreshes, 1);  // the rebuild after success
        // A later rebuild may refresh again; a failure rebuilds nothing.
        rig.manager->refreshMenu();
        drainMainLoop();
        // The exception covers one rebuild only. The next one may ask again.
        QCOMPARE(rig.statsRefreshes, 2);
        rebuilt.clear();
        done = std::move(rig.pendingRefresh);
        done(false);
        drainMainLoop();
        // A failure brings no new figures, so there is nothing to rebuild for, but the mark for a
        // running refresh is still taken back.
        QCOMPARE(rebuilt.count(), 0);
        QVERIFY(!rig.manager->isStatsRefreshInFlight());
    }

    void entriesOpenTheirWindows_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("tab");
        // An empty tab in a row means that the entry must not open the settings window.
        QTest::newRow("settings") << "settings_menu_item" << "Account";
        QTest::newRow("updates") << "check_for_updates" << "";
        QTest::newRow("quit") << "quit_menu_item" << "";
    }
    void entriesOpenTheirWindows() {
        QFETCH(QString, entry);
        QFETCH(QString, tab);
        StatusItemRig rig;
        rig.signIn();
        rig.setup();
        rig.entry(entry)->trigger();
        // All three effects are checked for each entry, so one that is wired to the wrong handler
        // fails even if its own handler also ran.
        QCOMPARE(rig.settingsOpened, tab.isEmpty() ? QStringList{} : QStringList{tab});
        QCOMPARE(rig.updateChecks, entry == "check_for_updates" ? 1 : 0);
        QCOMPARE(rig.calls.quits, entry == "quit_menu_item" ? 1 : 0);
        // Without the application delegate, quit does nothing.
        rig.delegate.reset();
        // The count stays as the entry left it, which shows that the call without a delegate
        // neither quits nor fails.
        rig.manager->quitApp();
        QCOMPARE(rig.calls.quits, entry == "quit_menu_item" ? 1 : 0);
    }

    void signInEntryOpensTheSignInWindow() {
        StatusItemRig rig;
        // No token was stored before, so this is the signed-out menu, the one that has the sign-in
        // entry.
        rig.setup();
        rig.entry("sign_in_menu_item")->trigger();
        QCOMPARE(rig.signInShown, 1);
        QVERIFY(rig.logs.contains("🔑 Showing Login Window"));
    }

    void trainingStartsWhereTheUserIs_data() {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<QString>("speechLocale");
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QString>("step");
        // Just these first two rows meet every condition. Each later row breaks a single one, so
        // each condition is shown to matter by itself.
        QTest::newRow("existing user") << std::optional<QString>("tok") << true << true << "en-US" << true << "readyToUse";
        QTest::newRow("an empty token counts") << std::optional<QString>("") << true << true << "en-US" << true << "readyToUse";
        QTest::newRow("no token") << std::optional<QString>() << true << true << "en-US" << true << "logoAnimation";
        QTest::newRow("not onboarded") << std::optional<QString>("tok") << false << true << "en-US" << true << "logoAnimation";
        QTest::newRow("no microphone") << std::optional<QString>("tok") << true << false << "en-US" << true << "logoAnimation";
        // The speech model is for another language than the one needed, which counts like having
        // none.
        QTest::newRow("no speech model") << std::optional<QString>("tok") << true << true << "de-DE" << true << "logoAnimation";
        QTest::newRow("no accessibility") << std::optional<QString>("tok") << true << true << "en-US" << false << "logoAnimation";
    }
    void trainingStartsWhereTheUserIs() {
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, onboarded);
        QFETCH(bool, microphone);
        QFETCH(QString, speechLocale);
        QFETCH(bool, accessibility);
        QFETCH(QString, step);
        StatusItemRig rig;
        // The probes are set before the training starts, because they are what the permission
        // checks read.
        rig.probes.setMicrophone(microphone);
        rig.probes.setAccessibility(accessibility);
        rig.probes.setSpeechLocales({speechLocale});
        if (token) rig.tokens.saveValidatedToken(Secret(*token));
        rig.env.defaults->set("onboardingCompleted", onboarded);
        rig.setup();
        rig.manager->showTraining();
        // The permissions are looked up by workers in the background, so the step is not known
        // when showTraining() returns and the check has to wait.
        QTRY_COMPARE(rig.trainingSteps, QStringList{step});
        QVERIFY(rig.logs.contains(step == "readyToUse"
                                      ? "🎓 Starting training from transcription practice for existing user"
                                      : "🎓 Starting full training flow for new/incomplete user"));
        // Every choice opens a new window.
        rig.manager->showTraining();
        QTRY_COMPARE(rig.trainingSteps, (QStringList{step, step}));
        // Waits for the workers, so that none is still reading the probes when the rig is taken
        // apart.
        rig.permissions.workers().waitForDone();
    }

    // With nothing stored: the pane's defaults are ticked; the languages as the pane lists them.
    void translationMenuShowsTheStoredChoices() {
        const QList<Language> catalogue{language("french", "fr"), language("english", "en"), language("Zulu", "zu"),
                                        language("arabic", "ar")};
        StatusItemRig rig(catalogue);
        rig.signIn();
        rig.setup();
        QMenu* menu = rig.submenu("translation_sub_menu_item");
        QVERIFY(menu);
        QCOMPARE(menu->title(), QStringLiteral("Translation"));
        // The positions are used by index from here on: 0 is the target language, 1 the tone, 2 a
        // separator and 3 the enhancement box.
        QCOMPARE(StatusItemRig::entries(menu), (QStringList{"translation_target_language_menu_item",
                                                             "translation_tone_menu_item", "-",
                                                             "translation_enhance_menu_item"}));
        QMenu* targets = menu->actions().at(0)->menu();
        QMenu* tones = menu->actions().at(1)->menu();
        QCOMPARE(targets->title(), QStringLiteral("Translate To"));
        QCOMPARE(tones->title(), QStringLiteral("Tone"));
        QCOMPARE(menu->actions().at(3)->text(), QStringLiteral("Enhanced Translation"));
        // By stored name in code-point order (capitals first), shown with a capital.
        QCOMPARE(StatusItemRig::titles(targets), (QStringList{"Zulu", "Arabic", "English", "French"}));
        // Nothing is stored yet, so the ticks come from the defaults and not from a saved choice.
        QCOMPARE(StatusItemRig::ticked(targets), QStringList{"English"});
        QCOMPARE(StatusItemRig::titles(tones), (QStringList{"General", "Default", "Professional", "Formal",
                                                             "Professional", "Academic", "Informal", "Casual",
                                                             "Friendly"}));
        QCOMPARE(StatusItemRig::ticked(tones), QStringList{"Default"});
        QVERIFY(!tones->actions().at(0)->isEnabled());  // a group's heading
        // The description of a tone is given as a tooltip, so the title can stay short.
        QCOMPARE(tones->actions().at(1)->toolTip(), QStringLiteral("Balanced and neutral tone"));
        QVERIFY(!menu->actions().at(3)->isChecked());

        // Stored choices are ticked, an unknown one ticks nothing.
        rig.env.defaults->set("translation_target_language", "Arabic");
        rig.env.defaults->set("translation_tone", "casual");
        rig.env.defaults->set("translation_enhance_text", true);
        drainMainLoop();  // the menu follows the settings by itself
        // The old submenu went with the menu that was rebuilt, so it is fetched again before its
        // ticks are read.
        menu = rig.submenu("translation_sub_menu_item");
        // The stored "Arabic" and the catalogue's "arabic" differ in case, and the entry is still
        // found.
        QCOMPARE(StatusItemRig::ticked(menu->actions().at(0)->menu()), QStringList{"Arabic"});
        QCOMPARE(StatusItemRig::ticked(menu->actions().at(1)->menu()), QStringList{"Casual"});
        QVERIFY(menu->actions().at(3)->isChecked());
        // A value that no entry has must not fall back to the default. A tick at "Default" would
        // claim a choice that is not stored.
        rig.env.defaults->set("translation_tone", "pirate");
        drainMainLoop();
        QVERIFY(StatusItemRig::ticked(rig.submenu("translation_sub_menu_item")->actions().at(1)->menu()).isEmpty());
    }

    // Translation mode off: no translation entry; on again, it is back.
    void translationMenuFollowsTranslationMode() {
        StatusItemRig rig;
        rig.signIn();
        // Switched off before setup(), so the entry is absent from the first build and not just
        // removed later.
        rig.env.defaults->set("translation_mode_enabled", false);
        rig.setup();
        QVERIFY(!rig.entry("translation_sub_menu_item"));
        // The microphone entry moves up from index 2 to 1, so no gap or stray separator is left
        // behind.
        QCOMPARE(rig.entries().at(1), QStringLiteral("microphone_sub_menu_item"));
        rig.env.defaults->set("translation_mode_enabled", true);
        // No refresh is asked for: the change of the setting alone has to bring the rebuild.
        drainMainLoop();
        QVERIFY(rig.entry("translation_sub_menu_item"));
    }

    // Each translation action: its key is written first, then the menu is rebuilt, the log line
    // written, "TranslationSettingsChanged" posted (with nothing) and all preferences pushed;
    // the other translation settings stay as they were.
    void translationActionsStoreThenAnnounce_data() {
        QTest::addColumn<QString>("action");   // "language:<code>", "tone:<key>", "enhance"
        QTest::addColumn<QVariant>("enhanceBefore");  // invalid: not stored
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("pushFails");
        // The entry carries the code "de", but what is stored is the name for display, "German".
        QTest::newRow("a target language, by its code") << "language:de" << QVariant() << "translation_target_language"
                                                        << QVariant("German")
                                                        << "🌍 Translation target language set to: German" << false;
        QTest::newRow("a tone") << "tone:formal" << QVariant() << "translation_tone" << QVariant("formal")
                                << "🎭 Translation tone set to: formal" << false;
        // An absent setting counts as off, so the first click switches it on.
        QTest::newRow("enhancement, nothing stored: on") << "enhance" << QVariant() << "translation_enhance_text"
                                                         << QVariant(true) << "✨ Translation enhancement enabled"
                                                         << false;
        QTest::newRow("enhancement, on: off") << "enhance" << QVariant(true) << "translation_enhance_text"
                                              << QVariant(false) << "✨ Translation enhancement disabled" << false;
        QTest::newRow("a failed push keeps the choice") << "tone:casual" << QVariant() << "translation_tone"
                                                        << QVariant("casual") << "🎭 Translation tone set to: casual"
                                                        << true;
    }
    void translationActionsStoreThenAnnounce() {
        QFETCH(QString, action);
        QFETCH(QVariant, enhanceBefore);
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, logged);
        QFETCH(bool, pushFails);
        StatusItemRig rig(QList<Language>{language("english", "en"), language("german", "de"), language("french", "fr")});
        rig.signIn();
        rig.setup();
        // Distinct values everywhere, so a write to the wrong key shows.
        const QHash<QString, QVariant> before{{"translation_target_language", "French"},
                                              {"translation_tone", "academic"},
                                              {"translation_style_id", "none-of-these"},
                                              {"translation_preserve_formatting", true}};
        // Written to the settings before the action, so the test can show afterwards that the
        // other keys kept their values.
        for (auto it = before.cbegin(); it != before.cend(); ++it) rig.env.defaults->set(it.key(), it.value());
        if (enhanceBefore.isValid()) rig.env.defaults->set("translation_enhance_text", enhanceBefore);
        if (pushFails) rig.pushFailure = QStringLiteral("HTTP 500 error");
        // Lets the menu catch up with the prepared settings. Otherwise their rebuild would be
        // counted with the one that the action causes.
        drainMainLoop();

        QStringList seen;  // what each step found stored
        // Reads the setting at the moment of the notification. The new value found there proves
        // that it was stored before it was announced.
        connect(&rig.notifications, &NotificationCenter::posted, this, [&](const QString& name, const QVariant& object) {
            if (name != "TranslationSettingsChanged") return;
            seen << "posted " + rig.env.defaults->value(key).toString() + (object.isValid() ? " with an object" : "");
        });
        // Noted here so that the comparison below counts the action's own push, whatever the
        // preparation did.
        const int pushesBefore = rig.pushes;
        rig.pushFailure = pushFails ? std::optional<QString>("HTTP 500 error") : std::nullopt;
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);

        QMenu* menu = rig.submenu("translation_sub_menu_item");
        QVERIFY(menu);
        QAction* chosen = nullptr;
        if (action == "enhance") {
            chosen = menu->actions().at(3);
        } else {
            // Takes what follows the colon: "language:de" gives "de" and "tone:formal" gives
            // "formal".
            const QString value = action.section(':', 1);
            QMenu* list = menu->actions().at(action.startsWith("language") ? 0 : 1)->menu();
            // Entries are found by their data and not by title, so the test does not depend on how
            // a language or tone is worded.
            for (QAction* a : list->actions())
                if (a->data() == QVariant(value)) chosen = a;
        }
        QVERIFY(chosen);
        chosen->trigger();
        // The list must hold one item: a second notification, or one with an object, would make it
        // differ.
        QCOMPARE(seen, QStringList{"posted " + stored.toString()});
        QCOMPARE(rig.pushes, pushesBefore + 1);
        // Checked after the push, so in the failing row this shows that the choice is not taken
        // back.
        QCOMPARE(rig.env.defaults->value(key), stored);
        QVERIFY2(rig.logs.contains(logged), qPrintable(rig.logs.lines().join('\n')));
        QVERIFY(rig.logs.contains(pushFails ? "⚠️ StatusBar: Failed to sync translation settings to API: HTTP 500 error"
                                            : "✅ StatusBar: Translation settings synced to API"));
        // The loop skips the key that the action was meant to change and compares the rest with
        // what was prepared.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (it.key() != key) QCOMPARE(rig.env.defaults->value(it.key()), it.value());
        // In these rows the enhancement was never stored, so it must still be absent and not have
        // been written as false.
        if (key != "translation_enhance_text")
            QCOMPARE(rig.env.defaults->value("translation_enhance_text"), enhanceBefore);

        drainMainLoop();
        QCOMPARE(rebuilt.size(), 1);  // one rebuild, whatever else asked for one
        menu = rig.submenu("translation_sub_menu_item");
        // The box shows the stored value, while a list must have exactly one tick after a choice.
        if (key == "translation_enhance_text") QCOMPARE(menu->actions().at(3)->isChecked(), stored.toBool());
        else QCOMPARE(StatusItemRig::ticked(menu->actions().at(key == "translation_tone" ? 1 : 0)->menu()).size(), 1);
    }

    // An entry whose language the catalogue no longer has, or without a text, changes nothing.
    void targetLanguageOutsideTheCatalogueIsIgnored() {
        StatusItemRig rig(QList<Language>{language("english", "en")});
        rig.signIn();
        rig.setup();
        int posted = 0;
        // Adds 1 for the matching name and 0 for others, since a bool converts to a number.
        connect(&rig.notifications, &NotificationCenter::posted, this,
                [&](const QString& name) { posted += name == "TranslationSettingsChanged"; });
        // The three values are a code that the catalogue lacks, no data at all, and a number where
        // a text is expected.
        for (const QVariant& data : {QVariant("xx"), QVariant(), QVariant(7)}) {
            QAction entry;
            entry.setData(data);
            rig.manager->selectTargetLanguage(&entry);
            // The tone handler gets a null action twice and, in the pass without data, an entry
            // that carries nothing. It has to accept both.
            rig.manager->selectTranslationTone(data.isValid() ? nullptr : &entry);
        }
        QVERIFY(!rig.env.defaults->containsStored("translation_target_language"));
        QVERIFY(!rig.env.defaults->containsStored("translation_tone"));
        QCOMPARE(posted, 0);
        // Nothing was chosen, so nothing may be pushed either. An empty push could overwrite
        // preferences kept by the service.
        QCOMPARE(rig.pushes, 0);
    }

    void dashboardOpensOnTheServiceHost_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("opened");
        // An empty base in a row leaves the setting unstored, so the default host is used.
        QTest::newRow("the default host") << "" << "https://api.wispertail.com/dashboard";
        // The configured address ends in a slash, and the result must not have two of them before
        // the path.
        QTest::newRow("a configured host") << "https://example.org/" << "https://example.org/dashboard";
        // Without a usable address nothing is opened, which the empty expectation stands for.
        QTest::newRow("no usable address") << "not a url" << "";
    }
    void dashboardOpensOnTheServiceHost() {
        QFETCH(QString, base);
        QFETCH(QString, opened);
        StatusItemRig rig;
        if (!base.isEmpty()) rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, base);
        // Needs no setup(), since opening the dashboard depends on the stored address and not on
        // the menu.
        rig.manager->openDashboard();
        QCOMPARE(rig.opened, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    }

    void rendersTheMenus() {
        // Fixes the number format, so that the pictures show the same separators on each machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QList<Language> catalogue{
            language("english", "en", std::nullopt, QList<LanguageAccent>{accent("British", "🇬🇧"), accent("American", "🇺🇸")}),
            language("french", "fr"), language("german", "de"), language("spanish", "es")};
        StatusItemRig rig(catalogue);
        rig.env.defaults->set("hands_free_enabled", true);
        rig.env.defaults->set(StatsManager::kTotalWordsKey, qint64(12840));
        // 17520 / 3600 is 4.87, so the picture shows 4h.
        rig.env.defaults->set(StatsManager::kTotalTimeSavedKey, 17520.0);
        rig.devices = {{"alsa_input.usb", "USB Microphone", false}, {"alsa_input.pci", "Built-in Audio", true}};
        rig.signIn();
        for (const char* text : {"Meeting notes: send the revised budget to Anna by Friday, and book the room.",
                                 "Thanks, that works for me."})
            rig.addTranscript(text);
        rig.setup();
        // Takes a picture of one menu after checking that its rows fit their texts. The menu is
        // sized by hand first because most submenus here have never been opened.
        auto render = [](QMenu* menu, const QString& name) {
            menu->ensurePolished();
            menu->adjustSize();
            for (QAction* a : menu->actions()) {
                // Separators have no text, and a hidden entry has no row whose width could be
                // compared.
                if (a->isSeparator() || !a->isVisible()) continue;
                // The entry's box holds its whole text.
                QVERIFY2(menu->fontMetrics().horizontalAdvance(a->text()) < menu->actionGeometry(a).width(),
                         qPrintable(a->text()));
            }
            QVERIFY(screen_shot::saveImage(menu->grab().toImage(), "statusbar", name));
        };
        render(rig.manager->currentMenu(), "StatusMenu");
        render(rig.submenu("language_sub_menu_item"), "StatusMenu-Language");
        render(rig.submenu("recent_transcripts_sub_menu_item"), "StatusMenu-RecentTranscripts");
        render(rig.submenu("hands_free_sub_menu_item"), "StatusMenu-HandsFree");
        render(rig.submenu("stats_sub_menu_item"), "StatusMenu-Statistics");
        render(rig.submenu("microphone_sub_menu_item"), "StatusMenu-Microphone");
        rig.env.defaults->set("translation_target_language", "German");
        rig.env.defaults->set("translation_tone", "professional");
        rig.env.defaults->set("translation_enhance_text", true);
        // Brings in the three settings just stored, so the pictures show the chosen language, tone
        // and box.
        drainMainLoop();
        // Fetched after the rebuild, and the two lists below are taken from it, so all three
        // pictures belong to the same menu.
        QMenu* translation = rig.submenu("translation_sub_menu_item");
        for (const auto& [menu, name] : {std::pair{translation, "StatusMenu-Translation"},
                                         std::pair{translation->actions().at(0)->menu(), "StatusMenu-TranslationTarget"},
                                         std::pair{translation->actions().at(1)->menu(), "StatusMenu-TranslationTone"}}) {
            render(menu, name);
            QVERIFY(screen_shot::save(menu, "statusbar", name).width() > 0);  // and under the dark palette
        }
        // A box left unticked still shows, on either palette: the desktop style outlines it in a
        // shade of the dark menu itself.
        rig.env.defaults->set("translation_enhance_text", false);
        drainMainLoop();
        translation = rig.submenu("translation_sub_menu_item");
        QAction* enhance = translation->actions().last();
        // Confirms that the box really is there and empty. Measuring an entry that is ticked would
        // say nothing about the outline.
        QVERIFY(enhance->isCheckable() && !enhance->isChecked());
        render(translation, "StatusMenu-TranslationUnticked");
        // Draws the menu anew at each call, so the same code measures whichever palette is set at
        // that moment.
        const auto boxContrast = [&] {
            translation->ensurePolished();
            translation->adjustSize();
            const QImage picture = translation->grab().toImage();
            const QRect row = translation->actionGeometry(enhance);
            // The box stands at the start of the row, so a square as wide as the row is high holds
            // it and little of the text.
            return screen_shot::measure(picture, QRect(row.left(), row.top(), row.height(), row.height()), Qt::black).ratio;
        };
        const double light = boxContrast();
        double dark = 0;
        // The dark value is taken inside the callback because the palette applies while it runs.
        screen_shot::underDarkPalette([&] { dark = boxContrast(); });
        // Both measured contrasts are needed in the message: a style can pass on one palette and
        // fail on the other.
        QVERIFY2(light >= 3.0 && dark >= 3.0, qPrintable(QString("box at %1:1 light, %2:1 dark").arg(light).arg(dark)));
        QVERIFY(screen_shot::save(translation, "statusbar", "StatusMenu-TranslationUnticked").width() > 0);
        rig.manager->currentMenu()->close();
    }

    // The tray's menus in the German interface, signed out and signed in with each submenu
    // filled: no English entry.
    void menusShowOnlyGerman_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << false;
        QTest::newRow("signed in") << true;
    }
    void menusShowOnlyGerman() {
        QFETCH(bool, signedIn);
        // Has to exist before the rig, so that the menu is built with the German texts from the
        // start.
        testing_support::German german;
        const QList<Language> catalogue{
            language("english", "en", std::nullopt, QList<LanguageAccent>{accent("British", "🇬🇧"), accent("American", "🇺🇸")}),
            language("french", "fr"), language("german", "de")};
        StatusItemRig rig(catalogue);
        rig.env.defaults->set("hands_free_enabled", true);
        rig.env.defaults->set("translation_mode_enabled", true);
        rig.env.defaults->set(StatsManager::kTotalWordsKey, qint64(12840));
        rig.devices = {{"alsa_input.usb", "USB Microphone", false}};
        // Kept in a variable because the same text is added to the history and later excused from
        // the search for English.
        const QString transcript = "Thanks, that works for me.";
        if (signedIn) {
            rig.signIn();
            rig.addTranscript(transcript);
        }
        rig.setup();
        drainMainLoop();
        // These texts are data and not part of the interface: a device, a dictation and names from
        // the catalogue. They may be English without being an omission.
        QStringList data{"USB Microphone", transcript, "British", "American", "English", "French", "German"};
        data << testing_support::catalogueData();
        // Collects the texts of the menu and its submenus and keeps those found to be English,
        // less the excused ones.
        const QStringList english = testing_support::englishTexts(testing_support::menuTexts(rig.manager->currentMenu()), data);
        // The message prints the entries that were left, so a missing translation can be found
        // without a debugger.
        QVERIFY2(english.isEmpty(), qPrintable(english.join("\n")));
        rig.manager->currentMenu()->close();
    }

    // Every interface language names every entry; the three formats hold one string placeholder.
    void everyLanguageTableHasTheMenuTexts_data() {
        QTest::addColumn<QString>("language");
        // Codes as the table folders spell them. A new interface language has to be added here to
        // be checked.
        for (const char* code : {"en", "de", "fr", "es", "hi", "zh-Hans"}) QTest::newRow(code) << QString(code);
    }
    void everyLanguageTableHasTheMenuTexts() {
        // This local name hides the helper function language() for the rest of the test, which has
        // no use for it.
        QFETCH(QString, language);
        const QHash<QString, QString> table =
            StringsFile::load(ResourceBundle::moduleBundle() + "/" + language + ".lproj/Localizable.strings");
        // The list goes beyond the menu and takes in the texts of small windows. Some keys are the
        // English sentences themselves, such as "Got it!".
        QStringList keys{"language_sub_menu_item", "auto_detect_menu_item", "loading_languages_menu_item",
                         "translation_sub_menu_item", "translation_target_language_menu_item",
                         "translation_tone_menu_item", "translation_enhance_menu_item",
                         "microphone_sub_menu_item", "default_system_mic_menu_item", "recent_transcripts_sub_menu_item",
                         "no_transcripts_menu_item", "hands_free_sub_menu_item", "hands_free_stop_menu_item",
                         "hands_free_offline_menu_item", "settings_menu_item", "training_menu_item", "stats_sub_menu_item",
                         "no_stats_yet_menu_item", "sign_out_menu_item", "quit_menu_item", "sign_in_menu_item",
                         "Sign In Successful!", "Ready to dictate", "Press", "to start dictating.", "Got it!",
                         "Dismiss this message", "Welcome!", "correction_assistant_title", "correction_assistant_subtitle",
                         "original_text_placeholder", "type_correction_placeholder", "cancel_button"};
        // The same minutes as in the list of durations, each with a key such as
        // "hands_free_5_min".
        for (int minutes : {1, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50}) keys << QString("hands_free_%1_min").arg(minutes);
        // value() gives an empty text for an absent key, so a missing and an empty translation
        // both fail here, and the message names the key.
        for (const QString& key : keys) QVERIFY2(!table.value(key).isEmpty(), qPrintable(key));
        // One placeholder exactly: with none the figure would not appear, and a second would be
        // left without a value.
        for (const char* format : {"words_processed_menu_item", "time_saved_menu_item", "quit_app_menu_item"})
            QVERIFY2(table.value(format).count("%@") == 1, format);
    }

    void refreshIsQueuedAndNeedsTheItem() {
        StatusItemRig rig;
        // Created before the first request, so it would notice a rebuild made without an item.
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        rig.manager->refreshMenu();
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 0);  // before set-up there is no menu to replace
        rig.setup();
        rebuilt.clear();
        rig.manager->refreshMenu();
        // The second call joins the rebuild already queued: two requests before the loop runs give
        // one new menu.
        rig.manager->refreshMenu();
        QCOMPARE(rebuilt.count(), 0);  // queued, not done in place
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 1);
        // Only the beginning of the line is compared, since what follows depends on the menu that
        // was built.
        QVERIFY(rig.logs.anyStartsWith("🔄 Menu refreshed with "));
    }
};

// As in the other test class, the moc output is included at the end because the class with
// Q_OBJECT is declared in a .cpp file.
WT_TEST(TestStatusMenu)
#include "TestStatusMenu.moc"
