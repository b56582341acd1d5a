/*
 * Checks how the manager shows, places, times and removes two windows near the tray icon, a
 * popover and a speech bubble. A typical test builds a Rig, asks the manager to show a window and
 * reads it back through popover() or speechBubbleWindow(). Time is the Rig's own clock, moved by
 * advance(), so timeouts and fades are checked to the millisecond without waiting for them. The
 * manager forgets a window as soon as it closes, but the widget is deleted later, so
 * drainDeletes() has to run before a check that it is really gone.
 */
#include "model/KeyNames.h"
#include "settings/KeyboardShortcutsSettings.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "statusbar/ProfessionalPopoverView.h"
#include "statusbar/SpeechBubbleView.h"
#include "support/EventDrain.h"
#include "support/FakeKeyEventSource.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Members are initialised in declaration order, so env has to stay above highlights, which is
// built from its clock and defaults.
struct Rig {
    TestEnvironment env;
    LogCapture logs;
    MenuBarHighlightManager highlights{env.clock, *env.defaults};
    QSystemTrayIcon item;
    // Without an item the manager refuses to show anything, so each Rig starts with one;
    // withoutAnItemNothingShows() takes it away again.
    Rig() { highlights.statusBarItem = &item; }
    QString text(QWidget* w, const char* name) const {
        auto* label = w ? w->findChild<QLabel*>(name) : nullptr;
        return label ? label->text() : QStringLiteral("<none>");
    }
};

// Deletes asked for with deleteLater() wait for an event loop, which a test body running straight
// through never returns to, so they are delivered by hand before the other posted events.
void drainDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // qFail() marks the running test as failed but does not leave it; the caller's next lines
    // still run.
    if (!testing_support::drainPostedEvents()) QTest::qFail("posted work never settled", __FILE__, __LINE__);
}

