#include "settings/KeyboardShortcutsSettings.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

struct Rig {
    TestEnvironment env;
    LogCapture logs;
    MenuBarHighlightManager highlights{env.clock, *env.defaults};
    QSystemTrayIcon item;
    Rig() { highlights.statusBarItem = &item; }
    QLabel* label(const char* name) const {
        return highlights.popover() ? highlights.popover()->findChild<QLabel*>(name) : nullptr;
    }
};

bool popoverShown(const MenuBarHighlightManager& m) { return m.popover() && m.popover()->isVisible(); }

void drainDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!testing_support::drainPostedEvents()) QTest::qFail("posted work never settled", __FILE__, __LINE__);
}

// The label's text laid out in its own rectangle, word-wrapped, without running out.
bool labelFits(const QLabel* label) {
    const QRect box = label->contentsRect();
    const QRect needed = label->fontMetrics().boundingRect(box, Qt::TextWordWrap | int(label->alignment()),
                                                           label->text());
    return needed.height() <= box.height() && needed.width() <= box.width();
}

}  // namespace

class TestMenuBarHighlightManager : public QObject {
    Q_OBJECT
private slots:
    void withoutAnItemNothingShows() {
        Rig rig;
        rig.highlights.statusBarItem = nullptr;
        rig.highlights.showPopover("Sign In Successful!", 5);
        QVERIFY(!rig.highlights.popover());
        QCOMPARE(rig.logs.lines, QStringList{"❌ MenuBarHighlight: No status bar button available"});
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
    }

