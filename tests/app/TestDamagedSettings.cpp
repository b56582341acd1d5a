// A settings file found damaged or unreadable at start: not a first launch, the
// device identifier and the launch-at-login choice kept, and the user told once.
#include "app/DeviceUUIDManager.h"
#include "app/LaunchRouter.h"
#include "app/LoginItemManager.h"
#include "app/SettingsTrouble.h"
#include "support/EventDrain.h"
#include "support/GermanInterface.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// The file that Defaults keeps in its folder. The copy of a damaged one has the same name with
// ".damaged" added.
const QString kMain = QStringLiteral("com.wispertail.app.json");
// The log shows only the first eight characters, so a change here must be carried over to the
// expected "0A1B2C3D..." lines.
const QString kUuid = QStringLiteral("0A1B2C3D-4E5F-4061-8273-948596A7B8C9");

// Gives an empty array for an unreadable file as well as for an empty one, so a caller that needs
// content has to check for it.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder must exist already, because QFile does not create it. The file is closed when f goes
// out of scope, before the caller opens it again.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The settings of a user who has been through the first launch and switched
// launch at login off.
void writeEarlierSettings(const QString& folder) {
    // Five settings are stored; the recovered count of 4 in the rows below means that one of the
    // five was lost. The object ends with this function, so a test then reads the file through a
    // Defaults of its own.
    Defaults d(folder);
    d.set(DeviceUUIDManager::kDefaultsKey, kUuid);
    d.set(LoginItemManager::kDefaultsKey, false);
    d.set(SettingsTrouble::kHasLaunchedBeforeKey, true);
    d.set(QStringLiteral("service_base_url"), QStringLiteral("https://own.example"));
    d.set(QStringLiteral("transcription_mode_key"), QStringLiteral("rightOption"));
    // In a helper, a failing QVERIFY records the failure but returns only from the helper; the
    // calling test goes on.
    QVERIFY(d.synchronize());
}

// Garbage in place of the first `length` bytes after `marker` (which stays).
QByteArray damage(QByteArray bytes, const QByteArray& marker, int length) {
    const qsizetype at = bytes.indexOf(marker);
    // An empty result tells the caller that the marker was not found, for example after a change
    // in how the file is laid out. Without that check a test could run on an undamaged file.
    if (at < 0) return {};
    // The garbage is 11 bytes long. A length of 8 keeps the file's size, while 12 takes out twelve
    // bytes and puts in eleven. The \xff byte can never occur in valid UTF-8.
    bytes.replace(at + marker.size(), length, QByteArray("\x01\xff#garbage#").left(length));
    return bytes;
}
}  // namespace

