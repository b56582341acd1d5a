/*
 * Checks where highlight windows are placed, when they hide, return or fade, how the pointer is
 * moved, and what each style paints. Most tests build a rig that connects the service to fakes for
 * the desktop, input, workspace and clock; time passes for the service when a test advances that
 * clock, so fades and moves can be checked at exact moments. Two coordinate systems meet here:
 * rectangles measured from the screen's bottom-left and window geometry measured from its
 * top-left. On the 800 high test screen a rectangle converts as 800 - y - height. Painting is
 * tested apart from the windows, by drawing figures into images and reading their alpha.
 */
#include "screen/HighlightWindow.h"
#include "screen/ScreenIntelligenceService.h"
#include "support/EventDrain.h"
#include "support/FakeDesktopWatch.h"
#include "support/FakeInputSynthesizer.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QPainter>
#include <QTest>

// QTest data columns carry only types known to Qt's metatype system; the expected geometries below
// are such lists.
Q_DECLARE_METATYPE(QList<QRectF>)
Q_DECLARE_METATYPE(QList<QRect>)

// The highlight windows and their owner: where they go, how they leave, what they draw.
class TestHighlights : public QObject {
    Q_OBJECT

    struct Rig {
        // The service receives raw pointers to the rig's members and callbacks that capture the
        // rig, so the rig must stay where it was built. The pointer position and the pixel ratio
        // are read through callbacks, which lets a test change them midway.
        Rig() {
            env.screenGeometry.screen = QRect(0, 0, 1280, 800);
            workspace.setFrontmostApplication(app("org.example.Editor"));
            ScreenIntelligenceService::Dependencies d;
            d.defaults = env.defaults.get();
            d.clock = &env.clock;
            d.geometry = &env.screenGeometry;
            d.workspace = &workspace;
            d.input = &input;
            d.watch = &watch;
            d.pointer = [this] { return pointer; };
            d.devicePixelRatio = [this] { return ratio; };
            service = std::make_unique<ScreenIntelligenceService>(d);
        }
        // The two numbers are the same for every application made here, so only the id and the
        // name built from it tell one from another.
        static RunningApplication app(const QString& id) { return RunningApplication{1, id + ".name", id, 7}; }
        // Lists visible windows alone, in the service's order. Hidden windows stay in
        // highlights(), which is why some tests check both counts.
        QList<QRect> shownGeometries() const {
            QList<QRect> g;
            for (HighlightWindow* w : service->highlights())
                if (w->isVisible()) g << w->geometry();
            return g;
        }
        TestEnvironment env;
        FakeWorkspace workspace;
        FakeInputSynthesizer input;
        FakeDesktopWatch watch;
        QPointF pointer;
        double ratio = 1.0;
        // Declared last so that it is destroyed first, while the fakes it points to still exist.
        std::unique_ptr<ScreenIntelligenceService> service;
    };

    // Counts pixels with an alpha above 40 of 255, so faint glow and antialiased fringes don't
    // pass for a drawn figure.
    static int paintedPixels(const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 40;
        return count;
    }

private slots:
    // Names must survive the trip to text and back, and their order is fixed too. The lookup is
    // exact: another case or an empty name finds nothing rather than falling back to a style.
    void stylesHaveTheirNames() {
        QStringList names;
        for (HighlightStyle s : allHighlightStyles()) {
            names << displayName(s);
            QCOMPARE(highlightStyleFromName(displayName(s)), std::optional(s));
        }
        QCOMPARE(names, (QStringList{"Circuit", "Ripple", "Solid", "Sonar", "Crosshair", "Implode", "Flash", "Pulse",
                                     "Orbit", "Glitch", "Focus", "Bounding Box"}));
        QCOMPARE(highlightStyleFromName(QStringLiteral("bounding box")), std::nullopt);
        QCOMPARE(highlightStyleFromName(QString()), std::nullopt);
    }

