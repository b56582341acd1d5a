/*
 * Checks the view model and the view that draws the sixteen bars, without a window controller or a
 * session. Tests set mode, levels, style and speech on the model, and the view derives bar
 * heights, gradients, status text and the revealed colour area from it. Both share the
 * environment's clock, so animations are sampled at exact times by advancing it. Target values and
 * displayed values are separate: calculateHeight gives the height a bar is heading for,
 * displayedHeight where it is now.
 */
#include "overlay/OverlayTestSupport.h"
#include "overlay/RoundedVisualizerView.h"
#include "overlay/RoundedVisualizerViewModel.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

using namespace overlay_test;

namespace {
// The view keeps a pointer to the model, and both use the clock, so the declaration order env,
// model, view is needed for construction and, in reverse, for destruction.
struct VisualizerRig {
    TestEnvironment env;
    RoundedVisualizerViewModel model{env.clock};
    RoundedVisualizerView view{&model, env.clock};
    explicit VisualizerRig(VisualizerSize size = VisualizerSize::large) {
        model.setSize(size);
        view.show();
    }
    void settle() { env.clock.advance(500); }
};

}  // namespace

class TestRoundedVisualizer : public QObject {
    Q_OBJECT
private slots:
    void modeChanges() {
        TestEnvironment env;
        RoundedVisualizerViewModel model(env.clock);
        model.setMode(VisualizerMode::recording);
        model.setLevels(QList<float>(16, 0.5F));
        // Setting the current mode again must return early; a second reset would wipe the levels
        // of a running recording.
        model.setMode(VisualizerMode::recording);  // the same mode changes nothing
        QCOMPARE(model.levels(), QList<float>(16, 0.5F));
        QVERIFY(!model.isAnimating());
        model.setMode(VisualizerMode::processing);
        QVERIFY(model.isAnimating());
        QCOMPARE(model.levels(), QList<float>(16, 0.0F));
        int frames = 0;
        // Connected only now, so the changes made by the mode switch above are not counted as
        // frames.
        connect(&model, &RoundedVisualizerViewModel::changed, this, [&frames] { ++frames; });
        env.clock.advance(RoundedVisualizerViewModel::kAnimationIntervalMs * 3);
        QCOMPARE(frames, 3);  // the wave is redrawn 30 times a second
        // Leaves non-zero levels behind in the model, if it accepts them while processing, so the
        // zeros after the switch to idle do not rest on the earlier reset.
        model.setLevels(QList<float>(16, 0.5F));
        model.setMode(VisualizerMode::idle);
        QVERIFY(!model.isAnimating());
        QCOMPARE(model.levels(), QList<float>(16, 0.0F));
        QCOMPARE(env.clock.pendingTimers(), 0);
        // A list of the wrong length is brought to sixteen, so the bars can rely on a level for
        // each index from 0 to 15.
        model.setLevels({0.5F});  // always sixteen
        QCOMPARE(model.levels().size(), 16);
    }

