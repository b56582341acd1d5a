/*
 * Drives the settings window through its controller, from opening and choosing a section to
 * resizing, keys, closing and sidebar scrolling, and checks what a user would see and what closing
 * releases. Nearly every test fills in a SettingsRig, builds a SettingsWindowController from its
 * dependencies, calls showWithTab, and then reads the view, the sidebar, the log and the rig's
 * counters. One test uses the controller's default wiring with the shared services instead. The
 * window is also registered with a process-wide WindowStateManager, so it is unregistered after
 * each test. Timed behaviour is stepped by advancing the test environment's clock.
 */
#include "LastingPaneServices.h"
#include "SidebarSelection.h"
#include "app/WindowStateManager.h"
#include "model/DesignTokens.h"
#include "recording/RecorderRig.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsRig.h"
#include "settings/SettingsSidebar.h"
#include <QScrollBar>
#include <QWheelEvent>
#include "settings/SettingsWindowController.h"
#include "support/EventDrain.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QWindow>

namespace {
// A row counts as highlighted when its background is fully opaque (alpha 255), so a translucent or
// transparent background is left out. The names come back in sidebar order.
QStringList highlightedRows(const SettingsView& view) {
    QStringList rows;
    for (const auto& row : view.sidebar()->rows())
        if (view.backgroundColor(row.name).alpha() == 255) rows << row.name;
    return rows;
}

// Gives an empty string both when there is no pane and when the pane is not a QLabel, because
// qobject_cast yields null in either case.
QString placeholderOf(const SettingsView& view) {
    auto* label = qobject_cast<QLabel*>(view.currentPane());
    return label ? label->text() : QString();
}

// The window's frame centred on the available area (within a pixel), its inside
// 800 × 600. Before its first showing the frame's decoration is unknown: then the
// inside is placed as if there were none, off by up to half the decoration.
bool centredAtDefaultSize(const QWidget* window, bool firstShowing = false) {
    // The available geometry leaves out space reserved by the desktop, such as panels, so the
    // centre can differ from that of the whole screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = window->frameGeometry().center() - area.center();
    // The frame includes the title bar and borders while size() covers the inside alone, so the
    // difference is the total decoration on both sides.
    const QSize decoration = window->frameGeometry().size() - window->size();
    // With a decoration 30 high, a first showing may be off by 1 + 15 = 16 pixels vertically.
    // Later showings get the single pixel, which absorbs integer rounding of the centres.
    const int slackX = 1 + (firstShowing ? decoration.width() / 2 : 0);
    const int slackY = 1 + (firstShowing ? decoration.height() / 2 : 0);
    return window->size() == QSize(800, 600) && qAbs(offset.x()) <= slackX && qAbs(offset.y()) <= slackY;
}

// Painted row names have room for all of their text; a list that does not scroll lies
// inside the sidebar.
QStringList clippedRows(const SettingsSidebar& sidebar) {
    QStringList clipped;
    // The measurement holds for names painted in 13 point-size medium type, so this font has to
    // stay the same as the one the sidebar paints with.
    const QFontMetrics metrics(Typography::font(13, Typography::FontWeight::medium));
    for (const auto& row : sidebar.rows()) {
        // The sidebar bounds are tested when the scroll range is zero. In a list that scrolls,
        // rows beyond the edge are expected and must not be reported.
        if (metrics.horizontalAdvance(row.name) > row.textRect.width() || metrics.height() > row.textRect.height() ||
            (sidebar.scrollBar()->maximum() == 0 && !sidebar.rect().contains(row.rect)))
            clipped << row.name;
    }
    return clipped;
}
}  // namespace

// Each private slot is a test, and a slot with a matching _data function runs once per data row.
// Every run builds its own rig and controller, so no window state carries over through them.
class TestSettingsWindow : public QObject {
    Q_OBJECT

