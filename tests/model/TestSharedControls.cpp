#include "model/DesignTokens.h"
#include "model/DropDown.h"
#include "model/ToggleSwitch.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QMenu>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QStyleOptionComboBox>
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

// A microphone list as the pane fills it: the default, a separator, a section title and
// the devices, the second device chosen.
DropDown* microphones() {
    auto* menu = new DropDown;
    menu->addItem(QStringLiteral("System Default"));
    menu->insertSeparator(menu->count());
    menu->addItem(QStringLiteral("Connected"));
    if (auto* model = qobject_cast<QStandardItemModel*>(menu->model())) {
        QStandardItem* title = model->item(menu->count() - 1);
        title->setFlags(title->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        title->setFont(Typography::font(11, Typography::FontWeight::semibold));
    }
    menu->addItems({QStringLiteral("Built-in Audio Analog Stereo"), QStringLiteral("Yeti Stereo Microphone"),
                    QStringLiteral("C920 HD Pro Webcam")});
    menu->setCurrentIndex(menu->findText(QStringLiteral("Yeti Stereo Microphone")));
    return menu;
}

// The open list's window: QComboBox's own popup container around the view.
QWidget* listWindow(DropDown* menu) { return menu->view()->window(); }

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
        QTest::addColumn<bool>("startsOn");
        QTest::newRow("set from code: shown, never reported as the user's")
            << false << true << "code" << true << 0 << 1 << false;
        QTest::newRow("mouse click on the pill flips it and reports once")
            << false << true << "pill" << true << 1 << 1 << false;
        QTest::newRow("mouse click on the label flips it too") << false << true << "label" << true << 1 << 1 << false;
        QTest::newRow("Space flips it and reports once") << false << true << "space" << true << 1 << 1 << false;
        QTest::newRow("click() acts as the user's click") << false << true << "click" << true << 1 << 1 << false;
        QTest::newRow("disabled: a click does nothing") << false << false << "pill" << false << 0 << 0 << false;
        QTest::newRow("disabled: Space does nothing") << false << false << "space" << false << 0 << 0 << false;
        QTest::newRow("asking: a click asks for on and stays off")
            << true << true << "pill" << false << 1 << 0 << false;
        QTest::newRow("asking: Space asks too") << true << true << "space" << false << 1 << 0 << false;
        QTest::newRow("asking: the owner's set shows, unreported") << true << true << "code" << true << 0 << 1 << false;
        QTest::newRow("asking, disabled: a click asks nothing") << true << false << "pill" << false << 0 << 0 << false;
        QTest::newRow("on: a click flips it off and reports off") << false << true << "pill" << false << 1 << 1 << true;
        QTest::newRow("on, asking: a click asks for off and stays on")
            << true << true << "pill" << true << 1 << 0 << true;
        QTest::newRow("on, asking: Space asks for off too") << true << true << "space" << true << 1 << 0 << true;
    }
    void switchClicksAndSignals() {
        QFETCH(bool, asks);
        QFETCH(bool, enabled);
        QFETCH(QString, how);
        QFETCH(bool, checkedAfter);
        QFETCH(int, userSignals);
        QFETCH(int, toggledSignals);
        QFETCH(bool, startsOn);
        auto* toggle = new ToggleSwitch(QStringLiteral("Enable Dictionary"));
        if (asks) toggle->setClickAction(ToggleSwitch::ClickAction::asks);
        toggle->setChecked(startsOn);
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
        if (userSignals > 0) QCOMPARE(user.first().first().toBool(), !startsOn);  // the value the user asked for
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

    // The open list in its own popup window: the rounded field-coloured panel with its
    // hairline, the row the keyboard (or the pointer) is on in the selection colours, its
    // text at 4.5:1 and its fill 3:1 off the list, the other entries in the text colour, the
    // section title in the secondary one, a hairline separator and a check at the chosen
    // entry only; under both palettes, written to screens/.
    void dropDownListIsDrawnInTheTokens_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void dropDownListIsDrawnInTheTokens() {
        QFETCH(bool, dark);
        DropDown* menu = microphones();
        Shown shown(menu);
        underPalette(dark, [&] {
            menu->showPopup();
            QWidget* list = listWindow(menu);
            QVERIFY(list != &shown.window && list->isVisible());
            QAbstractItemView* view = menu->view();
            QTest::keyClick(view, Qt::Key_Down);  // off the chosen entry, onto the next
            const int highlighted = menu->findText(QStringLiteral("C920 HD Pro Webcam"));
            QCOMPARE(view->currentIndex().row(), highlighted);
            // Twice the size, so that small text has strokes that reach their full colour.
            QImage picture(list->size() * 2, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(2);
            picture.fill(Qt::transparent);
            list->render(&picture);
            QVERIFY(screen_shot::saveImage(picture, dark ? QStringLiteral("dark/model") : QStringLiteral("model"),
                                           QStringLiteral("drop-down-list")));
            const auto pixel = [&](int x, int y) { return picture.pixelColor(x * 2, y * 2); };
            const auto rowRect = [&](int row) {
                const QRect r = view->visualRect(menu->model()->index(row, 0));
                return QRect(view->viewport()->mapTo(list, r.topLeft()), r.size());
            };
            const QColor field = AppColors::field();

            // The panel: field colour inside, a hairline at the edge, the corners cut round.
            QVERIFY2(near(pixel(DropDown::kPopupPad / 2, list->height() / 2), field, 1),
                     qPrintable(describe(pixel(DropDown::kPopupPad / 2, list->height() / 2))));
            QVERIFY2(near(pixel(list->width() / 2, 0), AppColors::separator(), 24), qPrintable(describe(pixel(list->width() / 2, 0))));
            QVERIFY2(!near(pixel(0, 0), field, 8) && !near(pixel(0, 0), AppColors::separator(), 8),
                     qPrintable(describe(pixel(0, 0))));

            // The highlighted row.
            // (Within its rounded ends, where only the fill and the text show.)
            const QRect onRow = rowRect(highlighted).adjusted(DropDown::kRowRadius, 0, -DropDown::kRowRadius, 0);
            const screen_shot::Measured on = screen_shot::measure(picture, onRow, field);
            QVERIFY2(near(on.background, AppColors::selectionFill(), 2), qPrintable(describe(on.background)));
            QVERIFY2(near(on.text, AppColors::selectionText()), qPrintable(describe(on.text)));
            QVERIFY2(on.ratio >= 4.5, qPrintable(QString::number(on.ratio)));
            QVERIFY2(AppColors::contrast(on.background, field) >= 3.0,
                     qPrintable(QString::number(AppColors::contrast(on.background, field))));

            // The other entries, and the section title.
            for (const QString& entry : {QStringLiteral("System Default"), QStringLiteral("Built-in Audio Analog Stereo"),
                                         QStringLiteral("Yeti Stereo Microphone")}) {
                const screen_shot::Measured m = screen_shot::measure(picture, rowRect(menu->findText(entry)), field);
                QVERIFY2(near(m.background, field, 1), qPrintable(entry + ": " + describe(m.background)));
                QVERIFY2(near(m.text, AppColors::primaryText()) && m.ratio >= 4.5,
                         qPrintable(entry + ": " + describe(m.text) + " at " + QString::number(m.ratio)));
            }
            const screen_shot::Measured title = screen_shot::measure(picture, rowRect(2), field);
            QVERIFY2(near(title.text, AppColors::secondaryText()) && title.ratio >= 4.5,
                     qPrintable(describe(title.text) + " at " + QString::number(title.ratio)));

            // The separator: a hairline across the middle of its row, nothing above it.
            const QRect separator = rowRect(1);
            QVERIFY2(near(pixel(separator.center().x(), separator.center().y()), AppColors::separator(), 2),
                     qPrintable(describe(pixel(separator.center().x(), separator.center().y()))));
            QVERIFY(near(pixel(separator.center().x(), separator.top()), field, 1));

            // The check: ink in the check column of the chosen row, none in the others'.
            const auto checkColumn = [&](int row) {
                const QRect r = rowRect(row);
                return QRect(r.left() + DropDown::kRowPadX, r.top(), DropDown::kCheck, r.height());
            };
            const int chosen = menu->currentIndex();
            QVERIFY(screen_shot::measure(picture, checkColumn(chosen), field).ratio >= 3.0);
            QCOMPARE(screen_shot::measure(picture, checkColumn(0), field).ratio, 1.0);
            QCOMPARE(screen_shot::measure(picture, checkColumn(highlighted), field).ratio,
                     AppColors::contrast(AppColors::selectionFill(), AppColors::selectionFill()));
            menu->hidePopup();
        });
    }

    // In the open list the keys walk the entries, over the separator and the section title;
    // Return picks one with the combo's own signals and closes the list; Escape closes it and
    // leaves the choice. The list stays the combo's list for assistive technologies.
    void dropDownListKeysAndSignals() {
        DropDown* menu = microphones();
        menu->setCurrentIndex(0);
        Shown shown(menu);
        QSignalSpy activated(menu, &QComboBox::activated);
        QSignalSpy changed(menu, &QComboBox::currentIndexChanged);
        menu->showPopup();
        QAbstractItemView* view = menu->view();
        QCOMPARE(view->currentIndex().row(), 0);
        QTest::keyClick(view, Qt::Key_Down);
        const int builtIn = menu->findText(QStringLiteral("Built-in Audio Analog Stereo"));
        QCOMPARE(view->currentIndex().row(), builtIn);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(!listWindow(menu)->isVisible());
        QCOMPARE(menu->currentIndex(), builtIn);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toInt(), builtIn);
        QCOMPARE(changed.size(), 1);

        menu->showPopup();
        QCOMPARE(view->currentIndex().row(), builtIn);
        QTest::keyClick(view, Qt::Key_Down);
        QTest::keyClick(view, Qt::Key_Escape);
        QVERIFY(!listWindow(menu)->isVisible());
        QCOMPARE(menu->currentIndex(), builtIn);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(changed.size(), 1);

        // A list that draws its own rows keeps them.
        auto* own = new QStyledItemDelegate(menu);
        menu->setItemDelegate(own);
        menu->showPopup();
        QCOMPARE(menu->itemDelegate(), own);
        QCOMPARE(view->itemDelegate(), own);
        menu->hidePopup();

        QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(menu);
        QVERIFY(combo);
        QCOMPARE(combo->role(), QAccessible::ComboBox);
        QAccessibleInterface* entries = QAccessible::queryAccessibleInterface(view);
        QVERIFY(entries);
        QCOMPARE(entries->role(), QAccessible::List);
    }

    // Opened, the list puts its rows' text where the face's text stands and, where the style
    // opens the list over the face, the chosen row on the face; near the screen's edge it stays on the screen.
    void dropDownListOpensOverItsFace() {
        DropDown* menu = microphones();
        Shown shown(menu);
        for (const QPoint& at : {QPoint(200, 200), QPoint(0, 0)}) {
            shown.window.move(at);
            QCoreApplication::processEvents();
            menu->showPopup();
            QAbstractItemView* view = menu->view();
            QWidget* list = listWindow(menu);
            const QRect chosen(view->viewport()->mapToGlobal(view->visualRect(view->currentIndex()).topLeft()),
                               view->visualRect(view->currentIndex()).size());
            const QRect room = menu->screen()->availableGeometry();
            QVERIFY2(room.contains(list->geometry()), qPrintable(QStringLiteral("%1,%2").arg(list->x()).arg(list->y())));
            if (at.x() > 100) {
                QCOMPARE(chosen.left() + DropDown::kRowTextX, menu->mapToGlobal(QPoint(DropDown::kPadX, 0)).x());
                QStyleOptionComboBox option;
                option.initFrom(menu);
                if (menu->style()->styleHint(QStyle::SH_ComboBox_Popup, &option, menu))
                    QVERIFY2(std::abs(chosen.center().y() - menu->mapToGlobal(menu->rect().center()).y()) <= 1,
                             qPrintable(QStringLiteral("%1 for %2").arg(chosen.center().y()).arg(menu->mapToGlobal(menu->rect().center()).y())));
            }
            menu->hidePopup();
        }
    }

    // A menu that a button in the drop-down look opens reads as the drop-down's list: the
    // same panel, the active entry in the selection colours, checks at checked entries, the
    // disabled one in the disabled text colour; under both palettes, written to screens/.
    void dressedMenuReadsAsTheList_data() { dropDownListIsDrawnInTheTokens_data(); }
    void dressedMenuReadsAsTheList() {
        QFETCH(bool, dark);
        QWidget owner;
        underPalette(dark, [&] {
            auto* menu = new QMenu(&owner);
            QList<QAction*> entries;
            for (const QString& text : {QStringLiteral("General"), QStringLiteral("Medical"), QStringLiteral("Legal")}) {
                entries << menu->addAction(text);
                entries.last()->setCheckable(true);
            }
            entries[1]->setChecked(true);
            menu->addSeparator();
            QAction* loading = menu->addAction(QStringLiteral("Loading specialties…"));
            loading->setEnabled(false);
            DropDown::dressMenu(menu);
            menu->popup(QPoint(100, 100));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            menu->setActiveAction(entries[2]);
            QImage picture(menu->size() * 2, QImage::Format_ARGB32_Premultiplied);
            picture.setDevicePixelRatio(2);
            picture.fill(Qt::transparent);
            menu->render(&picture);
            QVERIFY(screen_shot::saveImage(picture, dark ? QStringLiteral("dark/model") : QStringLiteral("model"),
                                           QStringLiteral("drop-down-menu")));
            const auto pixel = [&](int x, int y) { return picture.pixelColor(x * 2, y * 2); };
            const QColor field = AppColors::field();

            QVERIFY2(near(pixel(menu->width() / 2, 0), AppColors::separator(), 24), qPrintable(describe(pixel(menu->width() / 2, 0))));
            QVERIFY2(near(pixel(DropDown::kPopupPad / 2, menu->height() / 2), field, 1),
                     qPrintable(describe(pixel(DropDown::kPopupPad / 2, menu->height() / 2))));
            QVERIFY2(!near(pixel(0, 0), field, 8), qPrintable(describe(pixel(0, 0))));

            const QRect active = menu->actionGeometry(entries[2]).adjusted(DropDown::kRowRadius, 0, -DropDown::kRowRadius, 0);
            const screen_shot::Measured on = screen_shot::measure(picture, active, field);
            QVERIFY2(near(on.background, AppColors::selectionFill(), 2), qPrintable(describe(on.background)));
            QVERIFY2(near(on.text, AppColors::selectionText()) && on.ratio >= 4.5,
                     qPrintable(describe(on.text) + " at " + QString::number(on.ratio)));
            for (QAction* plain : {entries[0], entries[1]}) {
                const screen_shot::Measured m = screen_shot::measure(picture, menu->actionGeometry(plain), field);
                QVERIFY2(near(m.background, field, 1) && near(m.text, AppColors::primaryText()),
                         qPrintable(plain->text() + ": " + describe(m.text) + " on " + describe(m.background)));
            }
            const screen_shot::Measured off = screen_shot::measure(picture, menu->actionGeometry(loading), field);
            QVERIFY2(near(off.text, AppColors::disabledText()), qPrintable(describe(off.text)));
            const QRect separator = menu->actionGeometry(menu->actions().at(3));
            QVERIFY2(near(pixel(separator.center().x(), separator.center().y()), AppColors::separator(), 2),
                     qPrintable(describe(pixel(separator.center().x(), separator.center().y()))));

            const auto checkColumn = [&](QAction* action) {
                const QRect r = menu->actionGeometry(action);
                return QRect(r.left() + DropDown::kRowPadX, r.top(), DropDown::kCheck, r.height());
            };
            QVERIFY(screen_shot::measure(picture, checkColumn(entries[1]), field).ratio >= 3.0);
            QCOMPARE(screen_shot::measure(picture, checkColumn(entries[0]), field).ratio, 1.0);
            // Its entries in the drop-down's font, each whole.
            QCOMPARE(menu->font(), Typography::Style::settingsValue());
            for (QAction* action : menu->actions()) {
                const int room = menu->actionGeometry(action).width() - DropDown::kRowTextX - DropDown::kRowPadX;
                QCOMPARE(QFontMetrics(menu->font()).elidedText(action->text(), Qt::ElideRight, room), action->text());
            }
            menu->hide();
        });
    }

    // The face shows the list open while it is, and shows it closed however it closes: a
    // choice, Escape, or a click elsewhere that closes the popup window itself.
    void dropDownFaceFollowsItsList() {
        DropDown* menu = microphones();
        Shown shown(menu);
        const auto faceFill = [&] {
            return shown.picture().pixelColor(shown.inWindow(menu, QRect(4, menu->height() / 2, 1, 1)).topLeft());
        };
        const QColor closed = faceFill();
        QVERIFY(near(closed, AppColors::field(), 1));
        for (const QString& how : {QStringLiteral("hidePopup"), QStringLiteral("Escape"), QStringLiteral("elsewhere")}) {
            menu->showPopup();
            QVERIFY2(!near(faceFill(), closed, 2), qPrintable(how));
            if (how == "hidePopup")
                menu->hidePopup();
            else if (how == "Escape")
                QTest::keyClick(menu->view(), Qt::Key_Escape);
            else
                listWindow(menu)->close();
            QVERIFY(!listWindow(menu)->isVisible());
            QVERIFY2(near(faceFill(), closed, 1), qPrintable(how + ": " + describe(faceFill())));
        }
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
