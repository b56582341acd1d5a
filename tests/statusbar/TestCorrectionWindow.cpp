#include "dictionary/CorrectionWindow.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

// The panel the correction shortcut opens.
class TestCorrectionWindow : public QObject {
    Q_OBJECT
private slots:
    void showsTheTextToCorrect() {
        TestEnvironment env;
        LogCapture logs;
        CorrectionWindow panel;
        QVERIFY(!panel.isVisible());
        panel.show(QStringLiteral("recieve"));
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.window()->size(), QSize(340, 180));
        QCOMPARE(panel.wrongText(), QStringLiteral("recieve"));
        // The correction starts as a copy of the wrong text.
        QCOMPARE(panel.correctText(), QStringLiteral("recieve"));
        // Centred on the screen that holds the pointer.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        QVERIFY(std::abs(panel.window()->geometry().center().x() - area.center().x()) <= 1);
        QVERIFY(std::abs(panel.window()->geometry().center().y() - area.center().y()) <= 1);
        // The selection of another application is not written to the log.
        QVERIFY(logs.contains("🪄 CorrectionWindow: show() called with text: '<7 chars>'"));
        QVERIFY(QTest::qWaitForWindowExposed(panel.window()));
        QCOMPARE(screen_shot::problems(panel.window(), {"Correction Assistant", "Fix a word dictation got wrong", "Cancel"}),
                 QStringList{});
        screen_shot::save(panel.window(), "statusbar", "CorrectionWindow");
    }

    void eachShowingStartsAfresh() {
        TestEnvironment env;
        CorrectionWindow panel;
        panel.show(QStringLiteral("teh"));
        panel.window()->findChild<QLineEdit*>("correctText")->setText("the");
        panel.show(QString());
        QCOMPARE(panel.wrongText(), QString());
        QCOMPARE(panel.correctText(), QString());
        QVERIFY(panel.isVisible());
        QTest::mouseClick(panel.window()->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
        QVERIFY(!panel.isVisible());
        panel.show(QStringLiteral("x"));
        QTest::keyClick(panel.window(), Qt::Key_Escape);
        QVERIFY(!panel.isVisible());
    }
};

WT_TEST(TestCorrectionWindow)
#include "TestCorrectionWindow.moc"
