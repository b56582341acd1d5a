/*
 * Pins down the meter's two mappings, from decibels to lit and coloured dashes and from a
 * threshold to the marker's position, then checks a painted meter against both. The mapping tests
 * are table driven: a _data slot supplies the rows and its partner runs once for each, fetching
 * the columns by name. Dashes are asked of a meter instance, while the marker's functions are
 * static and depend on the threshold alone.
 */
#include "overlay/AudioLevelMeterView.h"
#include "overlay/OverlayTestSupport.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <limits>

using namespace overlay_test;

class TestLevelMeter : public QObject {
    Q_OBJECT
private slots:
    // With 20 dashes over -80 to 0, dash i is lit when i / 20 is below (decibels + 80) / 80. At
    // -60 the level is 0.25, so dash 5, exactly 0.25, stays grey; at -30 it is 0.625, which lights
    // dashes 0 to 12. Colour goes by the dash's index: 7 green, then 6 orange, then red.
    void litDashes_data() {
        QTest::addColumn<float>("decibels");
        QTest::addColumn<int>("lit");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("orange");
        QTest::newRow("-80 lights nothing") << -80.0F << 0 << 0 << 0;
        QTest::newRow("below -80 lights nothing") << -95.0F << 0 << 0 << 0;
        QTest::newRow("-60: dashes 0 to 4, dash 5 stays on the edge") << -60.0F << 5 << 5 << 0;
        QTest::newRow("-30: dashes 0 to 12") << -30.0F << 13 << 7 << 6;
        QTest::newRow("-28 exactly: dash 13 still grey") << -28.0F << 13 << 7 << 6;
        QTest::newRow("just above -28: red") << -27.9F << 14 << 7 << 6;
        QTest::newRow("0 lights all") << 0.0F << 20 << 7 << 6;
        QTest::newRow("above 0 lights all") << 6.0F << 20 << 7 << 6;
        // Ordered comparisons with NaN are false, so a level that is not a number must end up as
        // silence and not as a full meter.
        QTest::newRow("not a number lights nothing") << std::numeric_limits<float>::quiet_NaN() << 0 << 0 << 0;
    }
    void litDashes() {
        QFETCH(float, decibels);
        QFETCH(int, lit);
        QFETCH(int, green);
        QFETCH(int, orange);
        AudioLevelMeterView meter(decibels, 0.01);
        int litCount = 0, greens = 0, oranges = 0, reds = 0;
        for (int i = 0; i < meter.totalBars(); ++i) {
            // HexArgb puts the alpha first, which tells the translucent unlit grey from the opaque
            // lit colours.
            const QString colour = meter.dashColor(i).name(QColor::HexArgb);
            if (!meter.isLit(i)) {
                QCOMPARE(colour, QString("#4d8e8e93"));  // grey at 30 %
                // Together with the count below, this proves that the lit dashes are exactly 0 to
                // lit - 1, without gaps.
                QCOMPARE(i >= lit, true);
                continue;
            }
            ++litCount;
            if (colour == "#ff34c759") ++greens;
            else if (colour == "#ffff9500") ++oranges;
            else if (colour == "#ffff3b30") ++reds;
        }
        QCOMPARE(litCount, lit);
        QCOMPARE(greens, green);
        QCOMPARE(oranges, orange);
        // Red is what remains: 14 - 7 - 6 = 1 just above -28. A lit dash of an unexpected colour
        // raises only litCount, so one of the colour checks fails.
        QCOMPARE(reds, lit - green - orange);
    }