    void windowStandsCentredOnItsPoint_data() {
        QTest::addColumn<QVariant>("scale");  // invalid: never stored
        QTest::addColumn<bool>("bottomLeft");
        QTest::addColumn<QRectF>("frame");    // bottom-left coordinates
        QTest::addColumn<QRect>("geometry");  // the window system's
        // The side is 150, so a centre at 100 puts the left and top edges at 100 - 75 = 25.
        // Measured from the bottom, the same window starts at 800 - 25 - 150 = 625.
        QTest::newRow("desktop point, flipped at the primary's bottom")
            << QVariant() << false << QRectF(25, 625, 150, 150) << QRect(25, 25, 150, 150);
        // Here the point already counts from the bottom, so the frame keeps 25 and the window
        // system's y becomes 800 - 25 - 150 = 625.
        QTest::newRow("bottom-left point as it is")
            << QVariant() << true << QRectF(25, 25, 150, 150) << QRect(25, 625, 150, 150);
        // The side becomes 300 about the same centre: 100 - 150 = -50, and from the bottom 800 +
        // 50 - 300 = 550. The window may reach past the screen's edge and is not pushed back.
        QTest::newRow("scale 2 doubles the side") << QVariant(2.0) << false << QRectF(-50, 550, 300, 300)
                                                  << QRect(-50, -50, 300, 300);
        QTest::newRow("a stored 0 is scale 1") << QVariant(0.0) << false << QRectF(25, 625, 150, 150)
                                               << QRect(25, 25, 150, 150);
    }
    void windowStandsCentredOnItsPoint() {
        QFETCH(QVariant, scale);
        QFETCH(bool, bottomLeft);
        QFETCH(QRectF, frame);
        QFETCH(QRect, geometry);
        TestEnvironment env;
        env.screenGeometry.screen = QRect(0, 0, 1280, 800);
        if (scale.isValid()) env.defaults->set(HighlightWindow::kScaleKey, scale);
        HighlightWindow window;
        window.showAt(QPointF(100, 100), Qt::cyan, HighlightStyle::pulse, bottomLeft);
        QCOMPARE(window.frame(), frame);
        QCOMPARE(window.geometry(), geometry);
        // An invalid variant converts to 0 as well, so the row that stores nothing and the row
        // that stores 0 both expect 1.0.
        QCOMPARE(window.figure().scale, scale.toDouble() == 0 ? 1.0 : scale.toDouble());
        const Qt::WindowFlags flags = window.windowFlags();
        // A highlight lies over the application the user is working in. Together these flags keep
        // it on top and unmanaged, and let clicks and keyboard focus go to what is beneath.
        for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowTransparentForInput,
                                    Qt::WindowDoesNotAcceptFocus, Qt::BypassWindowManagerHint, Qt::Tool})
            QVERIFY(flags.testFlag(flag));
        QVERIFY(window.testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(window.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void storedOpacityOfZeroIsTheDefault() {
        TestEnvironment env;
        // A stored 0 is treated like a value that was never set, so it gives 0.9 and not an
        // invisible window.
        env.defaults->set(HighlightWindow::kOpacityKey, 0.0);
        HighlightWindow window;
        window.showAt(QPointF(300, 300), Qt::cyan, HighlightStyle::solid, false);
        QCOMPARE(window.figure().opacity, 0.9);
        env.defaults->set(HighlightWindow::kOpacityKey, 0.5);
        // The same window is shown again on purpose: the setting is read at each showing, not once
        // at construction.
        window.showAt(QPointF(300, 300), Qt::cyan, HighlightStyle::solid, false);
        QCOMPARE(window.figure().opacity, 0.5);
    }

    void repliesPlaceOneWindowPerPlace_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<QList<QRect>>("geometries");
        const QList<QRectF> rects{{100, 600, 80, 20}, {400, 300, 40, 40}, {900, 10, 60, 30}};
        // The first place spans 100 to 180 and 600 to 620 from the bottom, so its centre is (140,
        // 610), or y 190 from the top. Taking 75 off each gives (65, 115).
        QTest::newRow("a mark: 150 square on each centre")
            << int(HighlightStyle::ripple)
            << QList<QRect>{{65, 115, 150, 150}, {345, 405, 150, 150}, {855, 700, 150, 150}};
        // No square and no margin, only the flip: 800 - 600 - 20 = 180 for the first place.
        QTest::newRow("a bounding box: the place itself")
            << int(HighlightStyle::boundingBox)
            << QList<QRect>{{100, 180, 80, 20}, {400, 460, 40, 40}, {900, 760, 60, 30}};
    }
    void repliesPlaceOneWindowPerPlace() {
        QFETCH(int, style);
        QFETCH(QList<QRect>, geometries);
        Rig rig;
        rig.service->highlightSmart({{100, 600, 80, 20}, {400, 300, 40, 40}, {900, 10, 60, 30}}, Qt::green,
                                    HighlightStyle(style));
        // Comparing lists also checks that the windows keep the order of the places given.
        QCOMPARE(rig.shownGeometries(), geometries);
        QCOMPARE(rig.service->owner()->bundleIdentifier, QStringLiteral("org.example.Editor"));
        // The next reply first takes these away.
        rig.service->highlightSmart({{10, 10, 20, 20}}, Qt::green, HighlightStyle(style));
        // One and not four: the earlier windows are dropped from the list, not merely hidden.
        QCOMPARE(rig.service->highlights().size(), 1);
    }

    void staleSearchesShowNothing_data() {
        QTest::addColumn<bool>("hotkeyBetween");
        QTest::addColumn<bool>("laterSearch");
        QTest::addColumn<int>("shown");
        QTest::newRow("the current search shows") << false << false << 1;
        QTest::newRow("a hotkey pressed while searching") << true << false << 0;
        QTest::newRow("a later reply's search started") << false << true << 0;
    }
    void staleSearchesShowNothing() {
        QFETCH(bool, hotkeyBetween);
        QFETCH(bool, laterSearch);
        QFETCH(int, shown);
        Rig rig;
        // The number identifies this search. A later beginSearch() or a hide makes it stale, and
        // highlightSmart() called with a stale number shows nothing, so a slow reply can't bring
        // back highlights the user has dismissed.
        const quint64 search = rig.service->beginSearch();
        if (hotkeyBetween) rig.service->hideAllHighlights(false);
        if (laterSearch) rig.service->beginSearch();
        rig.service->highlightSmart({{10, 10, 20, 20}}, Qt::green, HighlightStyle::solid, search);
        QCOMPARE(rig.service->highlights().size(), shown);
    }

    void applicationSwitches_data() {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<bool>("shownAway");
        QTest::addColumn<bool>("shownBack");
        // With nothing stored, both hiding and restoring are on.
        QTest::newRow("never set: hidden away, back on return") << QVariantMap{} << false << true;
        QTest::newRow("auto-hide off: stay") << QVariantMap{{"auto_hide_highlights_on_app_switch", false}} << true
                                             << true;
        QTest::newRow("restore off: stay hidden")
            << QVariantMap{{"restore_highlights_on_app_switch", false}} << false << false;
    }
    void applicationSwitches() {
        QFETCH(QVariantMap, settings);
        QFETCH(bool, shownAway);
        QFETCH(bool, shownBack);
        Rig rig;
        for (auto it = settings.cbegin(); it != settings.cend(); ++it) rig.env.defaults->set(it.key(), it.value());
        rig.service->highlightSmart({{100, 100, 50, 20}, {300, 300, 50, 20}}, Qt::red, HighlightStyle::pulse);
        // The service must be listening for switches by now, or the activations below would test
        // nothing.
        QVERIFY(rig.watch.activeChanged);
        // The workspace changes before the switch is announced, so a service that asks for the
        // frontmost application finds the new one.
        rig.workspace.setFrontmostApplication(Rig::app("org.example.Browser"));
        rig.watch.activate();
        QCOMPARE(rig.shownGeometries().size(), shownAway ? 2 : 0);
        // Between two other applications nothing changes.
        rig.workspace.setFrontmostApplication(Rig::app("org.example.Mail"));
        rig.watch.activate();
        QCOMPARE(rig.shownGeometries().size(), shownAway ? 2 : 0);
        rig.workspace.setFrontmostApplication(Rig::app("org.example.Editor"));
        rig.watch.activate();
        QCOMPARE(rig.shownGeometries().size(), shownBack ? 2 : 0);
        QCOMPARE(rig.service->highlights().size(), 2);  // kept all along
        // With restoring off the service still counts its highlights as temporarily hidden after
        // the return; in the other rows nothing is left hidden.
        QCOMPARE(rig.service->isTemporarilyHidden(), !shownBack);
    }

    void fadesNeedACompositingManager_data() {
        QTest::addColumn<bool>("compositing");
        QTest::addColumn<bool>("shownRightAfter");
        QTest::newRow("with one: 0.3 s fade") << true << true;
        QTest::newRow("without one: gone at once") << false << false;
    }
    void fadesNeedACompositingManager() {
        QFETCH(bool, compositing);
        QFETCH(bool, shownRightAfter);
        Rig rig;
        rig.env.screenGeometry.compositing = compositing;
        rig.service->highlightSmart({{100, 100, 50, 20}}, Qt::red, HighlightStyle::pulse);
        // This pointer is used after the hide, so the test relies on hiding to keep the window
        // object alive.
        HighlightWindow* window = rig.service->highlights().first();
        // Without one the window is cut to the figure's pixels.
        QCOMPARE(window->mask().isEmpty(), compositing);
        rig.service->hideAllHighlights(true);
        QCOMPARE(window->isVisible(), shownRightAfter);
        // Stops 16 ms short of the fade's end, where the window must still be visible but nearly
        // transparent. The 32 ms that follow carry it to 16 ms past the end. Without compositing
        // it is invisible at each of these moments.
        rig.env.clock.advance(HighlightWindow::kFadeMs - 16);
        QCOMPARE(window->isVisible(), shownRightAfter);
        QVERIFY(!compositing || window->windowOpacity() < 0.2);
        rig.env.clock.advance(32);
        QVERIFY(!window->isVisible());
    }

    // Coming back during the fade: the fade's end must not take the highlights away.
    void showingAgainCancelsAFade() {
        Rig rig;
        rig.env.screenGeometry.compositing = true;
        rig.service->highlightSmart({{100, 100, 50, 20}}, Qt::red, HighlightStyle::pulse);
        rig.service->hideAllHighlights(true);
        rig.env.clock.advance(100);
        rig.service->showAllHighlights();
        // Twice the fade's length, so an end still scheduled from the interrupted fade would
        // certainly have struck. The opacity must also be back at 1.0, not left where the fade had
        // brought it.
        rig.env.clock.advance(HighlightWindow::kFadeMs * 2);
        QCOMPARE(rig.shownGeometries().size(), 1);
        QCOMPARE(rig.service->highlights().first()->windowOpacity(), 1.0);
    }

    void showingWithNothingHiddenDoesNothing() {
        Rig rig;
        rig.service->highlightSmart({{100, 100, 50, 20}}, Qt::red, HighlightStyle::flash);
        rig.env.clock.advance(1000);
        // The test clock stands still between the two readings, so the ages must be exactly equal;
        // a restarted figure would be 0 old.
        const double age = rig.service->highlights().first()->figureAge();
        rig.service->showAllHighlights();
        QCOMPARE(rig.service->highlights().first()->figureAge(), age);  // no new figure
    }

    void pointerHighlightLeavesOnTravelOrClick_data() {
        QTest::addColumn<QPointF>("pointerAfter");
        QTest::addColumn<int>("click");  // 0: none
        QTest::addColumn<bool>("kept");
        QTest::newRow("15 away keeps it") << QPointF(115, 100) << 0 << true;
        // The limit belongs to the allowed range: a distance of 20 keeps the highlight and 21
        // removes it.
        QTest::newRow("exactly 20 away keeps it") << QPointF(100, 120) << 0 << true;
        QTest::newRow("21 away removes it") << QPointF(121, 100) << 0 << false;
        QTest::newRow("a left click removes it") << QPointF(100, 100) << 1 << false;
        QTest::newRow("a right click removes it") << QPointF(100, 100) << 3 << false;
    }
    void pointerHighlightLeavesOnTravelOrClick() {
        QFETCH(QPointF, pointerAfter);
        QFETCH(int, click);
        QFETCH(bool, kept);
        Rig rig;
        rig.pointer = QPointF(100, 100);
        rig.service->moveCursor(QPointF(100, 100), true, Qt::cyan, HighlightStyle::circuit);
        HighlightWindow* cursor = rig.service->cursorHighlight();
        QVERIFY(cursor && cursor->isVisible());
        // From the bottom: 800 - 100 = 700.
        QCOMPARE(cursor->frame().center(), QPointF(100, 700));
        rig.pointer = pointerAfter;
        if (click) rig.watch.click(click);
        // One monitoring interval has to be enough for the service to notice the pointer's travel.
        rig.env.clock.advance(ScreenIntelligenceService::kMonitorIntervalMs);
        QCOMPARE(cursor->isVisible(), kept);
        QCOMPARE(rig.service->isMonitoring(), kept);
        QCOMPARE(bool(rig.watch.clicks), kept);  // the click watch ends with the highlight
    }

    void keywordHighlightsIgnoreClicks() {
        Rig rig;
        rig.service->highlightSmart({{100, 100, 50, 20}}, Qt::red, HighlightStyle::pulse);
        QVERIFY(!rig.watch.clicks);
        QVERIFY(!rig.service->isMonitoring());
        // Far from the highlight and for a full second: the travel rule holds for the pointer's
        // own highlight, not for highlights placed on search results.
        rig.pointer = QPointF(900, 700);
        rig.env.clock.advance(1000);
        QCOMPARE(rig.shownGeometries().size(), 1);
    }

    void smoothMovesEaseOut_data() {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QPointF>("at");
        QTest::newRow("start") << 0.0 << QPointF(0, 0);
        // With p as the share of time gone, the way covered is p * (2 - p). At 0.25 of 0.5 s, p is
        // 0.5 and 0.5 * 1.5 = 0.75, so x is 75.
        QTest::newRow("half the time, three quarters of the way") << 0.25 << QPointF(75, 0);
        QTest::newRow("the end") << 0.5 << QPointF(100, 0);
        // The share of time has to stop at 1. Unclamped, p = 1.5 would give 1.5 * 0.5 = 0.75 and
        // send the pointer back to 75.
        QTest::newRow("after the end") << 0.75 << QPointF(100, 0);
    }
    void smoothMovesEaseOut() {
        QFETCH(double, elapsed);
        QFETCH(QPointF, at);
        QCOMPARE(ScreenIntelligenceService::smoothPosition(QPointF(0, 0), QPointF(100, 0), elapsed, 0.5), at);
    }

    void smoothMoveEndsOnTargetWithItsHighlight() {
        Rig rig;
        rig.ratio = 2;  // motion goes out in device pixels
        rig.service->moveCursorSmoothly(QPointF(100, 0), 0.5, true, Qt::cyan, HighlightStyle::sonar);
        rig.env.clock.advance(256);
        QVERIFY(!rig.service->cursorHighlight());  // only at the end
        const QList<QPoint> moves = rig.input.moves();
        // One move every 16 ms: 256 / 16 = 16.
        QCOMPARE(moves.size(), 16);
        // After 256 of 500 ms p is 0.512, and 0.512 * 1.488 is about 0.762. Times 100 and the
        // pixel ratio of 2 that makes 152.4, rounded to 152.
        QCOMPARE(moves.last(), QPoint(int(std::lround(2 * 100 * (0.512 * (2 - 0.512)))), 0));
        // Brings the total to 556 ms, past the 500 ms the move lasts, so the last step must land
        // exactly on the target: 100 * 2 = 200.
        rig.env.clock.advance(300);
        QCOMPARE(rig.input.moves().last(), QPoint(200, 0));
        QVERIFY(rig.service->cursorHighlight() && rig.service->cursorHighlight()->isVisible());
        QVERIFY(!rig.service->isMovingSmoothly());
        const qsizetype count = rig.input.moves().size();
        // The stepping has to end with the move; otherwise it would keep pulling the pointer back
        // to the target while the user moves it.
        rig.env.clock.advance(500);
        QCOMPARE(rig.input.moves().size(), count);
    }

    void aNewMoveCancelsASmoothOne() {
        Rig rig;
        rig.service->moveCursorSmoothly(QPointF(100, 0), 0.5, false, Qt::cyan, HighlightStyle::sonar);
        rig.env.clock.advance(100);
        rig.service->moveCursor(QPointF(300, 300), false, Qt::cyan, HighlightStyle::sonar);
        // Long enough for the smooth move to have finished had it kept running; its last position
        // would then be (100, 0).
        rig.env.clock.advance(1000);
        QCOMPARE(rig.input.moves().last(), QPoint(300, 300));
        QVERIFY(!rig.service->isMovingSmoothly());
    }

    void rectanglesInDesktopCoordinatesAreFlipped() {
        Rig rig;
        rig.env.defaults->set(HighlightWindow::kScaleKey, 2.0);
        rig.service->highlightMultiple(QList<QRectF>{{100, 100, 200, 100}}, Qt::cyan, HighlightStyle::boundingBox,
                                       false);
        // The figure's size is the rectangle's times the scale, about the same centre.
        QCOMPARE(rig.shownGeometries(), QList<QRect>{QRect(0, 50, 400, 200)});
    }

    // Every style at 0, 0.3 and 1.2 s, on a dark and a light ground.
    void everyStyleDrawsItsFigure_data() {
        // The style travels as an int, which needs no metatype of its own, and is cast back in the
        // test.
        QTest::addColumn<int>("style");
        for (HighlightStyle s : allHighlightStyles()) QTest::newRow(qPrintable(displayName(s))) << int(s);
    }
    void everyStyleDrawsItsFigure() {
        QFETCH(int, style);
        const auto s = HighlightStyle(style);
        HighlightFigure figure{QColor(0, 200, 255), s, s == HighlightStyle::boundingBox ? QSizeF(120, 40) : QSizeF(150, 150),
                               0.9, 1.0};
        const QString name = displayName(s).toLower().replace(' ', '-');
        // Three columns for the moments and two rows for the grounds, in cells of 160 pixels.
        QImage sheet(3 * 160, 2 * 160, QImage::Format_ARGB32);
        sheet.fill(Qt::transparent);
        QPainter sheetPainter(&sheet);
        QList<int> painted;
        QList<int> farAlpha;  // 38 px right of the centre
        for (int i = 0; i < 3; ++i) {
            const double at = QList<double>{0.0, 0.3, 1.2}[i];
            // Each figure is first painted on a transparent image, so the counts and alpha values
            // come from the figure alone. The same image is then laid over both grounds.
            QImage alone(160, 160, QImage::Format_ARGB32);
            alone.fill(Qt::transparent);
            {
                // The inner block ends this painter before the image's pixels are read.
                QPainter p(&alone);
                figure.paint(p, QPointF(80, 80), at);
            }
            painted << paintedPixels(alone);
            farAlpha << qAlpha(alone.pixel(80 + 38, 80));
            for (int row = 0; row < 2; ++row) {
                sheetPainter.fillRect(i * 160, row * 160, 160, 160, row ? QColor(245, 245, 245) : QColor(40, 44, 52));
                sheetPainter.drawImage(i * 160, row * 160, alone);
            }
        }
        sheetPainter.end();
        // Saved before the checks on the painted pixels, so the picture is there to look at when
        // one of them fails.
        QVERIFY(screen_shot::saveImage(sheet, QStringLiteral("screen"), QStringLiteral("figure-") + name));
        // Every figure shows once it has appeared and keeps showing; the burst is gone by 1.2 s.
        QVERIFY2(painted[1] > 30 && painted[2] > 30, qPrintable(QStringLiteral("%1 %2").arg(painted[1]).arg(painted[2])));
        // At 0.15 s the burst must reach the pixel 38 to the right of the centre, and by 1.2 s
        // that pixel must be fully clear. The check above still wants more than 30 painted pixels
        // then, so something nearer or elsewhere has to remain.
        if (s == HighlightStyle::flash) {
            QImage early(160, 160, QImage::Format_ARGB32);
            early.fill(Qt::transparent);
            QPainter p(&early);
            figure.paint(p, QPointF(80, 80), 0.15);
            p.end();
            QVERIFY(qAlpha(early.pixel(80 + 38, 80)) > 40);
            QCOMPARE(farAlpha[2], 0);
        }
    }

    void boundingBoxIgnoresScaleAndOpacityHalves() {
        // Takes the figure by value and paints it at a fixed age of 1.0 s, so two images can
        // differ only through the figure's fields.
        const auto draw = [](HighlightFigure f) {
            QImage image(200, 100, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter p(&image);
            f.paint(p, QPointF(100, 50), 1.0);
            p.end();
            return image;
        };
        const HighlightFigure box{Qt::red, HighlightStyle::boundingBox, QSizeF(120, 40), 1.0, 1.0};
        HighlightFigure scaled = box;
        scaled.scale = 2.0;
        // The scale is already part of the size a bounding box is given, as the flipped rectangle
        // test shows; applying it again while painting would draw the frame beyond its window.
        QCOMPARE(draw(scaled), draw(box));
        HighlightFigure half = box;
        half.opacity = 0.5;
        const QImage full = draw(box), halved = draw(half);
        // The box is 40 high about y 50, so its top is at 30; one pixel further down lies within
        // the line's thickness.
        const QPoint edge(100, 50 - 20 + 1);  // on the frame's top line
        QVERIFY(qAlpha(full.pixel(edge)) > 200);
        // Two levels of tolerance absorb the rounding when an alpha out of 255 is halved.
        QVERIFY(qAbs(qAlpha(halved.pixel(edge)) - qAlpha(full.pixel(edge)) / 2) <= 2);
        QCOMPARE(qAlpha(full.pixel(100, 50)), 0);  // the found text shows through
    }
};

WT_TEST(TestHighlights)
#include "TestHighlights.moc"
