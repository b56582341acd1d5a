// Where windows that belong to another one open, and the buttons fixed windows and sheets ask for.
#include "app/FixedWindow.h"
#include "app/SheetWindow.h"
#include "app/WindowPlacement.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <optional>

// Lets the optional rectangle travel through QVariant, which QTest's data columns use. It has to
// stand at global scope and ahead of the first column of that type.
Q_DECLARE_METATYPE(std::optional<QRect>)

class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and each data row, so events still queued for one test's
    // windows are dealt with before the next begins.
    void cleanup() { QVERIFY(testing_support::drainPostedEvents()); }

    // A 400 x 300 frame on a 1280 x 800 screen whose free area starts under a 32-point panel.
    void centredPlacement_data() {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<std::optional<QRect>>("over");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("expected");
        // The free area spans y from 32 to 800, so a 400 x 300 frame may have its corner at x from
        // 0 to 880 and y from 32 to 500. The expected points below are the centred position held
        // within those ranges.
        const QRect area(0, 32, 1280, 768);
        // Horizontally 240 + 800/2 - 400/2 = 440, vertically 100 + 600/2 - 300/2 = 250. Both lie
        // within the ranges, so nothing is shifted.
        QTest::newRow("over a window on screen: their centres meet")
            << QSize(400, 300) << std::optional<QRect>(QRect(240, 100, 800, 600)) << area << QPoint(440, 250);
        // The centre is that of the free area and not of the screen: 32 + 768/2 - 300/2 = 266,
        // where the full height of 800 would give 250.
        QTest::newRow("no window: the free area's centre")
            << QSize(400, 300) << std::optional<QRect>() << area << QPoint(440, 266);
        // Centring gives x = 1200, which is cut to 880. The y of 350 fits and is kept, so each
        // axis is limited on its own.
        QTest::newRow("over a window partly past the right edge: kept on screen")
            << QSize(400, 300) << std::optional<QRect>(QRect(1000, 200, 800, 600)) << area << QPoint(880, 350);
        // Both axes fall short here: centring gives (-500, -250), and the lower limits make it (0,
        // 32).
        QTest::newRow("over a window partly above the panel and left of the screen: kept in the free area")
            << QSize(400, 300) << std::optional<QRect>(QRect(-700, -400, 800, 600)) << area << QPoint(0, 32);
        QTest::newRow("over a window past the bottom: its bottom on the free area's")
            << QSize(400, 300) << std::optional<QRect>(QRect(240, 700, 800, 600)) << area << QPoint(440, 500);
        // The two limits coincide when the sizes are equal, so the centred y of 16 has just one
        // place to go, 32.
        QTest::newRow("exactly the area's size: on it")
            << QSize(1280, 768) << std::optional<QRect>(QRect(240, 100, 800, 600)) << area << QPoint(0, 32);
        // The upper limit, 1280 - 1400 = -120, now lies below the lower one. The lower limit must
        // win, which keeps the title bar reachable and lets the excess run off the right and
        // bottom.
        QTest::newRow("larger than the area: its top-left on the area's")
            << QSize(1400, 900) << std::optional<QRect>() << area << QPoint(0, 32);
        // The area's own origin counts: 1280 + 1920/2 - 400/2 = 2040. Limits measured from zero
        // would fail the two rows after this one.
        QTest::newRow("a second screen right of the first")
            << QSize(400, 300) << std::optional<QRect>() << QRect(1280, 0, 1920, 1080) << QPoint(2040, 390);
        QTest::newRow("over a window partly left of a second screen: on its left edge")
            << QSize(400, 300) << std::optional<QRect>(QRect(1000, 100, 400, 300)) << QRect(1280, 0, 1920, 1080)
            << QPoint(1280, 100);
        QTest::newRow("over a window partly past a second screen's right edge: on its right edge")
            << QSize(400, 300) << std::optional<QRect>(QRect(3100, 100, 400, 300)) << QRect(1280, 0, 1920, 1080)
            << QPoint(2800, 100);
    }
    void centredPlacement() {
        QFETCH(QSize, frame);
        QFETCH(std::optional<QRect>, over);
        QFETCH(QRect, area);
        QFETCH(QPoint, expected);
        QCOMPARE(WindowPlacement::centred(frame, over, area), expected);
    }

    // The real windows: over the one shown, on the screen when it is hidden.
    void centreOverAShownWindowElseOnTheScreen() {
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        const QRect area = screen->availableGeometry();
        QWidget settings;
        settings.resize(500, 400);
        // Puts the first window near the area's corner, so that its centre and the screen's are
        // different points and the two outcomes can be told apart.
        settings.move(area.topLeft() + QPoint(20, 30));
        QWidget window;
        window.resize(200, 100);

        // Neither window has been shown, so the position can be compared at once, with no window
        // manager to wait for.
        WindowPlacement::centre(&window, &settings);
        QCOMPARE(window.frameGeometry().center(), area.center());

        // Never shown, the window has no frame yet: it is given the shown one's.
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        // Needs a window manager that adds a frame. If frame and content were the same size, the
        // next step could not show that a never-shown window borrows the other's frame
        // measurements.
        QVERIFY(settings.frameGeometry().size() != settings.size());
        WindowPlacement::centre(&window, &settings);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Retried because the window manager places and reports windows asynchronously, after the
        // window is exposed.
        QTRY_COMPARE(window.frameGeometry().center(), settings.frameGeometry().center());

        window.hide();
        settings.hide();
        // The second window has been shown before and still has a position over the first, so this
        // shows that a hidden owner is ignored even then.
        WindowPlacement::centre(&window, &settings);
        window.show();
        QTRY_COMPARE(window.frameGeometry().center(), area.center());
    }

    // Neither a fixed window nor a sheet asks for maximise or minimise; a fixed one keeps its
    // stays-on-top, its size is its least and its most.
    void fixedWindowsAndSheetsAskForTitleAndCloseOnly() {
        // The flag is set before apply() so that the later check can tell whether apply() replaces
        // the flags wholesale or keeps this one.
        QWidget window(nullptr, Qt::WindowStaysOnTopHint);
        FixedWindow::apply(&window, QStringLiteral("Hotkey Settings"), QSize(480, 450));
        QWidget sheet;
        SheetWindow::apply(&sheet, QStringLiteral("Wispertail"));
        for (QWidget* w : {&window, &sheet}) {
            const Qt::WindowFlags flags = w->windowFlags();
            QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));  // without it Qt adds both buttons
            QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
            QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
            QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
            QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        }
        // The hints are the same for both, but the window type differs, and it must survive the
        // change of hints.
        QCOMPARE(window.windowType(), Qt::Window);
        QCOMPARE(sheet.windowType(), Qt::Dialog);
        QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(window.windowTitle(), QStringLiteral("Hotkey Settings"));
        // Equal minimum and maximum sizes are what stop the user from resizing the window.
        QCOMPARE(window.minimumSize(), QSize(480, 450));
        QCOMPARE(window.maximumSize(), QSize(480, 450));
    }
};

WT_TEST(TestWindowPlacement)
#include "TestWindowPlacement.moc"
