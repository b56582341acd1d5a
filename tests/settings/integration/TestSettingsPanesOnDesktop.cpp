/*
 * Clicks through two settings panes and checks what reaches the desktop: a file in the autostart
 * folder, and a URL handed to a browser script. Each test points one environment variable
 * (XDG_CONFIG_HOME or BROWSER) into its own temporary directory before it builds the objects that
 * depend on it, and puts the old value back at the end. Settings, clock and session come from a
 * GeneralRig, while the login items and the workspace are the Linux implementations. The panes
 * therefore run on controlled data, but their effects are read back from real files.
 */
#include "settings/GeneralRig.h"
#include "account/FakeAlertPresenter.h"
#include "account/AboutService.h"
#include "account/VersionService.h"
#include "app/LoginItemManager.h"
#include "model/ToggleSwitch.h"
#include "notify/CustomNotificationManager.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/XdgLoginItems.h"
#include "settings/AboutView.h"
#include "settings/AdvancedSettingsView.h"
#include "support/TestRegistry.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The System and About panes against the desktop's own machinery: the user's autostart
// folder and the desktop's URL opener.
class TestSettingsPanesOnDesktop : public QObject {
    Q_OBJECT
private slots:
    // The switch writes the autostart entry where the desktop looks for it, and removes it.
    void startAtLoginWritesAndRemovesTheEntry() {
        QTemporaryDir config;
        const QByteArray before = qgetenv("XDG_CONFIG_HOME");
        // Has to precede XdgLoginItems, whose entry path is expected under this directory. Without
        // the override the test would write to and delete from the user's own autostart folder.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        GeneralRig general;
        XdgLoginItems items;  // <XDG config>/autostart, the running program
        LoginItemManager manager(*general.env.defaults, items);
        CustomNotificationManager toasts({general.env.defaults.get(), &general.env.clock, &general.env.screenGeometry, {}});
        AdvancedSettingsView::Dependencies d;
        d.defaults = general.env.defaults.get();
        d.loginItems = &manager;
        d.permissions = general.permissionService.get();
        d.toasts = &toasts;
        d.notifications = &general.notifications;
        // These three callbacks are stubs: an empty sound list, silent playback and no function
        // key. Only the start-at-login switch is exercised here.
        d.sounds = [] { return QList<SystemSound>{}; };
        d.playSound = [](quint32) {};
        d.keymapHasFunctionKey = [] { return false; };
        AdvancedSettingsView pane(d);
        pane.resize(580, 1400);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        const QString entry = config.filePath("autostart/" + XdgLoginItems::kFileName);
        // Pins the path first. If the two paths differed, the check that no entry exists yet would
        // pass by looking in the wrong place.
        QCOMPARE(items.entryPath(), entry);
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!pane.switchFor("AutoStartEnabled")->isChecked());

        QTest::mouseClick(pane.switchFor("AutoStartEnabled"), Qt::LeftButton);
        // The file checks that follow are single checks without a retry, so this call is the only
        // wait between the click and the look at the disk.
        manager.waitForDesktop();
        QVERIFY(QFile::exists(entry));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains("[Desktop Entry]"), qPrintable(text));
        QVERIFY2(text.contains("Exec="), qPrintable(text));
        QVERIFY(pane.switchFor("AutoStartEnabled")->isChecked());
        // The optional tells a stored value from a missing one: an absent key would give an empty
        // optional, which equals neither true nor false.
        QCOMPARE(general.env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(true));

        QTest::mouseClick(pane.switchFor("AutoStartEnabled"), Qt::LeftButton);
        manager.waitForDesktop();
        QVERIFY(!QFile::exists(entry));
        QVERIFY(!pane.switchFor("AutoStartEnabled")->isChecked());
        // Switching off leaves an explicit false in the settings; the key is not simply removed.
        QCOMPARE(general.env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(false));
        // A null array means the variable was not set at all, so it is unset again; setting it to
        // an empty value would leave a different environment for later tests.
        if (before.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", before);
    }

    // A link of the About pane goes through xdg-open to the browser the desktop names.
    void anAboutLinkReachesTheBrowser() {
        QTemporaryDir dir;
        const QString record = dir.filePath("opened.txt");
        const QString browser = dir.filePath("browser.sh");
        {
            // The inner scope closes the script before anything runs it. That flushes the text,
            // and Linux refuses to execute a file that is still open for writing.
            QFile script(browser);
            QVERIFY(script.open(QIODevice::WriteOnly));
            // Appends one line per argument, so a link opened twice or split into several
            // arguments would leave more than the single line expected at the end.
            script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.toUtf8() + "'\n");
        }
        QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray before = qgetenv("BROWSER");
        qputenv("BROWSER", browser.toUtf8());

        GeneralRig general;
        // Two links are offered, but the second has a javascript: address. The single button
        // expected below shows that only the web address became a link.
        general.service.enqueue("GET", "/api/about",
                                localservice::ScriptedReply::json(
                                    200, "{\"title\":\"Wispertail\",\"version\":\"1\",\"description\":\"D\",\"links\":"
                                         "{\"website\":\"https://example.org/about?x=1\",\"documentation\":\"javascript:x\"},"
                                         "\"changelog\":[]}"));
        // Stores the clock's present moment as the last version check, so no time has passed since
        // that check when the pane opens.
        general.env.defaults->set(VersionService::kLastCheckKey, VersionService::encodeDate(general.env.clock.now()));
        AboutService about(*general.env.defaults, general.session);
        FakeAlertPresenter alerts;
        // The URL callback given here does nothing, so an address that turns up in the record
        // cannot have come through the version service.
        VersionService versions({general.env.defaults.get(), &general.env.clock, &general.session, &alerts,
                                 [](const QUrl&) {}, [] {}});
        X11Workspace workspace;
        AboutView::Dependencies d;
        d.about = &about;
        d.versions = &versions;
        d.workspace = &workspace;
        d.version = [] { return QStringLiteral("1"); };
        d.buildNumber = [] { return QStringLiteral("1"); };
        AboutView pane(d);
        pane.resize(580, 700);
        pane.show();
        QTRY_VERIFY(!about.isLoading());
        // One more pass of the event loop after loading ends, so that work queued by then is done
        // before the buttons are read.
        QCoreApplication::processEvents();
        const QList<QAbstractButton*> links = pane.linkButtons();
        QCOMPARE(links.size(), 1);
        QTest::mouseClick(links.first(), Qt::LeftButton);
        // Gives an empty string until the script has created its record, which lets the comparison
        // below poll it. Trimming drops the newline that printf adds.
        const auto opened = [&record] {
            QFile file(record);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
        };
        // The long limit leaves room for a chain of separate processes to start: the opener, then
        // the shell script.
        QTRY_COMPARE_WITH_TIMEOUT(opened(), QString("https://example.org/about?x=1"), 20000);
        if (before.isNull())
            qunsetenv("BROWSER");
        else
            qputenv("BROWSER", before);
    }
};

WT_TEST(TestSettingsPanesOnDesktop)
#include "TestSettingsPanesOnDesktop.moc"