    static void activate(QWidget* window) {
        // Activation is granted by the window system and arrives later, hence the wait. A failed
        // QVERIFY here is recorded but returns from this helper alone, so the calling test carries
        // on.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

private slots:
    // QtTest calls this once, ahead of all the tests.
    void initTestCase() { makeLastingPaneServices(); }
    // QtTest calls this after every test and data row, also after a failed one. A test that stops
    // before its own close() would otherwise leave the shared manager registered to a window that
    // is gone.
    void cleanup() { WindowStateManager::shared().unregisterSettingsWindow(); }

    void opensAsAnOrdinaryWindow() {
        SettingsRig rig;
        SettingsWindowController settings(rig.windowDependencies());
        QVERIFY(!settings.isVisible());
        // The capture has to exist before showWithTab, since the registration line checked below
        // is logged while the window opens.
        LogCapture log;
        settings.showWithTab(QStringLiteral("History"));
        QWidget* window = settings.window();
        QVERIFY(settings.isVisible());
        QCOMPARE(window->windowTitle(), QStringLiteral("Wispertail Settings"));
        QCOMPARE(window->windowType(), Qt::Window);
        QCOMPARE(window->size(), QSize(800, 600));
        QCOMPARE(window->minimumSize(), QSize(800, 600));
        QCOMPARE(window->maximumSize(), QSize(1200, 800));
        // This is the first showing, so the wider tolerance for the still unknown decoration
        // applies.
        QVERIFY2(centredAtDefaultSize(window, true), qPrintable(QDebug::toString(window->frameGeometry())));
        QCOMPARE(WindowStateManager::shared().settingsWindow(), window);
        QVERIFY(log.contains(QStringLiteral("📝 WindowStateManager: Registered settings window")));
        QVERIFY(QTest::qWaitForWindowActive(window));

        // Shortly after opening it takes the focus back from a window that grabbed it.
        QWidget other;
        // The second window takes the activation before the refocus delay has run out on the rig's
        // clock.
        other.show();
        activate(&other);
        // Stops one millisecond short of the delay to show that the focus is not taken back early;
        // the next advance supplies the last millisecond.
        rig.env.clock.advance(SettingsWindowController::kRefocusDelayMs - 1);
        QVERIFY(!window->isActiveWindow());
        rig.env.clock.advance(1);
        // Regaining the activation goes through the window system, so the check is retried instead
        // of made once.
        QTRY_VERIFY(window->isActiveWindow());
        settings.close();
    }

    // The section an opener names, its title, its pane and the highlighted row.
    void showWithTabSelectsTheSection_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("highlighted");
        QTest::addColumn<bool>("hasPane");
        // The columns separate the requested name from the resulting section. "Stats" ends up as
        // "Account" with that row highlighted, while "Permissions" ends up as "Miscellaneous" with
        // no row highlighted.
        QTest::newRow("a sidebar section") << "History" << "History" << QStringList{"History"} << true;
        QTest::newRow("the statistics entries") << "Stats" << "Account" << QStringList{"Account"} << true;
        QTest::newRow("the relaunch's permissions") << "Permissions" << "Miscellaneous" << QStringList() << true;
        QTest::newRow("a pane the sidebar lacks") << "Miscellaneous" << "Miscellaneous" << QStringList() << true;
        // An unknown name is kept as selection and title, but brings neither a pane nor a
        // highlight.
        QTest::newRow("a name no pane answers") << "Nonexistent Tab" << "Nonexistent Tab" << QStringList() << false;
    }
    void showWithTabSelectsTheSection() {
        QFETCH(QString, name);
        QFETCH(QString, selected);
        QFETCH(QStringList, highlighted);
        QFETCH(bool, hasPane);
        SettingsRig rig;
        SettingsWindowController settings(rig.windowDependencies());
        // Before anything is shown the selection already stands at "Account".
        QCOMPARE(settings.selectedTab(), QStringLiteral("Account"));
        settings.showWithTab(name);
        SettingsView& view = *settings.settingsView();
        QCOMPARE(settings.selectedTab(), selected);
        QCOMPARE(view.title(), selected);
        QCOMPARE(highlightedRows(view), highlighted);
        QCOMPARE(view.currentPane() != nullptr, hasPane);
        // Without a pane placeholderOf returns an empty string, which would not equal the selected
        // name.
        if (hasPane)
            QCOMPARE(placeholderOf(view), selected);
        settings.close();
    }

