#include "model/DesignTokens.h"
#include "model/SegmentedControl.h"
#include "model/WindowParts.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {
QColor pixel(QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); }

}  // namespace

// The shared close button, card and field, under the light and the dark palette.
class TestWindowParts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppColors::followPaletteChanges(); }

    // A field made under one palette shows the base of the palette in use when it is drawn,
    // so a window opened before the desktop turned dark does not keep a white field.
    void fieldsFollowThePalette_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain text field") << "plain text";
        QTest::newRow("line field") << "line";
        QTest::newRow("framed row") << "frame";
        QTest::newRow("framed row, styled twice") << "frame twice";
    }
    void fieldsFollowThePalette() {
        QFETCH(QString, kind);
        QWidget window;
        window.resize(240, 80);
        auto* row = new QHBoxLayout(&window);
        QWidget* field = nullptr;
        if (kind == "plain text") {
            auto* edit = new QPlainTextEdit(&window);
            WindowParts::styleField(edit);
            field = edit;
        } else if (kind == "line") {
            auto* edit = new QLineEdit(&window);
            WindowParts::styleField(edit);
            field = edit;
        } else {
            field = new QWidget(&window);
            field->setObjectName("keyRow");
            WindowParts::styleFieldFrame(field, QColor(255, 149, 0, 128));
            if (kind == "frame twice") WindowParts::styleFieldFrame(field);
        }
        row->addWidget(field);
        window.show();
        const QPoint inside = field->geometry().center();
        QCOMPARE(pixel(&window, inside), QApplication::palette().color(QPalette::Base));
        screen_shot::underDarkPalette([&] {
            QCOMPARE(pixel(&window, inside), screen_shot::darkPalette().color(QPalette::Base));
        });
        QCOMPARE(pixel(&window, inside), QApplication::palette().color(QPalette::Base));
        QCOMPARE(field->findChildren<QObject*>("styleSheetKeeper", Qt::FindDirectChildrenOnly).size(), 1);
        if (kind == "frame twice") QVERIFY(!field->styleSheet().contains("rgba(255, 149, 0"));
    }

    // The close symbol: a disc in the secondary text colour that reads on the window, with
    // the cross cut through to the window behind it; the tinted form keeps its size.
    void closeButtonReadsInBothPalettes() {
        QWidget window;
        window.setAutoFillBackground(true);
        window.resize(60, 40);
        auto* close = new WindowParts::CloseButton(&window);
        close->move(10, 8);
        QCOMPARE(close->size(), QSize(24, 24));
        QCOMPARE(close->accessibleName(), QStringLiteral("Close"));
        window.show();
        const auto check = [&](const QString& palette) {
            const QImage picture = window.grab().toImage();
            const QColor behind = QApplication::palette().color(QPalette::Window);
            const QColor disc = picture.pixelColor(close->geometry().topLeft() + QPoint(12, 5));
            QVERIFY2(AppColors::contrast(disc, behind) >= 3.0, qPrintable(palette));
            // The cross's middle shows the window.
            QCOMPARE(picture.pixelColor(close->geometry().center()), behind);
        };
        check("light");
        screen_shot::underDarkPalette([&] { check("dark"); });
        QSignalSpy clicked(close, &QAbstractButton::clicked);
        QTest::mouseClick(close, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        WindowParts::CloseButton tinted(nullptr, 20, WindowParts::CloseButton::Form::tinted);
        QCOMPARE(tinted.size(), QSize(20, 20));
    }

    // The segmented control: the chosen segment stands off the others and its text reads on it
    // in both palettes (the pictures' own check), a click chooses, and a disabled segment
    // takes the disabled role even when chosen.
    void segmentedControlShowsTheChoice() {
        QWidget window;
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        auto* control = new WindowParts::SegmentedControl(&window);
        QPushButton* first = control->addSegment("All Styles");
        QPushButton* second = control->addSegment("Mode Styles");
        QPushButton* third = control->addSegment("App Styles");
        row->addWidget(control);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        first->setChecked(true);
        QCOMPARE(screen_shot::problems(&window, {"All Styles", "Mode Styles", "App Styles"}), QStringList());
        screen_shot::save(&window, "model", "SegmentedControl");

        QTest::mouseClick(second, Qt::LeftButton);
        QVERIFY(second->isChecked());
        first->setChecked(false);
        QCOMPARE(screen_shot::problems(&window, {"Mode Styles"}), QStringList());

        third->setEnabled(false);
        third->setChecked(true);
        second->setChecked(false);
        const auto fillOf = [&](QPushButton* segment) {
            const QImage picture = window.grab().toImage();
            return screen_shot::measure(picture, screen_shot::segmentInside(&window, segment), Qt::white).background;
        };
        QVERIFY(fillOf(third) != AppColors::selectionFill());
        QCOMPARE(fillOf(third), AppColors::separator());
    }

    // A plain card is the palette's base at the share asked for, under the palette in use.
    void plainCardFollowsThePalette() {
        QWidget window;
        window.setAutoFillBackground(true);
        window.resize(100, 60);
        auto* card = new WindowParts::Card(&window, WindowParts::kCardRadius, 1.0);
        card->setGeometry(10, 10, 80, 40);
        window.show();
        QCOMPARE(pixel(&window, {50, 30}), QApplication::palette().color(QPalette::Base));
        screen_shot::underDarkPalette(
            [&] { QCOMPARE(pixel(&window, {50, 30}), screen_shot::darkPalette().color(QPalette::Base)); });
    }
};

WT_TEST(TestWindowParts)
#include "TestWindowParts.moc"
