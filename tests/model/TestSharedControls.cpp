#include "model/DesignTokens.h"
#include "model/DropDown.h"
#include "model/ToggleSwitch.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {
// The widget alone in a window that paints the palette's window colour behind it.
struct Shown {
    explicit Shown(QWidget* control) {
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(8, 8, 8, 8);
        row->addWidget(control);
        window.show();
        QCoreApplication::processEvents();
    }
    QImage picture() { return window.grab().toImage(); }
    QRect inWindow(QWidget* child, const QRect& r) const { return QRect(child->mapTo(&window, r.topLeft()), r.size()); }
    QWidget window;
};

bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor& c) { return c.name(); }

void underPalette(bool dark, const std::function<void()>& body) {
    if (dark)
        screen_shot::underDarkPalette(body);
    else
        body();
}
}  // namespace

// The one switch and the one drop-down of the panes: what a click, Space and code do to
// the switch, and both drawn in the style tokens under the light and the dark palette.
class TestSharedControls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { AppColors::followPaletteChanges(); }

    void switchClicksAndSignals_data() {
        QTest::addColumn<bool>("asks");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("checkedAfter");
        QTest::addColumn<int>("userSignals");
        QTest::addColumn<int>("toggledSignals");
        QTest::newRow("set from code: shown, never reported as the user's") << false << true << "code" << true << 0 << 1;
        QTest::newRow("mouse click on the pill flips it and reports once") << false << true << "pill" << true << 1 << 1;
        QTest::newRow("mouse click on the label flips it too") << false << true << "label" << true << 1 << 1;
        QTest::newRow("Space flips it and reports once") << false << true << "space" << true << 1 << 1;
        QTest::newRow("click() acts as the user's click") << false << true << "click" << true << 1 << 1;
        QTest::newRow("disabled: a click does nothing") << false << false << "pill" << false << 0 << 0;
        QTest::newRow("disabled: Space does nothing") << false << false << "space" << false << 0 << 0;
        QTest::newRow("asking: a click asks for on and stays off") << true << true << "pill" << false << 1 << 0;
        QTest::newRow("asking: Space asks too") << true << true << "space" << false << 1 << 0;
        QTest::newRow("asking: the owner's set shows, unreported") << true << true << "code" << true << 0 << 1;
        QTest::newRow("asking, disabled: a click asks nothing") << true << false << "pill" << false << 0 << 0;
    }
    void switchClicksAndSignals() {
        QFETCH(bool, asks);
        QFETCH(bool, enabled);
        QFETCH(QString, how);
        QFETCH(bool, checkedAfter);
        QFETCH(int, userSignals);
        QFETCH(int, toggledSignals);
        auto* toggle = new ToggleSwitch(QStringLiteral("Enable Dictionary"));
        if (asks) toggle->setClickAction(ToggleSwitch::ClickAction::asks);
        Shown shown(toggle);
        toggle->setEnabled(enabled);
        QSignalSpy user(toggle, &ToggleSwitch::userToggled);
        QSignalSpy toggled(toggle, &QAbstractButton::toggled);
        if (how == "code") {
            toggle->setChecked(true);
        } else if (how == "pill") {
            QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->pillRect().center());
        } else if (how == "label") {
            QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(4, toggle->height() / 2));
        } else if (how == "space") {
            toggle->setFocus();
            QTest::keyClick(toggle, Qt::Key_Space);
        } else {
            toggle->click();
        }
        QCOMPARE(toggle->isChecked(), checkedAfter);
        QCOMPARE(user.size(), userSignals);
        if (userSignals > 0) QCOMPARE(user.first().first().toBool(), true);  // the value the user asked for
        QCOMPARE(toggled.size(), toggledSignals);
    }

    // The label takes the primary text colour, or the disabled one; the pill on is the tint,
    // faded when disabled; under both palettes, repainted after the palette changes.
    void switchIsDrawnInTheTokens_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("enabled");
        for (bool dark : {false, true})
            for (bool enabled : {true, false})
                QTest::addRow("%s, %s", dark ? "dark" : "light", enabled ? "enabled" : "disabled") << dark << enabled;
    }
    void switchIsDrawnInTheTokens() {
        QFETCH(bool, dark);
        QFETCH(bool, enabled);
        auto* toggle = new ToggleSwitch(QStringLiteral("Enable Speech Detection"));
        toggle->setChecked(true);
        toggle->setEnabled(enabled);
        Shown shown(toggle);
        underPalette(dark, [&] {
            const QImage picture = shown.picture();
            const QColor behind = QApplication::palette().color(QPalette::Window);
            const QRect label = shown.inWindow(toggle, QRect(0, 0, toggle->pillRect().left() - 4, toggle->height()));
            const QColor text = screen_shot::measure(picture, label, behind).text;
            const QColor expected = enabled ? AppColors::primaryText() : AppColors::disabledText();
            QVERIFY2(near(text, expected), qPrintable(describe(text) + " for " + describe(expected)));
            const QRect pill = toggle->pillRect();
            const QColor track = picture.pixelColor(shown.inWindow(toggle, QRect(pill.left() + 5, pill.center().y(), 1, 1)).topLeft());
            if (enabled) {
                QVERIFY2(near(track, AppColors::blue(), 2), qPrintable(describe(track)));
            } else {
                QVERIFY2(!near(track, AppColors::blue(), 20), qPrintable(describe(track)));
                QVERIFY(AppColors::contrast(track, behind) < AppColors::contrast(AppColors::blue(), behind));
            }
        });
    }

    // The drop-down's face: the field colour with the chosen text in the text colour, or the
    // disabled text colour; under both palettes.
    void dropDownIsDrawnInTheTokens_data() { switchIsDrawnInTheTokens_data(); }
    void dropDownIsDrawnInTheTokens() {
        QFETCH(bool, dark);
        QFETCH(bool, enabled);
        auto* menu = new DropDown;
        menu->addItems({QStringLiteral("Top Center"), QStringLiteral("Bottom Left")});
        menu->setEnabled(enabled);
        Shown shown(menu);
        underPalette(dark, [&] {
            const QImage picture = shown.picture();
            const QColor inside = picture.pixelColor(shown.inWindow(menu, QRect(4, menu->height() / 2, 1, 1)).topLeft());
            QVERIFY2(near(inside, AppColors::field(), 1), qPrintable(describe(inside)));
            const QRect textArea = shown.inWindow(
                menu, QRect(DropDown::kPadX, 0, menu->fontMetrics().horizontalAdvance(menu->currentText()), menu->height()));
            const QColor text = screen_shot::measure(picture, textArea, AppColors::field()).text;
            const QColor expected = enabled ? AppColors::primaryText() : AppColors::disabledText();
            QVERIFY2(near(text, expected), qPrintable(describe(text) + " for " + describe(expected)));
        });
    }

    // Left to its size hint, a drop-down shows its longest entry whole.
    void dropDownHoldsItsLongestEntry() {
        DropDown menu;
        menu.addItems({QStringLiteral("Sine Wave"), QStringLiteral("Classic (Waveform)")});
        const int needed = menu.fontMetrics().horizontalAdvance(QStringLiteral("Classic (Waveform)"));
        QVERIFY2(menu.sizeHint().width() >= DropDown::kPadX + needed + 6 + DropDown::kChevron + DropDown::kPadX,
                 qPrintable(QString::number(menu.sizeHint().width())));
    }
};

WT_TEST(TestSharedControls)
#include "TestSharedControls.moc"