    // A closed window comes back centred at 800 × 600; an open one keeps its frame.
    void framesOnShow() {
        SettingsRig rig;
        SettingsWindowController settings(rig.windowDependencies());
        settings.showWithTab(QStringLiteral("General"));
        QWidget* window = settings.window();
        // 1000 × 700 lies between the minimum of 800 × 600 and the maximum of 1200 × 800, so the
        // size is taken unchanged.
        window->setGeometry(QRect(QPoint(40, 30), QSize(1000, 700)));
        QCOMPARE(window->size(), QSize(1000, 700));
        // Calling showWithTab on a visible window changes the section and leaves position and size
        // alone.
        settings.showWithTab(QStringLiteral("History"));
        QCOMPARE(window->geometry(), QRect(QPoint(40, 30), QSize(1000, 700)));
        QCOMPARE(settings.selectedTab(), QStringLiteral("History"));
        QVERIFY(QTest::qWaitForWindowActive(window));

        settings.close();
        settings.showWithTab(QStringLiteral("General"));
        // The window has been on screen by now, so its decoration is known and the one-pixel
        // tolerance is enough.
        QVERIFY2(centredAtDefaultSize(window), qPrintable(QDebug::toString(window->frameGeometry())));

        // The user cannot size it beyond its bounds.
        window->resize(2000, 1500);
        // Each dimension is held to its bound: 2000 × 1500 becomes 1200 × 800, and below 300 × 200
        // becomes 800 × 600.
        QCOMPARE(window->size(), QSize(1200, 800));
        window->resize(300, 200);
        QCOMPARE(window->size(), QSize(800, 600));
        settings.close();
    }

    // Every way of closing releases what the panes borrowed, once.
    void closingReleasesOnce_data() {
        // The strings in this column select the closing branch in the test, so a new row also
        // needs a branch there.
        QTest::addColumn<QString>("how");
        QTest::newRow("close()") << "close";
        QTest::newRow("the window manager's close") << "windowManager";
        QTest::newRow("Ctrl+W") << "ctrlW";
    }
    void closingReleasesOnce() {
        QFETCH(QString, how);
        SettingsRig rig;
        SettingsWindowController settings(rig.windowDependencies());
        settings.showWithTab(QStringLiteral("General"));
        QWidget* window = settings.window();
        // Ctrl+W works while the window is active, so the activation has to come before the key
        // press.
        activate(window);
        // Started after opening, so the counts below cover the lines logged by closing.
        LogCapture log;
        if (how == "close") settings.close();
        // Closing the QWindow takes the route of a close request from the window manager, which
        // does not pass through the controller's close() first.
        if (how == "windowManager") window->windowHandle()->close();
        if (how == "ctrlW") QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);

        QVERIFY(!settings.isVisible());
        QCOMPARE(WindowStateManager::shared().settingsWindow(), nullptr);
        // The counts are compared with exactly 1 because one closing can pass through several
        // handlers; a release done in two of them would show up as 2.
        QCOMPARE(rig.count(QStringLiteral("StopSpeechDetector")), 1);
        QCOMPARE(rig.playbackStops, 1);
        QCOMPARE(log.lines().count(QStringLiteral("📝 WindowStateManager: Unregistered settings window")), 1);
        QCOMPARE(log.lines().count(QStringLiteral("🔧 Posted notification to stop speech detector on Settings window close")), 1);
        QCOMPARE(log.lines().count(QStringLiteral("🛑 SettingsView disappeared. Stopping playback.")), 1);
        // No recorder: nothing to release there, and nothing said about it.
        QVERIFY(!log.contains(QStringLiteral("🔧 Cleaned up microphone monitoring on Settings window close")));
        // Closing the settings window must not end the program.
        QCOMPARE(rig.quits, 0);