    // While recording, a height is the level times the maximum, but not less than the minimum. For
    // the large size 0.5 gives 0.5 * 40 = 20, while 0.05 gives 2 and is raised to 4. The level 0.1
    // lands exactly on the minimum.
    void barHeights_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<float>("level");
        QTest::addColumn<double>("height");
        QTest::newRow("large silent is minH") << int(VisualizerSize::large) << 0.0F << 4.0;
        QTest::newRow("large full is maxH") << int(VisualizerSize::large) << 1.0F << 40.0;
        QTest::newRow("large 0.05 is raised to minH") << int(VisualizerSize::large) << 0.05F << 4.0;
        QTest::newRow("large exactly minH") << int(VisualizerSize::large) << 0.1F << 4.0;
        QTest::newRow("large half") << int(VisualizerSize::large) << 0.5F << 20.0;
        QTest::newRow("medium full") << int(VisualizerSize::medium) << 1.0F << 26.0;
        QTest::newRow("medium silent") << int(VisualizerSize::medium) << 0.0F << 3.0;
        QTest::newRow("small full") << int(VisualizerSize::small) << 1.0F << 22.0;
        QTest::newRow("small silent") << int(VisualizerSize::small) << 0.0F << 2.5;
    }
    void barHeights() {
        QFETCH(int, size);
        QFETCH(float, level);
        QFETCH(double, height);
        VisualizerRig rig{VisualizerSize(size)};
        rig.model.setMode(VisualizerMode::recording);
        rig.model.setLevels(QList<float>(16, level));
        // The small tolerance is needed for float levels: 0.1F is slightly more than 0.1, and
        // times 40 in double precision that is about 4.00000006.
        QVERIFY(std::abs(rig.view.calculateHeight(5) - height) < 1e-6);
        // The displayed height only catches up with the target once the bar animation has run its
        // full time.
        rig.env.clock.advance(RoundedVisualizerView::kBarAnimationMs);  // 0.08 s, linear
        QVERIFY(std::abs(rig.view.displayedHeight(5) - height) < 1e-6);
        // Index 16 is one past the last bar. It gets the minimum height and must not read beyond
        // the list of levels.
        QCOMPARE(rig.view.calculateHeight(16), rig.model.dimensions(VisualizerSize(size)).minH);  // no level
    }

    void barsMoveLinearlyOver80Ms() {
        VisualizerRig rig;
        rig.model.setMode(VisualizerMode::recording);
        // Lets the bars come to rest at the silent height of 4 first, so the next animation has a
        // known start. After 40 of 80 ms a bar is at 4 + (40 - 4) / 2 = 22.
        rig.env.clock.advance(100);
        rig.model.setLevels(QList<float>(16, 1.0F));
        rig.env.clock.advance(40);
        QVERIFY(std::abs(rig.view.displayedHeight(0) - 22.0) < 1e-6);  // half way from 4 to 40
    }

    void processingWaveTravelsRightToLeft() {
        VisualizerRig rig;
        rig.model.setMode(VisualizerMode::processing);
        rig.model.setLevels(QList<float>(16, 1.0F));  // not used
        // Reads the height at the clock's current time, so the same index gives another value
        // after each advance.
        const auto height = [&](int i) { return rig.view.calculateHeight(i); };
        const double t0 = rig.env.clock.monotonicSeconds();
        for (int i : {0, 7, 15}) {
            // The sine is shifted to 0 … 1 and scaled to 60 % of the maximum height, 0.6 * 40 =
            // 24, on top of the minimum of 4. Neighbouring bars are 0.5 radians apart and time
            // adds 8 radians per second.
            const double expected = 4 + 0.6 * 40 * (std::sin(0.5 * i + 8 * t0) + 1) / 2;
            QVERIFY(std::abs(height(i) - expected) < 1e-9);
        }
        // Between 4 and 28 points; a bar two to the right reached the same height 0.125 s earlier.
        const double before = height(9);
        // In 125 ms the phase grows by 8 * 0.125 = 1 radian, which equals two bars at 0.5 each.
        // Bar 7 therefore takes over the height bar 9 had, and the crest moves to lower indices,
        // that is to the left.
        rig.env.clock.advance(125);
        QVERIFY(std::abs(height(7) - before) < 1e-9);
        // The 100 steps of 7 ms cover 700 ms, about nine tenths of a full swing of 2π / 8 s, or
        // some 785 ms.
        for (int step = 0; step < 100; ++step) {
            rig.env.clock.advance(7);
            QVERIFY(height(3) >= 4 - 1e-9 && height(3) <= 28 + 1e-9);
        }
    }

    // Each stop as position, red, green, blue (0 … 1), bottom first.
    void barColours_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("monochrome");
        QTest::addColumn<QString>("monochromeStyle");
        QTest::addColumn<bool>("highlight");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVariant>("processingStyle");
        QTest::addColumn<int>("bar");
        // The list is flat, four numbers to a stop: eight for the two-stop theme gradients, twelve
        // for the three-stop monochrome ones.
        QTest::addColumn<QList<double>>("stops");
        const int rec = int(VisualizerMode::recording);
        const int proc = int(VisualizerMode::processing);
        const QVariant none;
        using L = QList<double>;
        // Theme gradients have full brightness, with saturation 0.9 at the bottom and 0.7 at the
        // top. That leaves 1 - 0.9 = 0.1 and 1 - 0.7 = 0.3 in the weakest channel.
        QTest::newRow("cyan bar 0") << "cyan" << false << "" << false << rec << none << 0
                                    << L{0, 0.1, 1, 1, 1, 0.3, 1, 1};
        // The hue drifts with the bar index, more at the top than at the bottom. The values here
        // fit 15/16 of 0.05 and of 0.15: the bottom hue 0.5 becomes 0.546875, and green falls to 1
        // - 0.9 * 0.28125 = 0.7469.
        QTest::newRow("cyan bar 15 drifts") << "cyan" << false << "" << false << rec << none << 15
                                            << L{0, 0.1, 0.7469, 1, 1, 0.3, 0.4094, 1};
        QTest::newRow("red") << "red" << false << "" << false << rec << none << 0 << L{0, 1, 0.1, 0.1, 1, 1, 0.3, 0.3};
        QTest::newRow("red bar 15") << "red" << false << "" << false << rec << none << 15
                                    << L{0, 1, 0.3531, 0.1, 1, 1, 0.8906, 0.3};
        QTest::newRow("purple is 0.65") << "purple" << false << "" << false << rec << none << 0
                                        << L{0, 0.1, 0.19, 1, 1, 0.3, 0.37, 1};
        QTest::newRow("an unknown theme is 0.65") << "teal" << false << "" << false << rec << none << 0
                                                  << L{0, 0.1, 0.19, 1, 1, 0.3, 0.37, 1};
        QTest::newRow("blue") << "blue" << false << "" << false << rec << none << 0 << L{0, 0.1, 0.46, 1, 1, 0.3, 0.58, 1};
        QTest::newRow("green") << "green" << false << "" << false << rec << none << 0
                               << L{0, 0.1, 1, 0.19, 1, 0.3, 1, 0.37};
        QTest::newRow("orange") << "orange" << false << "" << false << rec << none << 0
                                << L{0, 1, 0.532, 0.1, 1, 1, 0.636, 0.3};
        QTest::newRow("pink") << "pink" << false << "" << false << rec << none << 0
                              << L{0, 1, 0.1, 0.91, 1, 1, 0.3, 0.93};
        // The largest hue among the themes. At the top of the last bar 0.85 + 0.140625 = 0.990625
        // stays just below 1, so it does not wrap round to red.
        QTest::newRow("pink bar 15") << "pink" << false << "" << false << rec << none << 15
                                     << L{0, 1, 0.1, 0.6569, 1, 1, 0.3, 0.3394};
        QTest::newRow("metallic") << "cyan" << true << "metallic" << false << rec << none << 3
                                  << L{0, 0.85, 0.85, 0.85, 0.5, 1, 1, 1, 1, 0.85, 0.85, 0.85};
        QTest::newRow("an unknown style is metallic") << "cyan" << true << "chrome" << false << rec << none << 3
                                                      << L{0, 0.85, 0.85, 0.85, 0.5, 1, 1, 1, 1, 0.85, 0.85, 0.85};
        QTest::newRow("glossy") << "cyan" << true << "glossy" << false << rec << none << 3
                                << L{0, 1, 1, 1, 0.5, 0.7, 0.7, 0.7, 1, 1, 1, 1};
        QTest::newRow("slate") << "cyan" << true << "slate" << false << rec << none << 3
                               << L{0, 0.45, 0.5, 0.55, 0.5, 0.95, 0.95, 0.95, 1, 0.45, 0.5, 0.55};
        // With the highlight flag the monochrome setting is passed over and the theme's gradient
        // is returned, identical to the plain cyan row.
        QTest::newRow("monochrome highlight carries the theme") << "cyan" << true << "slate" << true << rec << none
                                                                << 0 << L{0, 0.1, 1, 1, 1, 0.3, 1, 1};
        // An invalid variant means that the setting is left unset, so this row covers the default,
        // which is amber.
        QTest::newRow("processing without a style is amber") << "cyan" << false << "" << false << proc << none << 0
                                                             << L{0, 1, 0.584, 0, 1, 1, 0.8, 0};
        QTest::newRow("amber wins over monochrome") << "cyan" << true << "slate" << false << proc
                                                    << QVariant("amber") << 0 << L{0, 1, 0.584, 0, 1, 1, 0.8, 0};
        // Only amber overrides the bar colours; with another value processing looks like recording
        // in the same theme.
        QTest::newRow("another processing style keeps the theme") << "green" << false << "" << false << proc
                                                                  << QVariant("match") << 0
                                                                  << L{0, 0.1, 1, 0.19, 1, 0.3, 1, 0.37};
    }
    void barColours() {
        QFETCH(QString, theme);
        QFETCH(bool, monochrome);
        QFETCH(QString, monochromeStyle);
        QFETCH(bool, highlight);
        QFETCH(int, mode);
        QFETCH(QVariant, processingStyle);
        QFETCH(int, bar);
        QFETCH(QList<double>, stops);
        VisualizerRig rig;
        // The key is written only for rows that carry a value; storing an empty string instead
        // would not be the same case as a missing setting.
        if (processingStyle.isValid()) rig.env.defaults->set("processingColorStyle", processingStyle.toString());
        rig.model.setThemeColor(theme);
        rig.model.setMonochrome(monochrome);
        rig.model.setMonochromeStyle(monochromeStyle);
        rig.model.setMode(VisualizerMode(mode));
        QList<double> actual;
        for (const QGradientStop& stop : rig.view.calculateColor(bar, highlight)) {
            actual << stop.first << stop.second.redF() << stop.second.greenF() << stop.second.blueF();
            QCOMPARE(stop.second.alphaF(), 1.0);
        }
        // Has to come before the loop: the macro leaves the test on a mismatch, so the indexing
        // below stays inside both lists.
        QCOMPARE(actual.size(), stops.size());
        // The tolerance allows for expected values rounded to a few digits and is still finer than
        // one 8-bit colour step, 1 / 255 or about 0.0039. A failure names the flat index, for
        // example 6 for the green of the second stop.
        for (int i = 0; i < stops.size(); ++i)
            QVERIFY2(std::abs(actual[i] - stops[i]) < 0.003, qPrintable(QString("%1: %2").arg(i).arg(actual[i])));
    }

    void statusTextAndDebugLabel() {
        VisualizerRig rig;
        rig.model.setStatusText("Processing...");
        // Processing text is stored in the model but not drawn, as the wave already stands for it.
        QVERIFY(!rig.view.shouldShowText());
        rig.model.setStatusText("No Speech Detected");
        QVERIFY(rig.view.shouldShowText());
        rig.model.setStatusText("");
        QVERIFY(!rig.view.shouldShowText());
        rig.model.setConfidenceLabel("speech");
        rig.model.setCurrentRMS(0.0123F);
        // The label is put in upper case and the RMS value is printed with four decimals.
        QCOMPARE(rig.view.debugLabel(), QString("SPEECH (0.0123)"));
        const QList<QPair<QString, QString>> colours{
            {"speech", "#34c759"}, {"whisper", "#ffcc00"}, {"noise", "#ff9500"}, {"silence", "#8e8e93"}, {"loud", "#ffffff"}};
        for (const auto& [label, colour] : colours) {
            rig.model.setConfidenceLabel(label);
            // QColor::name() gives lower case #rrggbb without alpha, so only the colour itself is
            // compared.
            QCOMPARE(rig.view.debugLabelColor().name(), colour);
        }
    }

    void colourOpensWhenSpeechIsHeard_data() {
        QTest::addColumn<QString>("animation");
        QTest::newRow("from the middle") << "centerOut";
        QTest::newRow("from the left") << "leftToRight";
    }
    void colourOpensWhenSpeechIsHeard() {
        QFETCH(QString, animation);
        // VisualizerRig is not used because monochrome has to be set before the view exists: the
        // view takes its starting colour progress from it.
        TestEnvironment env;
        RoundedVisualizerViewModel model(env.clock);
        model.setMonochrome(true);
        model.setAnimationStyle(animation);
        RoundedVisualizerView view(&model, env.clock);
        view.show();
        QCOMPARE(view.colorProgress(), 0.0);  // monochrome starts grey
        model.setMode(VisualizerMode::recording);
        model.setSpeechDetected(true);
        // Half of the 440 ms opening. An ease in and out curve is symmetric, so it reads 0.5 here
        // although its speed varies.
        env.clock.advance(220);
        QVERIFY(std::abs(view.colorProgress() - 0.5) < 1e-6);  // ease in and out: half at half time
        const QRectF row = view.barRowRect();
        const QRectF area = view.revealedArea();
        // From the middle the area has the full width and grows up and down from the centre line;
        // from the left it has the full height and a fixed left edge. Either way half of the row
        // is uncovered at this point.
        if (animation == QLatin1String("centerOut")) {
            QCOMPARE(area.width(), row.width());
            QVERIFY(std::abs(area.center().y() - row.center().y()) < 1e-9);
            QVERIFY(std::abs(area.height() - row.height() / 2) < 1e-6);
        } else {
            QCOMPARE(area.left(), row.left());
            QCOMPARE(area.height(), row.height());
            QVERIFY(std::abs(area.width() - row.width() / 2) < 1e-6);
        }
        env.clock.advance(220);
        QCOMPARE(view.colorProgress(), 1.0);
        model.setSpeechDetected(false);
        // Closing has its own, shorter time: 200 ms against 440 ms for opening. The two checks
        // enclose its end to the millisecond.
        env.clock.advance(199);
        QVERIFY(view.colorProgress() > 0);
        env.clock.advance(1);
        QCOMPARE(view.colorProgress(), 0.0);  // closes in 0.2 s
        // While processing speech changes reveal it all at once.
        model.setMode(VisualizerMode::processing);
        env.clock.advance(400);
        // The clock is not advanced before the next check, so the progress must jump to 1. Going
        // idle below drops it to 0 in the same way.
        model.setSpeechDetected(true);
        QCOMPARE(view.colorProgress(), 1.0);
        model.setMode(VisualizerMode::idle);
        QCOMPARE(view.colorProgress(), 0.0);
    }

    void withoutMonochromeTheColourIsThereFromTheStart() {
        VisualizerRig rig;
        // With the bars already in the theme colour there is nothing to reveal, so the progress
        // starts complete without any speech.
        QCOMPARE(rig.view.colorProgress(), 1.0);
    }

    void sizeChangesTheWindowAtOnce() {
        VisualizerRig rig;
        QCOMPARE(rig.view.size(), QSize(210, 64));
        QCOMPARE(rig.view.barRowRect().width(), 156.0);
        // No time passes before the checks, so the size is applied directly and not animated. The
        // bar row has its own width per size, 156, 109 or 70, and is not a fixed share of the
        // window.
        rig.model.setSize(VisualizerSize::small);
        QCOMPARE(rig.view.size(), QSize(120, 36));
        QCOMPARE(rig.view.barRowRect().width(), 70.0);
        rig.model.setSize(VisualizerSize::medium);
        QCOMPARE(rig.view.barRowRect().width(), 109.0);
    }
};

WT_TEST(TestRoundedVisualizer)
#include "TestRoundedVisualizer.moc"