// The window must never take the keyboard from the application being dictated into.
void expectNoFocus(QWidget* w) {
    // A failing QVERIFY returns from this helper only, so the calling test carries on although it
    // is already marked as failed.
    QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(w->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    QVERIFY(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The focus flag covers the window while it is up; this attribute covers the moment of
    // showing, when a window would otherwise be activated.
    QVERIFY(w->testAttribute(Qt::WA_ShowWithoutActivating));
}

// The key's symbol and name are left out because they change with the stored key and the keymap;
// the tests check those two separately.
const QStringList kPopoverTexts{"Sign In Successful!", "Ready to dictate", "Press", "to start dictating.", "Got it!"};
}  // namespace

// A slot ending in _data fills the table of rows for the slot of the same name without the ending,
// which then runs once per row and reads its values with QFETCH.
class TestMenuBarHighlightManager : public QObject {
    Q_OBJECT
private slots:
    void withoutAnItemNothingShows() {
        Rig rig;
        rig.highlights.statusBarItem = nullptr;
        rig.highlights.showPopover("Sign In Successful!", 5);
        rig.highlights.showSpeechBubble("Press Right Control to start dictating!", 10);
        QVERIFY(!rig.highlights.popover());
        QVERIFY(!rig.highlights.speechBubbleWindow());
        // The whole list is compared, so each refused call logs exactly one line, in the order of
        // the calls, and nothing else is logged.
        QCOMPARE(rig.logs.lines(), (QStringList{"❌ MenuBarHighlight: No status bar button available",
                                              "❌ MenuBarHighlight: No status bar button window available"}));
        // Both calls asked for a time limit, so a timer started before the missing item was
        // noticed would still be pending here.
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    void popoverShowsItsFixedContent() {
        Rig rig;
        rig.highlights.showPopover("anything at all", 5);
        ProfessionalPopoverView* popover = rig.highlights.popover();
        QVERIFY(popover);
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        QVERIFY(rig.logs.contains("✅ MenuBarHighlight: Popover shown"));
        QCOMPARE(popover->size(), QSize(280, 160));
        expectNoFocus(popover);
        // The message argument does not appear.
        for (QLabel* label : popover->findChildren<QLabel*>()) QVERIFY(!label->text().contains("anything"));
        QCOMPARE(screen_shot::problems(popover, kPopoverTexts), QStringList{});
        // Nothing is stored and there is no fn key, so the badge falls back to Right Control.
        QCOMPARE(screen_shot::problems(popover, {"Ctrl", "Right Control"}).join("; "), QString());
        QCOMPARE(popover->findChild<QPushButton*>("popoverDismiss")->toolTip(), QStringLiteral("Dismiss this message"));
        // No tray geometry offscreen: the top right of the screen's available area.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::right() is the last column inside, hence the + 1. With an available area of 1920
        // wide at 0,0 this gives x = 1919 + 1 - 280 - 5 = 1635 and y = 5.
        QCOMPARE(popover->pos(), QPoint(area.right() + 1 - 280 - 5, area.top() + 5));
        const QImage shot = screen_shot::save(popover, "statusbar", "SignInPopover");
        // The image is measured in device pixels: at a ratio of 2 it is 560 by 320.
        QCOMPARE(shot.size(), QSize(280, 160) * shot.devicePixelRatio());
    }

    void badgeNamesTheTranscriptionKey_data() {
        QTest::addColumn<bool>("fnKey");  // the keymap has XF86Fn
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("name");
        // An invalid QVariant means that nothing is written to the settings. The default is then
        // the fn key where the keymap has one, and Right Control elsewhere.
        QTest::newRow("nothing stored, no fn key") << false << QVariant() << "Ctrl" << "Right Control";
        QTest::newRow("nothing stored, an fn key") << true << QVariant() << "fn" << "Function Key";
        // A stored choice of the fn key cannot be met by this keymap, so it gives the same badge
        // as nothing stored.
        QTest::newRow("function, no fn key") << false << QVariant("function") << "Ctrl" << "Right Control";
        // "none" is a real choice and does not fall back to a default key.
        QTest::newRow("none") << false << QVariant("none") << "—" << "None";
        QTest::newRow("right command") << false << QVariant("right_command") << "Super" << "Right Super";
        QTest::newRow("left option") << true << QVariant("left_option") << "Alt" << "Left Alt";
        QTest::newRow("left control") << true << QVariant("left_control") << "Ctrl" << "Left Control";
        QTest::newRow("right shift") << false << QVariant("right_shift") << "Shift" << "Right Shift";
        // Stored names are case-sensitive: this one matches no key and is treated like nothing
        // stored, which means the fn key on this keymap.
        QTest::newRow("unrecognised") << true << QVariant("Right_Option") << "fn" << "Function Key";
    }
    void badgeNamesTheTranscriptionKey() {
        QFETCH(bool, fnKey);
        QFETCH(QVariant, stored);
        QFETCH(QString, symbol);
        QFETCH(QString, name);
        // Declared before the Rig so that it outlives it, since the Rig's platform holds a plain
        // pointer to it.
        FakeKeyEventSource keys;
        keys.functionKey = fnKey;
        Rig rig;
        rig.env.platform.keyEventSource = &keys;
        Platform::install(rig.env.platform);
        if (stored.isValid()) rig.env.defaults->set(KeyboardShortcutsSettings::kTranscriptionModeKey, stored);
        // Zero seconds starts no closing timer.
        rig.highlights.showPopover("", 0);
        ProfessionalPopoverView* popover = rig.highlights.popover();
        QCOMPARE(popover->hotkeySymbol, symbol);
        QCOMPARE(popover->hotkeyDisplayName, name);
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        QCOMPARE(screen_shot::problems(popover, {"Press", symbol, "to start dictating.", name}).join("; "), QString());
        // Where the keymap has no fn key, nothing on the popover says "fn".
        if (!fnKey)
            for (QLabel* label : popover->findChildren<QLabel*>())
                QVERIFY2(!label->text().contains(QRegularExpression("\\bfn\\b", QRegularExpression::CaseInsensitiveOption)),
                         qPrintable(label->text()));
        // Each of these two conditions holds for a single row, so neither picture is overwritten
        // by another row.
        if (stored == QVariant("right_command")) screen_shot::save(popover, "statusbar", "SignInPopover-RightCommand");
        if (!stored.isValid() && !fnKey) screen_shot::save(popover, "statusbar", "SignInPopover-RightCtrl");
    }

    // The hint names the key bound to transcription, by the Keyboard Shortcuts picker's name.
    void bubbleHintNamesTheKeyOfThisKeyboard_data() {
        QTest::addColumn<int>("keymap");  // 0 no keyboard watch, 1 watch without an fn key, 2 with one
        QTest::addColumn<QString>("bound");  // the stored transcription key; empty: nothing stored
        QTest::addColumn<QString>("message");
        QTest::newRow("no keyboard watch") << 0 << "" << "Press Right Control to start dictating!";
        QTest::newRow("keymap without XF86Fn") << 1 << "function" << "Press Right Control to start dictating!";
        QTest::newRow("keymap with XF86Fn") << 2 << "" << "Press Function Key to start dictating!";
        QTest::newRow("another key bound") << 2 << "right_option" << "Press Right Alt to start dictating!";
        // With no key to name, the whole sentence changes instead of the key's name.
        QTest::newRow("no key bound") << 1 << "none" << "Choose a key in Keyboard Shortcuts to start dictating!";
    }
    void bubbleHintNamesTheKeyOfThisKeyboard() {
        QFETCH(int, keymap);
        QFETCH(QString, bound);
        QFETCH(QString, message);
        FakeKeyEventSource keys;
        keys.functionKey = keymap == 2;
        Rig rig;
        // For keymap 0 the platform gets no key source at all, which is a different case from a
        // source that reports no fn key.
        if (keymap > 0) rig.env.platform.keyEventSource = &keys;
        Platform::install(rig.env.platform);
        // The settings key is spelled out here, so renaming it in the code would fail the
        // right_option and none rows.
        if (!bound.isEmpty()) rig.env.defaults->set("transcription_mode_key", bound);
        QCOMPARE(MenuBarHighlightManager::startDictatingMessage(), message);
        // The form without arguments has to find the keyboard and the settings by itself and agree
        // with the form that is handed them. No keyboard watch counts as no fn key, so keymap 0
        // passes false.
        QCOMPARE(MenuBarHighlightManager::startDictatingMessage(*rig.env.defaults, KeyNames(keymap == 2)), message);
        rig.highlights.showSpeechBubble(MenuBarHighlightManager::startDictatingMessage(), 10);
        SpeechBubbleView* bubble = rig.highlights.speechBubbleWindow();
        QVERIFY(bubble);
        // The bubble starts fully transparent and needs 300 ms to fade in; before that there would
        // be no text to see.
        rig.env.clock.advance(300);
        QVERIFY(QTest::qWaitForWindowExposed(bubble));
        QCOMPARE(screen_shot::problems(bubble, {"Welcome!", message, "Got it!"}), QStringList{});
    }

    void popoverClosesAfterItsSeconds_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("closes");
        QTest::newRow("5 s") << 5.0 << true;
        QTest::newRow("0.5 s") << 0.5 << true;
        QTest::newRow("0 stays") << 0.0 << false;
        QTest::newRow("negative stays") << -1.0 << false;
    }
    void popoverClosesAfterItsSeconds() {
        QFETCH(double, seconds);
        QFETCH(bool, closes);
        Rig rig;
        rig.highlights.showPopover("", seconds);
        // A QPointer turns null when its object is destroyed, so it tells a deleted widget from
        // one the manager has merely let go of.
        QPointer<QWidget> popover = rig.highlights.popover();
        if (!closes) {
            // Zero and negative limits start no timer at all, rather than one that is due at once.
            QCOMPARE(rig.env.clock.pendingTimers(), 0);
            rig.env.clock.advanceSeconds(3600);
            QVERIFY(rig.highlights.popover());
            return;
        }
        // Stops one millisecond short of the limit, then steps onto it: for 0.5 s the popover is
        // still visible at 499 ms and gone at 500.
        rig.env.clock.advance(static_cast<std::int64_t>(seconds * 1000) - 1);
        QVERIFY(rig.highlights.popover() && rig.highlights.popover()->isVisible());
        rig.env.clock.advance(1);
        QVERIFY(!rig.highlights.popover());
        drainDeletes();
        QVERIFY(!popover);
    }

    // A new popover closes the earlier one, whose timer then closes nothing.
    void aNewPopoverReplacesTheFirst() {
        Rig rig;
        rig.highlights.showPopover("", 5);
        QPointer<QWidget> first = rig.highlights.popover();
        rig.env.clock.advanceSeconds(3);
        rig.highlights.showPopover("", 5);
        drainDeletes();
        QVERIFY(!first);
        // The first popover was due at 5 s and the second, shown at 3 s, is due at 8 s. This step
        // reaches 5.5 s, where a leftover first timer would have closed the wrong popover; the
        // next one reaches 8 s.
        rig.env.clock.advanceSeconds(2.5);
        QVERIFY(rig.highlights.popover());
        rig.env.clock.advanceSeconds(2.5);
        QVERIFY(!rig.highlights.popover());
    }

    void gotItClosesThePopover() {
        Rig rig;
        rig.highlights.showPopover("", 5);
        auto* button = rig.highlights.popover()->findChild<QPushButton*>("popoverDismiss");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!rig.highlights.popover());
        // Closing by hand also cancels the 5 s timer, so it cannot hit a later popover.
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
        drainDeletes();
        // Closing again is harmless.
        rig.highlights.dismissPopover();
    }

    // Acceptance: the bubble's place under the icon, and the other places.
    void bubblePlace_data() {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<bool>("above");
        const QRect screen(0, 0, 1920, 1080);
        // Centred under the icon with a gap of 5: x = 1200 + 15 - 150 = 1065 and y = 8 + 24 + 5 =
        // 37, for a callout of 300 by 120.
        QTest::newRow("under the icon") << QRect(1200, 8, 30, 24) << QPoint(1065, 37) << false;
        // Centring would give x = 1880 + 12 - 150 = 1742, which is cut to 1920 - 300 = 1620. At
        // the left edge it would give -128, which becomes 0.
        QTest::newRow("kept on screen at the right edge") << QRect(1880, 4, 24, 24) << QPoint(1620, 33) << false;
        QTest::newRow("kept on screen at the left edge") << QRect(10, 4, 24, 24) << QPoint(0, 33) << false;
        // No room below, so the callout ends 5 above the icon: 1050 - 5 - 120 = 925.
        QTest::newRow("above an icon in a bottom panel") << QRect(1200, 1050, 30, 24) << QPoint(1065, 925) << true;
        // The limit is inclusive: 931 + 24 + 5 + 120 = 1080 is just the screen's height. One pixel
        // lower makes 1081, and the callout flips above to 932 - 5 - 120 = 807.
        QTest::newRow("exactly fitting below") << QRect(1200, 931, 30, 24) << QPoint(1065, 960) << false;
        QTest::newRow("one pixel short below") << QRect(1200, 932, 30, 24) << QPoint(1065, 807) << true;
        // An empty rectangle means the icon's place is unknown; the callout then goes 5 in from
        // the top right corner, at x = 1920 - 300 - 5 = 1615.
        QTest::newRow("top right without a place") << QRect() << QPoint(1615, 5) << false;
    }
    void bubblePlace() {
        QFETCH(QRect, icon);
        QFETCH(QPoint, origin);
        QFETCH(bool, above);
        const QRect screen(0, 0, 1920, 1080);
        const QSize size(300, 120);
        // Both answers are computed from the same rectangles without any window, and they have to
        // agree, or the bubble's pointer would face away from the icon.
        QCOMPARE(MenuBarHighlightManager::calloutOrigin(icon, size, screen), origin);
        QCOMPARE(MenuBarHighlightManager::opensAbove(icon, size, screen), above);
    }

    void bubbleShowsFadesAndGoes() {
        Rig rig;
        rig.highlights.showSpeechBubble(MenuBarHighlightManager::startDictatingMessage(), 10);
        SpeechBubbleView* bubble = rig.highlights.speechBubbleWindow();
        QVERIFY(bubble);
        QVERIFY(rig.logs.contains("✅ MenuBarHighlight: Speech bubble shown"));
        QCOMPARE(bubble->size(), QSize(300, 120));
        expectNoFocus(bubble);
        QVERIFY(bubble->pointsUp());
        QCOMPARE(bubble->windowOpacity(), 0.0);
        rig.env.clock.advance(150);
        // Half of the 300 ms fade has passed; the wide range leaves the shape of the fade open.
        QVERIFY(bubble->windowOpacity() > 0.3 && bubble->windowOpacity() < 0.7);
        rig.env.clock.advance(150);
        QCOMPARE(bubble->windowOpacity(), 1.0);
        QVERIFY(QTest::qWaitForWindowExposed(bubble));
        QCOMPARE(screen_shot::problems(bubble, {"👋", "Welcome!", "Press Right Control to start dictating!", "Got it!"}),
                 QStringList{});
        screen_shot::save(bubble, "statusbar", "SpeechBubble");

        // Its time is up at 10 s; it fades out over 0.2 s and is gone.
        QPointer<QWidget> gone = bubble;
        // The 10 s count from showing, not from the end of the fade-in, so the 300 ms already
        // spent are taken off. This stops at 9,999 ms.
        rig.env.clock.advance(10'000 - 300 - 1);
        QVERIFY(rig.highlights.speechBubbleWindow());
        // One millisecond starts the fade-out at 10,000 ms and 199 more leave it just unfinished;
        // the bubble still counts as shown until 10,200 ms.
        rig.env.clock.advance(1 + 199);
        QVERIFY(rig.highlights.speechBubbleWindow());
        rig.env.clock.advance(1);
        QVERIFY(!rig.highlights.speechBubbleWindow());
        drainDeletes();
        QVERIFY(!gone);
    }

    void gotItFadesTheBubbleOut() {
        Rig rig;
        rig.highlights.showSpeechBubble("Press Right Control to start dictating!", 0);
        rig.env.clock.advance(300);
        // This also shows that the fade-in leaves no timer running once it is done.
        QCOMPARE(rig.env.clock.pendingTimers(), 0);  // no time limit with 0
        QTest::mouseClick(rig.highlights.speechBubbleWindow()->findChild<QPushButton*>("bubbleDismiss"), Qt::LeftButton);
        rig.env.clock.advance(100);
        // Half of the 200 ms fade-out has passed, so the opacity should be near one half.
        QVERIFY(rig.highlights.speechBubbleWindow()->windowOpacity() < 0.6);
        rig.env.clock.advance(100);
        QVERIFY(!rig.highlights.speechBubbleWindow());
        drainDeletes();
    }

    // A new bubble closes the earlier one at once; the earlier one's timers touch nothing.
    void aNewBubbleReplacesTheFirst() {
        Rig rig;
        // The first bubble's limit falls at 1,000 ms and the fade-out started at 950 ms would end
        // at 1,150 ms.
        rig.highlights.showSpeechBubble("first", 1);
        QPointer<QWidget> first = rig.highlights.speechBubbleWindow();
        rig.env.clock.advance(950);
        rig.highlights.dismissSpeechBubble();  // the first starts fading out...
        rig.highlights.showSpeechBubble("second", 0);  // ...and is replaced before the fade ends
        drainDeletes();
        QVERIFY(!first);
        // Runs well past both of those moments; the second bubble must neither close nor lose
        // opacity.
        rig.env.clock.advance(5'000);
        SpeechBubbleView* second = rig.highlights.speechBubbleWindow();
        QVERIFY(second);
        QCOMPARE(second->message(), QStringLiteral("second"));
        QCOMPARE(second->windowOpacity(), 1.0);
    }

    void bubbleAboveABottomTray() {
        Rig rig;
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // A 24 by 24 icon whose last row is the last row of the available area, leaving no room
        // for a bubble below.
        const QRect icon(area.center().x() - 12, area.bottom() - 23, 24, 24);
        // Replaces the tray's own geometry, which is not available offscreen; it has to be set
        // before the bubble is shown and placed.
        rig.highlights.iconGeometry = [icon] { return icon; };
        rig.highlights.showSpeechBubble("Press Right Control to start dictating!", 0);
        SpeechBubbleView* bubble = rig.highlights.speechBubbleWindow();
        QVERIFY(!bubble->pointsUp());
        // QRect::bottom() is the last row inside, so bottom() + 1 is the bubble's lower edge, 5
        // above the icon.
        QCOMPARE(bubble->geometry().bottom() + 1, icon.top() - 5);
        QVERIFY(QTest::qWaitForWindowExposed(bubble));
        QCOMPARE(screen_shot::problems(bubble, {"Welcome!", "Press Right Control to start dictating!", "Got it!"}), QStringList{});
        screen_shot::save(bubble, "statusbar", "SpeechBubble-Above");
    }

    void longMessageKeepsToTwoLines() {
        // The view is built directly, without the manager, so there is no fade or time limit to
        // step through.
        SpeechBubbleView bubble("Press Right Control to start dictating! Hold it while you speak, then let go to paste the text.");
        bubble.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bubble));
        auto* message = bubble.findChild<QLabel*>("bubbleMessage");
        // The 2 extra pixels allow for rounding; a third line would go well past them.
        QVERIFY(message->height() <= message->fontMetrics().lineSpacing() * 2 + 2);
        auto* button = bubble.findChild<QPushButton*>("bubbleDismiss");
        QVERIFY(bubble.rect().contains(button->geometry()));
        QVERIFY(!message->geometry().intersects(button->geometry()));
    }

    void logoFallsBackToTheSymbol() {
        QTemporaryDir empty;
        // A list passed in replaces the default places; otherwise the program's own icon, found by
        // the last call, would turn up here.
        QVERIFY(ProfessionalPopoverView::loadAppLogo({empty.path()}).isNull());
        // A file of the right name that is no image moves on to the next candidate.
        QDir(empty.path()).mkpath("Assets/Icons");
        QFile broken(empty.path() + "/Assets/Icons/apple-logo.png");
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QVERIFY(broken.write("not an image") > 0);
        // Closing writes the buffered bytes to disk, so that the next call meets a file with
        // content instead of an empty one.
        broken.close();
        QVERIFY(ProfessionalPopoverView::loadAppLogo({empty.path()}).isNull());
        // The program's own icon is found in the bundle.
        QVERIFY(!ProfessionalPopoverView::loadAppLogo().isNull());
    }
};

// The .moc include has to stay below the class, because a Q_OBJECT class defined in a .cpp file
// needs its generated code in that same file.
WT_TEST(TestMenuBarHighlightManager)
#include "TestMenuBarHighlightManager.moc"
