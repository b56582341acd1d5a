#include "dictionary/CorrectionWindow.h"
#include "platform/AudioInput.h"
#include "recording/AudioDeviceManager.h"
#include "recording/AudioEngineManager.h"
#include "statusbar/PanelContrast.h"
#include "statusbar/NoTrayWindow.h"
#include "statusbar/StatusItemRig.h"
#include "support/FakeAudioInput.h"
#include "support/FakeKeyEventSource.h"
#include "support/FakePanelColors.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <cmath>

Q_DECLARE_METATYPE(StatusBarState)

namespace {
using S = StatusBarState;
// The share of a resting form's edge that must read at 3:1 on either panel.
constexpr double kTraced = 0.95;
}

class TestStatusBarManager : public QObject {
    Q_OBJECT
private slots:
    void setupLogsEveryStepInOrder() {
        StatusItemRig rig;
        rig.setup();
        const bool tray = QSystemTrayIcon::isSystemTrayAvailable();
        QStringList expected{
            "🔴 Setting up status bar...",
            "📊 StatusBarStateManager configured with StatusBarManager",
            "📊 State manager configured",
            "🔧 UI: Set initial icon via Visualizer",
            "🌐 Network monitoring delegate set",
            "🎯 Processing mode monitoring started",
            "💰 Account data monitoring started",
            "🔑 API token monitoring started",
            "📊 All-time stats monitoring started",
            "🌐 Languages monitoring started",
            "🌐 Language selection monitoring started",
            "🌍 App interface language monitoring started",
            "🎵 Tones loading monitoring started",
            "🔑 Token dialog request monitoring started",
        };
        expected << (tray ? "✅ Status bar button created" : "❌ Failed to create status bar button");
        if (tray) expected << "✅ Menu assigned to status bar";
        QStringList ours;
        for (const QString& line : rig.logs.lines())
            if (expected.contains(line)) ours << line;
        QCOMPARE(ours, expected);
    }

