#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {
QPalette paletteOf(const QColor& window, const QColor& base, const QColor& text) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    return p;
}

// Puts the palette on the application for one scope.
struct PaletteScope {
    explicit PaletteScope(const QPalette& p) : before(QApplication::palette()) {
        QApplication::setPalette(p);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    }
    ~PaletteScope() {
        QApplication::setPalette(before);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    }
    QPalette before;
};
}  // namespace

class TestStyleTokens : public QObject {
    Q_OBJECT
private slots:
    // A design size is drawn as that many pixels, whatever the screen's dots per inch.
    void fontSizesArePixels_data() {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<int>("pixels");
        QTest::newRow("caption") << 10.0 << 10;
        QTest::newRow("body") << 13.0 << 13;
        QTest::newRow("title") << 22.0 << 22;
        QTest::newRow("half rounds up") << 12.5 << 13;
    }
    void fontSizesArePixels() {
        QFETCH(qreal, size);
        QFETCH(int, pixels);
        for (const QFont& f : {Typography::font(size), Typography::monospaced(size)}) {
            QCOMPARE(f.pixelSize(), pixels);
            QCOMPARE(f.pointSizeF(), -1.0);
            QVERIFY(Typography::isTokenFont(f));
        }
        QCOMPARE(Typography::font(size, Typography::FontWeight::semibold).weight(), QFont::DemiBold);
    }

    void pointSizedFontIsNoToken() {
        QFont points = QApplication::font();
        points.setPointSizeF(13);
        QVERIFY(!Typography::isTokenFont(points));
        QFont offScale = Typography::font(13);
        offScale.setPixelSize(19);
        QVERIFY(!Typography::isTokenFont(offScale));
    }