        // Closing what is closed releases nothing more.
        settings.close();
        // Three more closes follow by three different routes, and the counters must stay at 1
        // after all of them.
        window->windowHandle()->close();
        window->close();
        QCOMPARE(rig.count(QStringLiteral("StopSpeechDetector")), 1);
        QCOMPARE(rig.playbackStops, 1);
    }

    // The running recorder: the "Settings" monitoring and the level callback go, other sources stay.
    void closingReleasesTheRecorder() {
        // Declared before the rig and the controller, so it is destroyed after them and the
        // borrowed recorder pointer stays valid for as long as they exist.
        RecorderRig recorderRig;
        AudioRecorder& recorder = *recorderRig.recorder;
        SettingsRig rig;
        // Set before windowDependencies() is called, so that the dependencies are built from a rig
        // that has a recorder.
        rig.recorder = &recorder;
        SettingsWindowController settings(rig.windowDependencies());
        settings.showWithTab(QStringLiteral("Microphone"));
        // Two sources monitor at once, so the test can tell releasing the settings' own source
        // from stopping all monitoring.
        recorder.startMonitoring(AudioRecorder::kSettingsSource);
        recorder.startMonitoring(QStringLiteral("MicCheck"));
        QList<float> levels;
        recorder.setOnAudioLevelUpdate([&levels](float level) { levels << level; });
        // 0.25 and 0.125 are exact in binary floating point, so the levels can be compared for
        // equality.
        recorder.speechDetectionAudioLevel(0.25f, 0.5);
        // Draining the queue lets a level that is delivered through posted events arrive before
        // the list is compared.
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(levels, QList<float>{0.25f});

        LogCapture log;
        activate(settings.window());
        QTest::keyClick(settings.window(), Qt::Key_W, Qt::ControlModifier);
        QVERIFY(!settings.isVisible());
        QCOMPARE(recorder.activeMonitors(), QSet<QString>{QStringLiteral("MicCheck")});
        // A second level after closing must not reach the callback. Without the drain the
        // comparison could pass merely because the delivery was still pending.
        recorder.speechDetectionAudioLevel(0.125f, 1.0);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(levels, QList<float>{0.25f});
        // Two further closes, which must not repeat the clean-up line or the stop notification
        // counted below.
        settings.close();
        settings.window()->windowHandle()->close();
        QCOMPARE(log.lines().count(QStringLiteral("🔧 Cleaned up microphone monitoring on Settings window close")), 1);
        QCOMPARE(rig.count(QStringLiteral("StopSpeechDetector")), 1);
        recorder.stopMonitoring(QStringLiteral("MicCheck"));
    }

    // Control alone with Q or W, only while this window is active; matched by key, whatever the letter's case.
    void keysOfTheWindow_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("quits");
        // Modifiers travel through the data table as plain int and are turned back into
        // Qt::KeyboardModifiers when the event is built.
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << ctrl << "w" << true << false;
        QTest::newRow("Ctrl+W with Caps Lock") << int(Qt::Key_W) << ctrl << "W" << true << false;
        // The keypad flag is ignored when the modifiers are matched, whereas Shift, Alt and Meta
        // in the rows below each prevent the match.
        QTest::newRow("Ctrl+W on the keypad flag") << int(Qt::Key_W) << int(ctrl | Qt::KeypadModifier) << "w" << true
                                                   << false;
        QTest::newRow("Ctrl+Shift+W") << int(Qt::Key_W) << int(ctrl | Qt::ShiftModifier) << "W" << false << false;
        QTest::newRow("Ctrl+Alt+W") << int(Qt::Key_W) << int(ctrl | Qt::AltModifier) << "w" << false << false;
        QTest::newRow("Ctrl+Super+W") << int(Qt::Key_W) << int(ctrl | Qt::MetaModifier) << "w" << false << false;
        QTest::newRow("W alone") << int(Qt::Key_W) << int(Qt::NoModifier) << "w" << false << false;
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << ctrl << "q" << false << true;
        QTest::newRow("Ctrl+Q with Caps Lock") << int(Qt::Key_Q) << ctrl << "Q" << false << true;
        QTest::newRow("Ctrl+Shift+Q") << int(Qt::Key_Q) << int(ctrl | Qt::ShiftModifier) << "Q" << false << false;
        QTest::newRow("Ctrl+E") << int(Qt::Key_E) << ctrl << "e" << false << false;
    }
    void keysOfTheWindow() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, closes);
        QFETCH(bool, quits);
        SettingsRig rig;
        SettingsWindowController settings(rig.windowDependencies());
        settings.showWithTab(QStringLiteral("General"));
        activate(settings.window());
        LogCapture log;
        // Building the event by hand lets the text vary apart from the key, as with Caps Lock.
        // sendEvent delivers it at once and leaves the event with the test, so its accepted state
        // can be read afterwards.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QApplication::sendEvent(settings.window(), &press);
        QCOMPARE(settings.isVisible(), !closes);
        QCOMPARE(rig.quits, quits ? 1 : 0);
        // The log text says Command although the modifier tested is Control; the strings have to
        // match the logged wording.
        QCOMPARE(log.contains(QStringLiteral("⌨️ Command+W pressed in settings - closing window")), closes);
        QCOMPARE(log.contains(QStringLiteral("⌨️ Command+Q pressed in settings - quitting application")), quits);
        // Keys that are not the window's reach the focused widget unconsumed.
        QCOMPARE(press.isAccepted(), closes || quits);
        settings.close();
    }

    // Another window active (a field elsewhere, or the modal sheet): the keys are not the window's.
    void keysPassWhileAnotherWindowIsActive() {
        SettingsRig rig;
        SettingsWindowController settings(rig.windowDependencies());
        settings.showWithTab(QStringLiteral("General"));
        QWidget other;
        other.show();
        // The settings window stays visible but inactive, which is the condition under which its
        // keys must do nothing.
        activate(&other);
        QTest::keyClick(&other, Qt::Key_W, Qt::ControlModifier);
        QTest::keyClick(&other, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(settings.isVisible());
        QCOMPARE(rig.quits, 0);
    }

    // The program's own wiring (shared services, no delegate yet) opens and closes the window.
    void theProgramsWiringOpensAndCloses() {
        TestEnvironment env;
        NotificationCenter& notifications = NotificationCenter::shared();
        int stops = 0;
        // The notification centre is shared and outlives this test, and so does the context
        // object, so the connection would not end by itself while its lambda refers to a local
        // counter.
        const QMetaObject::Connection counting = connect(&notifications, &NotificationCenter::posted, this,
            [&stops](const QString& name, const QVariant&) { stops += name == QStringLiteral("StopSpeechDetector"); });
        // Declared after the counter and before the controller. Destruction runs in reverse, so
        // the controller goes first, then the connection, then the counter it writes to.
        const testing_support::ScopeExit disconnect([counting] { QObject::disconnect(counting); });
        SettingsWindowController settings;
        LogCapture log;
        settings.showWithTab(QStringLiteral("History"));
        QVERIFY(settings.isVisible());
        QCOMPARE(settings.settingsView()->title(), QStringLiteral("History"));
        // Lets the refocus delay run out while the window is still open.
        env.clock.advance(SettingsWindowController::kRefocusDelayMs);
        settings.close();
        QCOMPARE(stops, 1);
        QVERIFY(log.contains(QStringLiteral("✅ Playback state reset")));
        QVERIFY(!log.contains(QStringLiteral("🔧 Cleaned up microphone monitoring on Settings window close")));
    }

    void screens_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("name");
        // The two rows use the window's smallest and largest allowed sizes.
        QTest::newRow("800 x 600") << QSize(800, 600) << "General" << "SettingsWindow";
        QTest::newRow("1200 x 800") << QSize(1200, 800) << "Screen Intelligence" << "SettingsWindowLarge";
    }
    void screens() {
        QFETCH(QSize, size);
        QFETCH(QString, section);
        QFETCH(QString, name);
        SettingsRig rig;
        // The dictionary setting and the debug option bring in the optional rows, which makes the
        // list as long as it can get here.
        rig.env.defaults->set(QStringLiteral("EnableDictionary"), true);
        rig.debugOptions = true;
        rig.panes = SettingsPaneSelector::paneNames();  // the second group as the program has it
        rig.realPanes = true;  // the picture shows the window as a user sees it
        rig.translations.insert(QStringLiteral("version_label"), QStringLiteral("Version"));
        // A reported update makes the sidebar's update button appear, which the test waits for
        // below.
        rig.updater.reportFound(QStringLiteral("2.5.0"));
        SettingsWindowController settings(rig.windowDependencies());
        settings.showWithTab(section);
        QWidget* window = settings.window();
        window->resize(size);
        QCOMPARE(window->size(), size);
        QTRY_VERIFY(settings.settingsView()->sidebar()->updateButton()->isVisible());
        // Moves the clock past the sidebar transition, so the picture does not catch it halfway;
        // processEvents then handles pending layout and paint work.
        rig.env.clock.advance(SettingsSidebar::kTransitionMs);
        QCoreApplication::processEvents();

        SettingsView& view = *settings.settingsView();
        // Panes outside the main group each add one row to a fixed seven. With the least number
        // accepted here, three, the list would have ten rows.
        qsizetype others = 0;
        for (const QString& pane : rig.panes) others += SettingsView::mainGroupNames().contains(pane) ? 0 : 1;
        QVERIFY(others >= 3);
        QCOMPARE(view.sidebar()->rows().size(), 7 + others);
        QCOMPARE(view.sidebar()->width(), 200);
        QCOMPARE(view.sidebar()->height(), size.height());
        // At 800 wide the 200 pixel sidebar leaves 600, so the bound tolerates up to 20 pixels not
        // given to the detail area.
        QVERIFY(view.detailArea()->width() >= 580);
        const QImage shot = screen_shot::save(window, QStringLiteral("settings"), name);
        // The image is measured in device pixels: at a ratio of 2 an 800 × 600 window gives 1600 ×
        // 1200.
        QCOMPARE(shot.size(), size * window->devicePixelRatio());
        const QStringList problems = screen_shot::problems(
            window, {section, "Version", "2.4.1"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        const QStringList selection = selectedRowProblems(window, view);
        QVERIFY2(selection.isEmpty(), qPrintable(selection.join("; ")));
        QVERIFY2(screen_shot::styleProblems(window).isEmpty(), qPrintable(screen_shot::styleProblems(window).join("; ")));
        const QStringList clipped = clippedRows(*view.sidebar());
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(", ")));
        // The footer sits under the last row, once scrolled to when the list is longer than the sidebar.
        SettingsSidebar& sidebar = *view.sidebar();
        QCOMPARE(sidebar.scrollBar()->isVisible(), sidebar.scrollBar()->maximum() > 0);
        // Row rectangles follow the scroll position, so the list goes to its end before the last
        // row is compared with the footer. With nothing to scroll this changes nothing.
        sidebar.scrollBar()->setValue(sidebar.scrollBar()->maximum());
        // The button's position is mapped into sidebar coordinates, the system the row rectangles
        // use.
        QVERIFY(sidebar.rows().last().rect.bottom() < sidebar.logoButton()->mapTo(&sidebar, QPoint(0, 0)).y());
        QVERIFY2(clippedRows(sidebar).isEmpty(), qPrintable(clippedRows(sidebar).join(", ")));
        settings.close();
    }

    // At a window 800 high every row, About included, shows without scrolling, with every
    // optional row (Dictionary, Debug) present.
    void theWholeListFitsAWindow800High() {
        SettingsRig rig;
        rig.env.defaults->set(QStringLiteral("EnableDictionary"), true);
        rig.debugOptions = true;
        rig.panes = SettingsPaneSelector::paneNames();
        SettingsWindowController settings(rig.windowDependencies());
        settings.showWithTab(QStringLiteral("Account"));
        settings.window()->resize(1200, 800);
        QCoreApplication::processEvents();
        SettingsSidebar& sidebar = *settings.settingsView()->sidebar();
        QCOMPARE(sidebar.rows().last().name, QStringLiteral("About"));
        // A maximum of zero means the scroll bar has no range; otherwise the message tells how
        // many pixels are missing.
        QVERIFY2(sidebar.scrollBar()->maximum() == 0,
                 qPrintable(QStringLiteral("%1 px to scroll").arg(sidebar.scrollBar()->maximum())));
        // The list area ends above the footer, so this is stricter than lying somewhere inside the
        // sidebar.
        QVERIFY(sidebar.listArea().contains(sidebar.rows().last().rect));
        settings.close();
    }

    // Past the footer the list scrolls: the wheel moves it, a row chosen out of sight comes
    // into view, the first row brings the top back, and nothing under the footer is a row.
    void aLongListScrolls() {
        SettingsRig rig;
        rig.env.defaults->set(QStringLiteral("EnableDictionary"), true);
        rig.debugOptions = true;
        rig.panes = SettingsPaneSelector::paneNames();
        SettingsWindowController settings(rig.windowDependencies());
        settings.showWithTab(QStringLiteral("Account"));
        QWidget* window = settings.window();
        window->resize(800, 600);
        QCoreApplication::processEvents();
        SettingsView& view = *settings.settingsView();
        SettingsSidebar& sidebar = *view.sidebar();
        // The rest of the test needs a list that overflows, so it is skipped where all rows fit.
        if (sidebar.scrollBar()->maximum() == 0) QSKIP("the list fits at this size");
        QVERIFY(sidebar.scrollBar()->isVisible());
        QCOMPARE(sidebar.scrollBar()->value(), 0);
        QCOMPARE(sidebar.rows().first().rect.top(), SettingsSidebar::kTopPadding);

        // Ten pixels below the list area. The unscrolled list reaches down past this area, as the
        // check on the last row shows, yet a point there must not hit a row.
        const QPoint underFooter(100, sidebar.listArea().bottom() + 10);
        QVERIFY(!sidebar.rowAt(underFooter));
        const QRect lastBefore = sidebar.rows().last().rect;
        QVERIFY(lastBefore.top() > sidebar.listArea().bottom());

        // The pointer rests on a row; the wheel moves another row under it, which takes the highlight.
        const QPoint pointer(100, 100);
        const std::optional<QString> before = sidebar.rowAt(pointer);
        QVERIFY(before);
        // No real mouse moves in this test, so the hover is set by hand to the row under the
        // pointer.
        view.setHoveredSidebarItem(before);
        // The angle delta of -120 is one ordinary wheel notch downwards; the pixel delta stays
        // empty.
        QWheelEvent down(QPointF(pointer), sidebar.mapToGlobal(QPointF(pointer)), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&sidebar, &down);
        QVERIFY(sidebar.scrollBar()->value() > 0);
        QVERIFY(sidebar.rowAt(pointer) != before);
        QCOMPARE(view.hoveredSidebarItem(), sidebar.rowAt(pointer));
        // Rows move up by exactly the scroll value: after scrolling 30 pixels, a row whose top was
        // at 640 is at 610.
        QCOMPARE(sidebar.rows().last().rect.top(), lastBefore.top() - sidebar.scrollBar()->value());
        // The row's click lands where it is drawn now.
        const SettingsSidebar::Row moved = sidebar.rows().at(3);
        QCOMPARE(sidebar.rowAt(moved.rect.center()), std::optional<QString>(moved.name));

        // Returns to the top so that the last row is out of sight again and selecting it has to
        // scroll.
        sidebar.scrollBar()->setValue(0);
        const QString last = sidebar.rows().last().name;
        view.setSelectedSidebarItem(last);
        QVERIFY(sidebar.scrollBar()->value() > 0);
        QVERIFY(sidebar.listArea().contains(sidebar.rows().last().rect));

        view.setSelectedSidebarItem(QStringLiteral("Account"));
        // Zero is stricter than the first row being visible, because the padding above it has to
        // come back too.
        QCOMPARE(sidebar.scrollBar()->value(), 0);
        settings.close();
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output included below has to come after
// its definition.
WT_TEST(TestSettingsWindow)
#include "TestSettingsWindow.moc"