    void setupLeavesTheItemReady() {
        StatusItemRig rig;
        rig.setup();
        QSystemTrayIcon* item = rig.manager->statusBarItem();
        QVERIFY(item);
        QVERIFY(item->isVisible());
        QCOMPARE(rig.arbiter.statusBarManager, static_cast<StatusBarIconTarget*>(rig.manager.get()));
        const QList<BasicStateRequest> requests = rig.arbiter.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().requesterId, QStringLiteral("StatusBarManager-Init"));
        QCOMPARE(requests.first().priority, StatePriority::normal);
        QVERIFY(requests.first().requestedState == S::idle());
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(S::idle()));
        QVERIFY(!item->icon().isNull());
        QCOMPARE(item->contextMenu(), rig.manager->currentMenu());
        QCOMPARE(rig.highlights.statusBarItem.data(), item);
        // The correction shortcut: W with Super and Shift.
        QCOMPARE(rig.globalKeys.log(), QStringList{"register 1 13/768"});
    }

    // The icon shown ahead of start-up is the one setup() would draw, in the user's
    // style; setup() keeps that very item and its icon, and gives it the menu.
    void theIconShownAheadIsTakenOver_data() {
        QTest::addColumn<QString>("style");
        QTest::newRow("the registered sine wave") << QString();
        QTest::newRow("a bubble") << QStringLiteral("bubble");
        QTest::newRow("a pulse") << QStringLiteral("pulse");
    }
    void theIconShownAheadIsTakenOver() {
        QFETCH(QString, style);
        StatusItemRig rig;
        if (!style.isEmpty()) rig.env.defaults->set(MenuBarVisualizer::kStyleKey, style);
        QObject holder;
        StatusBarManager::ShownIcon shown = StatusBarManager::showRestingIcon(
            rig.env.defaults->stringOr(MenuBarVisualizer::kStyleKey, MenuBarVisualizer::kDefaultStyle),
            rig.env.defaults.get(), &rig.env.clock, &holder);
        QSystemTrayIcon* early = shown.item.get();
        QVERIFY(early && early->isVisible());
        QCOMPARE(early->parent(), &holder);
        QVERIFY(!early->contextMenu());
        QCOMPARE(shown.image, rig.iconFor(S::idle()));
        const qint64 drawn = early->icon().cacheKey();

        rig.manager->setup(rig.delegate.get(), std::move(shown));
        QCOMPARE(rig.manager->statusBarItem(), early);
        QVERIFY(!early->parent());
        QVERIFY(early->isVisible());
        QCOMPARE(early->icon().cacheKey(), drawn);
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(S::idle()));
        QCOMPARE(early->contextMenu(), rig.manager->currentMenu());
        QCOMPARE(rig.highlights.statusBarItem.data(), early);
    }

    // Notifications reach their handlers only once the item is set up; each rebuilds the menu.
    void notificationsRebuildTheMenu_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("beforeSetup");  // registered at creation
        QTest::addColumn<QString>("effect");    // "menu", "settings", "redraw"
        for (const char* name : {"TranscriptionHistoryUpdated", "ProcessingModeChanged", "AccountDataUpdated",
                                 "APITokenUpdated", "AllTimeStatsUpdated", "LanguagesUpdated",
                                 "LanguageSelectionChanged", "AppLanguageChanged", "TonesLoaded"})
            QTest::newRow(name) << QString(name) << false << "menu";
        QTest::newRow("ShowTokenDialog") << "ShowTokenDialog" << false << "settings";
        for (const char* name : {"AudioInputChanged", "AudioDeviceListChanged", "GlobalActionStateChanged"})
            QTest::newRow(name) << QString(name) << true << "menu";
        QTest::newRow("MenuBarIconStyleChanged") << "MenuBarIconStyleChanged" << true << "redraw";
    }
    void notificationsRebuildTheMenu() {
        QFETCH(QString, name);
        QFETCH(bool, beforeSetup);
        QFETCH(QString, effect);
        StatusItemRig rig;
        QSignalSpy handled(rig.manager.get(), &StatusBarManager::notificationHandled);
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        rig.notifications.post(name);
        drainMainLoop();
        QCOMPARE(handled.count(), beforeSetup ? 1 : 0);
        QCOMPARE(rebuilt.count(), 0);  // nothing to rebuild before the item exists
        QVERIFY(rig.settingsOpened.isEmpty());

        rig.setup();
        rig.show(S::recording());
        rebuilt.clear();
        QSignalSpy drawn(rig.manager.get(), &StatusBarManager::buttonUpdated);
        rig.notifications.post(name);
        drainMainLoop();
        QCOMPARE(rebuilt.count(), effect == "menu" ? 1 : 0);
        QCOMPARE(rig.settingsOpened, effect == "settings" ? QStringList{"Account"} : QStringList{});
        if (effect == "redraw") {
            QCOMPARE(drawn.count(), 1);
            QVERIFY(drawn.first().first().value<StatusBarState>() == S::recording());
        }
    }

    // A burst of notifications in one turn of the loop (a dictation's history, statistics
    // and account updates) rebuilds the menu once, after the burst.
    void aBurstOfNotificationsRebuildsTheMenuOnce() {
        StatusItemRig rig;
        rig.setup();
        drainMainLoop();
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        for (int round = 0; round < 20; ++round) {
            for (const char* name : {"TranscriptionHistoryUpdated", "AllTimeStatsUpdated", "AccountDataUpdated",
                                     "ProcessingModeChanged", "LanguageSelectionChanged", "AudioDeviceListChanged",
                                     "AudioInputChanged", "AppLanguageChanged"})
                rig.notifications.post(name);
        }
        QCOMPARE(rebuilt.count(), 0);
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 1);
        rig.notifications.post("TranscriptionHistoryUpdated");  // the next turn rebuilds again
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 2);
    }

    // Acceptance: the countdown and the warnings of hands-free, the waiting percentage.
    void countdownTexts_data() {
        QTest::addColumn<double>("remaining");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("59.9 s") << 59.9 << "00:59" << "";
        QTest::newRow("600 s") << 600.0 << "10:00" << "";
        QTest::newRow("31 s") << 31.0 << "00:31" << "";
        QTest::newRow("30.9 s") << 30.9 << "00:30" << " ⚠️";
        QTest::newRow("11 s") << 11.0 << "00:11" << " ⚠️";
        QTest::newRow("10.5 s") << 10.5 << "00:10" << " ⚠️ ENDING SOON";
        QTest::newRow("0 s") << 0.0 << "00:00" << " ⚠️ ENDING SOON";
        QTest::newRow("an hour and more") << 3725.0 << "62:05" << "";
    }
    void countdownTexts() {
        QFETCH(double, remaining);
        QFETCH(QString, countdown);
        QFETCH(QString, suffix);
        QCOMPARE(StatusBarManager::countdownText(remaining), countdown);
        QCOMPARE(StatusBarManager::warningSuffix(remaining), suffix);
        QCOMPARE(StatusBarManager::handsFreeTooltip(S::handsFree(remaining, false)),
                 "🟢 Hands-free recording active • " + countdown + " remaining • Tap Right Control to stop" + suffix);
        QCOMPARE(StatusBarManager::handsFreeTooltip(S::intentHandsFree(remaining, false)),
                 "🔵 Intent hands-free recording active • " + countdown + " remaining • Tap key to stop" + suffix);
    }

    // A hands-free recording's tooltip names the key bound to the mode it records in, as the
    // picker names it, and "key" while that mode has none.
    void handsFreeTooltipNamesTheKeyOfItsMode_data() {
        QTest::addColumn<int>("mode");  // the recording's, as the keyboard monitor starts it
        QTest::addColumn<QString>("processingKey");  // stored; empty: nothing stored
        QTest::addColumn<QString>("translationKey");
        QTest::addColumn<QString>("named");
        const int transcription = int(ProcessingMode::transcribeOnly), intent = int(ProcessingMode::detectIntent),
                  translation = int(ProcessingMode::translation);
        QTest::newRow("transcription") << transcription << "right_option" << "right_command" << "Right Control";
        QTest::newRow("translation") << translation << "right_option" << "right_command" << "Right Super";
        QTest::newRow("translation, none bound") << translation << "right_option" << "" << "key";
        QTest::newRow("intent") << intent << "left_control" << "right_command" << "Left Control";
        QTest::newRow("intent, none bound") << intent << "" << "right_command" << "key";
        QTest::newRow("intent, bound to none") << intent << "none" << "" << "key";
    }
    void handsFreeTooltipNamesTheKeyOfItsMode() {
        QFETCH(int, mode);
        QFETCH(QString, processingKey);
        QFETCH(QString, translationKey);
        QFETCH(QString, named);
        StatusItemRig rig;
        if (!processingKey.isEmpty()) rig.env.defaults->set("processing_mode_key", processingKey);
        if (!translationKey.isEmpty()) rig.env.defaults->set("translation_mode_key", translationKey);
        rig.setup();
        const S state = S::handsFreeIn(ProcessingMode(mode), 600);
        const QString line = state.kind() == S::Kind::intentHandsFree ? "🔵 Intent hands-free recording active"
                                                                     : "🟢 Hands-free recording active";
        QCOMPARE(StatusBarManager::handsFreeTooltip(state), line + " • 10:00 remaining • Tap " + named + " to stop");
        rig.show(state);
        QTRY_COMPARE(rig.manager->currentTooltip(), line + " • 10:00 remaining • Tap " + named + " to stop");
    }

    // The tray's texts name the key bound to transcription as the keymap has it, by the
    // picker's name, read when each text is made.
    void tooltipsNameTheKeyOfThisKeyboard_data() {
        QTest::addColumn<int>("keymap");  // 0 no keyboard watch, 1 watch without an fn key, 2 with one
        QTest::addColumn<QString>("bound");  // the stored transcription key; empty: nothing stored
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("changed");  // after the keymap gains or loses its fn key
        QTest::newRow("no keyboard watch") << 0 << "" << "Right Control" << "Right Control";
        QTest::newRow("keymap without XF86Fn") << 1 << "" << "Right Control" << "Function Key";
        QTest::newRow("keymap with XF86Fn") << 2 << "function" << "Function Key" << "Right Control";
        QTest::newRow("another key bound") << 2 << "right_option" << "Right Alt" << "Right Alt";
    }
    void tooltipsNameTheKeyOfThisKeyboard() {
        QFETCH(int, keymap);
        QFETCH(QString, bound);
        QFETCH(QString, key);
        QFETCH(QString, changed);
        FakeKeyEventSource keys;
        StatusItemRig rig;
        keys.functionKey = keymap == 2;
        if (keymap > 0) rig.env.platform.keyEventSource = &keys;
        Platform::install(rig.env.platform);
        if (!bound.isEmpty()) rig.env.defaults->set("transcription_mode_key", bound);
        rig.setup();
        QCOMPARE(StatusBarManager::waitingTooltip(0.5), "Hold " + key + "... (50%) [Transcription Only]");
        QCOMPARE(StatusBarManager::handsFreeTooltip(S::handsFree(600, false)),
                 "🟢 Hands-free recording active • 10:00 remaining • Tap " + key + " to stop");
        QCOMPARE(StatusBarManager::idleTooltip(0), "Wispertail\n" + key + ": Always transcription only");
        rig.show(S::recording());
        QTRY_COMPARE(rig.manager->currentTooltip(), "Recording... (Release " + key + " to stop) [Transcription Only]");
        // The keymap changes while the program runs: the next text follows it.
        keys.functionKey = !keys.functionKey;
        QCOMPARE(StatusBarManager::waitingTooltip(0.5), "Hold " + changed + "... (50%) [Transcription Only]");
    }

    // The resting forms read on a light panel (trayer's) and a dark one alike, in every style.
    void restingIconReadsOnLightAndDarkPanels_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("offline");
        for (const char* style : {"sine-wave", "waveform", "bubble", "smiley", "squiggle", "pulse", "cardio", "grid"})
            for (const bool offline : {false, true})
                QTest::newRow(qPrintable(QString("%1%2").arg(style, offline ? ", offline" : ""))) << QString(style)
                                                                                                 << offline;
    }
    void restingIconReadsOnLightAndDarkPanels() {
        QFETCH(QString, style);
        QFETCH(bool, offline);
        StatusItemRig rig;
        rig.env.defaults->set(MenuBarVisualizer::kStyleKey, style);
        rig.setup();
        drainMainLoop();
        if (offline) {
            rig.manager->networkStatusDidChange(NetworkStatus::offline);
            drainMainLoop();
        }
        const QImage icon = rig.manager->currentIcon();
        QCOMPARE(icon, rig.iconFor(offline ? S::offline() : S::idle(), offline));
        // The form as drawn before the panel was thought of: white, with the slash in the text colour.
        const QImage plain = MenuBarVisualizer(rig.env.defaults.get(), &rig.env.clock)
                                 .generateIcon(offline ? S::offline() : S::idle(), 0.0f, false, offline,
                                               QSize(StatusBarManager::kIconSize, StatusBarManager::kIconSize));
        // The picture: on the light panel, then the dark, at 22 points and four times enlarged.
        constexpr int kZoom = 4, kCell = 22 * kZoom + 16;
        QImage sheet(2 * (kCell + 30), kCell, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&sheet);
        const QColor panels[] = {QColor(220, 218, 213), QColor(40, 40, 40)};
        for (int i = 0; i < 2; ++i) {
            p.fillRect(QRect(i * (kCell + 30), 0, kCell + 30, kCell), panels[i]);
            p.drawImage(i * (kCell + 30) + 4, (kCell - 22) / 2, icon);
            p.drawImage(QRect(i * (kCell + 30) + 30, 8, 22 * kZoom, 22 * kZoom),
                        icon.scaled(22 * kZoom, 22 * kZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        }
        p.end();
        QVERIFY(screen_shot::saveImage(sheet, "statusbar", "TrayIcon-" + style + (offline ? "-offline" : "")));
        for (const QColor& panel : panels) {
            const double traced = panel_contrast::tracedEdge(plain, icon, panel);
            QVERIFY2(traced >= kTraced, qPrintable(QString("%1 of the edge on %2").arg(traced).arg(panel.name())));
        }
    }

    // Every state reads on a light and a dark panel under either palette (the palette says
    // nothing of the panel), and differs from rest in shape, not only colour.
    void everyStateReadsOnEveryPanel_data() {
        QTest::addColumn<StatusBarState>("state");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("animate");
        const QList<QPair<QString, StatusBarState>> states = {
            {"idle", S::idle()}, {"waiting", S::waitingForLongPress(0.5)}, {"recording", S::recording()},
            {"transcribing", S::transcribing()}, {"hands-free", S::handsFree(600, false)},
            {"intent hands-free", S::intentHandsFree(30, false)}, {"offline", S::offline()}};
        for (const auto& [name, state] : states)
            for (const bool dark : {false, true})
                for (const bool animate : {false, true})
                    QTest::newRow(qPrintable(name + (dark ? ", dark palette" : ", light palette") +
                                             (animate ? ", animated" : "")))
                        << state << dark << animate;
    }
    void everyStateReadsOnEveryPanel() {
        QFETCH(StatusBarState, state);
        QFETCH(bool, dark);
        QFETCH(bool, animate);
        const QPalette before = QGuiApplication::palette();
        testing_support::ScopeExit restore([&before] { QGuiApplication::setPalette(before); });
        if (dark) QGuiApplication::setPalette(screen_shot::darkPalette());
        StatusItemRig rig;
        rig.env.defaults->set(MenuBarVisualizer::kAnimateKey, animate);
        rig.setup();
        rig.show(state);
        rig.env.clock.advance(3000);  // the colour settles
        drainMainLoop();
        const QImage icon = rig.manager->currentIcon();
        const bool offline = state.kind() == S::Kind::offline;
        const QImage form = MenuBarVisualizer(rig.env.defaults.get(), &rig.env.clock)
                                .generateIcon(state, 0.0f, false, offline, QSize(StatusBarManager::kIconSize,
                                                                                 StatusBarManager::kIconSize));
        for (const QColor& panel : {QColor(0xdc, 0xda, 0xd5), QColor(0x27, 0x27, 0x27)}) {
            const double traced = panel_contrast::tracedEdge(form, icon, panel);
            QVERIFY2(traced >= kTraced, qPrintable(QString("%1 of the edge on %2").arg(traced).arg(panel.name())));
        }
        if (!animate) {
            // The picture: on the light panel, then the dark, at 22 points and four times enlarged.
            constexpr int kZoom = 4, kCell = 22 * kZoom + 16;
            QImage sheet(2 * (kCell + 30), kCell, QImage::Format_ARGB32_Premultiplied);
            QPainter p(&sheet);
            const QColor panels[] = {QColor(0xdc, 0xda, 0xd5), QColor(0x27, 0x27, 0x27)};
            for (int i = 0; i < 2; ++i) {
                p.fillRect(QRect(i * (kCell + 30), 0, kCell + 30, kCell), panels[i]);
                p.drawImage(i * (kCell + 30) + 4, (kCell - 22) / 2, icon);
                p.drawImage(QRect(i * (kCell + 30) + 30, 8, 22 * kZoom, 22 * kZoom),
                            icon.scaled(22 * kZoom, 22 * kZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation));
            }
            p.end();
            QString name = QString::fromUtf8(QTest::currentDataTag()).replace(", ", "-").replace(' ', '-');
            QVERIFY(screen_shot::saveImage(sheet, "statusbar", "TrayState-" + name));
        }
        // Shape: the pixels a panel shows at all, compared with the resting icon's.
        const QImage rest = rig.iconFor(S::idle());
        int differ = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                differ += (qAlpha(icon.pixel(x, y)) > 128) != (qAlpha(rest.pixel(x, y)) > 128);
        // Every state but rest, animated or not: a panel may show no colour at all.
        if (state.kind() != S::Kind::idle)
            QVERIFY2(differ >= 20, qPrintable(QString("only %1 pixels tell it from rest").arg(differ)));
    }

    // Icon and tooltip of every state, drawn through the arbiter.
    // The colour the tray names for the panel's symbols draws the icon, at once and for the
    // states that follow; when the tray names none again, the outlined icon is back.
    void thePanelsSymbolColourDrawsTheIcon() {
        FakePanelColors colours;
        StatusItemRig rig(std::nullopt, [&](StatusBarManager::Dependencies& d) { d.panelColors = &colours; });
        rig.setup();
        QCOMPARE(colours.watches, 1);
        const QImage outlined = rig.manager->currentIcon();
        const QColor ink(0x2e, 0x34, 0x36);
        colours.set(ink);
        drainMainLoop();
        MenuBarVisualizer inked(rig.env.defaults.get(), &rig.env.clock);
        inked.setPanelInk(ink);
        QCOMPARE(rig.manager->currentIcon(), inked.panelIcon(S::idle(), false, QSize(22, 22)));
        QVERIFY(rig.manager->currentIcon() != outlined);
        rig.show(S::offline());
        rig.env.clock.advance(3000);
        drainMainLoop();
        QCOMPARE(rig.manager->currentIcon(), inked.panelIcon(S::offline(), true, QSize(22, 22)));
        colours.set(std::nullopt);
        drainMainLoop();
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(S::offline(), true));
    }

    void eachStateIsDrawn_data() {
        QTest::addColumn<StatusBarState>("state");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<bool>("handsFree");
        QTest::newRow("waiting at 0.456") << S::waitingForLongPress(0.456)
                                          << "Hold Right Control... (45%) [Transcription Only]" << false;
        QTest::newRow("recording") << S::recording()
                                   << "Recording... (Release Right Control to stop) [Transcription Only]" << false;
        QTest::newRow("transcribing") << S::transcribing() << "Transcribing audio..." << false;
        QTest::newRow("hands-free 600 s") << S::handsFree(600, false)
                                          << "🟢 Hands-free recording active • 10:00 remaining • Tap Right Control to stop"
                                          << true;
        QTest::newRow("intent hands-free 10 s")
            << S::intentHandsFree(10, false)
            << "🔵 Intent hands-free recording active • 00:10 remaining • Tap key to stop ⚠️ ENDING SOON" << true;
        QTest::newRow("offline") << S::offline() << "Wispertail\n(Offline - Transcription unavailable)" << false;
        QTest::newRow("offline recording") << S::offlineRecording() << "🔌 Recording Offline (Release key to stop)"
                                           << false;
    }
    void eachStateIsDrawn() {
        QFETCH(StatusBarState, state);
        QFETCH(QString, tooltip);
        QFETCH(bool, handsFree);
        StatusItemRig rig;
        rig.setup();
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        rig.show(state);
        // The colour eases from the idle white over the frames; three seconds settle it.
        rig.env.clock.advance(3000);
        drainMainLoop();
        QCOMPARE(rig.manager->currentTooltip(), tooltip);
        QCOMPARE(rig.manager->isHandsFreeActive(), handsFree);
        QCOMPARE(rebuilt.count(), handsFree ? 1 : 0);
        if (state.kind() == S::Kind::offlineRecording)
            QCOMPARE(rig.manager->currentIcon(),
                     MenuBarVisualizer(rig.env.defaults.get(), &rig.env.clock)
                         .createOfflineIcon(MenuBarVisualizer::systemRed()));
        else
            QCOMPARE(rig.manager->currentIcon(), rig.iconFor(state, state.kind() == S::Kind::offline));
        // Withdrawn: the idle icon and tooltip, the menu back to normal.
        rig.env.clock.advance(10);
        rig.arbiter.removeStateRequest("Test");
        drainMainLoop();
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(S::idle()));
        QVERIFY(rig.manager->currentTooltip().startsWith("Wispertail\nRight Control: Always transcription only"));
        QVERIFY(!rig.manager->isHandsFreeActive());
    }

    // The idle tooltip names the keys as they are bound, and none that is off.
    void idleTooltipNamesTheBoundKeys_data() {
        QTest::addColumn<QString>("transcription");  // stored raw values; empty: nothing stored
        QTest::addColumn<QString>("processing");
        QTest::addColumn<QString>("tooltip");
        // The processing mode has no key until one is chosen.
        QTest::newRow("nothing stored") << "" << "" << "Wispertail\nRight Control: Always transcription only";
        QTest::newRow("both bound") << "" << "right_option"
                                    << "Wispertail\nRight Control: Always transcription only\nRight Alt: Respects "
                                       "Processing Mode";
        QTest::newRow("processing off") << "" << "none" << "Wispertail\nRight Control: Always transcription only";
        QTest::newRow("transcription off") << "none" << "right_option" << "Wispertail\nRight Alt: Respects Processing Mode";
        QTest::newRow("both off") << "none" << "none" << "Wispertail";
        QTest::newRow("other keys") << "left_option" << "right_shift"
                                    << "Wispertail\nLeft Alt: Always transcription only\nRight Shift: Respects "
                                       "Processing Mode";
    }
    void idleTooltipNamesTheBoundKeys() {
        QFETCH(QString, transcription);
        QFETCH(QString, processing);
        QFETCH(QString, tooltip);
        StatusItemRig rig;
        if (!transcription.isEmpty()) rig.env.defaults->set("transcription_mode_key", transcription);
        if (!processing.isEmpty()) rig.env.defaults->set("processing_mode_key", processing);
        QCOMPARE(StatusBarManager::idleTooltip(0), tooltip);
    }

    void idleTooltipNamesTheIntentMode_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("intent");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("1 is intent") << QVariant(qint64(1)) << true;
        QTest::newRow("0") << QVariant(qint64(0)) << false;
        QTest::newRow("3") << QVariant(qint64(3)) << false;
    }
    void idleTooltipNamesTheIntentMode() {
        QFETCH(QVariant, stored);
        QFETCH(bool, intent);
        StatusItemRig rig;
        rig.env.defaults->set("processing_mode_key", "right_option");
        if (stored.isValid()) rig.env.defaults->set("ProcessingMode", stored);
        rig.setup();
        rig.show(S::recording());
        rig.env.clock.advance(10);
        rig.arbiter.removeStateRequest("Test");
        drainMainLoop();
        QCOMPARE(rig.manager->currentTooltip(),
                 QString("Wispertail\nRight Control: Always transcription only\nRight Alt: Respects Processing Mode") +
                     (intent ? " (Intent Mode)" : ""));
    }

    void countdownStandsInTheStopEntry() {
        StatusItemRig rig;
        rig.signIn();
        rig.setup();
        rig.show(S::handsFree(600, false));
        QAction* stop = rig.entry("hands_free_stop_menu_item");
        QVERIFY(stop);
        QCOMPARE(stop->text(), QStringLiteral("Stop Hands-Free (10:00)"));
        // The next second's request updates the same entry in place.
        rig.show(S::handsFree(599, false));
        QCOMPARE(rig.entry("hands_free_stop_menu_item"), stop);
        QCOMPARE(stop->text(), QStringLiteral("Stop Hands-Free (09:59)"));
        QCOMPARE(rig.manager->handsFreeTimeRemaining(), 599.0);
    }

    void translationHandsFreeShowsTheGlobe() {
        StatusItemRig rig;
        rig.setup();
        rig.show(S::handsFree(120, true));
        const QImage globe = rig.manager->currentIcon();
        QVERIFY(!globe.isNull());
        QVERIFY(globe != rig.iconFor(S::handsFree(120, true)));
        QVERIFY(globe != rig.iconFor(S::recording()));
        // White in a dark outline like every other form of the item, whatever the palette,
        // with the red dot of a listening state.
        bool white = false, dark = false, red = false;
        for (int y = 0; y < globe.height(); ++y)
            for (int x = 0; x < globe.width(); ++x) {
                const QColor c = QColor::fromRgba(globe.pixel(x, y));
                if (c.alpha() < 200) continue;
                white = white || c.rgb() == QColor(Qt::white).rgb();
                dark = dark || (c.red() < 40 && c.green() < 40 && c.blue() < 40);
                red = red || (c.red() > 200 && c.green() < 90 && c.blue() < 90);
            }
        QVERIFY(white && dark && red);
        QVERIFY(rig.manager->currentTooltip().contains("02:00 remaining"));
    }

    // A hands-free state drawn right after idle was asked for: the idle update keeps to the plain icon.
    void handsFreeAfterIdleWins() {
        StatusItemRig rig;
        rig.setup();
        rig.show(S::recording());
        QStringList tooltips;
        connect(rig.manager.get(), &StatusBarManager::buttonUpdated, this,
                [&] { tooltips << rig.manager->currentTooltip(); });
        rig.env.clock.advance(10);
        rig.manager->updateStatusBarIcon(S::idle());
        rig.manager->updateStatusBarIcon(S::handsFree(300, false));
        drainMainLoop();
        QCOMPARE(tooltips.size(), 2);
        // The idle update stopped after the plain icon: no idle help text.
        QCOMPARE(tooltips[0], QStringLiteral("Wispertail"));
        QVERIFY(tooltips[1].startsWith(QStringLiteral("🟢")));
        QVERIFY(rig.manager->isHandsFreeActive());
    }

    void transcribingGuardForcesIdle() {
        StatusItemRig rig;
        rig.setup();
        rig.show(S::transcribing(), StatePriority::high, "TranscriptionService");
        QVERIFY(rig.manager->hasTranscribingGuard());
        QVERIFY(rig.logs.contains("🔒 Setting up 10-second timeout protection for transcribing"));
        rig.env.clock.advance(9'999);
        drainMainLoop();
        QVERIFY(rig.arbiter.currentState() == S::transcribing());
        rig.env.clock.advance(1);
        drainMainLoop();
        QVERIFY(rig.logs.contains("⏰ State transcribing persisted for 10+ seconds - forcing idle (10.0s elapsed)"));
        QVERIFY(rig.logs.contains("✅ Forced transition to idle due to timeout"));
        QVERIFY(rig.arbiter.currentState() == S::idle());
        QCOMPARE(rig.arbiter.requests().size(), 1);
        QCOMPARE(rig.arbiter.requests().first().requesterId, QStringLiteral("StatusBarManager-Timeout"));
        QVERIFY(!rig.manager->hasTranscribingGuard());
    }

    void anotherDrawnStateDisarmsTheGuard() {
        StatusItemRig rig;
        rig.setup();
        rig.show(S::transcribing(), StatePriority::high, "TranscriptionService");
        rig.env.clock.advance(5'000);
        rig.show(S::handsFree(60, false), StatePriority::critical, "HandsFreeManager");
        QVERIFY(!rig.manager->hasTranscribingGuard());
        rig.env.clock.advance(20'000);
        drainMainLoop();
        QVERIFY(!rig.logs.anyStartsWith("⏰ State transcribing persisted"));
    }

    void networkStatusShapesTheIcon() {
        StatusItemRig rig;
        rig.setup();
        QSignalSpy rebuilt(rig.manager.get(), &StatusBarManager::menuRebuilt);
        rig.manager->networkStatusDidChange(NetworkStatus::offline);
        drainMainLoop();
        QVERIFY(rig.manager->isCurrentlyOffline());
        QVERIFY(rig.logs.contains("🌐 Network status changed: Offline (offline: false -> true)"));
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(S::offline(), true));
        QCOMPARE(rig.manager->currentTooltip(), QStringLiteral("Wispertail\n(Offline - Transcription unavailable)"));
        QCOMPARE(rebuilt.count(), 1);
        // The arbiter's own state is untouched.
        QVERIFY(rig.arbiter.currentState() == S::idle());

        // A dictation while offline leaves the slash on the idle icon, with the idle tooltip.
        rig.show(S::recording(), StatePriority::high, "AudioRecorder");
        rig.env.clock.advance(10);
        rig.arbiter.removeStateRequest("AudioRecorder");
        drainMainLoop();
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(S::idle(), true));
        QVERIFY(rig.manager->currentTooltip().startsWith("Wispertail\nRight Control"));

        // The same status again changes nothing; unknown counts as online.
        rebuilt.clear();
        rig.manager->networkStatusDidChange(NetworkStatus::offline);
        drainMainLoop();
        QCOMPARE(rebuilt.count(), 0);
        rig.manager->networkStatusDidChange(NetworkStatus::unknown);
        drainMainLoop();
        QVERIFY(!rig.manager->isCurrentlyOffline());
        QCOMPARE(rig.manager->currentIcon(), rig.iconFor(S::idle()));
        QCOMPARE(rebuilt.count(), 1);
    }

    void iconIsSetOnlyWhenItsPixelsChange() {
        StatusItemRig rig;
        rig.setup();
        rig.show(S::recording());
        // The colour eases from white to the text colour first; then the frames repeat the same pixels.
        rig.env.clock.advance(3000);
        drainMainLoop();
        const qint64 key = rig.manager->statusBarItem()->icon().cacheKey();
        // Frames of a still image: the same pixels, so the tray is not told again.
        rig.env.clock.advance(1000);
        drainMainLoop();
        QCOMPARE(rig.manager->statusBarItem()->icon().cacheKey(), key);
        rig.env.defaults->set(MenuBarVisualizer::kStyleKey, QStringLiteral("grid"));
        rig.env.clock.advance(40);
        drainMainLoop();
        QVERIFY(rig.manager->statusBarItem()->icon().cacheKey() != key);
    }

    void iconFramesStayOutOfThePixmapCache() {
        // Each animation frame is a new image. Painting the tray's icon the way a tray does
        // (XEmbed paints it, a StatusNotifier host asks for pixmaps) must not keep frames in
        // the process-wide pixmap cache: there they would pile up dictation after dictation.
        // A sentinel fills the cache to its limit; any frame put there pushes it out.
        StatusItemRig rig;
        // Animated colours: each frame is an image of its own.
        rig.env.defaults->set(MenuBarVisualizer::kAnimateKey, true);
        rig.setup();
        const int limit = QPixmapCache::cacheLimit();
        QPixmapCache::clear();
        QPixmap sentinel(16, 16);
        sentinel.fill(Qt::red);
        QPixmapCache::setCacheLimit(1);
        QVERIFY(QPixmapCache::insert(QStringLiteral("sentinel"), sentinel));
        QSet<qint64> frames;
        for (const S& state : {S::waitingForLongPress(0.5), S::recording(), S::transcribing(), S::idle()}) {
            rig.show(state);
            for (int frame = 0; frame < 12; ++frame) {
                const QIcon icon = rig.manager->statusBarItem()->icon();
                frames.insert(icon.cacheKey());
                QImage panel(32, 32, QImage::Format_ARGB32_Premultiplied);
                panel.fill(Qt::transparent);
                QPainter p(&panel);
                icon.paint(&p, QRect(5, 5, StatusBarManager::kIconSize, StatusBarManager::kIconSize));
                p.end();
                // The tray shows the frame's own pixels.
                QCOMPARE(panel.copy(5, 5, StatusBarManager::kIconSize, StatusBarManager::kIconSize),
                         rig.manager->currentIcon().convertToFormat(QImage::Format_ARGB32_Premultiplied));
                QCOMPARE(icon.pixmap(StatusBarManager::kIconSize).size(),
                         QSize(StatusBarManager::kIconSize, StatusBarManager::kIconSize));
                QVERIFY(!icon.pixmap(QSize(64, 64), 2.0).isNull());
                rig.env.clock.advance(40);
                drainMainLoop();
            }
        }
        QPixmap found;
        const bool kept = QPixmapCache::find(QStringLiteral("sentinel"), &found);
        QPixmapCache::setCacheLimit(limit);
        QPixmapCache::clear();
        QVERIFY2(frames.size() > 4, "the states drew too few distinct frames to show anything");
        QVERIFY2(kept, "a frame of the tray icon went into the pixmap cache");
    }

    void correctionShortcutOpensThePanel_data() {
        QTest::addColumn<std::optional<QString>>("selection");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the selection") << std::optional<QString>("recieve") << "recieve";
        QTest::newRow("nothing selected") << std::optional<QString>() << "";
        QTest::newRow("an empty selection") << std::optional<QString>("") << "";
    }
    void correctionShortcutOpensThePanel() {
        QFETCH(std::optional<QString>, selection);
        QFETCH(QString, shown);
        StatusItemRig rig;
        rig.selectedText = selection;
        QVERIFY(!rig.manager->hasCorrectionWindow());
        QVERIFY(rig.globalKeys.press(13, GlobalHotKeys::kCommand | GlobalHotKeys::kShift));
        drainMainLoop();
        QCOMPARE(rig.captures, 1);
        QVERIFY(rig.manager->hasCorrectionWindow());
        CorrectionWindow& panel = rig.manager->correctionWindow();
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.wrongText(), shown);
        // The same panel the next time.
        rig.globalKeys.press(13, GlobalHotKeys::kCommand | GlobalHotKeys::kShift);
        drainMainLoop();
        QCOMPARE(&rig.manager->correctionWindow(), &panel);
        panel.close();
    }

    void clickingTheItemOpensTheMenuAndClosesThePopover() {
        StatusItemRig rig;
        rig.setup();
        rig.highlights.showPopover("Signed in", 0);
        QVERIFY(rig.highlights.popover());
        emit rig.manager->statusBarItem()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!rig.highlights.popover());
        QTRY_VERIFY(rig.manager->currentMenu()->isVisible());
        rig.manager->currentMenu()->hide();
    }

    void anOpenMenuOutlivesItsReplacement() {
        StatusItemRig rig;
        rig.setup();
        QPointer<QMenu> open = rig.manager->currentMenu();
        open->popup(QPoint(100, 100));
        QTRY_VERIFY(open->isVisible());
        rig.manager->refreshMenu();
        drainMainLoop();
        QVERIFY(rig.manager->currentMenu() != open.data());
        QVERIFY(open);
        open->hide();
        drainMainLoop();
        QVERIFY(!open);
    }
    // The idle tooltip says when the sound server does not answer: from the microphone's
    // permission check (so already at start) and from every microphone start.
    void theTooltipSaysWhenTheSoundServerIsNotReachable() {
        FakeAudioInput input;
        input.addSource("mic1", "Built-in Microphone");
        input.setDefault(QStringLiteral("mic1"));
        AudioDeviceManager devices(input);
        std::unique_ptr<AudioEngineManager> engine;
        StatusItemRig rig(std::nullopt, [&](StatusBarManager::Dependencies& d) {
            engine = std::make_unique<AudioEngineManager>(input, devices, *d.defaults, *d.clock);
            StatusBarManager::useEngine(d, *engine);
        });
        const QString idle = "Wispertail\nRight Control: Always transcription only";
        const QString unreachable = idle + "\n⚠️ Sound server not reachable (PulseAudio/PipeWire)";
        const auto settle = [&] {
            rig.permissions.workers().waitForDone();
            QTRY_VERIFY(engine->isIdle());
            drainMainLoop();
        };
        rig.setup();
        rig.show(S::recording());
        rig.env.clock.advance(10);
        rig.arbiter.removeStateRequest("Test");
        drainMainLoop();
        QCOMPARE(rig.manager->currentTooltip(), idle);

        // The first full check finds the server silent.
        rig.probes.setMicrophone(false, AudioInput::kUnreachableText);
        rig.permissions.checkAllStatuses();
        settle();
        QCOMPARE(rig.manager->currentTooltip(), unreachable);
        QVERIFY(rig.manager->isSoundServerUnreachable());
        // A request in flight ("checking") changes nothing; a source missing on a
        // reachable server is no unreachable server.
        rig.probes.setMicrophone(false, QStringLiteral("No input source on the sound server"));
        rig.permissions.requestPermission(PermissionService::PermissionType::microphone);
        QCOMPARE(rig.manager->currentTooltip(), unreachable);
        settle();
        QCOMPARE(rig.manager->currentTooltip(), idle);

        // A microphone start that finds no server, then one that opens.
        input.setUnreachable(QStringLiteral("Connection refused"));
        engine->startMonitoring("AudioRecorder");
        settle();
        QCOMPARE(rig.manager->currentTooltip(), unreachable);
        engine->stopMonitoring("AudioRecorder");
        input.setUnreachable({});
        engine->startMonitoring("AudioRecorder");
        settle();
        QCOMPARE(rig.manager->currentTooltip(), idle);
        engine->stopMonitoring("AudioRecorder");
        // No default source is a start that failed for another reason.
        input.setDefault(std::nullopt);
        engine->startMonitoring("AudioRecorder");
        settle();
        QCOMPARE(rig.manager->currentTooltip(), idle);
        engine->stopMonitoring("AudioRecorder");
        settle();
    }

    // Without a tray nothing of the program shows: one desktop notice says it runs and
    // where its settings are; the icon is still made, for a tray that appears later.
    void withoutATrayOneNoticeSaysTheProgramRuns_data() {
        QTest::addColumn<bool>("tray");
        QTest::newRow("no tray") << false;
        QTest::newRow("a tray") << true;
    }
    void withoutATrayOneNoticeSaysTheProgramRuns() {
        QFETCH(bool, tray);
        StatusItemRig rig;
        rig.tray = tray;
        rig.setup();
        rig.setup();
        drainMainLoop();
        QCOMPARE(rig.noTrayNotices, tray ? QStringList{} : QStringList{StatusBarManager::kNoTrayTitle + " | " +
                                                                      StatusBarManager::kNoTrayBody});
        QVERIFY(rig.notices.isEmpty());
        QVERIFY(rig.manager->statusBarItem());
        QVERIFY(rig.manager->statusBarItem()->isVisible());
        QVERIFY(rig.manager->currentMenu());
        QCOMPARE(rig.logs.contains("❌ Failed to create status bar button"), !tray);
        QVERIFY(StatusBarManager::kNoTrayBody.contains("settings"));
    }

    // A notice may reach nobody: with no tray three seconds on, a window says so and
    // offers the settings and quitting; a tray that came meanwhile needs none.
    void withoutATrayAWindowStandsInForTheIcon_data() {
        QTest::addColumn<bool>("trayAtStart");
        QTest::addColumn<bool>("trayLater");
        QTest::newRow("never a tray") << false << false;
        QTest::newRow("a tray appears within the grace") << false << true;
        QTest::newRow("a tray from the start") << true << true;
    }
    void withoutATrayAWindowStandsInForTheIcon() {
        QFETCH(bool, trayAtStart);
        QFETCH(bool, trayLater);
        StatusItemRig rig;
        rig.tray = trayAtStart;
        rig.setup();
        drainMainLoop();
        rig.tray = trayLater;
        rig.env.clock.advance(3000 - 1);
        QVERIFY(!rig.manager->noTrayWindow());
        rig.env.clock.advance(1);
        NoTrayWindow* window = rig.manager->noTrayWindow();
        QCOMPARE(window != nullptr, !trayLater);
        if (!window) return;
        QVERIFY(window->isVisible());
        const QStringList problems = screen_shot::problems(window, {NoTrayWindow::kTitle, NoTrayWindow::kBody,
                                                                    "Open Settings", "Quit Wispertail"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        screen_shot::save(window, "statusbar", "NoTrayWindow");
        window->settingsButton()->click();
        QCOMPARE(rig.settingsOpened.size(), 1);
        window->quitButton()->click();
        QCOMPARE(rig.calls.quits, 1);
        // Asked again (another start): the same window comes back.
        window->close();
        QVERIFY(rig.manager->showNoTrayWindowIfNoTray());
        QCOMPARE(rig.manager->noTrayWindow(), window);
        QVERIFY(window->isVisible());
    }
};

WT_TEST(TestStatusBarManager)
#include "TestStatusBarManager.moc"