    // Secondary text is a real blend (dimmer than the primary) that still reads at 4.5:1 on
    // the window and on fields; accents as text and white on accent fills keep it too.
    void textColoursKeepContrast_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("light") << paletteOf(QColor(0xef, 0xef, 0xef), Qt::white, Qt::black);
        QTest::newRow("dark") << screen_shot::darkPalette();
        QTest::newRow("grey window, white base") << paletteOf(QColor(0xd4, 0xd0, 0xc8), Qt::white, Qt::black);
        QTest::newRow("dark, soft text") << paletteOf(QColor(0x30, 0x30, 0x38), QColor(0x24, 0x24, 0x2a),
                                                      QColor(0xc8, 0xc8, 0xc8));
    }
    void textColoursKeepContrast() {
        QFETCH(QPalette, palette);
        using AppColors::Role;
        const QColor window = palette.color(QPalette::Window), base = palette.color(QPalette::Base);
        const QColor primary = AppColors::color(Role::primaryText, palette);
        const QColor secondary = AppColors::color(Role::secondaryText, palette);
        QCOMPARE(primary, palette.color(QPalette::WindowText));
        QVERIFY2(AppColors::contrast(secondary, window) < AppColors::contrast(primary, window) - 1.0,
                 qPrintable(secondary.name()));
        for (Role role : {Role::secondaryText, Role::blueText, Role::greenText, Role::orangeText, Role::redText,
                          Role::purpleText}) {
            const QColor c = AppColors::color(role, palette);
            QVERIFY2(AppColors::contrast(c, window) >= 4.5, qPrintable(c.name() + " on " + window.name()));
            QVERIFY2(AppColors::contrast(c, base) >= 4.5, qPrintable(c.name() + " on " + base.name()));
        }
        for (const QColor& accent : {AppColors::blue(), AppColors::green(), AppColors::orange(), AppColors::red()})
            QVERIFY(AppColors::contrast(AppColors::buttonFill(accent), AppColors::onAccent()) >= 4.5);
        // The selection's shape stands 3:1 off what it sits among (the window, fields and
        // unselected segments, a sidebar shaded toward the text); its text reads 4.5:1 on it.
        const QColor fill = AppColors::selectionFill(palette), ink = AppColors::selectionText(palette);
        const QColor text = palette.color(QPalette::WindowText);
        const QColor sidebar((window.red() * 96 + text.red() * 4) / 100, (window.green() * 96 + text.green() * 4) / 100,
                             (window.blue() * 96 + text.blue() * 4) / 100);
        for (const QColor& beside : {window, base, sidebar})
            QVERIFY2(AppColors::contrast(fill, beside) >= 3.0, qPrintable(fill.name() + " beside " + beside.name()));
        QVERIFY2(AppColors::contrast(ink, fill) >= 4.5, qPrintable(ink.name() + " on " + fill.name()));
    }

    // A disabled highlight (a disabled slider's groove) takes the disabled role where the
    // desktop's palette left it the active accent; a disabled grey of the desktop's own stays.
    void disabledHighlightsTakeTheDisabledRole() {
        QPalette accentEverywhere = screen_shot::darkPalette();
        QCOMPARE(accentEverywhere.color(QPalette::Disabled, QPalette::Highlight),
                 accentEverywhere.color(QPalette::Active, QPalette::Highlight));
        const QPalette mended = AppColors::disabledHighlights(accentEverywhere);
        QCOMPARE(mended.color(QPalette::Disabled, QPalette::Highlight),
                 accentEverywhere.color(QPalette::Disabled, QPalette::WindowText));
        QCOMPARE(mended.color(QPalette::Active, QPalette::Highlight),
                 accentEverywhere.color(QPalette::Active, QPalette::Highlight));

        QPalette own = accentEverywhere;
        own.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x55, 0x55, 0x55));
        QCOMPARE(AppColors::disabledHighlights(own).color(QPalette::Disabled, QPalette::Highlight), QColor(0x55, 0x55, 0x55));

        // And on the application, as a desktop's palette arrives.
        AppColors::followPaletteChanges();
        PaletteScope scope(accentEverywhere);
        QCOMPARE(QApplication::palette().color(QPalette::Disabled, QPalette::Highlight), AppColors::disabledText());
    }

    void contrastRatio_data() {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor(0x77, 0x77, 0x77) << QColor(0x77, 0x77, 0x77) << 1.0;
        // The measurement: disabled grey on the light window.
        QTest::newRow("190 on 239") << QColor(190, 190, 190) << QColor(239, 239, 239) << 1.62;
    }
    void contrastRatio() {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(std::abs(AppColors::contrast(a, b) - ratio) < 0.01, qPrintable(QString::number(AppColors::contrast(a, b))));
        QCOMPARE(AppColors::contrast(a, b), AppColors::contrast(b, a));
    }

    // A label coloured from the tokens takes the same token under a new desktop palette;
    // a colour of its own stays.
    void labelsFollowThePalette() {
        AppColors::followPaletteChanges();
        QWidget window;
        QLabel* secondary = WindowParts::textLabel("secondary", Typography::font(13), AppColors::secondaryText(), &window);
        QColor faint = AppColors::primaryText();
        faint.setAlphaF(0.5f);
        QLabel* translucent = WindowParts::textLabel("faint", Typography::font(13), faint, &window);
        QLabel* own = WindowParts::textLabel("own", Typography::font(13), QColor(0x12, 0x34, 0x56), &window);
        {
            PaletteScope dark(screen_shot::darkPalette());
            QCOMPARE(secondary->palette().color(QPalette::WindowText), AppColors::secondaryText());
            QVERIFY(AppColors::contrast(secondary->palette().color(QPalette::WindowText), QColor(0x2b, 0x2b, 0x2b)) >= 4.5);
            QColor expected = AppColors::primaryText();
            expected.setAlphaF(0.5f);
            QCOMPARE(translucent->palette().color(QPalette::WindowText).rgba(), expected.rgba());
            QCOMPARE(own->palette().color(QPalette::WindowText), QColor(0x12, 0x34, 0x56));
            QVERIFY(AppColors::isToken(secondary->palette().color(QPalette::WindowText)));
            QVERIFY(!AppColors::isToken(own->palette().color(QPalette::WindowText)));
        }
        QCOMPARE(secondary->palette().color(QPalette::WindowText), AppColors::secondaryText());
    }

    // Placeholders read on their fields whatever the desktop's palette brought: a dark one
    // that kept the light palette's translucent black, a light one with a faint grey, and
    // one that is already fine (left as it is).
    void placeholdersReadOnTheirFields_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("kept");
        QPalette dark = screen_shot::darkPalette();
        dark.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 128));
        QTest::newRow("dark with the light placeholder") << dark << false;
        QPalette light = paletteOf(QColor(0xef, 0xef, 0xef), Qt::white, Qt::black);
        light.setColor(QPalette::PlaceholderText, QColor(0xd8, 0xd8, 0xd8));
        QTest::newRow("light with a faint grey") << light << false;
        QTest::newRow("the test dark palette") << screen_shot::darkPalette() << true;
    }
    void placeholdersReadOnTheirFields() {
        QFETCH(QPalette, palette);
        QFETCH(bool, kept);
        AppColors::followPaletteChanges();
        PaletteScope scope(palette);
        const QColor placeholder = QApplication::palette().color(QPalette::PlaceholderText);
        QCOMPARE(placeholder == palette.color(QPalette::PlaceholderText), kept);
        // The pixels of a real field: its hint against its base.
        QLineEdit field;
        field.setPlaceholderText("Search transcriptions...");
        field.resize(260, 32);
        field.ensurePolished();
        const QImage picture = field.grab().toImage();
        const screen_shot::Measured m =
            screen_shot::measure(picture, QRect(4, 4, 200, 24), field.palette().color(QPalette::Base));
        QVERIFY2(m.ratio >= 4.0, qPrintable(QString("placeholder %1 on %2: %3:1")
                                                .arg(m.text.name(), m.background.name())
                                                .arg(m.ratio)));
    }

    // What the screenshot check reads from pixels: background the most common colour, text
    // the one most unlike it, translucent pixels over what lies behind.
    void measuredContrast() {
        QImage picture(40, 20, QImage::Format_ARGB32);
        picture.fill(QColor(239, 239, 239));
        for (int x = 5; x < 15; ++x) picture.setPixelColor(x, 10, QColor(190, 190, 190));
        picture.setPixelColor(30, 3, Qt::black);  // a lone pixel is noise, not text
        screen_shot::Measured m = screen_shot::measure(picture, picture.rect(), Qt::white);
        QCOMPARE(m.background, QColor(239, 239, 239));
        QCOMPARE(m.text, QColor(190, 190, 190));
        QVERIFY(std::abs(m.ratio - 1.62) < 0.01);

        picture.fill(Qt::transparent);
        for (int x = 5; x < 15; ++x) picture.setPixelColor(x, 10, Qt::white);
        m = screen_shot::measure(picture, picture.rect(), QColor(0x2b, 0x2b, 0x2b));
        QCOMPARE(m.background, QColor(0x2b, 0x2b, 0x2b));
        QCOMPARE(m.text, QColor(Qt::white));
    }
};

WT_TEST(TestStyleTokens)
#include "TestStyleTokens.moc"
