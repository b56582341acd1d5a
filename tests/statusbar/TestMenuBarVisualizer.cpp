#include "statusbar/MenuBarVisualizer.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTest>

Q_DECLARE_METATYPE(StatusBarState)

namespace {

// Whether the glyph is inked at a point of its 22-point grid (the pixel that
// holds the point, whatever the pixel ratio).
bool inked(const QImage& icon, QPointF point) {
    const qreal dpr = icon.devicePixelRatio();
    const QPoint pixel(static_cast<int>(point.x() * dpr), static_cast<int>(point.y() * dpr));
    return qAlpha(icon.pixel(pixel)) > 128;
}

// Marks of the glyph, by where they sit on the grid.
const QPointF kBadgeCentre(17.5, 5.5);
const QPointF kBadgeRim(20.5, 5.5);
const QPointF kSlash(4.5, 16.5);
const QPointF kFirstDot(5.5, 11.5);
const QPointF kWave(3.5, 8.5);  // clear of the slash and of the dots

}  // namespace

class TestMenuBarVisualizer : public QObject {
    Q_OBJECT
private slots:
    void eachStateHasItsMarks_data() {
        QTest::addColumn<StatusBarState>("state");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("wave");
        QTest::addColumn<bool>("dot");
        QTest::addColumn<bool>("ring");
        QTest::addColumn<bool>("dots");
        QTest::addColumn<bool>("slash");
        using S = StatusBarState;
        QTest::newRow("idle is the wave") << S::idle() << false << true << false << false << false << false;
        QTest::newRow("recording adds a dot") << S::recording() << false << true << true << false << false << false;
        QTest::newRow("offline recording adds a dot")
            << S::offlineRecording() << false << true << true << false << false << false;
        QTest::newRow("transcribing is three dots")
            << S::transcribing() << false << false << false << false << true << false;
        QTest::newRow("waiting adds a ring")
            << S::waitingForLongPress(0.5) << false << true << false << true << false << false;
        QTest::newRow("hands-free adds a ring")
            << S::handsFree(600, false) << false << true << false << true << false << false;
        QTest::newRow("offline slashes the wave") << S::offline() << false << true << false << false << false << true;
        QTest::newRow("idle while offline is slashed")
            << S::idle() << true << true << false << false << false << true;
        QTest::newRow("recording while offline keeps its dot unslashed")
            << S::recording() << true << true << true << false << false << false;
    }
    void eachStateHasItsMarks() {
        QFETCH(StatusBarState, state);
        QFETCH(bool, offline);
        QFETCH(bool, wave);
        QFETCH(bool, dot);
        QFETCH(bool, ring);
        QFETCH(bool, dots);
        QFETCH(bool, slash);
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage icon = MenuBarVisualizer().generateIcon(state, 0.0f, false, offline, 22, "sine-wave", dpr);
            QCOMPARE(icon.size(), QSize(22, 22) * dpr);
            QCOMPARE(icon.devicePixelRatio(), dpr);
            QCOMPARE(inked(icon, kWave), wave);
            QCOMPARE(inked(icon, kBadgeCentre), dot);
            QCOMPARE(inked(icon, kBadgeRim), dot || ring);
            QCOMPARE(inked(icon, kFirstDot), dots);
            QCOMPARE(inked(icon, kSlash), slash);
            // Transparent background.
            QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
            QCOMPARE(qAlpha(icon.pixel(icon.width() - 1, icon.height() - 1)), 0);
        }
    }

    void inkIsThePalettesWindowText_data() {
        QTest::addColumn<QColor>("text");
        QTest::newRow("dark text for a light panel") << QColor(20, 20, 20);
        QTest::newRow("light text for a dark panel") << QColor(240, 240, 240);
    }
    void inkIsThePalettesWindowText() {
        QFETCH(QColor, text);
        const QPalette saved = QGuiApplication::palette();
        QPalette palette = saved;
        palette.setColor(QPalette::WindowText, text);
        QGuiApplication::setPalette(palette);
        const QImage icon = MenuBarVisualizer().generateIcon(StatusBarState::recording(), 0.0f, false, false, 22,
                                                             "sine-wave", 1.0);
        QGuiApplication::setPalette(saved);
        const QColor ink = QColor::fromRgba(icon.pixel(17, 5));
        QCOMPARE(ink.alpha(), 255);
        QCOMPARE(ink.rgb(), text.rgb());
    }

    void otherStylesFallBackToTheWave() {
        const MenuBarVisualizer v;
        const QImage wave = v.generateIcon(StatusBarState::idle(), 0.0f, false, false, 22, "sine-wave", 1.0);
        QCOMPARE(v.generateIcon(StatusBarState::idle(), 0.0f, false, false, 22, "pulse", 1.0), wave);
        QCOMPARE(v.generateIcon(StatusBarState::idle(), 0.0f, false, false, 22, "", 1.0), wave);
    }

    void screenRatioIsTheDefault() {
        const QImage icon = MenuBarVisualizer().generateIcon(StatusBarState::idle(), 0.0f, false, false, 22);
        const qreal dpr = QGuiApplication::primaryScreen()->devicePixelRatio();
        QCOMPARE(icon.devicePixelRatio(), dpr);
        QCOMPARE(icon.width(), qCeil(22 * dpr));
    }

    // Every state at 22 points on a light and a dark panel, at 1x and 2x.
    void rendersTheIconStrip() {
        struct Column {
            StatusBarState state;
            bool offline;
            QString label;
        };
        const QList<Column> columns{
            {StatusBarState::idle(), false, "idle"},
            {StatusBarState::waitingForLongPress(0.5), false, "waiting"},
            {StatusBarState::recording(), false, "recording"},
            {StatusBarState::transcribing(), false, "transcribing"},
            {StatusBarState::handsFree(600, false), false, "hands-free"},
            {StatusBarState::offline(), false, "offline"},
            {StatusBarState::idle(), true, "idle offline"},
            {StatusBarState::offlineRecording(), false, "offline rec."},
        };
        constexpr int kColumn = 96, kRow = 64, kLabel = 22;
        const int width = kColumn * static_cast<int>(columns.size());
        QImage strip(width, kLabel + 4 * kRow, QImage::Format_ARGB32_Premultiplied);
        strip.fill(Qt::white);
        QPainter p(&strip);
        const QFontMetrics metrics(p.font());
        for (int c = 0; c < columns.size(); ++c) {
            const QRect labelBox(c * kColumn, 0, kColumn, kLabel);
            p.setPen(Qt::black);
            p.drawText(labelBox, Qt::AlignCenter, columns[c].label);
            QVERIFY2(metrics.horizontalAdvance(columns[c].label) <= kColumn - 4, qPrintable(columns[c].label));
        }
        const QPalette saved = QGuiApplication::palette();
        const struct {
            QColor panel, text;
            qreal dpr;
        } rows[] = {{QColor(236, 236, 236), QColor(30, 30, 30), 1.0},
                    {QColor(236, 236, 236), QColor(30, 30, 30), 2.0},
                    {QColor(40, 44, 52), QColor(235, 235, 235), 1.0},
                    {QColor(40, 44, 52), QColor(235, 235, 235), 2.0}};
        for (int r = 0; r < 4; ++r) {
            QPalette palette = saved;
            palette.setColor(QPalette::WindowText, rows[r].text);
            QGuiApplication::setPalette(palette);
            const int top = kLabel + r * kRow;
            p.fillRect(QRect(0, top, width, kRow), rows[r].panel);
            for (int c = 0; c < columns.size(); ++c) {
                QImage icon = MenuBarVisualizer().generateIcon(columns[c].state, 0.0f, false, columns[c].offline, 22,
                                                               "sine-wave", rows[r].dpr);
                // Shown pixel for pixel, so the 2x row is the retina image at twice the size.
                icon.setDevicePixelRatio(1.0);
                p.drawImage(c * kColumn + (kColumn - icon.width()) / 2, top + (kRow - icon.height()) / 2, icon);
            }
        }
        QGuiApplication::setPalette(saved);
        p.end();
        QDir dir(QDir::current().absoluteFilePath("../screens"));
        dir.mkpath(".");
        QVERIFY(strip.save(dir.absoluteFilePath("StatusItemIcons.png")));
    }
};

WT_TEST(TestMenuBarVisualizer)
#include "TestMenuBarVisualizer.moc"
