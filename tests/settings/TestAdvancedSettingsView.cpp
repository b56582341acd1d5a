/*
 * Drives the System settings pane through its own menus, switches and buttons, and checks what
 * reaches the stored settings, the posted notifications, the login items, the sounds and the
 * visible rows. SystemRig joins the pane to a GeneralRig and replaces its callbacks with recorders
 * and counters that the tests read afterwards. A typical test seeds the settings or permissions,
 * opens the pane, clears or connects its recorders, acts once and compares. The order matters,
 * because opening the pane can itself write a setting. The last tests put the pane in a settings
 * window to check its layout, its texts and its German translation.
 */
#include "GeneralRig.h"
#include "PaneFit.h"
#include "PaneInWindow.h"
#include "SidebarSelection.h"
#include "app/LoginItemManager.h"
#include "model/ToggleSwitch.h"
#include "notify/CustomNotificationManager.h"
#include "platform/linux/XdgLoginItems.h"
#include "settings/AdvancedSettingsView.h"
#include "support/EnglishTexts.h"
#include "support/SharedControls.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {
// The System pane on the General rig's settings, clock, notifications and permissions.
struct SystemRig {
    // Without an argument the login items of the rig's own environment are used. A test that
    // passes its own must declare it before the rig, so that it is destroyed after it.
    explicit SystemRig(LoginItems* items = nullptr)
        : loginItems(*general.env.defaults, items ? *items : general.env.loginItems),
          toasts({general.env.defaults.get(), &general.env.clock, &general.env.screenGeometry, {}}) {
        // Ids and file names feed the expected menu texts: 7, "soft_chime.wav", is listed as "Soft
        // Chime", and 8, "TD_DEFAULT_alert.oga", as "Default". Id 1103 is the one the menus
        // already offer as "Tink (Default)".
        sounds = {SystemSound{1103, "Tink.wav", "/usr/share/wispertail/sounds/Tink.wav"},
                  SystemSound{7, "soft_chime.wav", "/usr/share/sounds/soft_chime.wav"},
                  SystemSound{8, "TD_DEFAULT_alert.oga", "/usr/share/sounds/TD_DEFAULT_alert.oga"}};
    }
    // The callbacks capture this rig, so a pane built from them must not be used after the rig is
    // gone. They read the fields when called, not when the pane is built, which lets a test change
    // the sounds or the function key later.
    AdvancedSettingsView::Dependencies dependencies() {
        AdvancedSettingsView::Dependencies d;
        d.defaults = general.env.defaults.get();
        d.loginItems = &loginItems;
        d.permissions = general.permissionService.get();
        d.toasts = &toasts;
        d.notifications = &general.notifications;
        d.sounds = [this] { return sounds; };
        d.playSound = [this](quint32 id) { played << id; };
        d.updateKeyAssignments = [this] { ++keyReloads; };
        d.redrawTrayIcon = [this] { ++redraws; };
        d.keymapHasFunctionKey = [this] { return functionKey; };
        return d;
    }
    // On a second call the new pane is built first and the old one is deleted by the assignment.
    // References to the earlier pane, its menus or its switches dangle from then on.
    AdvancedSettingsView& open() {
        pane = std::make_unique<AdvancedSettingsView>(dependencies());
        pane->resize(580, 1400);
        // isVisible() is true only when the widget and its ancestors are shown, so the visibility
        // checks depend on this call.
        pane->show();
        return *pane;
    }
    // Chooses the entry whose data equals the tag, as a user would. The check on a missing tag
    // returns from this helper only; the calling test is marked as failed but runs on.
    void pick(const QString& key, const QVariant& tag) {
        QComboBox* menu = pane->menu(key);
        const int index = menu->findData(tag);
        QVERIFY2(index >= 0, qPrintable(key));
        menu->setCurrentIndex(index);
        // Qt sends activated only for a choice made by the user, so setting the index in code is
        // not enough and the signal is sent by hand.
        emit menu->activated(index);
    }
    // Entries without data are dividers and are left out, so the result holds the choosable texts
    // in menu order.
    QStringList menuTexts(const QString& key) const {
        QStringList out;
        QComboBox* menu = pane->menu(key);
        for (int i = 0; i < menu->count(); ++i)
            if (menu->itemData(i).isValid()) out << menu->itemText(i);
        return out;
    }