class TestDamagedSettings : public QObject {
    Q_OBJECT
private slots:
    void aDamagedFileIsNoFirstLaunch_data() {
        QTest::addColumn<QByteArray>("marker");  // where the garbage goes
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("salvaged");
        // Tells whether the stored auto-start choice can still be read; if not, the choice has to
        // come from the actual registration.
        QTest::addColumn<bool>("autoStartSurvives");
        // Shows which source supplied the identifier. In the identifier's row only one byte after
        // the key is hit, so its text is still present in the damaged copy and is recovered from
        // there.
        QTest::addColumn<QString>("uuidLine");
        // The entry of the address is destroyed, the others read.
        QTest::newRow("garbage in another entry") << QByteArray("\"service_base_url\": {") << 8 << 4 << true
                                                  << "📱 Device UUID loaded from UserDefaults: 0A1B2C3D...";
        // The entries of the identifier and of the auto-start choice are what is hit.
        QTest::newRow("garbage in the identifier's entry")
            << QByteArray("\"Wispertail_DeviceUUID\": ") << 1 << 4 << true
            << "📱 Device UUID recovered from the damaged settings copy: 0A1B2C3D...";
        QTest::newRow("garbage over auto-start") << QByteArray("\"AutoStartEnabled\": {") << 12 << 4 << false
                                                 << "📱 Device UUID loaded from UserDefaults: 0A1B2C3D...";
    }
    void aDamagedFileIsNoFirstLaunch() {
        QFETCH(QByteArray, marker);
        QFETCH(int, length);
        QFETCH(int, salvaged);
        QFETCH(bool, autoStartSurvives);
        QFETCH(QString, uuidLine);
        TestEnvironment env;
        const QString folder = env.dir.filePath("settings");
        writeEarlierSettings(folder);
        // Kept in a variable so that the ".damaged" copy can be compared with it byte for byte.
        const QByteArray damaged = damage(readFile(folder + "/" + kMain), marker, length);
        QVERIFY(!damaged.isEmpty());
        QVERIFY(writeFile(folder + "/" + kMain, damaged));

        // Capturing starts before the settings are loaded, so that messages from loading are
        // caught too.
        LogCapture logs;
        Defaults defaults(folder);
        // Comes before the managers and the router below, which must work on the recovered
        // settings and must already see that this is not a first launch.
        const auto alert = SettingsTrouble::atStart(defaults);
        QVERIFY(alert);
        QCOMPARE(alert->title, QString("Settings File Was Damaged"));
        QVERIFY2(alert->text.contains(folder + "/" + kMain + ".damaged"), qPrintable(alert->text));
        QVERIFY2(alert->text.contains(QString("%1 settings were recovered").arg(salvaged)), qPrintable(alert->text));
        QCOMPARE(readFile(folder + "/" + kMain + ".damaged"), damaged);

        // The identifier is the user's, never a new one.
        DeviceUUIDManager ids(defaults);
        QCOMPARE(ids.getOrCreateDeviceUUID(), kUuid);
        QVERIFY(logs.contains(uuidLine));
        QVERIFY(!logs.anyStartsWith("🆔 New Device UUID created"));

        // Launch at login stays off: as stored, or as registered when its entry was lost.
        FakeLoginItems loginItems;
        LoginItemManager login(defaults, loginItems);
        login.initializeWithDefaults();
        // The log of the fake desktop may only be read after this wait, since the manager's work
        // with the desktop need not be finished when initializeWithDefaults returns.
        login.waitForDesktop();
        // An empty log means that the desktop was not asked to change the registration.
        QCOMPARE(loginItems.log, QStringList());
        QCOMPARE(defaults.boolValue(LoginItemManager::kDefaultsKey), std::optional<bool>(false));
        // If the entry survived, the stored choice is respected and logged. If it was lost, the
        // same "off" is reached another way, because nothing is registered, and this line is
        // missing.
        QCOMPARE(logs.anyStartsWith("🔄 Respecting existing auto-start preference: disabled"), autoStartSurvives);
        QVERIFY(!logs.anyStartsWith("🎆 First time setup"));

        // No first-launch defaults, no sign-in window.
        bool loginWindow = false;
        LaunchRouter::Windows windows;
        // Only the sign-in window is of interest, so the other callbacks stay unset.
        windows.showLoginWindow = [&](std::function<void()>) { loginWindow = true; };
        LaunchRouter router(defaults, env.clock, windows);
        router.handleFirstLaunch();
        // Ten seconds of virtual time, so that a window opened after a shorter delay would be
        // noticed as well.
        env.clock.advance(10000);
        testing_support::drainPostedEvents();
        QVERIFY(!loginWindow);
        // A value chosen earlier must not be replaced by a first-launch default.
        QCOMPARE(defaults.stringValue("transcription_mode_key"), std::optional<QString>("rightOption"));
        // The address is lost only in the row that damages its own entry, and then nothing is
        // stored in its place.
        if (marker.startsWith("\"service_base_url\"")) QVERIFY(!defaults.containsStored("service_base_url"));
        else QCOMPARE(defaults.stringValue("service_base_url"), std::optional<QString>("https://own.example"));

        // What was kept replaces the damaged file: the next start hears nothing.
        QVERIFY(defaults.synchronize());
        // Reads the folder again as the next start would, after synchronize has written the
        // recovered settings.
        Defaults next(folder);
        QVERIFY(!SettingsTrouble::atStart(next));
        QCOMPARE(next.stringValue(DeviceUUIDManager::kDefaultsKey), std::optional<QString>(kUuid));
        // A second copy would mean that the next start had found a damaged file again.
        QVERIFY(!QFileInfo::exists(folder + "/" + kMain + ".damaged-2"));
    }

