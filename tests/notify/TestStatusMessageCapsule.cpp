/*
 * Checks the size, wrapping, eliding and painting of StatusMessageCapsule. Expected sizes are
 * worked out from the capsule's own font metrics plus 16 pixels across and 8 down, so they hold
 * for whatever font is installed. Painting is checked by reading pixels from a picture of the
 * capsule on a backdrop of known colour, which lets the blended values be calculated. Positions
 * are in logical pixels and are multiplied by the picture's device pixel ratio before a pixel is
 * read.
 */
#include "notify/StatusMessageCapsule.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <climits>
#include <cmath>

class TestStatusMessageCapsule : public QObject {
    Q_OBJECT
private slots:
    void sizedToItsTextAndOutlinedForErrors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isError");
        QTest::newRow("plain") << "StatusMessageCapsule" << "Processing..." << false;
        QTest::newRow("error") << "StatusMessageCapsuleError" << "Error: Request timed out" << true;
    }
    // Compares the size with the font metrics first, then samples the picture at points where only
    // the fill, the outline or the text can decide the colour.
    void sizedToItsTextAndOutlinedForErrors() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, isError);
        QWidget desktop;
        desktop.setAutoFillBackground(true);
        QPalette palette = desktop.palette();
        palette.setColor(QPalette::Window, QColor(90, 120, 150));
        desktop.setPalette(palette);
        // The desktop is the parent and deletes the capsule, so there is no delete here.
        auto* capsule = new StatusMessageCapsule(text, isError, &desktop);
        const QFontMetricsF metrics(StatusMessageCapsule::textFont());
        QCOMPARE(StatusMessageCapsule::textFont().pixelSize(), 11);
        // The text width is rounded up before the margins are added: an advance of 61.3 gives 62 +
        // 16 = 78. Rounding down could leave too little room and elide the text.
        QCOMPARE(capsule->sizeHint(), QSize(int(std::ceil(metrics.horizontalAdvance(text))) + 16,
                                            int(std::ceil(metrics.height())) + 8));
        capsule->resize(capsule->sizeHint());
        capsule->move(6, 6);
        desktop.resize(capsule->width() + 12, capsule->height() + 12);
        QCOMPARE(capsule->shownText(), text);  // whole at its own size
        const QImage image = screen_shot::save(&desktop, QStringLiteral("notify"), name);
        const qreal dpr = image.devicePixelRatio();
        // Turns logical into physical pixels: at a ratio of 2, the point (10, 20) is read at (20,
        // 40).
        const auto at = [&](int x, int y) { return image.pixelColor(QPoint(int(x * dpr), int(y * dpr))); };
        // The fill is black at 73 % over the desktop; the outline red only for an error.
        const QColor fill = at(6 + 4, 6 + capsule->height() / 2);
        QVERIFY(fill.red() < 60 && fill.green() < 60);
        // The middle of the top edge is away from the rounded corners. Red at 0.8 over the fill
        // comes to about 209 with green near 6, while the fill alone has red near 24.
        const QColor edge = at(6 + capsule->width() / 2, 6);
        QCOMPARE(edge.red() > 150 && edge.green() < 90, isError);
        // The text shows in white.
        int bright = 0;
        for (int y = 6; y < 6 + capsule->height(); ++y)
            for (int x = 6; x < 6 + capsule->width(); ++x)
                if (qGray(at(x, y).rgb()) > 200) ++bright;
        QVERIFY(bright > 20);
    }

    // The height is enough for one line and the width is too small for the text, so the capsule
    // has to shorten it.
    void aNarrowCapsuleElides() {
        StatusMessageCapsule capsule("Error: the service did not answer in time");
        capsule.resize(80, capsule.sizeHint().height());
        QVERIFY(capsule.shownText().endsWith(QChar(0x2026)));
        // The shortened text, ellipsis included, must itself fit. The half pixel allows for
        // fractional widths.
        QVERIFY(QFontMetricsF(StatusMessageCapsule::textFont()).horizontalAdvance(capsule.shownText()) <=
                capsule.textRect().width() + 0.5);
        capsule.setError(true);
        QVERIFY(capsule.isError());
    }

    // The outline is the only thing an error changes: same size, fill and text.
    void anErrorOnlyAddsTheOutline_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxWidth");  // 0: as wide as the text needs
        QTest::newRow("one line") << "Network Offline" << 0;
        QTest::newRow("wrapped") << "Error: the service did not answer in time, trying again" << 150;
        QTest::newRow("empty") << "" << 0;
    }
    // Draws the same text with and without the error flag and compares the two pictures pixel by
    // pixel.
    void anErrorOnlyAddsTheOutline() {
        QFETCH(QString, text);
        QFETCH(int, maxWidth);
        QCOMPARE(StatusMessageCapsule::outlineColor(false).alpha(), 0);
        QCOMPARE(StatusMessageCapsule::outlineColor(true), QColor::fromRgbF(1, 0, 0, 0.8F));
        // Both arrays are indexed by the flag, false being 0 and true 1. Size and picture are
        // copied out because each Backdrop is gone at the end of its round.
        QImage pictures[2];
        QSize sizes[2];
        for (bool isError : {false, true}) {
            Backdrop backdrop(text, isError, maxWidth);
            sizes[isError] = backdrop.capsule->size();
            pictures[isError] = backdrop.grab();
        }
        // This must come before the pixel loop: the backdrop is sized from the capsule, so equal
        // sizes also make the pictures equally large and keep the reads from the second one in
        // range.
        QCOMPARE(sizes[0], sizes[1]);
        const QImage& plain = pictures[0];
        const QImage& error = pictures[1];
        const qreal dpr = plain.devicePixelRatio();
        const QRect capsule(kInset, kInset, sizes[0].width(), sizes[0].height());
        int outlined = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                if (plain.pixel(x, y) == error.pixel(x, y)) continue;
                // Every pixel that differs lies on the rim, within the line's width and its smoothing.
                const QPointF at(x / dpr, y / dpr);
                QPainterPath inner;
                // The shape starts two pixels inside the edge. A difference within it would mean
                // that the error flag changed the fill or the text.
                inner.addRoundedRect(QRectF(capsule).adjusted(2, 2, -2, -2), 6, 6);
                const bool onRim = !inner.contains(at);
                QVERIFY2(onRim, qPrintable(QStringLiteral("%1,%2 differs inside the capsule").arg(at.x()).arg(at.y())));
                ++outlined;
            }
        QVERIFY(outlined > capsule.width());  // the outline runs all the way round
        // Without an error the rim is the fill over the backdrop: no border shows.
        const QColor rim = plain.pixelColor(QPoint(int((kInset + capsule.width() / 2) * dpr), int((kInset + 0.5) * dpr)));
        const QColor inner = plain.pixelColor(QPoint(int((kInset + capsule.width() / 2) * dpr), int((kInset + 2.5) * dpr)));
        QVERIFY2(std::abs(rim.red() - inner.red()) <= 8 && std::abs(rim.green() - inner.green()) <= 8,
                 qPrintable(QDebug::toString(rim) + QDebug::toString(inner)));
        // The expected values are 90 * 0.27 = 24 for red and 150 * 0.27 = 40 for blue, with 3
        // allowed for rounding in the blend.
        QVERIFY(std::abs(inner.red() - int(90 * 0.27)) <= 3 && std::abs(inner.blue() - int(150 * 0.27)) <= 3);
    }

    // A text wider than the room wraps at words, each line centred, all of it inside the capsule.
    void aLongMessageWrapsWithCentredLines() {
        const QString text = QStringLiteral("Error: the service did not answer in time, trying again");
        Backdrop backdrop(text, true, 150);
        StatusMessageCapsule* capsule = backdrop.capsule;
        QVERIFY(capsule->width() <= 150);
        const QStringList lines = capsule->shownLines();
        QVERIFY(lines.size() >= 2);
        // Joining with single spaces gives back the text only if each break replaced one space and
        // nothing was cut.
        QCOMPARE(lines.join(QLatin1Char(' ')), text);  // every word, none elided
        const QFontMetricsF metrics(StatusMessageCapsule::textFont());
        qreal widest = 0;
        for (const QString& line : lines) {
            QVERIFY(metrics.horizontalAdvance(line) <= capsule->textRect().width() + 0.5);
            widest = std::max(widest, metrics.horizontalAdvance(line));
        }
        // 150 is a limit and not a target, so the capsule shrinks to its widest line.
        QCOMPARE(capsule->width(), int(std::ceil(widest)) + 16);  // no wider than its widest line needs
        // The first line counts with its full height and each further one with the line spacing.
        // With a height of 13 and a spacing of 14, three lines need 13 + 28 = 41, and 49 with the
        // margins.
        QCOMPARE(capsule->height(),
                 int(std::ceil(metrics.height() + (lines.size() - 1) * metrics.lineSpacing())) + 8);
        const QImage image = screen_shot::save(&backdrop, QStringLiteral("notify"), QStringLiteral("StatusMessageCapsuleWrapped"));
        const qreal dpr = image.devicePixelRatio();
        // Each line's ink sits as far from the left edge as from the right.
        const int top = kInset + (capsule->height() - int(std::ceil(metrics.height() + (lines.size() - 1) * metrics.lineSpacing()))) / 2;
        for (int i = 0; i < lines.size(); ++i) {
            // Start values that any ink replaces. A line without ink keeps right at -1 and fails
            // the check below.
            int left = INT_MAX, right = -1;
            // Above the baseline and below the descenders of the line before.
            const qreal lineTop = top + i * metrics.lineSpacing();
            // If the font is taller than its line spacing, the previous line reaches down into
            // this one by the difference, so the scan starts below that.
            const int y0 = int((lineTop + std::max<qreal>(0, metrics.height() - metrics.lineSpacing()) + 1) * dpr);
            const int y1 = int((lineTop + metrics.ascent()) * dpr);
            // The scan stays three pixels away from both sides to miss the outline. The grey limit
            // of 150 lies above the backdrop and pure red, yet low enough to count the softer
            // edges of letters.
            for (int y = y0; y < y1; ++y)
                for (int x = int((kInset + 3) * dpr); x < int((kInset + capsule->width() - 3) * dpr); ++x)
                    if (qGray(image.pixel(x, y)) > 150) left = std::min(left, x), right = std::max(right, x);
            QVERIFY2(right > left, qPrintable(lines[i]));
            // The rightmost pixel is itself ink, so the gap begins at right + 1. With a ratio of 1
            // and a width of 146, left 16 and right 141 give 10 on both sides.
            const qreal before = left / dpr - kInset, after = kInset + capsule->width() - (right + 1) / dpr;
            QVERIFY2(std::abs(before - after) <= 2.5,
                     qPrintable(QStringLiteral("line %1: %2 left, %3 right").arg(i).arg(before).arg(after)));
        }
    }

    // An empty text still shows the dark capsule with its margins.
    void anEmptyTextKeepsItsMargins() {
        Backdrop backdrop(QString(), false, 0);
        StatusMessageCapsule* capsule = backdrop.capsule;
        const QFontMetricsF metrics(StatusMessageCapsule::textFont());
        // No text leaves a width of 0 + 16, but the height is still that of one line.
        QCOMPARE(capsule->size(), QSize(16, int(std::ceil(metrics.height())) + 8));
        QCOMPARE(capsule->shownText(), QString());
        const QImage image = screen_shot::save(&backdrop, QStringLiteral("notify"), QStringLiteral("StatusMessageCapsuleEmpty"));
        const qreal dpr = image.devicePixelRatio();
        // Eight pixels in is the middle of the 16 pixel width. The fill should give about 24, 32
        // and 40 there, just below the three limits.
        const QColor middle = image.pixelColor(QPoint(int((kInset + 8) * dpr), int((kInset + capsule->height() / 2) * dpr)));
        QVERIFY(middle.red() < 40 && middle.green() < 45 && middle.blue() < 50);
    }

    // A capsule lower than its lines shows what fits and ends in an ellipsis.
    void aLowCapsuleElidesItsLastLine() {
        StatusMessageCapsule capsule(QStringLiteral("Error: the service did not answer in time, trying again"), true);
        const QSize two = capsule.sizeForWidth(150);
        capsule.resize(two.width(), capsule.sizeHint().height());
        const QStringList lines = capsule.shownLines();
        // The first line must stay and take the ellipsis, so the start of the message can still be
        // read.
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.front().endsWith(QChar(0x2026)));
        QVERIFY(lines.front().startsWith(QStringLiteral("Error:")));
    }

private:
    // Distance from the backdrop's edge to the capsule on all sides. The tests add it to capsule
    // coordinates to find a point in the picture.
    static constexpr int kInset = 6;
    // A capsule on a coloured desktop, at the size it asks for within `maxWidth`.
    struct Backdrop : QWidget {
        StatusMessageCapsule* capsule;
        Backdrop(const QString& text, bool isError, int maxWidth) {
            setAutoFillBackground(true);
            QPalette p = palette();
            p.setColor(QPalette::Window, QColor(90, 120, 150));
            setPalette(p);
            capsule = new StatusMessageCapsule(text, isError, this);
            // A maxWidth of 0 means no limit and takes the one-line hint; otherwise the text may
            // wrap within that width.
            capsule->resize(maxWidth > 0 ? capsule->sizeForWidth(maxWidth) : capsule->sizeHint());
            capsule->move(kInset, kInset);
            resize(capsule->width() + 2 * kInset, capsule->height() + 2 * kInset);
        }
        // Hides QWidget::grab(), which returns a QPixmap, because the tests need an image whose
        // pixels can be read.
        QImage grab() { return QWidget::grab().toImage(); }
    };
};

WT_TEST(TestStatusMessageCapsule)
#include "TestStatusMessageCapsule.moc"
