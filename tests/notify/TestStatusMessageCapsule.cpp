#include "notify/StatusMessageCapsule.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTest>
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
    void sizedToItsTextAndOutlinedForErrors() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, isError);
        QWidget desktop;
        desktop.setAutoFillBackground(true);
        QPalette palette = desktop.palette();
        palette.setColor(QPalette::Window, QColor(90, 120, 150));
        desktop.setPalette(palette);
        auto* capsule = new StatusMessageCapsule(text, isError, &desktop);
        const QFontMetricsF metrics(StatusMessageCapsule::textFont());
        QCOMPARE(StatusMessageCapsule::textFont().pixelSize(), 11);
        QCOMPARE(capsule->sizeHint(), QSize(int(std::ceil(metrics.horizontalAdvance(text))) + 16,
                                            int(std::ceil(metrics.height())) + 8));
        capsule->resize(capsule->sizeHint());
        capsule->move(6, 6);
        desktop.resize(capsule->width() + 12, capsule->height() + 12);
        QCOMPARE(capsule->shownText(), text);  // whole at its own size
        const QImage image = screen_shot::save(&desktop, QStringLiteral("notify"), name);
        const qreal dpr = image.devicePixelRatio();
        const auto at = [&](int x, int y) { return image.pixelColor(QPoint(int(x * dpr), int(y * dpr))); };
        // The fill is black at 73 % over the desktop; the outline red only for an error.
        const QColor fill = at(6 + 4, 6 + capsule->height() / 2);
        QVERIFY(fill.red() < 60 && fill.green() < 60);
        const QColor edge = at(6 + capsule->width() / 2, 6);
        QCOMPARE(edge.red() > 150 && edge.green() < 90, isError);
        // The text shows in white.
        int bright = 0;
        for (int y = 6; y < 6 + capsule->height(); ++y)
            for (int x = 6; x < 6 + capsule->width(); ++x)
                if (qGray(at(x, y).rgb()) > 200) ++bright;
        QVERIFY(bright > 20);
    }

    void aNarrowCapsuleElides() {
        StatusMessageCapsule capsule("Error: the service did not answer in time");
        capsule.resize(80, capsule.sizeHint().height());
        QVERIFY(capsule.shownText().endsWith(QChar(0x2026)));
        QVERIFY(QFontMetricsF(StatusMessageCapsule::textFont()).horizontalAdvance(capsule.shownText()) <=
                capsule.textRect().width() + 0.5);
        capsule.setError(true);
        QVERIFY(capsule.isError());
    }
};

WT_TEST(TestStatusMessageCapsule)
#include "TestStatusMessageCapsule.moc"