    // The order of these members counts: the login item manager and the toasts are built from this
    // rig's environment, so it comes first. Destruction runs backwards, so the pane, declared
    // last, goes before the objects it points to.
    GeneralRig general;
    LoginItemManager loginItems;
    CustomNotificationManager toasts;
    QList<SystemSound> sounds;
    // Ids in the order they were played, repeats included, so that a second play of the same sound
    // can be told from none.
    QList<quint32> played;
    int keyReloads = 0;
    int redraws = 0;
    bool functionKey = false;
    std::unique_ptr<AdvancedSettingsView> pane;
};

// An empty string means that no entry is chosen, as with a stored value the menu does not know.
QString shown(QComboBox* menu) { return menu->currentIndex() < 0 ? QString() : menu->currentText(); }
}  // namespace

// QTest runs each private slot as a test, except that a slot ending in _data supplies the rows for
// the test of the same name. Tests that need a pane build their own rig, so no settings carry over
// from one test or row to the next.
class TestAdvancedSettingsView : public QObject {
    Q_OBJECT
private slots:
    void globalShortcutEntries_data() {
        QTest::addColumn<bool>("functionKey");
        QTest::addColumn<QStringList>("texts");
        const QStringList rest{"Left Super", "Right Super", "Left Alt", "Right Alt", "Left Control", "Right Shift"};
        // Only the first text depends on the keymap; the other six are the same in both rows.
        QTest::newRow("keymap with XF86Fn") << true << QStringList{"Function Key"} + rest;
        QTest::newRow("without it Right Control stands in") << false << QStringList{"Right Control"} + rest;
    }
    void globalShortcutEntries() {
        QFETCH(bool, functionKey);
        QFETCH(QStringList, texts);
        QStringList shownTexts, tags;
        int dividers = 0;
        for (const auto& e : AdvancedSettingsView::globalShortcutEntries(functionKey)) {
            // An entry with an invalid tag is a divider: it is counted but adds neither a text nor
            // a tag.
            if (!e.tag.isValid()) {
                ++dividers;
                continue;
            }
            shownTexts << e.text;
            tags << e.tag.toString();
        }
        QCOMPARE(shownTexts, texts);
        // The tags are compared with one list for both rows. "Right Control" therefore carries the
        // tag "function" too, and a stored choice keeps its meaning when the keymap changes.
        QCOMPARE(tags, QStringList({"function", "left_command", "right_command", "left_option", "right_option",
                                    "left_control", "right_shift"}));
        QCOMPARE(dividers, 4);
    }

    // Runs on a rig with nothing stored beforehand, so each text and switch state seen first is
    // the pane's own default.
    void emptySettingsShowTheDefaults() {
        SystemRig rig;
        AdvancedSettingsView& pane = rig.open();
        QCOMPARE(shown(pane.menu("transcription_mode_key")), QString("Right Control"));
        QCOMPARE(shown(pane.menu("waveform_position")), QString("Top Center"));
        QVERIFY(pane.switchFor("showWaveformInFullscreen")->isChecked());
        QCOMPARE(shown(pane.menu("menuBarIconStyle")), QString("Sine Wave"));
        QCOMPARE(shown(pane.menu("waveformStyle")), QString("Classic (Waveform)"));
        // isHidden() reads the widget's own flag, not that of its parents. The button is hidden
        // because the default style is the classic one.
        QVERIFY(pane.advancedButton()->isHidden());
        const QStringList platformLook = platformLookControls(&pane);  // the shared switch and drop-down only
        QVERIFY2(platformLook.isEmpty(), qPrintable(platformLook.join(", ")));
        QCOMPARE(shown(pane.menu("NotificationBeepSound")), QString("Tink (Default)"));
        QVERIFY(pane.switchFor("PlayStopSound")->isChecked());
        QCOMPARE(shown(pane.menu("NotificationStopSound")), QString("Tink (Default)"));
        QVERIFY(!pane.switchFor("PlayBeepWhenMuted")->isChecked());
        QVERIFY(!pane.switchFor("AutoStartEnabled")->isChecked());
        // A stored value no entry has stays stored; no entry shows as chosen.
        rig.general.env.defaults->set("menuBarIconStyle", "retro");
        // The first pane is deleted here, so its reference must not be used below.
        AdvancedSettingsView& again = rig.open();
        QCOMPARE(again.menu("menuBarIconStyle")->currentIndex(), -1);
        QCOMPARE(rig.general.env.defaults->stringOr("menuBarIconStyle"), QString("retro"));
        // The flag is read again for the new pane. With no shortcut chosen, the default entry now
        // reads "Function Key" where the first pane showed "Right Control".
        rig.functionKey = true;
        QCOMPARE(shown(rig.open().menu("transcription_mode_key")), QString("Function Key"));
    }

