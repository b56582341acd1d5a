#include "statusbar/MenuBarVisualizer.h"
#include "statusbar/PanelContrast.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QTest>

Q_DECLARE_METATYPE(StatusBarState)

namespace {
using S = StatusBarState;
const QSize k22(22, 22);

// Alpha of the pixel under a point given in the renderer's own coordinates
// (points, origin bottom-left, y up), at any pixel ratio.
int alphaAt(const QImage& icon, qreal x, qreal yUp) {
    const qreal dpr = icon.devicePixelRatio();
    const qreal h = icon.height() / dpr;
    const QPoint pixel(static_cast<int>(x * dpr), static_cast<int>((h - yUp) * dpr));
    return qAlpha(icon.pixel(pixel));
}
QColor colorAt(const QImage& icon, qreal x, qreal yUp) {
    const qreal dpr = icon.devicePixelRatio();
    const qreal h = icon.height() / dpr;
    return icon.pixelColor(QPoint(static_cast<int>(x * dpr), static_cast<int>((h - yUp) * dpr)));
}
bool inked(const QImage& icon, qreal x, qreal yUp) { return alphaAt(icon, x, yUp) > 128; }

// Un-premultiplied colour components agree within a step of rounding.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

struct Rig {
    TestEnvironment env;
    MenuBarVisualizer visualizer{env.defaults.get(), &env.clock};
    QImage draw(const S& state, bool offline = false, float level = 0.0f, bool speech = false, qreal dpr = 1.0) {
        return visualizer.generateIcon(state, level, speech, offline, k22, dpr);
    }
    void style(const QString& name) { env.defaults->set(MenuBarVisualizer::kStyleKey, name); }
    void animate(bool on) { env.defaults->set(MenuBarVisualizer::kAnimateKey, on); }
};

constexpr double kRest[] = {0.5, 0.8, 0.35, 0.9, 0.6};
}  // namespace

class TestMenuBarVisualizer : public QObject {
    Q_OBJECT
private slots:
    void unsetStyleIsTheSineWave() {
        Rig rig;
        const QImage icon = rig.draw(S::idle());
        QCOMPARE(icon.size(), k22);
        // One period through the middle line with amplitude 6 at level 0: up, then down.
        QVERIFY(inked(icon, 6.5, 17));
        QVERIFY(inked(icon, 15.5, 5));
        QVERIFY(!inked(icon, 6.5, 5));
        // The faint base line at alpha 0.3 where the wave is far from it.
        const int base = std::max(alphaAt(icon, 6.5, 11.2), alphaAt(icon, 6.5, 10.8));
        QVERIFY2(base > 15 && base < 110, qPrintable(QString::number(base)));
        QCOMPARE(alphaAt(icon, 0.5, 11), 0);  // starts at x = 2
        // A louder level raises the amplitude (3 × level + 6).
        QVERIFY(inked(rig.draw(S::recording(), false, 1.0f), 6.5, 20));
        QVERIFY(!inked(icon, 6.5, 20));
    }

    // A style set on the visualizer wins over the settings' (the tray icon drawn before
    // the migrations), and an empty one hands back to the settings.
    void aSetStyleWinsOverTheSettings() {
        Rig rig;
        rig.style("pulse");
        const QImage pulse = rig.draw(S::idle());
        rig.style("bubble");
        const QImage bubble = rig.draw(S::idle());
        QVERIFY(pulse != bubble);
        rig.visualizer.setStyle("pulse");
        QCOMPARE(rig.draw(S::idle()), pulse);
        rig.visualizer.setStyle(QString());
        QCOMPARE(rig.draw(S::idle()), bubble);
    }

