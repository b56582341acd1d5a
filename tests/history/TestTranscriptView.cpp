// The word-timed transcript: which word is lit, where each word goes, what a click seeks.
#include "history/InteractiveTranscriptionView.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <cmath>
#include <limits>

namespace {
// An empty list leaves wordTimings as a new item has it, so a test that needs a present but empty
// list must assign one itself.
TranscriptionHistoryItem itemWith(const QList<WordTiming>& words, const QString& text = QStringLiteral("text")) {
    TranscriptionHistoryItem item;
    item.text = text;
    if (!words.isEmpty()) item.wordTimings = words;
    return item;
}

// One word per entry, each 0.5 s long, one after the other.
QList<WordTiming> timed(const QStringList& words) {
    QList<WordTiming> list;
    // Word i starts at 0.5 * i, so three words start at 0.0, 0.5 and 1.0 and the last ends at 1.5.
    // Halves are exact in a double, so tests can ask for the very moment one word ends and the
    // next starts.
    for (int i = 0; i < words.size(); ++i) list << WordTiming{words.at(i), 0.5 * i, 0.5};
    return list;
}

using Sizes = QList<QSizeF>;
using Corners = QList<QPointF>;
}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the rows that
// its namesake reads with QFETCH. Each test that needs a view builds its own, so the tests can run
// alone or in any order.
class TestTranscriptView : public QObject {
    Q_OBJECT
private slots:
    void currentWord_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("current");
        // Comparisons such as < and >= with a NaN are false, so a bad start or time must leave the
        // word unlit.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("at its start") << 0.5 << 0.5 << 0.5 << true;
        QTest::newRow("inside") << 0.5 << 0.5 << 0.75 << true;
        // The end is exclusive: 0.5 + 0.5 = 1.0 already belongs to the next word, so words that
        // follow each other are never lit together.
        QTest::newRow("at its end") << 0.5 << 0.5 << 1.0 << false;
        QTest::newRow("before") << 0.5 << 0.5 << 0.4 << false;
        // With an exclusive end, a word of no length covers no moment, not even its own start.
        QTest::newRow("zero long") << 0.5 << 0.0 << 0.5 << false;
        QTest::newRow("start not a number") << nan << 0.5 << 0.5 << false;
        QTest::newRow("time not a number") << 0.5 << 0.5 << nan << false;
    }
    void currentWord() {
        QFETCH(double, start);
        QFETCH(double, duration);
        QFETCH(double, time);
        QFETCH(bool, current);
        QCOMPARE(InteractiveTranscriptionView::isCurrent(WordTiming{"w", start, duration}, time), current);
    }

    // "hello" 0.0 s and "world" 0.5 s: at 0.5 s "world" is lit, at 1.0 s nothing is.
    void theLitWordFollowsTheTime() {
        InteractiveTranscriptionView view;
        view.setItem(itemWith(timed({"hello", "world"})));
        const QList<std::pair<double, QList<int>>> cases{
            {0.0, {0}}, {0.49, {0}}, {0.5, {1}}, {0.99, {1}}, {1.0, {}}, {-1.0, {}}};
        // One view goes through all the times in turn, so the empty results at 1.0 and -1.0 also
        // show that a word lit earlier goes dark again.
        for (const auto& [time, lit] : cases) {
            view.setCurrentTime(time);
            QVERIFY2(view.currentWords() == lit, qPrintable(QString::number(time)));
        }
        // Overlapping timings light both.
        view.setItem(itemWith({{"a", 0, 1}, {"b", 0.5, 1}}));
        // "a" covers 0 to 1 and "b" covers 0.5 to 1.5, so 0.75 falls in both.
        view.setCurrentTime(0.75);
        QCOMPARE(view.currentWords(), (QList<int>{0, 1}));
    }

    void placement_data() {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("rightToLeft");
        QTest::addColumn<Corners>("corners");
        // 40 + 60 fills the 100 exactly and still fits; the third item would need 110, so it drops
        // to y = 20.
        QTest::newRow("exact fit stays on its row")
            << Sizes{{40, 20}, {60, 20}, {10, 20}} << 100.0 << false << Corners{{0, 0}, {40, 0}, {0, 20}};
        // The third item would reach 120, so it wraps, to y = 30 from the taller first item and
        // not 20 from its neighbour.
        QTest::newRow("the next row starts below the tallest item above it")
            << Sizes{{40, 30}, {40, 20}, {40, 20}} << 100.0 << false << Corners{{0, 0}, {40, 0}, {0, 30}};
        // Corners are top left ones in both directions: 100 - 40 = 60, then 60 - 50 = 10. Only 10
        // is left for the item of 30, so it starts a new row at 100 - 30 = 70.
        QTest::newRow("right to left fills from the right")
            << Sizes{{40, 20}, {50, 20}, {30, 20}} << 100.0 << true << Corners{{60, 0}, {10, 0}, {70, 20}};
        // An item breaks to a new row only if its row already holds something, so the 150 wide one
        // stays at y = 0 and the next goes below it at 40.
        QTest::newRow("a word wider than the row starts no blank row")
            << Sizes{{150, 40}, {30, 20}} << 100.0 << false << Corners{{0, 0}, {0, 40}};
        // The wide item leaves the first row for y = 20, and its height of 40 puts the last one at
        // 60.
        QTest::newRow("a wide word after others gets a row of its own")
            << Sizes{{30, 20}, {150, 40}, {30, 20}} << 100.0 << false << Corners{{0, 0}, {0, 20}, {0, 60}};
    }
    void placement() {
        QFETCH(Sizes, sizes);
        QFETCH(double, width);
        QFETCH(bool, rightToLeft);
        QFETCH(Corners, corners);
        QCOMPARE(InteractiveTranscriptionView::place(sizes, width, rightToLeft), corners);
    }

    // Never zero high, before it is shown and at any width; words are never cut.
    void itsHeightFollowsItsWords() {
        InteractiveTranscriptionView view;
        view.setItem(itemWith(timed(QString("the quick brown fox jumps over the lazy dog again and again").split(' '))));
        const int wide = view.heightForWidth(800);
        const int narrow = view.heightForWidth(160);
        QVERIFY(wide > 2 * InteractiveTranscriptionView::kMargin);
        QVERIFY2(narrow > wide, qPrintable(QString("%1 %2").arg(narrow).arg(wide)));
        view.resize(160, narrow);
        // The height is a whole number while the rects are fractional, so half a pixel is allowed
        // for rounding.
        for (const QRectF& r : view.wordRects()) QVERIFY(r.bottom() <= narrow - InteractiveTranscriptionView::kMargin + 0.5);
    }

    // A word wider than the row wraps inside its own item, starting at the top.
    void aWideWordWrapsInsideItsItem() {
        InteractiveTranscriptionView view;
        // Sixty letters without a space give no word boundary to wrap at, so the break has to fall
        // inside the word.
        view.setItem(itemWith(timed({QString(60, QChar('m')), "next"})));
        view.resize(200, view.heightForWidth(200));
        const QList<QRectF> rects = view.wordRects();
        QCOMPARE(rects.size(), 2);
        QCOMPARE(rects.at(0).top(), double(InteractiveTranscriptionView::kMargin));
        QVERIFY(rects.at(0).width() <= 200 - 2 * InteractiveTranscriptionView::kMargin);
        // With padding above and below the text, a one-line item is a line plus two paddings.
        // Twice that less four paddings is two bare lines, so the wide word must take more than
        // that.
        QVERIFY(rects.at(0).height() > 2 * rects.at(1).height() - 4 * InteractiveTranscriptionView::kWordPadding);
        QCOMPARE(rects.at(1).top(), rects.at(0).bottom());
    }

    void anArabicTranscriptStartsAtTheRightEdge() {
        InteractiveTranscriptionView view;
        view.setItem(itemWith(timed({"مرحبا", "بالعالم", "اليوم"})));
        // Qt holds back the resize event of a widget that is not shown, so the rects must be right
        // for 400 without it.
        view.resize(400, view.heightForWidth(400));
        QVERIFY(view.isRightToLeft());
        const QList<QRectF> rects = view.wordRects();
        QCOMPARE(rects.at(0).right(), double(400 - InteractiveTranscriptionView::kMargin));
        // This also needs the first two words to share a row, since a wrapped word would start at
        // the right edge again.
        QVERIFY(rects.at(1).right() <= rects.at(0).left());
        QVERIFY(!view.hasMissingGlyphs());
    }

    // Scripts of other fonts (CJK, Hebrew, emoji) come from fallback fonts: no missing glyph, no overlap.
    void otherScriptsShowWithoutOverlap() {
        InteractiveTranscriptionView view;
        view.setItem(itemWith(timed({"今天", "天气", "很好", "東京", "です", "שלום", "ok", "🙂"})));
        view.resize(180, view.heightForWidth(180));
        QVERIFY(!view.hasMissingGlyphs());
        const QList<QRectF> rects = view.wordRects();
        // Each pair is checked once. Rects that merely share an edge do not intersect, so
        // neighbours may touch.
        for (int i = 0; i < rects.size(); ++i)
            for (int j = i + 1; j < rects.size(); ++j)
                QVERIFY2(!rects.at(i).intersects(rects.at(j)), qPrintable(QString("%1 %2").arg(i).arg(j)));
    }

    void clicksSeekToTheClickedWord() {
        InteractiveTranscriptionView view;
        view.setItem(itemWith(timed({"hello", "world"})));
        view.resize(400, view.heightForWidth(400));
        QList<double> seeks;
        view.onSeek = [&](double s) { seeks << s; };
        const QList<QRectF> rects = view.wordRects();
        // Either end of the word, and its trailing space, seek to its start.
        QTest::mouseClick(&view, Qt::LeftButton, {}, rects.at(1).topLeft().toPoint() + QPoint(1, 1));
        // toPoint() rounds to whole pixels, so one pixel inwards keeps the click inside the word.
        QTest::mouseClick(&view, Qt::LeftButton, {}, rects.at(1).bottomRight().toPoint() - QPoint(1, 1));
        QTest::mouseClick(&view, Qt::LeftButton, {}, rects.at(0).center().toPoint());
        // Outside every word, nothing.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(390, view.height() - 2));
        // Four clicks give three seeks: two on "world" at 0.5, one on "hello" at 0.0.
        QCOMPARE(seeks, (QList<double>{0.5, 0.5, 0.0}));
        QCOMPARE(view.currentTime(), 0.0);  // the view seeks nothing itself
        const auto moveTo = [&view](QPointF at) {
            // Qt passes a move with no button held only to a widget with mouse tracking on, so the
            // cursor checks depend on that too.
            QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&view, &move);
        };
        moveTo(rects.at(0).center());
        QCOMPARE(view.cursor().shape(), Qt::PointingHandCursor);
        moveTo(QPointF(390, view.height() - 2));
        QCOMPARE(view.cursor().shape(), Qt::ArrowCursor);
    }

    void withoutTimingsItShowsSelectableText_data() {
        QTest::addColumn<bool>("emptyList");
        QTest::newRow("no timings") << false;
        QTest::newRow("an empty list") << true;
    }
    void withoutTimingsItShowsSelectableText() {
        QFETCH(bool, emptyList);
        InteractiveTranscriptionView view;
        TranscriptionHistoryItem item = itemWith({}, "plain words here");
        // This makes the list present but empty, which must end in the same plain text as no list
        // at all.
        if (emptyList) item.wordTimings = QList<WordTiming>();
        view.setItem(item);
        QVERIFY(view.showsPlainText());
        QCOMPARE(view.plainText()->text(), QString("plain words here"));
        QVERIFY(view.plainText()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(view.heightForWidth(300) > 2 * InteractiveTranscriptionView::kMargin);
        // Right-to-left text reads from the right edge.
        view.setItem(itemWith({}, "مرحبا بك في البرنامج"));
        view.resize(300, view.heightForWidth(300));
        // Showing the view and running the event loop delivers the held back resize, so the label
        // has its place before it is measured.
        view.show();
        QApplication::processEvents();
        // QRect::right() is left + width - 1, hence the extra 1.
        QCOMPARE(view.plainText()->geometry().right(), 300 - InteractiveTranscriptionView::kMargin - 1);
        // Drawn at the right: the first inked column is past the middle.
        const QImage drawn = view.plainText()->grab().toImage();
        // The image width stands for "no ink yet". The outer loop goes on only while that holds,
        // because the break leaves just the inner one.
        int firstInk = drawn.width();
        for (int x = 0; x < drawn.width() && firstInk == drawn.width(); ++x)
            for (int y = 0; y < drawn.height(); ++y)
                if (qGray(drawn.pixel(x, y)) < 128) {
                    firstInk = x;
                    break;
                }
        // Both numbers are in pixels of the image, so the comparison holds on a scaled screen too.
        QVERIFY2(firstInk > drawn.width() / 2, qPrintable(QString::number(firstInk)));
    }
};

WT_TEST(TestTranscriptView)
#include "TestTranscriptView.moc"
