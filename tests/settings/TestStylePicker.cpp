/*
 * Drives the style picker popup with key and mouse events and checks which style it hands back,
 * whether a cancel is reported and whether the window closes. The rig's two callbacks write into
 * its chosen list and cancel count, and the tests that use the rig judge the outcome by those. The
 * key cases are table rows run by one body, while the other tests build their own lists. The last
 * test also walks the highlight through a list too tall for its popup.
 */
#include "catalogs/StyleManager.h"
#include "settings/StyleSelectionWindow.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {
Style named(const QString& name, bool isDefault = false) {
    Style s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.instruction = "Rewrite it as " + name + ", keeping every fact the speaker gave and nothing they did not.";
    s.isDefault = isDefault;
    return s;
}

// The members are built in the order they are declared: the window takes the address of styles, so
// styles must stay above it, and on teardown the window goes first. The constructor body runs
// after all of them exist, so the callbacks can write to chosen and cancels.
struct PickerRig {
    explicit PickerRig(QList<Style> list) {
        styles.setStyles(std::move(list));
        window.show(QPoint(40, 40), [this](const Style& s) { chosen << s.name; }, [this] { ++cancels; });
    }
    void keys(const QList<Qt::Key>& keys) {
        for (Qt::Key k : keys) QTest::keyClick(window.list(), k);
    }
    StyleManager styles;  // in memory: nothing stored or pushed
    StyleSelectionWindow window{&styles};
    QStringList chosen;
    int cancels = 0;
};
}  // namespace

class TestStylePicker : public QObject {
    Q_OBJECT
private slots:
    // Asked for wherever the user is: the window goes on every desktop before it shows.
    void theWindowGoesOnEveryDesktop() {
        TestEnvironment env;
        StyleManager styles;
        styles.setStyles({named("A", true)});
        StyleSelectionWindow window(&styles);
        // Building the window registers nothing, so the entry compared below must come from
        // show().
        QVERIFY(env.screenGeometry.everyDesktopWindows.isEmpty());
        window.show(QPoint(40, 40), [](const Style&) {});
        QCOMPARE(env.screenGeometry.everyDesktopWindows, QList<WId>{window.winId()});
    }