    // Garbage from the first byte: nothing reads, yet the file proves an earlier launch.
    void aFileWithNothingLeftIsStillNoFirstLaunch() {
        TestEnvironment env;
        const QString folder = env.dir.filePath("settings");
        // No Defaults has created the folder yet, and writeFile cannot.
        QVERIFY(QDir().mkpath(folder));
        // The length is given because the first byte is zero, which would otherwise end the text
        // at once and leave an empty file.
        QVERIFY(writeFile(folder + "/" + kMain, QByteArray("\x00\x01 not settings at all", 22)));
        LogCapture logs;
        Defaults defaults(folder);
        const auto alert = SettingsTrouble::atStart(defaults);
        QVERIFY(alert);
        QVERIFY(alert->text.contains("No setting could be recovered"));
        // The flag cannot come from the file, of which nothing was readable; atStart sets it
        // because the file was there.
        QCOMPARE(defaults.boolValue(SettingsTrouble::kHasLaunchedBeforeKey), std::optional<bool>(true));
        FakeLoginItems loginItems;
        QVERIFY(loginItems.registerAtLogin().ok);  // the registration the user left on
        // Forgets the registration made by the test itself, so that only calls by the manager are
        // counted.
        loginItems.log.clear();
        LoginItemManager login(defaults, loginItems);
        login.initializeWithDefaults();
        login.waitForDesktop();
        QCOMPARE(loginItems.log, QStringList());
        // The lost choice is taken from the desktop: registered means on. In the test above
        // nothing was registered, which gave off.
        QCOMPARE(defaults.boolValue(LoginItemManager::kDefaultsKey), std::optional<bool>(true));
    }

    // A folder where the file should be: left alone (not made 0600), said so, and
    // this start is not a first one.
    void anUnreadableFileIsToldAndNoFirstLaunch() {
        TestEnvironment env;
        const QString folder = env.dir.filePath("settings");
        // Creates a folder under the name of the settings file, so opening it as a file fails
        // whatever rights the user has.
        QVERIFY(QDir().mkpath(folder + "/" + kMain));
        // Gives the folder content, so that its removal or replacement would show at the end of
        // the test.
        QVERIFY(writeFile(folder + "/" + kMain + "/inside", "x"));
        // Taken before Defaults is built, because loading is the first step that could change the
        // permissions.
        const QFile::Permissions before = QFileInfo(folder + "/" + kMain).permissions();
        LogCapture logs;
        Defaults defaults(folder);
        const auto alert = SettingsTrouble::atStart(defaults);
        QVERIFY(alert);
        QCOMPARE(alert->title, QString("Settings File Could Not Be Read"));
        QCOMPARE(alert->text, "Wispertail could not read its settings file\n" + folder + "/" + kMain +
                                  "\n(it is a folder).\n\nThe file was left as it is. Until it can be read, "
                                  "Wispertail runs with default settings and changes are not saved.");
        // The flag holds for this run only, as nothing can be written while the folder is in the
        // way. It still keeps the first-launch steps from running.
        QCOMPARE(defaults.boolValue(SettingsTrouble::kHasLaunchedBeforeKey), std::optional<bool>(true));
        FakeLoginItems loginItems;
        LoginItemManager login(defaults, loginItems);
        login.initializeWithDefaults();
        login.waitForDesktop();
        QCOMPARE(loginItems.log, QStringList());
        // Saving has to report failure and must not move the folder aside to make room.
        QVERIFY(!defaults.synchronize());
        QVERIFY(QFileInfo(folder + "/" + kMain).isDir());
        QCOMPARE(QFileInfo(folder + "/" + kMain).permissions(), before);
        QCOMPARE(readFile(folder + "/" + kMain + "/inside"), QByteArray("x"));
    }

    void aGoodFileIsNoTrouble() {
        TestEnvironment env;
        writeEarlierSettings(env.dir.filePath("settings"));
        // Created after the earlier settings were written, so only the loading of a good file is
        // observed, and that must log nothing.
        LogCapture logs;
        Defaults defaults(env.dir.filePath("settings"));
        QVERIFY(!SettingsTrouble::atStart(defaults));
        QVERIFY(logs.lines().isEmpty());
    }

    void theWriteFailureAlertNamesTheReason() {
        // The path need not exist: the text is built from the two arguments alone, with the reason
        // placed in brackets after the path.
        const AlertRequest alert =
            SettingsTrouble::writeFailureAlert("/x/s.json", "Cannot write /x/s.json.wt-tmp-1: Permission denied");
        QCOMPARE(alert.title, QString("Settings Cannot Be Saved"));
        QCOMPARE(alert.text, QString("Wispertail cannot save its settings to\n/x/s.json\n(Cannot write "
                                     "/x/s.json.wt-tmp-1: Permission denied).\n\n"
                                     "Changes made now are lost when Wispertail quits."));
        QCOMPARE(alert.buttons, QStringList({"OK"}));
    }

