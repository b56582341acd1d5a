/*
 * Exercises keyword search over recognised text at three levels. Hand-made lines with fixed 10 px
 * characters go straight to the matcher, so expected boxes are plain arithmetic; a fake recogniser
 * then drives the service to check threading, failure and teardown; last, the Tesseract recogniser
 * reads pages painted here with known ink positions. Lines carry boxes measured from the top left,
 * while the matcher answers in boxes measured from the bottom left, so expectations are flipped
 * before they are compared. Data-driven tests take their rows from the function of the same name
 * ending in _data.
 */
#include "platform/linux/TesseractTextRecognizer.h"
#include "screen/TextRecognitionService.h"
#include "support/EventDrain.h"
#include "support/FakeScreen.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QPainter>
#include <QTest>
#include <QThread>

// QtTest stores table cells by meta type, so the list types used in addColumn and QFETCH are
// declared here. The macro specialises a Qt template, so it stands at global scope, and the Panel
// one can only follow the struct.
Q_DECLARE_METATYPE(QList<QRectF>)

namespace {
// A part of a painted page: its colours and its 22 px words, one a row.
struct Panel {
    QColor background;
    QColor ink;
    QStringList words;
    // Last and defaulted, so a brace list may leave it out: {white, black, {"Invoice"}} is a
    // regular-weight panel, and a trailing true makes it bold.
    bool bold = false;
};
}  // namespace
Q_DECLARE_METATYPE(QList<Panel>)
Q_DECLARE_METATYPE(QList<TextRecognizer::Line>)

// Finding keywords in recognised lines, and the recogniser itself.
class TestTextRecognition : public QObject {
    Q_OBJECT
    using Line = TextRecognizer::Line;
    static constexpr int kHeight = 100;  // of the image the fake lines stand in