    void keys_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<int>("cancels");
        // With A, B, C and D and the highlight starting on row 1, the keys lead through rows 2, 3,
        // 2, 1 and 0, so Return takes A.
        QTest::newRow("opens on the default; no wrap either way")
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}
            << QStringList{"A"} << 0;
        QTest::newRow("Return at once takes the default") << QList<int>{Qt::Key_Return} << QStringList{"B"} << 0;
        // The Return after Escape shows that a cancelled picker no longer chooses: one cancel, no
        // style.
        QTest::newRow("Escape cancels") << QList<int>{Qt::Key_Escape, Qt::Key_Return} << QStringList{} << 1;
        // Qt::Key_Enter is the keypad key, a different code from Qt::Key_Return, and the picker
        // does not take it as a choice.
        QTest::newRow("keypad Enter, letters and Tab choose nothing")
            << QList<int>{Qt::Key_Enter, Qt::Key_A, Qt::Key_Tab, Qt::Key_Left} << QStringList{} << 0;
    }
    void keys() {
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, chosen);
        QFETCH(int, cancels);
        // B and D are both marked default; the first one wins, so the picker opens on row 1 and
        // not on row 3.
        PickerRig rig({named("A"), named("B", true), named("C"), named("D", true)});
        QCOMPARE(rig.window.list()->selectedIndex(), 1);
        for (int k : keys) QTest::keyClick(rig.window.list(), Qt::Key(k));
        QCOMPARE(rig.chosen, chosen);
        QCOMPARE(rig.cancels, cancels);
        // A choice or a cancel closes the window, once.
        QCOMPARE(rig.window.isVisible(), chosen.isEmpty() && cancels == 0);
    }

    void emptyAndShrinkingLists() {
        PickerRig empty({});
        empty.styles.setStyles({});
        empty.keys({Qt::Key_Down, Qt::Key_Return});
        QVERIFY(empty.chosen.isEmpty());
        QVERIFY(empty.window.isVisible());

        PickerRig rig({named("A"), named("B"), named("C")});
        rig.keys({Qt::Key_Down, Qt::Key_Down});
        QCOMPARE(rig.window.list()->selectedIndex(), 2);
        rig.styles.setStyles({named("Only")});  // shrinks while open
        QCOMPARE(rig.window.list()->selectedIndex(), 0);
        // Down has nowhere to go in a list of one, so Return still takes row 0.
        rig.keys({Qt::Key_Down, Qt::Key_Return});
        QCOMPARE(rig.chosen, QStringList{"Only"});
    }

    void pointer() {
        PickerRig rig({named("A", true), named("B"), named("C")});
        StyleSelectionView* list = rig.window.list();
        // Two row heights plus 5 is just inside the third row, so hovering there moves the
        // highlight to index 2.
        QTest::mouseMove(list, QPoint(50, StyleSelectionView::kRowHeight * 2 + 5));
        QTRY_COMPARE(list->selectedIndex(), 2);
        // The highlight is on C, but the click lands in the second row and takes B: the row under
        // the pointer counts.
        QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(50, StyleSelectionView::kRowHeight + 5));
        QCOMPARE(rig.chosen, QStringList{"B"});
    }

    void twelveStyles() {
        QList<Style> list;
        for (int i = 1; i <= 12; ++i) list << named(QStringLiteral("Style %1").arg(i), i == 3);
        PickerRig rig(list);
        QCOMPARE(rig.window.size(), QSize(StyleSelectionWindow::kWidth, StyleSelectionWindow::kHeight));
        QCOMPARE(rig.window.windowFlags() & Qt::WindowStaysOnTopHint, Qt::WindowStaysOnTopHint);
        QCOMPARE(rig.window.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
        // Layout requests are still queued after show(); delivering them now gives the picture and
        // the checks their final geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        screen_shot::save(&rig.window, QStringLiteral("settings"), QStringLiteral("StylePickerPopup"));
        const QStringList problems = screen_shot::problems(&rig.window, {"Select Style", "⏎ to select"});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QVERIFY2(screen_shot::styleProblems(&rig.window).isEmpty(), qPrintable(screen_shot::styleProblems(&rig.window).join("; ")));

        // Taller than the popup's 300 points, the list scrolls inside it, every row at its height, and the
        // keyboard's highlight stays wholly in sight both ways.
        auto* scroll = qobject_cast<QScrollArea*>(rig.window.list()->parentWidget()->parentWidget());
        // A QScrollArea parents its widget to the viewport, so the list's grandparent is the
        // scroll area only while the list is its direct widget. Another wrapper between them makes
        // the cast null and stops the test here.
        QVERIFY(scroll);
        QVERIFY(scroll->viewport()->height() <= 300);
        QCOMPARE(rig.window.list()->height(), 12 * StyleSelectionView::kRowHeight);
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        // The top of the highlighted row is mapped into viewport coordinates, and both its edges
        // must lie inside. A row cut at the top gives a negative y; one cut at the bottom ends
        // past the viewport's height.
        const auto highlightInSight = [&] {
            const int top = rig.window.list()->selectedIndex() * StyleSelectionView::kRowHeight;
            const QPoint at = rig.window.list()->mapTo(scroll->viewport(), QPoint(0, top));
            return at.y() >= 0 && at.y() + StyleSelectionView::kRowHeight <= scroll->viewport()->height();
        };
        // Style 3 is the default, so the walk starts on row 2: nine presses reach row 11 and the
        // last two leave it there.
        for (int i = 0; i < 11; ++i) {
            rig.keys({Qt::Key_Down});
            QVERIFY2(highlightInSight(), qPrintable(QString::number(rig.window.list()->selectedIndex())));
        }
        QCOMPARE(rig.window.list()->selectedIndex(), 11);
        for (int i = 0; i < 11; ++i) {
            rig.keys({Qt::Key_Up});
            QVERIFY2(highlightInSight(), qPrintable(QString::number(rig.window.list()->selectedIndex())));
        }
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        rig.keys({Qt::Key_Return});
        QCOMPARE(rig.chosen, QStringList{"Style 1"});
    }
};

// The class is declared in a .cpp file, so its moc output has to be included below it to define
// what Q_OBJECT declares.
WT_TEST(TestStylePicker)
#include "TestStylePicker.moc"