    void imageHasTheScreenRatio() {
        Rig rig;
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage icon = rig.draw(S::recording(), false, 0.0f, false, dpr);
            QCOMPARE(icon.size(), k22 * dpr);
            QCOMPARE(icon.devicePixelRatio(), dpr);
            QVERIFY(inked(icon, 6.5, 17));
        }
        const qreal screen = QGuiApplication::primaryScreen()->devicePixelRatio();
        QCOMPARE(rig.visualizer.generateIcon(S::idle(), 0, false, false, k22).devicePixelRatio(), screen);
    }

    // Target colours by state and switch; the first call after a resting state draws exactly its target.
    void stateColours_data() {
        QTest::addColumn<StatusBarState>("state");
        QTest::addColumn<bool>("animate");
        QTest::addColumn<bool>("speech");
        QTest::addColumn<float>("level");
        QTest::addColumn<QString>("colour");  // "label", "orange", "green", "blue", "white"
        QTest::newRow("idle is white") << S::idle() << true << false << 0.0f << "white";
        QTest::newRow("offline is white, animation off") << S::offline() << false << false << 0.0f << "white";
        QTest::newRow("waiting, animation on: orange") << S::waitingForLongPress(0.5) << true << false << 0.0f << "orange";
        QTest::newRow("waiting, animation off: label") << S::waitingForLongPress(0.5) << false << false << 0.0f << "label";
        QTest::newRow("transcribing, animation on: blue") << S::transcribing() << true << false << 0.0f << "blue";
        QTest::newRow("transcribing, animation off: label") << S::transcribing() << false << false << 0.0f << "label";
        QTest::newRow("recording, quiet: orange") << S::recording() << true << false << 0.0f << "orange";
        QTest::newRow("recording, quiet, animation off: label") << S::recording() << false << false << 0.0f << "label";
        QTest::newRow("recording with speech: green") << S::recording() << false << true << 0.0f << "green";
        // Level 2/240 × 30 = 0.25 gives level frame 2, the first that counts as loud.
        QTest::newRow("hands-free at level frame 2: green") << S::handsFree(60, false) << true << false << float(2.0 / 240.0) << "green";
        QTest::newRow("hands-free at level frame 1: orange") << S::handsFree(60, false) << true << false << float(1.0 / 240.0) << "orange";
    }
    void stateColours() {
        QFETCH(StatusBarState, state);
        QFETCH(bool, animate);
        QFETCH(bool, speech);
        QFETCH(float, level);
        QFETCH(QString, colour);
        Rig rig;
        rig.animate(animate);
        rig.style("cardio");
        const QMap<QString, QColor> colours{{"label", MenuBarVisualizer::labelColor()},
                                            {"orange", MenuBarVisualizer::orange()},
                                            {"green", MenuBarVisualizer::green()},
                                            {"blue", MenuBarVisualizer::blue()},
                                            {"white", MenuBarVisualizer::white()}};
        (void)rig.visualizer.generateIcon(state, level, speech, false, k22, 1.0);
        QVERIFY(rig.visualizer.currentDisplayColor());
        QCOMPARE(rig.visualizer.currentDisplayColor()->rgba(), colours.value(colour).rgba());
    }

    void colourEasesFifteenPercentPerCall() {
        Rig rig;
        rig.animate(true);
        (void)rig.draw(S::idle());
        (void)rig.draw(S::recording());  // toward orange (1, 0.5, 0)
        QColor c = *rig.visualizer.currentDisplayColor();
        QVERIFY(qFuzzyCompare(c.redF(), 1.0f));
        QVERIFY(std::abs(c.greenF() - 0.925f) < 0.002f);
        QVERIFY(std::abs(c.blueF() - 0.85f) < 0.002f);
        (void)rig.draw(S::recording());
        c = *rig.visualizer.currentDisplayColor();
        QVERIFY(std::abs(c.blueF() - 0.85f * 0.85f) < 0.002f);
        // A resting state forgets the easing: exactly white again.
        (void)rig.draw(S::offline());
        QCOMPARE(rig.visualizer.currentDisplayColor()->rgba(), QColor(Qt::white).rgba());
    }

    // The cell grid: cell k of 8 (rows from the bottom, left first) is full when the frame reaches k.
    void cellGridLightsCellsUpToTheFrame_data() {
        QTest::addColumn<StatusBarState>("state");
        QTest::addColumn<bool>("animate");
        QTest::addColumn<int>("lit");
        QTest::newRow("frame 0: all dim") << S::idle() << true << 0;
        QTest::newRow("waiting at 0.5: four lit") << S::waitingForLongPress(0.5) << true << 4;
        QTest::newRow("waiting at 0.49: three lit") << S::waitingForLongPress(0.49) << true << 3;
        QTest::newRow("waiting, animation off: frame 0") << S::waitingForLongPress(0.5) << false << 0;
        QTest::newRow("loud recording: level frame 8") << S::recording() << true << 8;
    }
    void cellGridLightsCellsUpToTheFrame() {
        QFETCH(StatusBarState, state);
        QFETCH(bool, animate);
        QFETCH(int, lit);
        Rig rig;
        rig.style("grid");
        rig.animate(animate);
        const QImage icon = rig.draw(state, false, state.kind() == StatusBarState::Kind::recording ? 1.0f : 0.0f);
        // s = 1: cells 5 × 3, columns 6 apart, rows 4 apart, from (5.5, 3.5).
        for (int k = 1; k <= 8; ++k) {
            const int row = (k - 1) / 2, column = (k - 1) % 2;
            const int alpha = alphaAt(icon, 5.5 + 6 * column + 2.5, 3.5 + 4 * row + 1.5);
            if (k <= lit)
                QVERIFY2(alpha > 240, qPrintable(QString("cell %1: %2").arg(k).arg(alpha)));
            else
                QVERIFY2(alpha > 60 && alpha < 95, qPrintable(QString("cell %1: %2").arg(k).arg(alpha)));
        }
        // The gap between the columns, one point wide: seen at twice the resolution.
        const QImage fine = rig.visualizer.generateIcon(state, 1.0f, false, false, k22, 2.0);
        QCOMPARE(alphaAt(fine, 10.75, 5.0), 0);
        QVERIFY(alphaAt(fine, 10.25, 5.0) > 60);
    }

    void waveformBarHeights_data() {
        QTest::addColumn<StatusBarState>("state");
        QTest::addColumn<QList<double>>("heights");
        QList<double> rest;
        for (double r : kRest) rest << std::max(3.0, r * 14);
        QTest::newRow("idle rests") << S::idle() << rest;
        QTest::newRow("offline rests") << S::offline() << rest;
        QTest::newRow("waiting at 0 lights the first bar") << S::waitingForLongPress(0) << QList<double>{8.4, 3, 3, 3, 3};
        QTest::newRow("waiting at 0.4 lights three") << S::waitingForLongPress(0.4) << QList<double>{8.4, 12.6, 8.4, 3, 3};
    }
    void waveformBarHeights() {
        QFETCH(StatusBarState, state);
        QFETCH(QList<double>, heights);
        Rig rig;
        rig.style("waveform");
        const QImage icon = rig.draw(state);
        for (int i = 0; i < 5; ++i) {
            const double x = 3 + 3.5 * i + 1.0;  // the bar's middle
            const double half = heights[i] / 2;
            QVERIFY2(inked(icon, x, 11 + half - 0.6), qPrintable(QString("bar %1 top").arg(i)));
            QVERIFY2(alphaAt(icon, x, 11 + half + 0.6) < 100, qPrintable(QString("bar %1 above").arg(i)));
        }
        QCOMPARE(alphaAt(icon, 3 + 2.75, 11), 0);  // between bars 0 and 1
        // Resting bars are in the label colour whatever the colour to draw.
        if (state.kind() == StatusBarState::Kind::idle)
            QVERIFY(near(colorAt(icon, 4, 11), MenuBarVisualizer::labelColor()));
    }

    void bubbleStyle() {
        Rig rig;
        rig.style("bubble");
        rig.animate(true);
        const QColor violet = MenuBarVisualizer::bubbleGreyViolet(1.0);
        // Transcribing is grey-violet whatever the switch; idle is filled white.
        for (const bool animate : {true, false}) {
            rig.animate(animate);
            const QImage transcribing = rig.draw(S::transcribing());
            QVERIFY2(near(colorAt(transcribing, 11, 12), violet), qPrintable(colorAt(transcribing, 11, 12).name(QColor::HexArgb)));
            QVERIFY(alphaAt(transcribing, 11, 12) > 200 && alphaAt(transcribing, 11, 12) < 240);  // alpha 0.9
        }
        const QImage idle = rig.draw(S::idle());
        QVERIFY(near(colorAt(idle, 11, 12), Qt::white));
        // Outside the glyph: transparent corners.
        QCOMPARE(alphaAt(idle, 0.5, 21.5), 0);
        QCOMPARE(alphaAt(idle, 21.5, 0.5), 0);
        // The offline slash goes on a copy: the cached image stays clean.
        const QImage slashed = rig.draw(S::idle(), true);
        QVERIFY(alphaAt(slashed, 2.5, 19.5) > 128);
        QCOMPARE(alphaAt(idle, 2.5, 19.5), 0);
        QCOMPARE(rig.draw(S::idle(), false), idle);
        QCOMPARE(rig.visualizer.cachedImageCount(), 2);  // the two transcribing fills share one key, idle has one
    }

    void smileyStyle() {
        Rig rig;
        rig.style("smiley");
        QPalette palette = QGuiApplication::palette();
        const QPalette saved = palette;
        palette.setColor(QPalette::WindowText, QColor(200, 30, 30));
        QGuiApplication::setPalette(palette);
        rig.animate(true);
        const QImage recording = rig.draw(S::recording());
        const QImage waiting = rig.draw(S::waitingForLongPress(0.5));
        QGuiApplication::setPalette(saved);
        // The face's outline on the left edge at mid height; eyes above the centre; mouth below.
        QVERIFY(inked(recording, 2.4, 11));
        QVERIFY(inked(recording, 11 - 2.5, 12.5));
        QVERIFY(inked(recording, 11, 6.5));
        QVERIFY(!inked(recording, 11, 11));
        // Recording uses the label colour, waiting its own colour.
        QVERIFY2(near(colorAt(recording, 2.4, 11), QColor(200, 30, 30), 8), qPrintable(colorAt(recording, 2.4, 11).name(QColor::HexArgb)));
        QVERIFY(!near(colorAt(waiting, 2.4, 11), QColor(200, 30, 30), 8));
    }

    void lineStylesHaveTheirShapes() {
        Rig rig;
        rig.style("squiggle");
        QImage icon = rig.draw(S::idle());
        // Segment 0 bulges up, segment 1 down (A = 5): control points at 0.3L and 0.7L.
        QVERIFY(inked(icon, 4.5, 14.75));
        QVERIFY(inked(icon, 11, 7.25));
        rig.style("pulse");
        icon = rig.draw(S::idle());
        QVERIFY(inked(icon, 2, 11));          // the flat start
        QVERIFY(inked(icon, 10.2, 16));       // by the peak at 0.45 W, m + 6
        QVERIFY(inked(icon, 11.5, 6));        // by the trough at 0.55 W, m − 6
        QVERIFY(!inked(icon, 4, 16));
        rig.style("cardio");
        icon = rig.draw(S::idle());
        QVERIFY(inked(icon, 2, 9));           // the base line at h/2 − 2
        QVERIFY(inked(icon, 1 + 0.45 * 20, 18));  // the spike to y0 + 9
        QVERIFY(!inked(icon, 2, 11));
    }

    void offlineSlashCrossesTheIcon() {
        Rig rig;
        const QImage plain = rig.draw(S::idle());
        const QImage slashed = rig.draw(S::idle(), true);
        // From (2, 20) to (20, 2), clear of the wave at x = 4.
        QVERIFY(inked(slashed, 4, 18));
        QVERIFY(!inked(plain, 4, 18));
        QVERIFY(inked(slashed, 18, 4));
    }

    // The tray's resting forms keep their size and pixel ratio and read on both panels at
    // every ratio: the outline is a point wide, not a pixel.
    void panelIconAtEveryPixelRatio_data() {
        QTest::addColumn<QString>("style");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<bool>("offline");
        for (const qreal dpr : {1.0, 1.5, 2.0})
            for (const char* style : {"sine-wave", "bubble", "grid"})
                for (const bool offline : {false, true})
                    QTest::newRow(qPrintable(QString("%1 @%2%3").arg(style).arg(dpr).arg(offline ? " offline" : "")))
                        << QString(style) << dpr << offline;
    }
    void panelIconAtEveryPixelRatio() {
        QFETCH(QString, style);
        QFETCH(qreal, dpr);
        QFETCH(bool, offline);
        Rig rig;
        rig.style(style);
        const S state = offline ? S::offline() : S::idle();
        const QImage plain = rig.draw(state, offline, 0.0f, false, dpr);
        const QImage icon = rig.visualizer.panelIcon(state, offline, k22, dpr);
        QCOMPARE(icon.size(), plain.size());
        QCOMPARE(icon.devicePixelRatio(), dpr);
        // The slash's own outline cuts the form where it crosses; wider at a higher ratio.
        for (const QColor panel : {QColor(220, 218, 213), QColor(40, 40, 40)})
            QVERIFY2(panel_contrast::tracedEdge(plain, icon, panel) >= (offline ? 0.9 : 0.95),
                     qPrintable(QString("%1 on %2").arg(panel_contrast::tracedEdge(plain, icon, panel)).arg(panel.name())));
        // The outline reaches a point out from the form: at one point beside the sine wave's
        // highest crest (x 7.5, y 17 up) there is outline at any ratio, two points out none.
        QVERIFY(alphaAt(icon, 7.5, 17.0 + 1.0 + 0.6) > 100 || style != "sine-wave");
        QVERIFY(alphaAt(icon, 7.5, 17.0 + 2.6) == 0 || style != "sine-wave");
    }

    // Where the tray names the panel's symbol colour, the forms are drawn in it with no outline
    // (a pixel clear in the form stays clear); a listening one keeps its red dot, an offline
    // one its outlined slash; without a colour the outline is back.
    void panelInkDrawsTheFormsInIt_data() {
        QTest::addColumn<S>("state");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QColor>("ink");
        QTest::newRow("resting, a light panel's dark ink") << S::idle() << false << QColor(0x2e, 0x34, 0x36);
        QTest::newRow("resting, a dark panel's light ink") << S::idle() << false << QColor(0xee, 0xee, 0xec);
        QTest::newRow("recording") << S::recording() << false << QColor(0x2e, 0x34, 0x36);
        QTest::newRow("offline") << S::idle() << true << QColor(0x2e, 0x34, 0x36);
    }
    void panelInkDrawsTheFormsInIt() {
        QFETCH(S, state);
        QFETCH(bool, offline);
        QFETCH(QColor, ink);
        Rig rig;
        const QImage outlined = rig.visualizer.panelIcon(state, offline, k22, 1.0);
        rig.visualizer.setPanelInk(ink);
        const QImage icon = rig.visualizer.panelIcon(state, offline, k22, 1.0);
        const QImage form = rig.draw(state, false);
        const bool listening = state.kind() != S::Kind::idle;
        int inInk = 0, outside = 0, red = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QColor c = icon.pixelColor(x, y);
                if (c.alpha() == 255 && near(c, ink)) ++inInk;
                if (c.alpha() > 0 && near(c, MenuBarVisualizer::systemRed(), 8)) ++red;
                // Clear in the form, away from the dot's corner and the slash: clear in the icon.
                const bool corner = x >= 13 && y >= 13;
                if (!offline && !corner && qAlpha(form.pixel(x, y)) == 0 && c.alpha() > 0) ++outside;
            }
        QVERIFY2(inInk >= 5, qPrintable(QString::number(inInk)));
        QCOMPARE(outside, 0);
        QCOMPARE(red > 0, listening);
        if (offline) {
            // The slash keeps its dark outline: the form's ink alone would vanish across the form.
            int dark = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x)
                    if (icon.pixelColor(x, y).alpha() > 100 && icon.pixelColor(x, y).lightness() < 30) ++dark;
            QVERIFY(dark > 0);
        }
        // On the panel it belongs to (the ink's opposite), four times enlarged, for review.
        QImage shown(icon.size() * 4, QImage::Format_ARGB32_Premultiplied);
        shown.fill(ink.lightness() < 128 ? QColor(0xf6, 0xf5, 0xf4) : QColor(0x24, 0x1f, 0x31));
        QPainter(&shown).drawImage(QRect(QPoint(0, 0), shown.size()), icon);
        QVERIFY(screen_shot::saveImage(shown, "statusbar", QStringLiteral("PanelInk-") + QString::fromLatin1(QTest::currentDataTag())
                                                                    .replace(QRegularExpression("[^A-Za-z]+"), "-")));
        rig.visualizer.setPanelInk(std::nullopt);
        QCOMPARE(rig.visualizer.panelIcon(state, offline, k22, 1.0), outlined);
    }

    void offlineRecordingIcon() {
        Rig rig;
        const QImage tinted = rig.visualizer.createOfflineIcon(MenuBarVisualizer::systemRed(), 1.0);
        QCOMPARE(tinted.size(), QSize(16, 16));
        QVERIFY(near(colorAt(tinted, 10, 9), MenuBarVisualizer::systemRed()));
        const QImage plain = rig.visualizer.createOfflineIcon(std::nullopt, 1.0);
        QVERIFY(near(colorAt(plain, 10, 9), MenuBarVisualizer::bubbleGreyViolet(1.0)));
        // The cross from the top-left to the bottom-right corner.
        QVERIFY(alphaAt(tinted, 0.5, 15.5) > 100);
        QVERIFY(alphaAt(tinted, 15.5, 0.5) > 100);
    }

    // Each style in the main states, at 22 points and enlarged, on a dark and a light panel.
    void rendersEveryStyle() {
        struct Column {
            S state;
            bool offline;
            QString label;
        };
        const QList<Column> columns{
            {S::idle(), false, "idle"},           {S::waitingForLongPress(0.5), false, "waiting"},
            {S::recording(), false, "recording"}, {S::transcribing(), false, "transcribing"},
            {S::handsFree(600, false), false, "hands-free"}, {S::offline(), true, "offline"},
            {S::idle(), true, "idle offline"},
        };
        const QStringList styles{"sine-wave", "waveform", "bubble", "smiley", "squiggle", "pulse", "cardio", "grid"};
        constexpr int kColumn = 140, kLabel = 20, kZoom = 4;
        const int kRow = 22 * kZoom + 40;
        for (const QString& style : styles) {
            Rig rig;
            rig.style(style);
            rig.animate(true);
            const int width = kColumn * static_cast<int>(columns.size());
            QImage sheet(width, kLabel + 2 * kRow, QImage::Format_ARGB32_Premultiplied);
            sheet.fill(Qt::white);
            QPainter p(&sheet);
            const QFontMetrics metrics(p.font());
            const struct {
                QColor panel, text;
            } panels[] = {{QColor(40, 44, 52), QColor(235, 235, 235)}, {QColor(236, 236, 236), QColor(30, 30, 30)}};
            const QPalette saved = QGuiApplication::palette();
            for (int c = 0; c < columns.size(); ++c) {
                p.setPen(Qt::black);
                p.drawText(QRect(c * kColumn, 0, kColumn, kLabel), Qt::AlignCenter, columns[c].label);
                QVERIFY2(metrics.horizontalAdvance(columns[c].label) <= kColumn - 4, qPrintable(columns[c].label));
            }
            for (int r = 0; r < 2; ++r) {
                QPalette palette = saved;
                palette.setColor(QPalette::WindowText, panels[r].text);
                QGuiApplication::setPalette(palette);
                const int top = kLabel + r * kRow;
                p.fillRect(QRect(0, top, width, kRow), panels[r].panel);
                for (int c = 0; c < columns.size(); ++c) {
                    // A few frames so the colour has eased most of the way.
                    QImage icon;
                    for (int i = 0; i < 12; ++i)
                        icon = rig.visualizer.generateIcon(columns[c].state, 0, false, columns[c].offline, k22, 1.0);
                    const int x = c * kColumn;
                    p.drawImage(x + 8, top + (kRow - 22) / 2, icon);
                    p.drawImage(QRect(x + 38, top + 20, 22 * kZoom, 22 * kZoom),
                                icon.scaled(22 * kZoom, 22 * kZoom, Qt::IgnoreAspectRatio, Qt::FastTransformation));
                }
            }
            QGuiApplication::setPalette(saved);
            p.end();
            QVERIFY(screen_shot::saveImage(sheet, "statusbar", "Icons-" + style));
        }
    }
};

WT_TEST(TestMenuBarVisualizer)
#include "TestMenuBarVisualizer.moc"