    // The decibels are piecewise linear between 0.001 (-65), 0.005 (-50), 0.01 (-40) and 0.02
    // (-30), with a jump to -80 below the first. The offset is (decibels + 80) * 2.5 - 1, so -40
    // gives 100 - 1 = 99.
    void thresholdMarker_data() {
        QTest::addColumn<double>("threshold");
        QTest::addColumn<float>("decibels");
        QTest::addColumn<float>("offset");
        QTest::newRow("0.01 is -40 dB") << 0.01 << -40.0F << 99.0F;
        QTest::newRow("0.005 is -50 dB") << 0.005 << -50.0F << 74.0F;
        QTest::newRow("0.02 is -30 dB") << 0.02 << -30.0F << 124.0F;
        QTest::newRow("above 0.02 stays -30") << 0.5 << -30.0F << 124.0F;
        QTest::newRow("0.001 jumps to -65") << 0.001 << -65.0F << 36.5F;
        QTest::newRow("just below 0.001 is -80") << 0.000999 << -80.0F << -1.0F;
        QTest::newRow("0 is -80") << 0.0 << -80.0F << -1.0F;
        QTest::newRow("negative is -80") << -0.1 << -80.0F << -1.0F;
        // 0.003 is halfway from 0.001 to 0.005, hence halfway from -65 to -50: -57.5, and 22.5 *
        // 2.5 - 1 = 55.25.
        QTest::newRow("0.003 in the first ramp") << 0.003 << -57.5F << 55.25F;
        QTest::newRow("0.0075 in the second") << 0.0075 << -45.0F << 86.5F;
        QTest::newRow("0.015 in the third") << 0.015 << -35.0F << 111.5F;
    }
    void thresholdMarker() {
        QFETCH(double, threshold);
        QFETCH(float, decibels);
        QFETCH(float, offset);
        QVERIFY(std::abs(AudioLevelMeterView::thresholdDecibels(threshold) - decibels) < 1e-4);
        QVERIFY(std::abs(AudioLevelMeterView::calculateThresholdPosition(threshold) - offset) < 1e-3);
    }

    void markerIgnoresTheMetersOwnRange() {
        // Ten dashes over -20 to 0 put -10 at 0.5. The marker still stands at 99, although -40 dB
        // lies below this meter's minimum.
        AudioLevelMeterView narrow(-10, 0.01, 10, -20, 0);
        QCOMPARE(AudioLevelMeterView::calculateThresholdPosition(0.01), 99.0F);
        QVERIFY(narrow.isLit(4));  // its dashes use its own fields: 4/10 < 0.5
        QVERIFY(!narrow.isLit(5));
    }

    void drawnAtItsSize() {
        AudioLevelMeterView meter(-30, 0.01);
        meter.resize(meter.sizeHint());
        // The marker adds 4 above and 4 below the 12 of the dashes; without a threshold the height
        // is just the 12.
        QCOMPARE(meter.size(), QSize(198, 20));
        AudioLevelMeterView withoutMarker(-30, std::nullopt);
        QCOMPARE(withoutMarker.sizeHint(), QSize(198, 12));
        const QImage image = shoot(&meter, QStringLiteral("LevelMeter"));
        // Dash 0 green, dash 8 orange, dash 15 grey, the marker white at x 99.
        const qreal dpr = image.devicePixelRatio();
        // Takes the meter's own coordinates and scales them to device pixels, so the sample points
        // hold at different pixel ratios.
        const auto at = [&](qreal x, qreal y) { return image.pixelColor(QPoint(int(x * dpr), int(y * dpr))); };
        QVERIFY(at(4, 10).green() > 150 && at(4, 10).red() < 120);
        QVERIFY(at(84, 10).red() > 200 && at(84, 10).green() > 100 && at(84, 10).blue() < 80);
        // With a ratio of 1 this reads column 99, with 2 column 199, both at or just after the
        // marker's start.
        QVERIFY(qGray(at(99.7, 2).rgb()) > 230);
        QVERIFY(qGray(at(99.7, 18).rgb()) > 230);  // 4 points out above and below the dashes
        // Dash 15 stands at 0.75, above the level of 0.625, so it is unlit. Its grey is
        // translucent and mixes with the backdrop, hence a limit and not an exact colour.
        QVERIFY(qGray(at(154, 10).rgb()) < 200);
    }
};

WT_TEST(TestLevelMeter)
#include "TestLevelMeter.moc"
