#include "platform/linux/TesseractTextRecognizer.h"
#include "screen/TextRecognitionService.h"
#include "support/EventDrain.h"
#include "support/FakeScreen.h"
#include "support/TestRegistry.h"

#include <QPainter>
#include <QTest>
#include <QThread>
#include <QThreadPool>

Q_DECLARE_METATYPE(QList<QRectF>)

// Finding keywords among recognised words, and the recogniser itself.
class TestTextRecognition : public QObject {
    Q_OBJECT
    using Word = TextRecognizer::Word;

    static QList<Word> words() {
        return {{"File", QRectF(0, 0, 30, 10)},   {"Save", QRectF(40, 0, 30, 10)},
                {"As...", QRectF(75, 0, 20, 10)}, {"(Cancel)", QRectF(100, 0, 50, 10)},
                {"Saved", QRectF(0, 20, 40, 10)}, {"save", QRectF(50, 20, 30, 10)},
                {"Open", QRectF(0, 40, 30, 10)},  {"now", QRectF(40, 40, 30, 10)},
                {"File", QRectF(80, 40, 30, 10)}};
    }

private slots:
    void matchesWholeWords_data() {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QList<QRectF>>("boxes");  // empty: the keyword is absent
        QTest::newRow("case-insensitive, every place")
            << "SAVE" << QList<QRectF>{{40, 0, 30, 10}, {50, 20, 30, 10}};
        QTest::newRow("punctuation around a word is ignored") << "cancel" << QList<QRectF>{{100, 0, 50, 10}};
        QTest::newRow("part of a word is no match") << "Sav" << QList<QRectF>{};
        QTest::newRow("several words match in a row, one united box")
            << "save as" << QList<QRectF>{{40, 0, 55, 10}};
        QTest::newRow("words that are not consecutive do not match") << "Open File" << QList<QRectF>{};
        QTest::newRow("blanks inside a keyword are one separator") << "  open   now " << QList<QRectF>{{0, 40, 70, 10}};
        QTest::newRow("a word that is not there") << "Quit" << QList<QRectF>{};
    }
    void matchesWholeWords() {
        QFETCH(QString, keyword);
        QFETCH(QList<QRectF>, boxes);
        const TextRecognitionService::Matches matches = TextRecognitionService::match({keyword}, words());
        QCOMPARE(matches.contains(keyword), !boxes.isEmpty());
        QCOMPARE(matches.value(keyword), boxes);
    }

    void answersOnTheMainThread() {
        FakeTextRecognizer recognizer;
        recognizer.setWords(words());
        TextRecognitionService service(&recognizer);
        std::optional<TextRecognitionService::Matches> result;
        QThread* answeredOn = nullptr;
        service.findTexts({"File", "Quit"}, QImage(10, 10, QImage::Format_RGB32),
                          [&](TextRecognitionService::Matches m) {
                              result = m;
                              answeredOn = QThread::currentThread();
                          });
        QVERIFY(!result);  // never synchronously
        QTRY_VERIFY(result.has_value());
        QCOMPARE(answeredOn, QThread::currentThread());
        QCOMPARE(result->keys(), QStringList{"File"});
        QCOMPARE(result->value("File").size(), 2);
    }

    void noAnswerAfterTheServiceIsGone() {
        FakeTextRecognizer recognizer;
        bool called = false;
        {
            TextRecognitionService service(&recognizer);
            service.findTexts({"File"}, QImage(10, 10, QImage::Format_RGB32), [&](auto) { called = true; });
        }
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!called);
    }

    // Tesseract on a rendered picture of a dialog's buttons.
    void tesseractFindsRenderedWords() {
        QImage image(640, 160, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(28);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QStringList labels{"Save", "Cancel", "Open File"};
        QList<QRect> drawn;
        int x = 20;
        for (const QString& label : labels) {
            const QRect box = painter.fontMetrics().boundingRect(label).translated(x, 80);
            painter.drawText(x, 80, label);
            drawn << box;
            x += box.width() + 60;
        }
        painter.end();

        TesseractTextRecognizer recognizer;
        const TextRecognitionService::Matches matches = TextRecognitionService::match(labels, recognizer.recognize(image));
        for (int i = 0; i < labels.size(); ++i) {
            QVERIFY2(matches.value(labels[i]).size() == 1, qPrintable(labels[i]));
            const QRectF found = matches.value(labels[i]).first();
            // Within a few pixels of where it was drawn.
            QVERIFY2(found.intersects(drawn[i]) && qAbs(found.center().x() - drawn[i].center().x()) < 10,
                     qPrintable(QStringLiteral("%1: %2,%3").arg(labels[i]).arg(found.x()).arg(found.y())));
        }
    }
};

WT_TEST(TestTextRecognition)
#include "TestTextRecognition.moc"