    // Viewing General, then System: nothing is sent, played, posted, registered or rebuilt,
    // and offline mode, improve text, privacy and speech detection keep their values.
    void openingGeneralThenSystemChangesNothing() {
        // The settings are filled in before the recorder is connected, so the writes of this setup
        // do not count as writes of the panes.
        SystemRig rig;
        Defaults& d = *rig.general.env.defaults;
        rig.general.setCatalogue(LanguageCatalog::builtInLanguages());
        d.set(LanguageService::kSelectedLanguageKey, "english");
        for (const char* key : {"ImproveTextEnabled", "PrivacyModeEnabled", "SpeechDetectionEnabled", "OfflineModeEnabled"})
            d.set(key, true);
        // A choice must be stored here, because the System pane writes true when there is none.
        // The value false also shows at the end that a stored choice is not replaced.
        d.set("CopyTranscriptsToClipboard", false);
        d.set("waveformStyle", "rounded_small");
        d.set("NotificationBeepSound", 7);
        rig.general.checkPermissions();
        rig.general.settle();
        QStringList written;
        // Collects the key of every value changed from here on; the test expects the list to stay
        // empty while both panes are shown.
        connect(&d, &Defaults::valueChanged, [&](const QString& key) { written << key; });
        rig.general.service.clearRequests();
        rig.general.posted.clear();
        rig.general.env.loginItems.log.clear();

        rig.general.open();
        rig.general.settle();
        // The General pane is gone before the System pane opens, as when the user moves from one
        // to the other.
        rig.general.pane.reset();
        rig.open();
        rig.general.settle();

        QCOMPARE(written, QStringList());
        QVERIFY(rig.general.userPosts().isEmpty());
        QVERIFY(rig.played.isEmpty());
        QVERIFY(rig.general.posted.isEmpty());
        // Both counters only ever go up, so a sum of zero means that each is zero.
        QCOMPARE(rig.keyReloads + rig.redraws, 0);
        // Login item changes run off the main thread. Without this wait a late registration could
        // be missed by the check of the log.
        rig.loginItems.waitForDesktop();
        QVERIFY(rig.general.env.loginItems.log.isEmpty());
        QVERIFY(rig.general.alerts.shown.isEmpty());
        // Comparing with a filled optional also tells a missing value from a stored one.
        for (const char* key : {"ImproveTextEnabled", "PrivacyModeEnabled", "SpeechDetectionEnabled", "OfflineModeEnabled"})
            QCOMPARE(d.boolValue(key), std::optional<bool>(true));
        QCOMPARE(d.boolValue("CopyTranscriptsToClipboard"), std::optional<bool>(false));
    }

    // The one write of a showing: an absent clipboard choice becomes true.
    void anAbsentClipboardChoiceIsStoredTrue() {
        SystemRig rig;
        rig.open();
        QCOMPARE(rig.general.env.defaults->boolValue("CopyTranscriptsToClipboard"), std::optional<bool>(true));
    }