    // The history's alerts say where the file is or went, and how many records were
    // kept; each text is in every table, and the German one shows in German.
    void theHistoryAlertsNameTheFileAndWhatWasKept_data() {
        // A short instruction that make() below takes apart: the kind of alert, followed by a
        // record count or by whether the newer history is shown.
        QTest::addColumn<QString>("alert");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("cannot be saved")
            << "failure" << "History Cannot Be Saved"
            << "Wispertail cannot save its transcription history to\n/h/history.sqlite\n(attempt to write a readonly "
               "database).\n\nDictations made now are kept until Wispertail quits, and saved as soon as the file can "
               "be written again.";
        // Counts of 0, 1 and more have separate rows because the wording differs: no number at
        // all, "1 record was" and "140 records were".
        QTest::newRow("set aside, one record kept")
            << "aside 1" << "History File Could Not Be Read"
            << "Wispertail could not read its transcription history. The file was kept at\n/h/history.sqlite.unreadable-1"
               "\n\n1 record was recovered from it into a fresh history.";
        QTest::newRow("set aside, 140 records kept")
            << "aside 140" << "History File Could Not Be Read"
            << "Wispertail could not read its transcription history. The file was kept at\n/h/history.sqlite.unreadable-1"
               "\n\n140 records were recovered from it into a fresh history.";
        QTest::newRow("set aside, nothing kept")
            << "aside 0" << "History File Could Not Be Read"
            << "Wispertail could not read its transcription history. The file was kept at\n/h/history.sqlite.unreadable-1"
               "\n\nNo record could be recovered from it; a fresh history was started.";
        QTest::newRow("a newer version's, shown")
            << "newer shown" << "History From a Newer Version"
            << "The transcription history in\n/h/history.sqlite\nwas written by a newer version of Wispertail. It is "
               "shown as it is and left unchanged.\n\nDictations made now are saved beside it, where the newer version "
               "finds them.";
        QTest::newRow("a newer version's, not shown")
            << "newer hidden" << "History From a Newer Version"
            << "The transcription history in\n/h/history.sqlite\nwas written by a newer version of Wispertail and cannot "
               "be shown by this one. It is left unchanged.\n\nDictations made now are saved beside it, where the newer "
               "version finds them.";
    }
    void theHistoryAlertsNameTheFileAndWhatWasKept() {
        QFETCH(QString, alert);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Called twice, before and after the switch to German, so that the same arguments are
        // worded in both languages.
        const auto make = [&alert] {
            const QString aside = "/h/history.sqlite.unreadable-1";
            if (alert == "failure")
                return SettingsTrouble::historyFailureAlert("/h/history.sqlite", "attempt to write a readonly database");
            // "aside " has six characters, so mid(6) of "aside 140" leaves "140" as the count.
            if (alert.startsWith("aside")) return SettingsTrouble::historySetAsideAlert(aside, alert.mid(6).toLongLong());
            return SettingsTrouble::newerHistoryAlert("/h/history.sqlite", alert == "newer shown");
        };
        const AlertRequest english = make();
        QCOMPARE(english.title, title);
        QCOMPARE(english.text, text);
        QCOMPARE(english.buttons, QStringList({"OK"}));

        // Declared after the English alert was built and checked; from here to the end of the test
        // the texts are expected in German.
        testing_support::German german;
        const AlertRequest translated = make();
        // A missing translation would most likely show up as the English text, so a mere
        // difference is enough here.
        QVERIFY(translated.title != title);
        QVERIFY(translated.text != text);
        const QString file = alert.startsWith("aside") ? "/h/history.sqlite.unreadable-1" : "/h/history.sqlite";
        QVERIFY(translated.text.contains(file));
        // The count must survive translation. "aside 0" is left out because its sentence contains
        // no number.
        if (alert.startsWith("aside ") && alert != "aside 0") QVERIFY(translated.text.contains(alert.mid(6)));
        for (const char* language : {"en", "de", "fr", "es", "hi", "zh-Hans"}) {
            const testing_support::StringsTable table = testing_support::stringsTable(language);
            for (const QString& key : german.keys()) {
                // This text depends on a count and is stored as two entries, ".one" and ".other",
                // so the plain key is not looked for.
                const bool counted = key == "history_set_aside_recovered";
                QVERIFY2(counted ? table.contains(key + ".one") && table.contains(key + ".other") : table.contains(key),
                         qPrintable(QString(language) + ": " + key));
            }
        }
    }
};

WT_TEST(TestDamagedSettings)
#include "TestDamagedSettings.moc"