    void popoverShowsTheMessageAndTheTriggerKey() {
        Rig rig;
        rig.highlights.showPopover("Sign In Successful!", 5);
        QWidget* popover = rig.highlights.popover();
        QVERIFY(popover);
        QVERIFY(popover->isVisible());
        QVERIFY(rig.logs.contains("✅ MenuBarHighlight: Popover shown"));
        QCOMPARE(popover->size(), QSize(280, 160));
        // It must never take the keyboard from the application the user dictates into.
        QVERIFY(popover->windowFlags().testFlag(Qt::Tool));
        QVERIFY(popover->windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(popover->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(popover->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(rig.label("popoverMessage")->text(), QStringLiteral("Sign In Successful!"));
        QCOMPARE(rig.label("popoverHint")->text(), QStringLiteral("Hold Function Key (fn) to dictate"));
        // The tray gives no geometry offscreen: the top-right corner of the screen.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(popover->pos(), MenuBarHighlightManager::popoverOrigin(QRect(), area));
    }

    void hintNamesTheChosenKey_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("hint");
        QTest::newRow("nothing stored is fn") << QVariant() << "Hold Function Key (fn) to dictate";
        QTest::newRow("right option") << QVariant("right_option") << "Hold Right Option (⌥) to dictate";
        QTest::newRow("right command") << QVariant("right_command") << "Hold Right Command (⌘) to dictate";
        QTest::newRow("an unknown value is fn") << QVariant("Right_Option") << "Hold Function Key (fn) to dictate";
    }
    void hintNamesTheChosenKey() {
        QFETCH(QVariant, stored);
        QFETCH(QString, hint);
        Rig rig;
        if (stored.isValid()) rig.env.defaults->set(KeyboardShortcutsSettings::kTranscriptionModeKey, stored);
        QCOMPARE(rig.highlights.triggerKeyHint(), hint);
        rig.highlights.showPopover("Sign In Successful!", 0);
        QCOMPARE(rig.label("popoverHint")->text(), hint);
    }

    void closesAfterTheGivenSeconds_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("closes");
        QTest::newRow("5 s") << 5.0 << true;
        QTest::newRow("0.5 s") << 0.5 << true;
        QTest::newRow("0 stays") << 0.0 << false;
        QTest::newRow("negative stays") << -1.0 << false;
    }
    void closesAfterTheGivenSeconds() {
        QFETCH(double, seconds);
        QFETCH(bool, closes);
        Rig rig;
        rig.highlights.showPopover("Sign In Successful!", seconds);
        QPointer<QWidget> popover = rig.highlights.popover();
        if (!closes) {
            QCOMPARE(rig.env.clock.pendingTimers(), 0);
            rig.env.clock.advanceSeconds(3600);
            QVERIFY(popoverShown(rig.highlights));
            return;
        }
        rig.env.clock.advance(static_cast<std::int64_t>(seconds * 1000) - 1);
        QVERIFY(popoverShown(rig.highlights));
        rig.env.clock.advance(1);
        QVERIFY(!rig.highlights.popover());
        drainDeletes();
        QVERIFY(!popover);
    }

    void aSecondPopoverReplacesTheFirst() {
        Rig rig;
        rig.highlights.showPopover("Sign In Successful!", 5);
        QPointer<QWidget> first = rig.highlights.popover();
        rig.env.clock.advanceSeconds(3);
        rig.highlights.showPopover("Signed in again", 5);
        drainDeletes();
        QVERIFY(!first);
        QCOMPARE(rig.env.clock.pendingTimers(), 1);
        // The first one's timer would have closed it at 5 s.
        rig.env.clock.advanceSeconds(2.5);
        QVERIFY(popoverShown(rig.highlights));
        QCOMPARE(rig.label("popoverMessage")->text(), QStringLiteral("Signed in again"));
        rig.env.clock.advanceSeconds(2.5);
        QVERIFY(!rig.highlights.popover());
    }

    void gotItCloses() {
        Rig rig;
        rig.highlights.showPopover("Sign In Successful!", 5);
        auto* button = rig.highlights.popover()->findChild<QPushButton*>("popoverDismiss");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Got it!"));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!rig.highlights.popover());
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
        drainDeletes();
    }

    void placedUnderTheIcon_data() {
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<QPoint>("origin");
        QTest::newRow("centred under an icon in a top panel") << QRect(600, 4, 24, 24) << QPoint(471, 32);
        QTest::newRow("kept on screen at the right edge") << QRect(1250, 4, 24, 24) << QPoint(1000, 32);
        QTest::newRow("kept on screen at the left edge") << QRect(10, 4, 24, 24) << QPoint(0, 32);
        QTest::newRow("above an icon in a bottom panel") << QRect(600, 772, 24, 24) << QPoint(471, 608);
        QTest::newRow("top-right corner without a position") << QRect() << QPoint(996, 4);
    }
    void placedUnderTheIcon() {
        QFETCH(QRect, icon);
        QFETCH(QPoint, origin);
        QCOMPARE(MenuBarHighlightManager::popoverOrigin(icon, QRect(0, 0, 1280, 800)), origin);
    }

    void rendersThePopover() {
        Rig rig;
        rig.highlights.showPopover("Sign In Successful!", 5);
        QWidget* popover = rig.highlights.popover();
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        for (const char* name : {"popoverMessage", "popoverHint"}) {
            const QLabel* label = rig.label(name);
            QVERIFY(!label->text().isEmpty());
            QVERIFY2(popover->rect().contains(label->geometry()), name);
            QVERIFY2(labelFits(label), name);
        }
        auto* button = popover->findChild<QPushButton*>("popoverDismiss");
        QVERIFY(popover->rect().contains(button->geometry()));
        QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) < button->width());

        const QImage grabbed = popover->grab().toImage();
        QCOMPARE(grabbed.size(), QSize(280, 160) * grabbed.devicePixelRatio());
        QDir dir(QDir::current().absoluteFilePath("../screens"));
        dir.mkpath(".");
        QVERIFY(grabbed.save(dir.absoluteFilePath("MenuBarPopover.png")));
    }
};

WT_TEST(TestMenuBarHighlightManager)
#include "TestMenuBarHighlightManager.moc"