    // An empty "posted" means that no notification is expected. The two numbers are how often the
    // shortcut monitor is reloaded and the tray icon redrawn after a single choice.
    void eachMenuWritesItsKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("tag");
        QTest::addColumn<QString>("posted");
        QTest::addColumn<int>("keyReloads");
        QTest::addColumn<int>("redraws");
        QTest::newRow("global shortcut: the monitor reloads") << "transcription_mode_key" << QVariant("right_option") << ""
                                                              << 1 << 0;
        QTest::newRow("position") << "waveform_position" << QVariant("Bottom Left") << "WaveformPositionChanged" << 0 << 0;
        QTest::newRow("tray icon style: redrawn") << "menuBarIconStyle" << QVariant("pulse") << "" << 0 << 1;
        QTest::newRow("visual style: the overlay is replaced") << "waveformStyle" << QVariant("rounded_small")
                                                               << "WaveformStyleChanged" << 0 << 0;
        QTest::newRow("monochrome style") << "waveformMonochromeStyle" << QVariant("slate") << "" << 0 << 0;
        QTest::newRow("fill direction") << "waveformAnimationStyle" << QVariant("leftRight") << "" << 0 << 0;
        QTest::newRow("active colour") << "waveformColorTheme" << QVariant("pink") << "" << 0 << 0;
        QTest::newRow("processing colour") << "processingColorStyle" << QVariant("matchTheme") << "" << 0 << 0;
        // The test stores "function" before it opens the pane, so this row chooses the entry that
        // is already current and expects no write, post or reload.
        QTest::newRow("the chosen entry again does nothing") << "transcription_mode_key" << QVariant("function") << ""
                                                             << 0 << 0;
    }
    void eachMenuWritesItsKey() {
        QFETCH(QString, key);
        QFETCH(QVariant, tag);
        QFETCH(QString, posted);
        QFETCH(int, keyReloads);
        QFETCH(int, redraws);
        SystemRig rig;
        // Needed by two rows: "right_option" becomes a real change from "function", and "function"
        // becomes a repeat of the current choice.
        rig.general.env.defaults->set("transcription_mode_key", "function");
        rig.open();
        rig.general.posted.clear();
        QStringList written;
        // Connected after the pane is open, because opening stores the absent clipboard choice and
        // that key would otherwise appear in the list.
        connect(rig.general.env.defaults.get(), &Defaults::valueChanged, [&](const QString& k) { written << k; });
        rig.pick(key, tag);
        // Tells the repeat row from the others, since no other row uses this tag.
        const bool same = tag == QVariant("function");
        QCOMPARE(written, same ? QStringList() : QStringList{key});
        // This holds for the repeat row as well: nothing is written, but the seeded value equals
        // the tag.
        QCOMPARE(rig.general.env.defaults->value(key), tag);
        QCOMPARE(rig.general.posted, posted.isEmpty() ? QStringList() : QStringList{posted});
        QCOMPARE(rig.keyReloads, keyReloads);
        QCOMPARE(rig.redraws, redraws);
        if (!same && key == "transcription_mode_key")
            QVERIFY(rig.general.logs.contains("🎯 Global shortcut changed to: right_option"));
    }

    // "after" is the value stored by one click on an untouched setting, so it is the opposite of
    // the default. Fullscreen starts on and ends false; mute starts off and ends true.
    void eachSwitchWritesItsKey_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("posted");
        QTest::newRow("mute") << "MuteSystemVolumeDuringRecording" << true << "";
        QTest::newRow("fullscreen") << "showWaveformInFullscreen" << false << "WaveformFullscreenSettingChanged";
        QTest::newRow("stop sound") << "PlayStopSound" << false << "";
        QTest::newRow("muted beep") << "PlayBeepWhenMuted" << true << "";
    }
    void eachSwitchWritesItsKey() {
        QFETCH(QString, key);
        QFETCH(bool, after);
        QFETCH(QString, posted);
        SystemRig rig;
        AdvancedSettingsView& pane = rig.open();
        // Clears posts made while opening, so that what remains comes from the click.
        rig.general.posted.clear();
        QTest::mouseClick(pane.switchFor(key), Qt::LeftButton);
        QCOMPARE(rig.general.env.defaults->boolValue(key), std::optional<bool>(after));
        QCOMPARE(rig.general.posted, posted.isEmpty() ? QStringList() : QStringList{posted});
        // Turning the stop sound off also hides the row where that sound is chosen.
        if (key == "PlayStopSound") QVERIFY(pane.stopSoundRow()->isHidden());
    }

    // Three conditions are nested here: a rounded style offers the button, the button opens the
    // rows, and the monochrome switch shows the monochrome style row among them. Going back to the
    // classic style hides both the button and the open rows.
    void advancedRowsFollowTheStyle() {
        SystemRig rig;
        AdvancedSettingsView& pane = rig.open();
        rig.pick("waveformStyle", "rounded_small");
        QVERIFY(pane.advancedButton()->isVisible());
        QCOMPARE(pane.advancedButton()->text(), QString("Advanced..."));
        // Choosing a rounded style only offers the button; the rows stay closed until it is
        // clicked.
        QVERIFY(pane.advancedRows()->isHidden());
        QTest::mouseClick(pane.advancedButton(), Qt::LeftButton);
        QVERIFY(pane.advancedRows()->isVisible());
        QCOMPARE(pane.advancedButton()->text(), QString("Hide Advanced"));
        QVERIFY(pane.monochromeStyleRow()->isHidden());
        QTest::mouseClick(pane.switchFor("waveformMonochrome"), Qt::LeftButton);
        QVERIFY(pane.monochromeStyleRow()->isVisible());
        rig.pick("waveformStyle", "classic");
        QVERIFY(pane.advancedButton()->isHidden());
        QVERIFY(pane.advancedRows()->isHidden());
        // A new pane starts with the rows hidden.
        rig.general.env.defaults->set("waveformStyle", "rounded");
        // The stored style is a rounded one, so the classic style is not what hides the rows here.
        // That they were opened in an earlier pane is not remembered.
        AdvancedSettingsView& next = rig.open();
        QVERIFY(next.advancedRows()->isHidden());
    }

    void beepsAndTheirNames() {
        SystemRig rig;
        AdvancedSettingsView& pane = rig.open();
        // The catalogue's own 1103 is not listed twice.
        QCOMPARE(rig.menuTexts("NotificationBeepSound"), QStringList({"Tink (Default)", "None", "Soft Chime", "Default"}));
        // The stop menu has no "None" entry; that sound is turned off by its own switch,
        // "PlayStopSound".
        QCOMPARE(rig.menuTexts("NotificationStopSound"), QStringList({"Tink (Default)", "Soft Chime", "Default"}));
        // Zero is the tag of "None": it is stored like any other id, but nothing is played and the
        // play button is disabled.
        rig.pick("NotificationBeepSound", qint64(0));
        QCOMPARE(rig.general.env.defaults->intValue("NotificationBeepSound"), std::optional<qint64>(0));
        QVERIFY(rig.played.isEmpty());
        QVERIFY(!pane.beepPlayButton()->isEnabled());
        // Choosing a sound stores it and plays it at once. The click on the play button below then
        // adds a second 7 to the list.
        rig.pick("NotificationBeepSound", qint64(7));
        QCOMPARE(rig.played, QList<quint32>{7});
        QVERIFY(rig.general.logs.contains("🔔 Settings: Verified saved value = 7"));
        QTest::mouseClick(pane.beepPlayButton(), Qt::LeftButton);
        QCOMPARE(rig.played, (QList<quint32>{7, 7}));
        rig.pick("NotificationStopSound", qint64(8));
        QCOMPARE(rig.general.env.defaults->intValue("NotificationStopSound"), std::optional<qint64>(8));
        QCOMPARE(rig.played.last(), quint32(8));
        // The two sound menus stand in one column, in English as in German's longer labels.
        pane.show();
        // Lets pending layout work finish, so that the positions read below are final.
        QCoreApplication::processEvents();
        QComboBox* start = pane.menu("NotificationBeepSound");
        QComboBox* stopMenu = pane.menu("NotificationStopSound");
        // Both positions are mapped to the pane, because x() alone is relative to each menu's own
        // parent.
        QCOMPARE(start->mapTo(&pane, QPoint(0, 0)).x(), stopMenu->mapTo(&pane, QPoint(0, 0)).x());
    }

    void aCatalogueThatLoadsLaterFillsTheMenus() {
        SystemRig rig;
        // Emptied before the pane opens, as if the system sounds had not been loaded yet. The
        // default entry is there even so.
        rig.sounds.clear();
        rig.open();
        QCOMPARE(rig.menuTexts("NotificationStopSound"), QStringList({"Tink (Default)"}));
        rig.sounds = {SystemSound{9, "bell.wav", "/x/bell.wav"}};
        // On this notification the pane asks for the sounds again and refills its menus without
        // being reopened; "bell.wav" appears as "Bell".
        rig.general.notifications.post("SystemSoundsDidFinishLoading");
        QCOMPARE(rig.menuTexts("NotificationStopSound"), QStringList({"Tink (Default)", "Bell"}));
        QVERIFY(rig.general.logs.contains("🔔 AdvancedSettingsView: Received system sounds loaded notification"));
    }

    void previewFollowsTheToastSwitch() {
        SystemRig rig;
        AdvancedSettingsView& pane = rig.open();
        // Toasts are off by default, so there is nothing to preview until the switch is clicked.
        QVERIFY(!pane.previewButton()->isEnabled());
        QTest::mouseClick(pane.switchFor("CustomNotificationsEnabled"), Qt::LeftButton);
        QVERIFY(rig.toasts.isEnabled());
        QVERIFY(pane.previewButton()->isEnabled());
        QTest::mouseClick(pane.previewButton(), Qt::LeftButton);
        QVERIFY(!rig.toasts.toastView());  // handed to the main queue
        // The toast is made when the event loop next runs, so this check keeps processing events
        // until it appears or the time limit passes.
        QTRY_VERIFY(rig.toasts.toastView());
        rig.toasts.closeNotification();
    }

    // "shown" is whether the pane says anything about permissions; in these rows it is the
    // opposite of the microphone being granted.
    void permissionLines_data() {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("shown");
        QTest::newRow("both granted: nothing about permissions") << true << false;
        QTest::newRow("microphone denied: both places") << false << true;
    }
    void permissionLines() {
        QFETCH(bool, microphone);
        QFETCH(bool, shown);
        SystemRig rig;
        rig.general.permissions.setMicrophone(microphone);
        // Publishes the result before the pane is built. Without it the pane would see an unknown
        // permission, not a granted or denied one.
        rig.general.checkPermissions();
        AdvancedSettingsView& pane = rig.open();
        QCOMPARE(pane.areAllPermissionsGranted(), !shown);
        QCOMPARE(pane.permissionsSection()->isVisible(), shown);
        QCOMPARE(pane.beepPermissions()->isVisible(), shown);
        // Checked before the early return: both lines exist even when everything is granted, and
        // it is their surroundings that are hidden.
        QCOMPARE(pane.permissionLines(PermissionService::PermissionType::microphone).size(), 2);
        if (!shown) return;
        for (QWidget* line : pane.permissionLines(PermissionService::PermissionType::microphone)) {
            QPushButton* button = line->findChild<QPushButton*>();
            QCOMPARE(button->text(), QString("Open Settings"));
            // The status icons are found by object name: a cross for a denied permission, a check
            // mark for a granted one.
            QVERIFY(line->findChild<QLabel*>("xmark.circle.fill"));
        }
        // Accessibility stays granted in this row, so one missing permission brings up the lines
        // for both, each with its own state.
        QWidget* access = pane.permissionLines(PermissionService::PermissionType::accessibility).first();
        QVERIFY(access->findChild<QLabel*>("checkmark.circle.fill"));
        // "Open Settings" must lead to exactly one explanation, counted by the General rig.
        QTest::mouseClick(pane.permissionLines(PermissionService::PermissionType::microphone).first()->findChild<QPushButton*>(),
                          Qt::LeftButton);
        QCOMPARE(rig.general.explained, 1);
    }

    void anUnknownPermissionOffersAllow() {
        SystemRig rig;  // nothing checked yet: no entry published
        AdvancedSettingsView& pane = rig.open();
        QWidget* line = pane.permissionLines(PermissionService::PermissionType::accessibility).first();
        // A permission with no published result offers "Allow", while a denied one offers "Open
        // Settings" as in the test above.
        QCOMPARE(line->findChild<QPushButton*>()->text(), QString("Allow"));
    }

    void startAtLoginRegisters() {
        SystemRig rig;
        AdvancedSettingsView& pane = rig.open();
        QTest::mouseClick(pane.switchFor("AutoStartEnabled"), Qt::LeftButton);
        // Registration runs off the main thread, so both the desktop entry and the stored setting
        // are read after this wait. The same goes for the second click.
        rig.loginItems.waitForDesktop();
        QVERIFY(rig.general.env.loginItems.isRegistered());
        QCOMPARE(rig.general.env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(true));
        QVERIFY(pane.startAtLoginError()->isHidden());
        QTest::mouseClick(pane.switchFor("AutoStartEnabled"), Qt::LeftButton);
        rig.loginItems.waitForDesktop();
        QVERIFY(!rig.general.env.loginItems.isRegistered());
        // Turning the switch off stores false; the key is not removed.
        QCOMPARE(rig.general.env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(false));
    }

    // A file stands where the autostart folder should be: the entry cannot be written,
    // so the switch goes back, the setting says off and the reason shows.
    void anAutostartEntryThatCannotBeWritten() {
        QTemporaryDir dir;
        const QString blocked = dir.filePath("autostart");
        QFile file(blocked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Declared before the rig that uses it, so it is still there while the rig is being
        // destroyed.
        XdgLoginItems items(blocked, "/usr/bin/wispertail");
        SystemRig rig(&items);
        AdvancedSettingsView& pane = rig.open();
        QTest::mouseClick(pane.switchFor("AutoStartEnabled"), Qt::LeftButton);
        // Written off the main thread: the switch shows the choice until the answer comes.
        QVERIFY(pane.switchFor("AutoStartEnabled")->isChecked());
        // After this wait the failure has reached the pane: the switch is back, the setting is
        // false and the message is visible.
        rig.loginItems.waitForDesktop();
        QVERIFY(!pane.switchFor("AutoStartEnabled")->isChecked());
        QCOMPARE(rig.general.env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(false));
        QVERIFY(pane.startAtLoginError()->isVisible());
        // Only the fixed beginning is compared; the reason that follows is left open.
        QVERIFY(pane.startAtLoginError()->text().startsWith("Start at Login could not be changed: "));
        QVERIFY(!items.isRegistered());
    }

    // "name" is the base of the picture file names. "rounded" also turns on the monochrome mode
    // and opens the advanced rows.
    void screens_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("rounded");
        QTest::addColumn<bool>("microphone");
        QTest::newRow("defaults, all granted") << "AdvancedSettingsView" << false << true;
        QTest::newRow("rounded with the advanced rows") << "AdvancedSettingsViewRounded" << true << true;
        QTest::newRow("microphone denied") << "AdvancedSettingsViewMicrophoneDenied" << false << false;
    }
    void screens() {
        QFETCH(QString, name);
        QFETCH(bool, rounded);
        QFETCH(bool, microphone);
        SystemRig rig;
        rig.general.permissions.setMicrophone(microphone);
        rig.general.checkPermissions();
        // Stored before the pane is built, so it comes up with the rounded style and the
        // monochrome mode already set.
        if (rounded) {
            rig.general.env.defaults->set("waveformStyle", "rounded_medium");
            rig.general.env.defaults->set("waveformMonochrome", true);
        }
        // Enables the toasts first, so the pane is pictured with its preview available.
        rig.toasts.setEnabled(true);
        AdvancedSettingsView* pane = nullptr;
        // The window calls this function to get its pane; the test keeps a plain pointer for its
        // clicks and never deletes it.
        PaneInWindow window(rig.general.env, "System", [&] {
            pane = new AdvancedSettingsView(rig.dependencies());
            return pane;
        });
        QVERIFY(pane);
        // Whether the rows are open is not stored, so they have to be opened by a click after the
        // pane exists.
        if (rounded) QTest::mouseClick(pane->advancedButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        screen_shot::save(window.view.get(), "settings", name + "Window");
        // Fit and sidebar selection are checked at the window's normal size, before showWhole()
        // changes what is shown.
        QCOMPARE(paneFitProblems(*window.view), QStringList());
        QCOMPARE(selectedRowProblems(window.view.get(), *window.view), QStringList());
        window.showWhole();
        screen_shot::save(window.view.get(), "settings", name + "WindowWhole");
        // Row labels are painted and menus draw their own texts: the labels, switches and buttons are checked.
        QStringList texts{"Start at Login", "Tray Icon", "Show Notifications", "Preview", "Notification Beep Sound:",
                          "Play even when the system volume is muted"};
        if (rounded) texts << "Hide Advanced" << "Monochrome Mode" << "Fill Direction" << "Recording";
        // "Granted" is expected beside "Open Settings" because accessibility stays granted while
        // the microphone is denied.
        if (!microphone) texts << "Open Settings" << "Granted";
        // Both kinds of problem are gathered before the check, so one failure reports them
        // together.
        QStringList problems = screen_shot::problems(window.view.get(), texts);
        problems << screen_shot::styleProblems(window.view.get());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    }

    // The same scenes in the German interface: no English text in the pane or the window.
    void showsOnlyGerman_data() { screens_data(); }
    // Uses the rows of screens() but ignores their names, since no picture is saved.
    void showsOnlyGerman() {
        QFETCH(bool, rounded);
        QFETCH(bool, microphone);
        // Comes before the rig and the window, so it is in place while they are built and outlives
        // them.
        testing_support::German german;
        SystemRig rig;
        rig.general.permissions.setMicrophone(microphone);
        rig.general.checkPermissions();
        if (rounded) {
            rig.general.env.defaults->set("waveformStyle", "rounded_medium");
            rig.general.env.defaults->set("waveformMonochrome", true);
        }
        rig.toasts.setEnabled(true);
        AdvancedSettingsView* pane = nullptr;
        // Only the pane's localize function is replaced here; the window gets the same function as
        // its own argument.
        AdvancedSettingsView::Dependencies d = rig.dependencies();
        d.localize = &testing_support::German::localize;
        PaneInWindow window(rig.general.env, "System", [&] { return pane = new AdvancedSettingsView(d); },
                            &testing_support::German::localize);
        QVERIFY(pane);
        if (rounded) QTest::mouseClick(pane->advancedButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QStringList shown = testing_support::shownTexts(window.view.get());
        shown << window.view->title();
        // Texts that may stay as they are in a German interface: the key name and the file and
        // display names of the sounds. Without them they would be reported as English.
        QStringList data{"Right Control"};
        for (const SystemSound& sound : rig.sounds) data << sound.name << sound.displayName();
        const QStringList english = testing_support::englishTexts(shown, data + testing_support::catalogueData());
        QVERIFY2(english.isEmpty(), qPrintable(english.join("\n")));
    }
};

// Registers the class with the test runner. The moc file is included after it because a class with
// Q_OBJECT that is defined in a source file needs its generated code in the same file.
WT_TEST(TestAdvancedSettingsView)
#include "TestAdvancedSettingsView.moc"