    // The position in this list is the row number that at() takes: entry n has its top at 10 * n,
    // and its width is 10 px per character, as in "Unsaved SAVE" with 12 characters and 120 px.
    // Inserting an entry shifts the rows of those below it and breaks the expectations. "Cancel"
    // starts at x 5, off the character grid, so its box cannot be mistaken for a computed one.
    static QList<Line> lines() {
        return {FakeTextRecognizer::line("Save As...", QRectF(0, 0, 100, 10)),
                FakeTextRecognizer::line("Unsaved SAVE", QRectF(0, 10, 120, 10)),
                FakeTextRecognizer::line("Saved", QRectF(0, 20, 50, 10)),
                FakeTextRecognizer::line("Size 3.5 mm or 3x5", QRectF(0, 30, 180, 10)),
                FakeTextRecognizer::line("Total: 42", QRectF(0, 40, 90, 10)),
                FakeTextRecognizer::line("(beta) open file", QRectF(0, 50, 160, 10)),
                FakeTextRecognizer::line("save and save", QRectF(0, 60, 130, 10)),
                FakeTextRecognizer::line("İİ Save", QRectF(0, 70, 70, 10)),
                // The recogniser gave no character boxes for this one.
                Line{"Cancel", QRectF(5, 80, 60, 10), {}, 50}};
    }
    // A box of the fake lines (10 wide per character) in the answer's bottom-up pixels.
    static QRectF at(int line, int firstChar, int chars) {
        // The y is the distance from the image bottom to the box's lower edge. For at(1, 8, 4) the
        // line spans 10 to 20 from the top, so y is 100 - 10 - 10 = 80, x is 80 and the width 40.
        return QRectF(10.0 * firstChar, kHeight - 10.0 * line - 10, 10.0 * chars, 10);
    }

private slots:
    // QtTest runs this first to fill the table, then calls findsWholeWordsOnTheRecognisedText once
    // for each row.
    void findsWholeWordsOnTheRecognisedText_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QList<QRectF>>("boxes");
        // Row 1 matches at character 8, past "Unsaved ", and not inside "Unsaved". Row 2, "Saved",
        // is left out because a letter follows the match. Row 6 holds the word twice but gives one
        // box.
        QTest::newRow("every line, any case, not inside a word, the first place of a line only")
            << "Save" << QList<QRectF>{at(0, 0, 4), at(1, 8, 4), at(6, 0, 4), at(7, 3, 4)};
        // Each "İ" becomes two code units in lower case. An index found in a lowercased copy of
        // row 7 would be 5, not 3, and the box would start at x 50 instead of 30.
        QTest::newRow("characters that lowercase longer do not shift the box") << "save" << QList<QRectF>{
            at(0, 0, 4), at(1, 8, 4), at(6, 0, 4), at(7, 3, 4)};
        QTest::newRow("a dot is a dot") << "3.5" << QList<QRectF>{at(3, 5, 3)};
        // A plain \b after the colon would fail here, since colon and blank are both non-word
        // characters. The rule must be that no word character touches the match. The "(beta)" row
        // checks the same at the front, where nothing precedes the bracket.
        QTest::newRow("punctuation at the end, then a blank") << "Total:" << QList<QRectF>{at(4, 0, 6)};
        QTest::newRow("brackets at the start of a line") << "(beta)" << QList<QRectF>{at(5, 0, 6)};
        QTest::newRow("several words") << "Open File" << QList<QRectF>{at(5, 7, 9)};
        // With no character boxes there is nothing to cut the word out of, so the whole line box
        // is expected, flipped: top 80 plus height 10 leaves 100 - 90 = 10 below it.
        QTest::newRow("without character boxes: the line's box")
            << "cancel" << QList<QRectF>{QRectF(5, kHeight - 90, 60, 10)};
        QTest::newRow("nowhere") << "Quit" << QList<QRectF>{};
        QTest::newRow("a word character after the match") << "Tota" << QList<QRectF>{};
    }
    void findsWholeWordsOnTheRecognisedText() {
        QFETCH(QString, keyword);
        QFETCH(QList<QRectF>, boxes);
        const auto matches = TextRecognitionService::match({keyword}, lines(), QSize(200, kHeight));
        // This also holds for the rows that expect no boxes: a keyword found nowhere stays in the
        // map with an empty list.
        QCOMPARE(matches.keys(), QStringList{keyword});  // spelled as asked
        QCOMPARE(matches.value(keyword), boxes);
    }

    void everyKeywordIsAKeyAndSearchedOnce() {
        const auto matches =
            TextRecognitionService::match({"Saved", "Saved", "  ", "Quit"}, lines(), QSize(200, kHeight));
        // The keys come sorted, blank before Q before S, whatever order was asked. This check is
        // what proves that "  " is a key, because value() gives an empty list for a missing key
        // too.
        QCOMPARE(matches.keys(), (QStringList{"  ", "Quit", "Saved"}));
        // One box although the keyword was passed twice; a second search would have added the same
        // box again.
        QCOMPARE(matches.value("Saved"), QList<QRectF>{at(2, 0, 5)});
        QVERIFY(matches.value("  ").isEmpty());
        QVERIFY(TextRecognitionService::match({}, lines(), QSize(200, kHeight)).isEmpty());
    }

    void boxesCountFromTheImageBottom() {
        // The line spans 750 to 800 from the top of a 1000 px image, so 1000 - 750 - 50 = 200 lies
        // below it. The x and both sizes stay as they are.
        const QList<Line> line{FakeTextRecognizer::line("Invoice", QRectF(200, 750, 600, 50))};
        const auto matches = TextRecognitionService::match({"Invoice"}, line, QSize(2000, 1000));
        QCOMPARE(matches.value("Invoice"), QList<QRectF>{QRectF(200, 200, 600, 50)});
    }

    void answersOnTheMainThread() {
        // Declared before the service, which is given its address, so it is destroyed after it.
        FakeTextRecognizer recognizer;
        recognizer.setLines(lines());
        TextRecognitionService service(&recognizer);
        std::optional<TextRecognitionService::Matches> result;
        QThread* answeredOn = nullptr;
        service.findTexts({"Saved", "Quit"}, QImage(200, kHeight, QImage::Format_RGB32),
                          [&](TextRecognitionService::Matches m) {
                              result = m;
                              answeredOn = QThread::currentThread();
                          });
        QVERIFY(!result);  // never synchronously
        // QTRY_VERIFY runs the event loop while it polls, which lets an answer posted to this
        // thread be delivered. A plain QVERIFY would look once and fail.
        QTRY_VERIFY(result.has_value());
        QCOMPARE(answeredOn, QThread::currentThread());
        QCOMPARE(result->keys(), (QStringList{"Quit", "Saved"}));
    }

    void aFailedRecognitionAnswersAnEmptyMap() {
        LogCapture logs;
        FakeTextRecognizer recognizer;
        recognizer.setFailing(true);
        TextRecognitionService service(&recognizer);
        std::optional<TextRecognitionService::Matches> result;
        service.findTexts({"Save"}, QImage(10, 10, QImage::Format_RGB32), [&](auto m) { result = m; });
        QTRY_VERIFY(result.has_value());
        // This is how a caller tells failure from absence: after a reading that worked, "Save"
        // would be a key with an empty list if it stood nowhere.
        QVERIFY(result->isEmpty());  // not even the keywords
        QVERIFY(logs.anyStartsWith("❌ TextRecognitionService: Failed to recognize text"));
    }

    void noAnswerAfterTheServiceIsGone() {
        FakeTextRecognizer recognizer;
        bool called = false;
        {
            // The scope ends straight after the request, so the service is destroyed while its
            // answer is still outstanding.
            TextRecognitionService service(&recognizer);
            service.findTexts({"File"}, QImage(10, 10, QImage::Format_RGB32), [&](auto) { called = true; });
        }  // waits for its worker
        // An answer already queued would run during this drain. Without it, the flag would be
        // false merely because no event had been processed.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!called);
    }

    void installedLanguagesJoinEnglish() {
        // "osd" is Tesseract's data for orientation and script detection, not a language to read,
        // so it is dropped. English leads wherever it stands in the list, and the others keep
        // their order.
        QCOMPARE(TesseractTextRecognizer::languagesFrom({"osd", "eng"}), QStringLiteral("eng"));
        QCOMPARE(TesseractTextRecognizer::languagesFrom({"deu", "eng", "osd", "fra"}), QStringLiteral("eng+deu+fra"));
    }

    // A second, turned-over reading is made only where some part of the page is a dark background.
    void aSecondReadingOnlyForDarkBackgrounds_data() {
        QTest::addColumn<bool>("text");    // dense bold black text over the page
        QTest::addColumn<QRect>("panel");  // painted dark grey; empty: none
        QTest::addColumn<bool>("dark");
        // Dense ink makes much of this page black while its background stays white, so the result
        // must not depend on the mere amount of dark pixels.
        QTest::newRow("a light page of dense black text") << true << QRect() << false;
        QTest::newRow("a dark sidebar") << false << QRect(0, 0, 100, 400) << true;
        QTest::newRow("one dark button") << false << QRect(200, 200, 64, 32) << true;
        // Counted in 32 px tiles from the page top, this button covers 208 to 240, which is 16 px
        // in each of two tile rows. The button above, from 200 to 232, covers 24 px of one row and
        // 8 px of the next.
        QTest::newRow("one dark button across two rows of tiles") << false << QRect(200, 208, 64, 32) << true;
        QTest::newRow("a dark rule thinner than a line of text") << false << QRect(0, 100, 640, 8) << false;
    }
    void aSecondReadingOnlyForDarkBackgrounds() {
        QFETCH(bool, text);
        QFETCH(QRect, panel);
        QFETCH(bool, dark);
        QImage page(640, 400, QImage::Format_Grayscale8);
        page.fill(Qt::white);
        {
            QPainter painter(&page);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(22);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(Qt::black);
            // Fourteen rows, 28 px apart, put the last baseline at 24 + 13 * 28 = 388, so the text
            // runs down nearly the whole 400 px page.
            if (text)
                for (int row = 0; row < 14; ++row)
                    painter.drawText(4, 24 + row * 28, QStringLiteral("WWWW MMMM #### WWWW MMMM"));
            if (!panel.isEmpty()) painter.fillRect(panel, QColor(85, 85, 85));
        }
        const QRect area = TesseractTextRecognizer::darkArea(page);
        // An empty rectangle is the answer for a page without a dark background.
        QCOMPARE(!area.isEmpty(), dark);
        if (dark) {
            // The panel with a margin of 32 px, within the page; at most half a tile (16 px) more.
            const auto grown = [&](int by) { return panel.adjusted(-by, -by, by, by).intersected(page.rect()); };
            const QString shown = QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
            // The area must lie between two bounds. For the button at 200,200 sized 64x32 it has
            // to contain 168,168 128x96 and fit inside 152,152 160x128. For the sidebar both
            // bounds are cut off at the page edges.
            QVERIFY2(area.contains(grown(32)) && grown(48).contains(area), qPrintable(shown));
        }
    }

    // Two readings of one page: each place once, from the surer reading, in reading order.
    void twoReadingsKeepEachPlaceOnce_data() {
        QTest::addColumn<QList<Line>>("first");
        QTest::addColumn<QList<Line>>("second");
        QTest::addColumn<QStringList>("kept");
        // Leaves the character boxes empty, so these cases turn on text, line box and confidence
        // alone.
        const auto l = [](const QString& text, QRectF box, double confidence) { return Line{text, box, {}, confidence}; };
        QTest::newRow("the surer reading of a place replaces the other")
            << QList<Line>{l("Dep1oy", {60, 100, 80, 20}, 40)} << QList<Line>{l("Deploy", {61, 101, 79, 20}, 93)}
            << QStringList{"Deploy"};
        QTest::newRow("a less sure reading of a place is dropped")
            << QList<Line>{l("Deploy", {60, 100, 80, 20}, 93)} << QList<Line>{l("Dep1oy", {61, 101, 79, 20}, 40)}
            << QStringList{"Deploy"};
        // The single word is surer, 95 against 80, but covers only 80 of the line's 200 px. Taking
        // it would lose "Invoice".
        QTest::newRow("a word of a longer line does not replace the line")
            << QList<Line>{l("Deploy Invoice", {60, 100, 200, 20}, 80)} << QList<Line>{l("Deploy", {60, 100, 80, 20}, 95)}
            << QStringList{"Deploy Invoice"};
        // The reverse case: the long line covers both short ones, and its 90 beats 60 as well as
        // 50, so neither fragment may remain beside it.
        QTest::newRow("a line over two readings replaces both when surer")
            << QList<Line>{l("Deploy", {60, 100, 80, 20}, 60), l("lnvoice", {160, 100, 100, 20}, 50)}
            << QList<Line>{l("Deploy Invoice", {60, 100, 200, 20}, 90)} << QStringList{"Deploy Invoice"};
        // "Deploy" has its top at 102 and "Export" at 100, yet "Deploy" comes first: 2 px apart in
        // 20 px lines counts as the same row, where x decides, 60 before 300. Sorting by top alone
        // would swap them.
        QTest::newRow("other places are added in reading order")
            << QList<Line>{l("Archive", {60, 200, 80, 20}, 90), l("Export", {300, 100, 80, 20}, 90)}
            << QList<Line>{l("Settings", {60, 300, 80, 20}, 90), l("Deploy", {60, 102, 80, 20}, 90)}
            << QStringList{"Deploy", "Export", "Archive", "Settings"};
    }
    void twoReadingsKeepEachPlaceOnce() {
        QFETCH(QList<Line>, first);
        QFETCH(QList<Line>, second);
        QFETCH(QStringList, kept);
        QStringList texts;
        for (const Line& line : TesseractTextRecognizer::merged(first, second)) texts << line.text;
        QCOMPARE(texts, kept);
    }

    // A recognition runs on the thread that asks, with no team of threads beside it: a team
    // waits for its slowest member at every step, and on a busy desktop that turns a second
    // into a minute. The runtime keeps a team's threads once it has made them, so any team
    // shows in the process's thread count afterwards.
    void recognitionStartsNoThreads() {
        // Linux lists one directory per thread of the process under /proc/self/task, so the number
        // of entries is the thread count.
        const auto threads = [] {
            return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
        };
        QImage image(480, 120, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(22);
            painter.setFont(font);
            painter.setPen(QColor(20, 20, 20));
            painter.drawText(QPoint(30, 60), QStringLiteral("Invoice Deploy Archive"));
        }
        TesseractTextRecognizer recognizer;
        // Counted after painting and after the recogniser is built, so that only recognizeLines
        // lies between the two counts.
        const qsizetype before = threads();
        const std::optional<QList<Line>> lines = recognizer.recognizeLines(image);
        QVERIFY(lines.has_value());
        // Shows that a real reading took place; one that gave up early would leave the thread
        // count unchanged as well.
        QVERIFY(!lines->isEmpty());
        QCOMPARE(threads(), before);
    }

    // Tesseract on painted interface text: what it finds, and how close its boxes are.
    void tesseractFindsPaintedWords() {
        struct Painted {
            QString text;
            bool dark;
        };
        const QList<Painted> painted{{"Save As...", false}, {"SAVE", false},     {"Unsaved", false},
                                     {"Size 3.5 mm", false}, {"3x5", false},     {"Total: 42", false},
                                     {"(beta) build", false}, {"Open File", false}, {"Save", true}};
        const int width = 900, rowHeight = 44;
        // Nine rows of 44 px plus 10 px above and below make 416 px.
        QImage image(width, rowHeight * int(painted.size()) + 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(20);
        const QFontMetrics metrics(font);
        QMap<QString, QList<QRect>> drawn;  // where each keyword's ink is, top-left pixels
        const QStringList keywords{"Save", "Total:", "3.5", "3x5", "(beta)", "Open File"};
        {
            QPainter painter(&image);
            painter.setFont(font);
            for (int i = 0; i < painted.size(); ++i) {
                const int top = 10 + i * rowHeight;
                // drawText places the baseline, so the ascent is added to get from the row's top
                // to the origin. The x cycles through 40, 100 and 160, so the words do not all
                // share a left edge.
                const QPoint origin(40 + (i % 3) * 60, top + metrics.ascent() + 10);
                if (painted[i].dark) painter.fillRect(0, top, width, rowHeight, QColor(30, 30, 36));
                painter.setPen(painted[i].dark ? QColor(235, 235, 235) : QColor(20, 20, 20));
                painter.drawText(origin, painted[i].text);
                for (const QString& keyword : keywords) {
                    static const QRegularExpression none;
                    // States the whole-word rule here independently of the service, so the
                    // expectation does not come from the code under test. Escaping keeps the dot
                    // of "3.5" and the brackets of "(beta)" literal.
                    const QRegularExpression word(QStringLiteral("(?<!\\w)") + QRegularExpression::escape(keyword) +
                                                      QStringLiteral("(?!\\w)"),
                                                  QRegularExpression::CaseInsensitiveOption);
                    // Takes the first match in a text only, as the matcher gives one box per line.
                    const QRegularExpressionMatch m = word.match(painted[i].text);
                    if (!m.hasMatch()) continue;
                    // The text before the match gives its offset: for "3.5" in "Size 3.5 mm" that
                    // is the advance of "Size ". The tight rectangle is relative to the baseline
                    // origin, with negative y above it, so moving it by x and the origin's y puts
                    // it in image pixels.
                    const int x = origin.x() + metrics.horizontalAdvance(painted[i].text.left(m.capturedStart()));
                    drawn[keyword] << metrics.tightBoundingRect(m.captured()).translated(x, origin.y());
                }
            }
        }
        TesseractTextRecognizer recognizer;
        const std::optional<QList<Line>> recognised = recognizer.recognizeLines(image);
        QVERIFY(recognised.has_value());
        const auto matches = TextRecognitionService::match(keywords, *recognised, image.size());
        QStringList read;
        for (const Line& l : *recognised) read << l.text;
        for (const QString& keyword : keywords) {
            const QList<QRect> expected = drawn.value(keyword);
            const QList<QRectF> found = matches.value(keyword);
            // Must come before the loop, which uses one index for both lists. On failure the
            // message shows the lines as read, which tells a misreading from a matching error.
            QVERIFY2(found.size() == expected.size(),
                     qPrintable(QStringLiteral("%1: %2 of %3 in\n%4")
                                    .arg(keyword)
                                    .arg(found.size())
                                    .arg(expected.size())
                                    .arg(read.join('\n'))));
            for (int i = 0; i < found.size(); ++i) {
                // Flips the painted ink to count from the bottom: ink at y 30 with height 15 in
                // the 416 px image gets y 416 - 30 - 15 = 371. The pairing by index relies on
                // boxes coming in painting order, top to bottom.
                const QRectF e(expected[i].x(), image.height() - expected[i].y() - expected[i].height(),
                               expected[i].width(), expected[i].height());
                const QRectF f = found[i];
                // The worst of the four edges counts, so a box with the right centre but the wrong
                // size fails too. Both rectangles are already flipped, so top() is the edge nearer
                // the image bottom in each.
                const double off = std::max({std::abs(f.left() - e.left()), std::abs(f.right() - e.right()),
                                             std::abs(f.top() - e.top()), std::abs(f.bottom() - e.bottom())});
                QVERIFY2(off <= 3, qPrintable(QStringLiteral("%1 #%2 is %3 px off").arg(keyword).arg(i).arg(off)));
            }
        }
        QCOMPARE(matches.value("Save").size(), 3);  // "Save As...", "SAVE" and light on dark, never "Unsaved"
        // "3.5" and "3x5" are painted on separate rows, so a dot that stood for any character
        // would give "3.5" two boxes.
        QVERIFY(matches.value("3x5").size() == 1 && matches.value("3.5").size() == 1);
    }

    void keywordsAreFoundWhateverTheColours_data() {
        QTest::addColumn<QList<Panel>>("panels");
        const QColor white(255, 255, 255), black(20, 20, 20), light(235, 235, 235);
        QTest::newRow("dark on light") << QList<Panel>{{white, black, {"Invoice", "Deploy", "Archive"}}};
        QTest::newRow("light on near black") << QList<Panel>{{QColor(30, 30, 36), light, {"Invoice", "Deploy", "Archive"}}};
        QTest::newRow("light on an editor's grey")
            << QList<Panel>{{QColor(60, 63, 65), QColor(187, 187, 187), {"Invoice", "Deploy", "Archive"}}};
        QTest::newRow("bold white on mid grey")
            << QList<Panel>{{QColor(85, 85, 85), white, {"Invoice", "Deploy", "Archive"}, true}};
        QTest::newRow("light on a dark blue") << QList<Panel>{{QColor(24, 40, 72), QColor(220, 230, 255), {"Invoice", "Deploy"}}};
        QTest::newRow("mixed: a dark panel under a light one")
            << QList<Panel>{{white, black, {"Invoice", "Archive"}}, {QColor(45, 45, 48), light, {"Deploy", "Settings"}}};
        QTest::newRow("mixed: bold white on mid grey under a light panel")
            << QList<Panel>{{white, black, {"Invoice", "Archive"}}, {QColor(85, 85, 85), white, {"Deploy", "Settings"}, true}};
        // "Deploy" is painted in both panels and so has two ink rectangles. Merging the readings
        // must keep both places while still dropping repeats of one place.
        QTest::newRow("mixed: the same word on both")
            << QList<Panel>{{QColor(30, 30, 36), light, {"Deploy", "Invoice"}}, {white, black, {"Deploy", "Archive"}}};
    }
    void keywordsAreFoundWhateverTheColours() {
        QFETCH(QList<Panel>, panels);
        const int width = 640, rowHeight = 60, margin = 24;
        int rows = 0;
        for (const Panel& p : panels) rows += int(p.words.size());
        // The sum of the panel heights: two panels of two words give 4 * 60 + 2 * 2 * 24 = 336.
        // The image is not filled first, so the panels have to cover it exactly; a change to the
        // height formula in the loop must be made here too.
        QImage image(width, rows * rowHeight + int(panels.size()) * 2 * margin, QImage::Format_RGB32);
        QMap<QString, QList<QRect>> drawn;  // the ink of each word, top-left pixels
        {
            QPainter painter(&image);
            int top = 0;
            for (const Panel& panel : panels) {
                const int height = int(panel.words.size()) * rowHeight + 2 * margin;
                painter.fillRect(0, top, width, height, panel.background);
                QFont font(QStringLiteral("DejaVu Sans"));
                font.setPixelSize(22);
                font.setBold(panel.bold);
                painter.setFont(font);
                painter.setPen(panel.ink);
                // Made after the weight is set, since bold glyphs have other widths; regular
                // metrics would put the expected ink of a bold panel in the wrong place.
                const QFontMetrics metrics(font);
                for (int i = 0; i < panel.words.size(); ++i) {
                    const QPoint origin(60 + (i % 2) * 180, top + margin + i * rowHeight + metrics.ascent());
                    painter.drawText(origin, panel.words[i]);
                    // Appends, so a word painted in two panels keeps one rectangle for each place
                    // under a single key.
                    drawn[panel.words[i]] << metrics.tightBoundingRect(panel.words[i]).translated(origin);
                }
                top += height;
            }
        }
        TesseractTextRecognizer recognizer;
        const std::optional<QList<Line>> recognised = recognizer.recognizeLines(image);
        QVERIFY(recognised.has_value());
        QStringList read;
        for (const Line& l : *recognised) read << l.text;
        // The painted words themselves are the keywords, each once, as they are the keys of the
        // map.
        const auto matches = TextRecognitionService::match(drawn.keys(), *recognised, image.size());
        for (auto it = drawn.cbegin(); it != drawn.cend(); ++it) {
            const QList<QRectF> found = matches.value(it.key());
            // Once per place it stands: a word both passes read is not boxed twice.
            QVERIFY2(found.size() == it.value().size(), qPrintable(QStringLiteral("%1: %2 of %3 in\n%4")
                                                                       .arg(it.key())
                                                                       .arg(found.size())
                                                                       .arg(it.value().size())
                                                                       .arg(read.join('\n'))));
            // Looks for some box near each ink rectangle rather than pairing by index, so the
            // order of the boxes does not matter. Together with the equal counts above, this
            // leaves no place without its box.
            for (const QRect& ink : it.value()) {
                const QRectF e(ink.x(), image.height() - ink.y() - ink.height(), ink.width(), ink.height());
                bool near = false;
                for (const QRectF& f : found)
                    near = near || std::max({std::abs(f.left() - e.left()), std::abs(f.right() - e.right()),
                                             std::abs(f.top() - e.top()), std::abs(f.bottom() - e.bottom())}) <= 4;
                // Reports the ink position from the top left, as painted, although the comparison
                // was made in flipped coordinates.
                QVERIFY2(near, qPrintable(QStringLiteral("%1: no box on the ink at %2,%3").arg(it.key()).arg(ink.x()).arg(ink.y())));
            }
        }
    }
};

// The Q_OBJECT class is defined in a source file, not a header, so its moc output is included
// below, where the class is complete.
WT_TEST(TestTextRecognition)
#include "TestTextRecognition.moc"
