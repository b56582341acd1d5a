// The symbol colour of a _NET_SYSTEM_TRAY_COLORS value.
#include "platform/linux/XEmbedPanelColors.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <vector>

// Lets an optional colour be a column of the data table, where an empty one means that no colour
// could be read.
Q_DECLARE_METATYPE(std::optional<QColor>)

class TestPanelColors : public QObject {
    Q_OBJECT
private slots:
    void symbolColour_data() {
        QTest::addColumn<std::vector<std::uint32_t>>("values");
        QTest::addColumn<std::optional<QColor>>("expected");
        // The later values differ from the first three, so reading the wrong group would show.
        QTest::newRow("twelve: the first three")
            << std::vector<std::uint32_t>{0x2e2e, 0x3434, 0x3636, 0xcccc, 0, 0, 0xf5f5, 0x7979, 0, 0x4e4e, 0x9a9a, 6}
            << std::optional<QColor>(QColor::fromRgba64(0x2e2e, 0x3434, 0x3636));
        QTest::newRow("three are enough") << std::vector<std::uint32_t>{0, 0, 0}
                                          << std::optional<QColor>(QColor(0, 0, 0));
        // 0xFFFF is the largest channel value and equals 255 in the 8-bit form, since 255 * 0x101
        // is 0xFFFF.
        QTest::newRow("16 bits at their most") << std::vector<std::uint32_t>{0xFFFF, 0xFFFF, 0xFFFF}
                                               << std::optional<QColor>(QColor(255, 255, 255));
        // Cut to 16 bits, 0x10000 would be 0 and the colour would pass for black, so the full
        // 32-bit value has to be checked. Each channel has its own row, as a check on one says
        // nothing about the others.
        QTest::newRow("red one past 16 bits") << std::vector<std::uint32_t>{0x10000, 0, 0} << std::optional<QColor>();
        QTest::newRow("green one past 16 bits") << std::vector<std::uint32_t>{0, 0x10000, 0} << std::optional<QColor>();
        QTest::newRow("blue one past 16 bits") << std::vector<std::uint32_t>{0, 0, 0x10000} << std::optional<QColor>();
        QTest::newRow("past 16 bits after the first three: not read")
            << std::vector<std::uint32_t>{0x2e2e, 0x3434, 0x3636, 0x10000}
            << std::optional<QColor>(QColor::fromRgba64(0x2e2e, 0x3434, 0x3636));
        QTest::newRow("two") << std::vector<std::uint32_t>{0x2e2e, 0x3434} << std::optional<QColor>();
        QTest::newRow("none") << std::vector<std::uint32_t>{} << std::optional<QColor>();
    }
    void symbolColour() {
        QFETCH(std::vector<std::uint32_t>, values);
        QFETCH(std::optional<QColor>, expected);
        // The length travels with the pointer; for the empty row it is 0 and there is nothing to
        // read.
        QCOMPARE(XEmbedPanelColors::symbolColor(values.data(), values.size()), expected);
    }

    // Without a display there is no tray: no colour, told on the next turn, not inside watch().
    void withoutADisplayNoColour() {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        // The variable belongs to the whole process, so it is put back even when a failed check
        // returns early. One that was unset or empty stays unset.
        const testing_support::ScopeExit restore([&] {
            if (!display.isEmpty()) qputenv("DISPLAY", display);
        });
        QObject context;
        // Declared before the watcher, so it is destroyed after it and the callback's reference
        // stays valid for the watcher's whole life.
        QList<std::optional<QColor>> told;
        XEmbedPanelColors colours;
        colours.watch(&context, [&](std::optional<QColor> c) { told << c; });
        QVERIFY(told.isEmpty());
        QVERIFY(testing_support::drainPostedEvents());
        // One entry that holds nothing differs from an empty list: the callback must run exactly
        // once and say that there is no colour.
        QCOMPARE(told, QList<std::optional<QColor>>{std::nullopt});
    }
};

WT_TEST(TestPanelColors)
#include "TestPanelColors.moc"
