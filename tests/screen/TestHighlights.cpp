#include "screen/HighlightWindow.h"
#include "screen/ScreenIntelligenceService.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QPainter>
#include <QTest>

// The highlight windows: where they go, how they behave, what they draw.
class TestHighlights : public QObject {
    Q_OBJECT

    // Pixels close to `color` with some coverage (antialiased edges count).
    static int pixelsOf(const QImage& image, const QColor& color, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor p = image.pixelColor(x, y);
                if (p.alpha() > 128 && qAbs(p.red() - color.red()) < 60 && qAbs(p.green() - color.green()) < 60 &&
                    qAbs(p.blue() - color.blue()) < 60)
                    ++count;
            }
        return count;
    }

    static QImage render(QWidget* window, const QString& name) {
        const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QImage shot(picture.size(), QImage::Format_ARGB32);
        shot.fill(QColor(60, 70, 90));
        QPainter(&shot).drawImage(0, 0, picture);
        screen_shot::saveImage(shot, QStringLiteral("screen"), name);
        return picture;
    }

private slots:
    void stylesHaveTheirNames() {
        QCOMPARE(allHighlightStyles().size(), 12);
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

    void oneClickThroughWindowPerRectangle() {
        ScreenIntelligenceService service;
        const QList<QRectF> rects{QRectF(100, 50, 80, 20), QRectF(300, 200, 40, 40)};
        service.highlightSmart(rects, Qt::green, HighlightStyle::boundingBox);
        QCOMPARE(service.highlights().size(), 2);
        for (int i = 0; i < 2; ++i) {
            HighlightWindow* w = service.highlights().at(i);
            QVERIFY(w->isVisible());
            QCOMPARE(w->target(), rects.at(i));
            const Qt::WindowFlags flags = w->windowFlags();
            QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
            QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
            QVERIFY(flags.testFlag(Qt::WindowTransparentForInput));
            QVERIFY(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
            QVERIFY(w->testAttribute(Qt::WA_TranslucentBackground));
            QVERIFY(w->testAttribute(Qt::WA_TransparentForMouseEvents));
        }
        // The bounding box surrounds the place; a mark sits on its centre.
        QCOMPARE(service.highlights().first()->geometry(), QRect(96, 46, 88, 28));
        service.highlightSmart({QRectF(300, 200, 40, 40)}, Qt::green, HighlightStyle::pulse);
        QCOMPARE(service.highlights().size(), 1);  // the earlier ones are gone
        QCOMPARE(service.highlights().first()->geometry().center(), QPoint(320, 220) - QPoint(1, 1));
    }

    void hidingTemporarilyKeepsTheWindows() {
        ScreenIntelligenceService service;
        service.highlightSmart({QRectF(0, 0, 10, 10)}, Qt::red, HighlightStyle::solid);
        service.hideAllHighlights(true);
        QCOMPARE(service.highlights().size(), 1);
        QVERIFY(!service.highlights().first()->isVisible());
        service.hideAllHighlights(false);
        QCOMPARE(service.highlights().size(), 0);
        QCOMPARE(service.hideCount(), 3);  // highlightSmart hides what was there first
    }

    void everyStyleDrawsInItsColour_data() {
        QTest::addColumn<int>("style");
        for (HighlightStyle s : allHighlightStyles()) QTest::newRow(qPrintable(displayName(s))) << int(s);
    }
    void everyStyleDrawsInItsColour() {
        QFETCH(int, style);
        const auto s = HighlightStyle(style);
        const QColor color(255, 140, 0);
        HighlightWindow window(QRectF(200, 100, 120, 30), color, s);
        window.show();
        const QImage picture =
            render(&window, QStringLiteral("highlight-") + displayName(s).toLower().replace(' ', '-'));
        QVERIFY(pixelsOf(picture, color, picture.rect()) > 20);
        if (s == HighlightStyle::boundingBox) {
            // A frame: the edge is coloured, the middle lets the text show through.
            QVERIFY(pixelsOf(picture, color, QRect(0, 0, picture.width(), 4)) > picture.width());
            QCOMPARE(pixelsOf(picture, color, picture.rect().adjusted(10, 10, -10, -10)), 0);
        }
    }
};

WT_TEST(TestHighlights)
#include "TestHighlights.moc"
