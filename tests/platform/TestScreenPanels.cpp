// The usable area without the desktop's panels, whether or not they reserve their space.
#include "platform/ScreenGeometry.h"
#include "support/TestRegistry.h"

#include <QTest>

class TestScreenPanels : public QObject {
    Q_OBJECT
private slots:
    void panelsAreCutAway_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QList<QRect>>("panels");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1440, 900);
        QTest::newRow("no panel") << screen << QList<QRect>{} << screen;
        // A panel costs the full strip along its edge, not just its own rectangle: a tray 200 wide
        // and 32 high takes 32 rows across all 1440 columns and leaves 868.
        QTest::newRow("a tray in the top right corner")
            << screen << QList<QRect>{{1240, 0, 200, 32}} << QRect(0, 32, 1440, 868);
        QTest::newRow("a task bar along the bottom")
            << screen << QList<QRect>{{0, 860, 1440, 40}} << QRect(0, 0, 1440, 860);
        // It starts at 200 and is 500 high, yet the whole 48-pixel column goes: 1440 - 48 = 1392.
        QTest::newRow("a dock on the left") << screen << QList<QRect>{{0, 200, 48, 500}} << QRect(48, 0, 1392, 900);
        QTest::newRow("a dock on the right") << screen << QList<QRect>{{1392, 0, 48, 900}} << QRect(0, 0, 1392, 900);
        // Both cuts add up: 900 - 24 - 30 = 846.
        QTest::newRow("top and bottom") << screen << QList<QRect>{{0, 0, 1440, 24}, {0, 870, 1440, 30}}
                                        << QRect(0, 24, 1440, 846);
        // The area already starts at 32, where the panel ends, so nothing is taken twice.
        QTest::newRow("one that reserved its space already")
            << QRect(0, 32, 1440, 868) << QList<QRect>{{1240, 0, 200, 32}} << QRect(0, 32, 1440, 868);
        // Column 1440 is the first one past this screen, so touching edges do not count as
        // overlap.
        QTest::newRow("on another screen") << screen << QList<QRect>{{1440, 0, 1920, 30}} << screen;
        QTest::newRow("a second screen's panel") << QRect(1440, 0, 1920, 1080) << QList<QRect>{{1440, 0, 1920, 30}}
                                                 << QRect(1440, 30, 1920, 1050);
        // Cutting it away would leave no usable area at all.
        QTest::newRow("one covering everything is ignored") << screen << QList<QRect>{{0, -10, 1440, 920}} << screen;
    }
    void panelsAreCutAway() {
        QFETCH(QRect, area);
        QFETCH(QList<QRect>, panels);
        QFETCH(QRect, expected);
        QCOMPARE(ScreenGeometry::withoutPanels(area, panels), expected);
    }
};

WT_TEST(TestScreenPanels)
#include "TestScreenPanels.moc"
