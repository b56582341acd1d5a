/*
 * Exercises a SettingsView from outside: its sidebar, the pane it shows, the state it loads and
 * the log lines it writes. Each test builds its own SettingsRig, alters stored settings or
 * replaceable dependencies on it, and only then constructs the view from what viewDependencies()
 * returns. From there a test selects sections by name, posts notifications or sends real pointer
 * and wheel events, and compares the outcome. Stored values are loaded by contentDidAppear(), not
 * by the constructor, so tests about loaded state call it first. Pane changes delete the old pane
 * late, and animation runs on a manual clock, so tests drive both by hand.
 */
#include "app/AppConfiguration.h"
#include "catalogs/LanguageMapper.h"
#include "model/DesignTokens.h"
#include "model/WindowParts.h"
#include "platform/Defaults.h"
#include "platform/Platform.h"
#include "support/ManualClock.h"
#include "history/TranscriptionHistoryManager.h"
#include "settings/SettingsPaneSelector.h"
#include "settings/SettingsSidebar.h"
#include "settings/SettingsView.h"
#include "settings/SettingsViewState.h"
#include "settings/SettingsRig.h"
#include "LastingPaneServices.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {
// Flattens the sections into one list in display order, so the borders between groups are lost. A
// test that cares about one group passes a list holding just that section.
QStringList names(const QList<SettingsView::SidebarSection>& sections) {
    QStringList result;
    for (const auto& section : sections)
        for (const auto& item : section.items) result << item.name;
    return result;
}

// Reads the rows the sidebar widget has laid out, not the list the view computes. Comparing this
// with names() shows whether the widget has kept up with the view.
QStringList paintedNames(const SettingsSidebar& sidebar) {
    QStringList result;
    for (const auto& row : sidebar.rows()) result << row.name;
    return result;
}

QString placeholderOf(const SettingsView& view) {
    auto* label = qobject_cast<QLabel*>(view.currentPane());
    return label ? label->text() : QString();
}

// deleteLater() only takes effect once an event loop handles the deferred delete, and a running
// test does not return to one by itself. Sending those events here, for all receivers, makes the
// deletion happen at a known point, so a QPointer can be checked straight after.
void deleteLaterNow() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The rows present whatever the optional switches say. Comparisons against this list are sensitive
// to order: Dictionary, when shown, goes between Microphone and History, and Debug goes after
// System.
const QStringList kFiveRows{"Account", "General", "Microphone", "History", "System"};
}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table, and the slot of
// the same name without the ending then runs once for each row, so the two names must stay paired
// and QFETCH must use the column names and types declared there.
class TestSettingsView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Panes built below reach the process-wide services; made here, once, on a store that lasts
        // as long as the process, they do not keep a test's temporary store or clock after it is gone.
        makeLastingPaneServices();
    }
    // The sidebar lists five rows, Dictionary only for a stored true, Debug only with the gate open.
    void sidebarRowsFollowTheSettings_data() {
        // Held as a QVariant so that a row can say "nothing stored" with an invalid value, which
        // is a different case from a stored false.
        QTest::addColumn<QVariant>("enableDictionary");
        QTest::addColumn<bool>("debugOptions");
        QTest::addColumn<QStringList>("expected");
        const QStringList withDictionary{"Account", "General", "Microphone", "Dictionary", "History", "System"};
        QTest::newRow("nothing stored, gate closed") << QVariant() << false << kFiveRows;
        QTest::newRow("dictionary switched on") << QVariant(true) << false << withDictionary;
        QTest::newRow("dictionary switched off") << QVariant(false) << false << kFiveRows;
        // A QVariant holding the text "true" would convert to a true bool, so this row passes only
        // if the stored value's type is checked and not merely converted.
        QTest::newRow("dictionary stored as text") << QVariant(QStringLiteral("true")) << false << kFiveRows;
        // The plus sign binds tighter than the stream operator, so the two lists are joined first
        // and go into the table as one column.
        QTest::newRow("gate open: Debug last") << QVariant() << true << kFiveRows + QStringList{"Debug"};
        QTest::newRow("all seven") << QVariant(true) << true << withDictionary + QStringList{"Debug"};
    }
    void sidebarRowsFollowTheSettings() {
        QFETCH(QVariant, enableDictionary);
        QFETCH(bool, debugOptions);
        QFETCH(QStringList, expected);
        SettingsRig rig;
        // An invalid value is left unstored, so the key stays absent for the "nothing stored"
        // rows.
        if (enableDictionary.isValid()) rig.env.defaults->set(QStringLiteral("EnableDictionary"), enableDictionary);
        rig.debugOptions = debugOptions;
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        view.resize(800, 600);
        const QList<SettingsView::SidebarSection> sections = view.sidebarSections();
        QCOMPARE(sections.size(), 1);
        // The title must be absent altogether; an empty string in the optional would fail here.
        QVERIFY(!sections.first().title.has_value());
        QCOMPARE(names(sections), expected);
        // The same expectation is applied to the painted rows, so a correct list that never
        // reached the widget would still fail.
        QCOMPARE(paintedNames(*view.sidebar()), expected);
    }

    void sidebarRowsCarryTheirSymbols() {
        SettingsRig rig;
        // Both optional rows are switched on so that the comparison covers the symbols of all
        // seven.
        rig.env.defaults->set(QStringLiteral("EnableDictionary"), true);
        rig.debugOptions = true;
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        const QList<SettingsView::SidebarItem> expected{
            {"Account", "person.circle"}, {"General", "gearshape"},
            {"Microphone", "mic"},         {"Dictionary", "text.book.closed"},
            {"History", "clock.arrow.circlepath"}, {"System", "slider.horizontal.3"},
            {"Debug", "hammer"}};
        // Items are compared whole and in order, so a right symbol on the wrong row fails even
        // though the names are right.
        QCOMPARE(view.sidebarSections().first().items, expected);
    }

    // Built panes without a main row follow in a second, untitled group, in the selector's order, after a gap.
    void secondGroupListsTheOtherBuiltPanes_data() {
        QTest::addColumn<QStringList>("built");
        QTest::addColumn<bool>("enableDictionary");
        QTest::addColumn<QStringList>("expected");
        // Every name here belongs to the main group, though the order differs from the sidebar's.
        // With nothing left over, the second section must be missing, not present and empty.
        QTest::newRow("only main panes built: no second group")
            << QStringList{"Account", "General", "Dictionary", "History", "Microphone", "System", "Debug"} << true
            << QStringList{};
        QTest::newRow("order kept, main names left out")
            << QStringList{"Dictionary", "Actions", "History", "Notifications", "Miscellaneous"} << true
            << QStringList{"Actions", "Notifications", "Miscellaneous"};
        // Dictionary is switched off and the gate is left as the rig has it, so neither name has a
        // row in the main group. They must still be kept out of the second one: leftovers are
        // judged against all main names, not against the rows now visible. From Dictionary, Debug
        // and Styles only Styles remains.
        QTest::newRow("a main row its rule hides does not move down")
            << QStringList{"Dictionary", "Debug", "Styles"} << false << QStringList{"Styles"};
    }
    void secondGroupListsTheOtherBuiltPanes() {
        QFETCH(QStringList, built);
        QFETCH(bool, enableDictionary);
        QFETCH(QStringList, expected);
        SettingsRig rig;
        // Assigned before viewDependencies() is called, so that the dependencies handed to the
        // view reflect this list.
        rig.panes = built;
        rig.env.defaults->set(QStringLiteral("EnableDictionary"), enableDictionary);
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        view.resize(800, 600);
        const QList<SettingsView::SidebarSection> sections = view.sidebarSections();
        // The main group does not depend on which panes are built: Microphone is expected in it
        // even when the built list leaves it out.
        const QStringList main = enableDictionary ? QStringList{"Account", "General", "Microphone", "Dictionary",
                                                                "History", "System"}
                                                  : kFiveRows;
        QCOMPARE(names({sections.first()}), main);
        QCOMPARE(sections.size(), expected.isEmpty() ? 1 : 2);
        if (expected.isEmpty()) return;
        QVERIFY(!sections[1].title.has_value());
        QCOMPARE(names({sections[1]}), expected);
        // Only the presence of a symbol is required here; which one each of the other panes
        // carries is left open.
        for (const auto& item : sections[1].items) QVERIFY(!item.symbol.isEmpty());

        const QList<SettingsSidebar::Row> rows = view.sidebar()->rows();
        QCOMPARE(paintedNames(*view.sidebar()), main + expected);
        // The painted rows form one flat list across both groups, so the group border falls at
        // main.size(). With five main rows, index 4 is the last of them and index 5 the first of
        // the second group.
        const auto& lastMain = rows[main.size() - 1];
        const auto& firstOther = rows[main.size()];
        // QRect::bottom() is the last pixel inside the rectangle, hence the added 1. A row with
        // top 100 and height 30 has bottom 129, so the next free pixel is 130; the usual row
        // spacing and the extra group gap are then counted from there.
        QCOMPARE(firstOther.rect.top(),
                 lastMain.rect.bottom() + 1 + SettingsSidebar::kRowSpacing + SettingsSidebar::kGroupGap);
        QCOMPARE(firstOther.rect.size(), lastMain.rect.size());
    }

    // With the real table: every pane outside the main group gets a row of the second group, in the
    // table's order, and each builds its real pane.
    void everyPaneIsReachable() {
        SettingsRig rig;
        SettingsView::Dependencies d = rig.viewDependencies();
        // With no list of built panes given, the view falls back on the selector's own table,
        // which the comparison with SettingsPaneSelector::entries() below confirms.
        d.panes = nullptr;
        SettingsView view(QStringLiteral("Account"), d);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QList<SettingsView::SidebarSection> sections = view.sidebarSections();
        QCOMPARE(sections.size(), 2);
        const QStringList others = names({sections[1]});
        // Three names are spelled out because the comparison that follows takes its expectation
        // from the table itself and would still hold if one of them vanished from it.
        for (const char* name : {"Actions", "Notifications", "Miscellaneous"}) QVERIFY2(others.contains(QLatin1String(name)), name);

        // The expectation is derived from the table and mainGroupNames(), so a pane added to the
        // table is covered without touching this test.
        QStringList order;
        for (const auto& entry : SettingsPaneSelector::entries())
            if (!SettingsView::mainGroupNames().contains(entry.name)) order << entry.name;
        QCOMPARE(others, order);
        // A listed row's entry builds the pane its table names.
        for (const QString& name : others) {
            std::unique_ptr<QWidget> pane(SettingsPaneSelector::buildPane(name, {&view.state(), rig.env.defaults.get()}));
            QVERIFY2(pane, qPrintable(name));
            // className() gives the class named by the meta-object, so this also relies on each
            // pane declaring Q_OBJECT; without it the name of a base class would come back and the
            // comparison would fail.
            QCOMPARE(QString::fromLatin1(pane->metaObject()->className()), SettingsPaneSelector::entryFor(name)->pane);
        }

        SettingsSidebar* sidebar = view.sidebar();
        for (const QString& name : others) {
            sidebar->scrollToRow(name);  // as the user scrolls a long list
            SettingsSidebar::Row row;
            // The rows are read after scrolling, because the click needs the rectangle where the
            // row lies now. If the name is not found, row keeps its default empty rectangle and
            // the check below fails before any click is sent.
            for (const auto& r : sidebar->rows())
                if (r.name == name) row = r;
            QVERIFY2(!row.rect.isEmpty(), qPrintable(name));
            QTest::mouseClick(sidebar, Qt::LeftButton, {}, row.rect.center());
            QCOMPARE(view.selectedSidebarItem(), name);
            QCOMPARE(view.title(), name);
            // In the view the rig's builder is still in use, so a label with the section's name is
            // expected here and not the real pane checked above.
            QCOMPARE(placeholderOf(view), name);
            QCOMPARE(view.backgroundColor(name), AppColors::selectionFill());
        }
    }

    // Switches turned on from elsewhere show at once, with the real debug gate.
    void sidebarFollowsChangesWhileOpen() {
        SettingsRig rig;
        SettingsView::Dependencies d = rig.viewDependencies();
        Defaults& defaults = *rig.env.defaults;
        // Replaces the rig's fixed flag with a function that consults the settings each time it is
        // called. It keeps a reference to the rig's store, which is sound because the rig is
        // declared before the view and so is destroyed after it.
        d.showDebugOptions = [&defaults] { return AppConfiguration::Features::Debug::showDebugOptions(defaults); };
        SettingsView view(QStringLiteral("General"), d);
        view.resize(800, 600);
        view.show();
        view.contentDidAppear();
        QCOMPARE(paintedNames(*view.sidebar()), kFiveRows);

        defaults.set(QStringLiteral("EnableDictionary"), true);
        // No events are processed between the change and this comparison, so the sidebar has to
        // rebuild its rows within the call that stores the value; a queued update would come too
        // late.
        QCOMPARE(paintedNames(*view.sidebar()),
                 (QStringList{"Account", "General", "Microphone", "Dictionary", "History", "System"}));
        defaults.set(QStringLiteral("context_email"), QStringLiteral("Dev@Example.org"));
        // The two stored addresses differ only in letter case, and the gate must open all the
        // same. The rows are compared once both are stored.
        defaults.set(AppConfiguration::kDebugAddressKey, QStringLiteral("dev@example.org"));
        QCOMPARE(paintedNames(*view.sidebar()).last(), QStringLiteral("Debug"));
        defaults.set(QStringLiteral("EnableDictionary"), false);
        QVERIFY(!paintedNames(*view.sidebar()).contains(QStringLiteral("Dictionary")));
        // The selection stays where it was.
        QCOMPARE(view.selectedSidebarItem(), QStringLiteral("General"));
    }

    // 21 names in their order of trial, each with the class that shows it.
    void selectorKnowsEveryPaneInOrder() {
        // The class cannot be worked out from the section name: System is shown by
        // AdvancedSettingsView and Miscellaneous by PermissionsSettingsView. The pairs are
        // therefore written out in full, and a rename on either side has to be repeated here.
        const QList<QPair<QString, QString>> expected{
            {"Account", "MyAccountSettingsView"},
            {"General", "GeneralSettingsView"},
            {"Dictionary", "DictionarySettingsView"},
            {"Styles", "StylesSettingsView"},
            {"Speech", "SpeechSettingsView"},
            {"Translation", "TranslationSettingsView"},
            {"Screen Intelligence", "ScreenIntelligenceSettingsView"},
            {"Offline Transcription", "OfflineSettingsView"},
            {"Actions", "ActionsSettingsView"},
            {"Hands-Free", "HandsFreeSettingsView"},
            {"History", "HistorySettingsView"},
            {"Microphone", "MicrophoneSettingsView"},
            {"Notifications", "NotificationSettingsView"},
            {"AI", "AISettingsView"},
            {"Privacy", "PrivacySettingsView"},
            {"Keyboard Shortcuts", "KeyboardShortcutsView"},
            {"System", "AdvancedSettingsView"},
            {"Miscellaneous", "PermissionsSettingsView"},
            {"Webhook", "WebhookSettingsView"},
            {"About", "AboutView"},
            {"Debug", "DebugSettingsView"}};
        QList<QPair<QString, QString>> table;
        // Turning each entry into a pair lets one comparison cover names, classes and order
        // together, so a missing, extra or swapped entry fails.
        for (const auto& entry : SettingsPaneSelector::entries()) table << qMakePair(entry.name, entry.pane);
        QCOMPARE(table, expected);

        // Each one shows, under its title, the pane built for its name (here the stand-in naming it).
        SettingsRig rig;
        rig.translations.insert(QStringLiteral("Hands-Free"), QStringLiteral("Freihändig"));
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        // The first name, Account, is already selected when the loop begins, so that pass finds
        // the pane made by the constructor; the later ones each change the selection.
        for (const auto& [name, pane] : expected) {
            view.setSelectedSidebarItem(name);
            // Checked first so that a missing pane is reported with its section's name, and not as
            // an empty label text.
            QVERIFY2(view.currentPane(), qPrintable(name));
            QCOMPARE(placeholderOf(view), name);
        }
        view.setSelectedSidebarItem(QStringLiteral("Hands-Free"));
        // Only the title is translated. The selection is still made with the untranslated name,
        // which also served as the key for the pane in the loop above.
        QCOMPARE(view.title(), QStringLiteral("Freihändig"));
    }

    // Names are compared exactly; one no pane answers shows only its title, no row highlighted.
    void unknownNamesShowOnlyTheTitle_data() {
        QTest::addColumn<QString>("name");
        // Differing only in case from a real section, this name shows that no case folding takes
        // place; the next row shows the same for trimming.
        QTest::newRow("another letter case") << "account";
        QTest::newRow("a leading blank") << " History";
        QTest::newRow("an opener's alias, not a pane") << "Stats";
        QTest::newRow("a name no section has") << "Nonexistent Tab";
        QTest::newRow("empty") << "";
    }
    void unknownNamesShowOnlyTheTitle() {
        QFETCH(QString, name);
        SettingsRig rig;
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        view.resize(800, 600);
        // Capturing starts after the view is built, so the check at the end concerns only what
        // selecting the unknown name writes.
        LogCapture log;
        view.setSelectedSidebarItem(name);
        QCOMPARE(view.currentPane(), nullptr);
        // The context is empty here, with null pointers in it. An unknown name must give null from
        // the selector as well, so the result does not come from the rig's builder alone.
        QCOMPARE(SettingsPaneSelector::buildPane(name, {}), nullptr);
        QCOMPARE(view.title(), name);
        // Covers Account too, which was selected until now: its highlight has to go although no
        // other row takes it over.
        for (const auto& row : view.sidebar()->rows())
            QCOMPARE(view.backgroundColor(row.name), QColor(Qt::transparent));
        // An unknown name is an ordinary case and leaves no line in the log.
        QVERIFY(log.lines().isEmpty());
    }

    // Every selection builds a new pane; the old one is deleted with what it started.
    void eachSelectionBuildsANewPane() {
        SettingsRig rig;
        SettingsView view(QStringLiteral("General"), rig.viewDependencies());
        // A QPointer turns null when its widget is destroyed, which is how the test sees deletion
        // without touching freed memory.
        QPointer<QWidget> general = view.currentPane();
        QVERIFY(general);
        view.setSelectedSidebarItem(QStringLiteral("History"));
        QPointer<QWidget> history = view.currentPane();
        QVERIFY(history && history != general);
        // The old pane need not be gone as soon as the selection changes; after the deferred
        // deletes have run it must be.
        deleteLaterNow();
        QVERIFY(!general);
        view.setSelectedSidebarItem(QStringLiteral("General"));
        deleteLaterNow();
        QVERIFY(view.currentPane() && view.currentPane() != general.data());
        QVERIFY(!history);
        // Choosing the shown section again keeps its pane.
        QPointer<QWidget> again = view.currentPane();
        view.setSelectedSidebarItem(QStringLiteral("General"));
        deleteLaterNow();
        // Compared after the deferred deletes have run, so a pane that was kept for the moment but
        // already marked for deletion would be noticed.
        QCOMPARE(view.currentPane(), again.data());
    }

    // A pane's info button sits beside the window's title, not in a row of its own under it: shown
    // or hidden as the pane has it, still answering the pane, and gone with the pane.
    void paneInfoButtonSitsBesideTheTitle() {
        SettingsRig rig;
        SettingsView::Dependencies d = rig.viewDependencies();
        // The builder below captures this by reference and each pane's button adds to it, so it is
        // declared before the view and outlives every pane.
        int helpRequests = 0;
        // The pane lays out its info button in its own column like any other child and merely
        // marks it. Moving the button up beside the title is left to the view, and the checks
        // below look for exactly that move.
        d.buildPane = [&helpRequests](const QString& name, const SettingsPaneContext&) -> QWidget* {
            auto* pane = new QWidget;
            auto* column = new QVBoxLayout(pane);
            auto* info = new QToolButton(pane);
            info->setObjectName(QStringLiteral("info"));
            info->setText(QStringLiteral("i"));
            WindowParts::markTitleAccessory(info);
            // The pane is the connection's context object, so the connection ends with the pane. A
            // click must still arrive although the button has by then been moved out of the pane.
            QObject::connect(info, &QToolButton::clicked, pane, [&helpRequests] { ++helpRequests; });
            // The History stand-in has no help to offer yet.
            if (name == QStringLiteral("History")) info->hide();
            column->addWidget(info);
            column->addWidget(new QLabel(QStringLiteral("Body of ") + name, pane));
            return pane;
        };
        SettingsView view(QStringLiteral("General"), d);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The search covers all descendants of the view and would find the button in either place;
        // the isAncestorOf() check below is what tells that it has left the pane.
        QPointer<QToolButton> info = view.findChild<QToolButton*>(QStringLiteral("info"));
        QVERIFY(info && info->isVisible());
        QVERIFY(!view.currentPane()->isAncestorOf(info));
        // The label and the button may have different parents, so both rectangles are mapped to
        // the view's coordinates before being compared.
        const QRect title(view.titleLabel()->mapTo(&view, QPoint(0, 0)), view.titleLabel()->size());
        const QRect button(info->mapTo(&view, QPoint(0, 0)), info->size());
        // The button has to start after the title's last pixel and at most 16 further on. With the
        // title ending at 119, a left edge from 120 to 135 passes, while 119 or 136 fails.
        QVERIFY2(button.left() > title.right() && button.left() - title.right() <= 16,
                 qPrintable(QString("title ends at %1, button starts at %2").arg(title.right()).arg(button.left())));
        // The two have different heights, so their centres are compared, with 2 pixels allowed for
        // rounding and alignment.
        QVERIFY2(std::abs(button.center().y() - title.center().y()) <= 2, "not on the title's line");
        QTest::mouseClick(info, Qt::LeftButton);
        QCOMPARE(helpRequests, 1);

        view.setSelectedSidebarItem(QStringLiteral("History"));
        deleteLaterNow();
        QVERIFY(!info);  // left with its pane
        QList<QToolButton*> now = view.findChildren<QToolButton*>(QStringLiteral("info"));
        // Exactly one button must remain: the new pane's has taken the place of the old one, and
        // they have not piled up beside the title.
        QCOMPARE(now.size(), 1);
        QVERIFY(!view.currentPane()->isAncestorOf(now.first()));
        QVERIFY(!now.first()->isVisible());  // hidden by its pane, hidden beside the title
    }

    // The wheel over a drop-down, slider or number box scrolls the page and leaves the value; clicked into,
    // the control takes it. Passing over a control does not give it the focus either.
    void theWheelScrollsThePageOverControls_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("drop-down") << "combo";
        QTest::newRow("slider") << "slider";
        QTest::newRow("number box") << "spin";
    }
    void theWheelScrollsThePageOverControls() {
        QFETCH(QString, kind);
        SettingsRig rig;
        SettingsView::Dependencies d = rig.viewDependencies();
        // Filled in by the builder when the view asks for its pane, so it is null until then. It
        // is a QPointer so that it cannot dangle if the pane is deleted.
        QPointer<QWidget> control;
        // A pane taller than the window, the control on its first screen, built as late as the pane.
        d.buildPane = [&](const QString&, const SettingsPaneContext&) -> QWidget* {
            auto* pane = new QWidget;
            auto* column = new QVBoxLayout(pane);
            if (kind == "combo") {
                auto* combo = new QComboBox;
                combo->addItems({"Top Center", "Left Center", "Right Center"});
                control = combo;
            } else if (kind == "slider") {
                auto* slider = new QSlider(Qt::Horizontal);
                slider->setRange(0, 100);
                slider->setValue(50);
                control = slider;
            } else {
                auto* spin = new QSpinBox;
                spin->setRange(0, 100);
                spin->setValue(50);
                control = spin;
            }
            column->addWidget(control);
            auto* tall = new QWidget;
            // Far taller than the 600-pixel window, so the page has something to scroll; in a pane
            // that fitted, the scroll bar could not move and the test would say nothing.
            tall->setMinimumHeight(2000);
            column->addWidget(tall);
            return pane;
        };
        SettingsView view(QStringLiteral("General"), d);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(control);
        // Reduces the three kinds of control to one number: the current index for the drop-down,
        // the value for the others. The casts are tried in turn, and a control that is neither of
        // the first two is taken to be the number box.
        const auto value = [&]() -> int {
            if (auto* c = qobject_cast<QComboBox*>(control)) return c->currentIndex();
            if (auto* s = qobject_cast<QAbstractSlider*>(control)) return s->value();
            return qobject_cast<QSpinBox*>(control)->value();
        };
        // A real turn of the wheel, as the window system delivers it.
        const auto turn = [&](int degrees) {
            const QPointF at = QRectF(control->rect()).center();
            // Qt counts wheel turns in eighths of a degree, so the 15 degrees of one notch become
            // 15 * 8 = 120, and a negative value turns the wheel down. The pixel delta is left
            // empty, as with an ordinary notched wheel.
            QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, degrees * 8), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            // sendEvent would make it a synthesised one, which Qt never hands on to the parents.
            QApplication::instance()->notify(control, &wheel);
        };
        QScrollBar* page = view.detailArea()->verticalScrollBar();
        QCOMPARE(page->value(), 0);
        const int before = value();
        turn(-15);  // one notch down
        // The first turn goes down on purpose: the drop-down starts at index 0, where an upward
        // turn could not change it and the check would pass by itself.
        QCOMPARE(value(), before);
        QVERIFY(page->value() > 0);
        QVERIFY(!control->hasFocus());
        // One notch up undoes one notch down, bringing the page back to 0 so that the focused case
        // starts from the same position.
        turn(15);
        QCOMPARE(page->value(), 0);
        QCOMPARE(value(), before);

        // The focus is set directly instead of clicking, because a click would open the
        // drop-down's list and could move the slider, changing the value this test is watching.
        control->setFocus(Qt::MouseFocusReason);  // clicked into
        QVERIFY(control->hasFocus());
        // With the focus the roles are exchanged: the same downward notch must change the value,
        // for example from index 0 in the drop-down, while the page stays at 0.
        turn(-15);
        QVERIFY(value() != before);
        QCOMPARE(page->value(), 0);
    }

    // The argument structs mix two kinds of member. Plain values are copies taken when the
    // function is called; members with get() and set() are bindings that read and write the
    // settings or the content's state at the time of use. The test tells the two apart by changing
    // the store afterwards.
    void panesGetTheirArguments() {
        SettingsRig rig;
        Defaults& d = *rig.env.defaults;
        SettingsViewState state;
        const SettingsPaneContext context{&state, &d};

        // Nothing has been stored yet, so these are the values a pane gets from an empty store.
        MicrophonePaneArguments mic = microphonePaneArguments(context);
        QCOMPARE(mic.speechDetectionEnabled, false);
        QCOMPARE(mic.selectedMicrophone, QStringLiteral("Default"));
        QCOMPARE(mic.micInputGain.get(), 1.0);
        QCOMPARE(mic.micAmplificationEnabled.get(), false);
        QCOMPARE(mic.audioLevel, -80.0f);
        d.set(QStringLiteral("SpeechDetectionEnabled"), true);
        d.set(QStringLiteral("SelectedMicrophone"), QStringLiteral("usb-mic"));
        d.set(QStringLiteral("MicInputGain"), 1.5);
        // Read when the pane is built, not later.
        QCOMPARE(mic.speechDetectionEnabled, false);
        // A second call takes fresh copies, so the plain values now show what was stored since the
        // first.
        mic = microphonePaneArguments(context);
        QCOMPARE(mic.speechDetectionEnabled, true);
        QCOMPARE(mic.selectedMicrophone, QStringLiteral("usb-mic"));
        QCOMPARE(mic.micInputGain.get(), 1.5);
        mic.micAmplificationEnabled.set(true);
        // boolValue() returns an optional, so the comparison also proves that the binding really
        // stored something under this key; an absent value would not equal a stored true.
        QCOMPARE(d.boolValue(QStringLiteral("MicAmplificationEnabled")), std::optional<bool>(true));
        // Bindings reach the content's own state both ways.
        mic.selectedLanguage.set(QStringLiteral("french"));
        QCOMPARE(state.selectedLanguage(), QStringLiteral("french"));
        state.setVoiceThreshold(0.5);
        QCOMPARE(mic.voiceThreshold.get(), 0.5);

        HandsFreePaneArguments handsFree = handsFreePaneArguments(context);
        // With nothing stored the main switch is off while its three stages are on.
        QCOMPARE(handsFree.handsFreeEnabled.get(), false);
        QCOMPARE(handsFree.handsFreeTranscription.get(), true);
        QCOMPARE(handsFree.handsFreeProcessing.get(), true);
        QCOMPARE(handsFree.handsFreeTranslation.get(), true);
        QCOMPARE(handsFree.showInfoModal, false);
        // Stored behind the binding's back. The existing struct sees it without being rebuilt, and
        // the translation switch keeps its value because each stage has its own key.
        d.set(QStringLiteral("hands_free_processing"), false);
        QCOMPARE(handsFree.handsFreeProcessing.get(), false);
        QCOMPARE(handsFree.handsFreeTranslation.get(), true);

        const AccountPaneArguments account = accountPaneArguments(context);
        // The struct is const, yet the token can be set, since set() writes through to the state
        // and leaves the struct itself unchanged.
        account.apiToken.set(Secret(QStringLiteral("wt_token")));
        QCOMPARE(state.apiToken(), Secret(QStringLiteral("wt_token")));
        QVERIFY(!account.showToken && account.verificationMessage.isEmpty() && !account.isError);
    }

    // What showing the content loads, for every kind of stored value.
    void loadSettingsFallsBack_data() {
        QTest::addColumn<QVariant>("threshold");
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<QVariant>("accent");
        QTest::addColumn<double>("expectedThreshold");
        QTest::addColumn<QString>("expectedLanguage");
        // Widening the float 0.0001f gives about 0.0000999999975, not the double 0.0001. QCOMPARE
        // lets doubles differ only by about one part in 10^12, so this gap of some 2.5 parts in
        // 10^8 counts, and the expectation has to be made through float as well.
        const double fallback = static_cast<double>(0.0001f);
        QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << fallback << "german";
        QTest::newRow("threshold as the recorder stores it")
            << QVariant(static_cast<double>(0.0123f)) << QVariant() << QVariant() << static_cast<double>(0.0123f)
            << "german";
        // Stored as the double 0.3 but expected as 0.3f widened, about 0.3000000119: the value
        // passes through single precision on loading whatever precision it was stored in.
        QTest::newRow("threshold read in single precision")
            << QVariant(0.3) << QVariant() << QVariant() << static_cast<double>(0.3f) << "german";
        // The text could be converted to 0.5, but a value of the wrong type is treated as if
        // nothing were stored.
        QTest::newRow("threshold stored as text")
            << QVariant(QStringLiteral("0.5")) << QVariant() << QVariant() << fallback << "german";
        QTest::newRow("language stored") << QVariant() << QVariant("french") << QVariant() << fallback << "french";
        // An empty accent counts as no accent, so the stored language is used and the result is
        // not an empty string.
        QTest::newRow("empty accent: the base language")
            << QVariant() << QVariant("french") << QVariant(QString()) << fallback << "french";
        QTest::newRow("accent wins") << QVariant() << QVariant("english") << QVariant("en-GB") << fallback << "en-GB";
        QTest::newRow("accent without a language")
            << QVariant() << QVariant() << QVariant("es-MX") << fallback << "es-MX";
        QTest::newRow("language stored as a number") << QVariant() << QVariant(5) << QVariant() << fallback << "german";
        // A wrongly typed accent drops out by itself: the result falls back to the stored
        // language, not all the way to "german".
        QTest::newRow("accent stored as a number")
            << QVariant() << QVariant("french") << QVariant(7) << fallback << "french";
    }
    void loadSettingsFallsBack() {
        QFETCH(QVariant, threshold);
        QFETCH(QVariant, language);
        QFETCH(QVariant, accent);
        QFETCH(double, expectedThreshold);
        QFETCH(QString, expectedLanguage);
        SettingsRig rig;
        Defaults& d = *rig.env.defaults;
        // Invalid values are left out, so their keys stay absent and do not hold an invalid entry.
        if (threshold.isValid()) d.set(QStringLiteral("VADThreshold"), threshold);
        if (language.isValid()) d.set(QStringLiteral("SelectedLanguage"), language);
        if (accent.isValid()) d.set(QStringLiteral("SelectedLanguageAccent"), accent);
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        // Placeholders until the content is shown.
        QCOMPARE(view.state().voiceThreshold(), 0.0025);
        // The placeholder differs from the "german" expected after loading with nothing stored, so
        // that row too shows that loading took place.
        QCOMPARE(view.state().selectedLanguage(), QStringLiteral("english"));
        QCOMPARE(view.state().selectedSearchProvider(), QStringLiteral("ChatGPT"));
        // This is the step that loads. Everything was stored before the view was built, and still
        // the state above held only its placeholders.
        view.contentDidAppear();
        QCOMPARE(view.state().voiceThreshold(), expectedThreshold);
        QCOMPARE(view.state().selectedLanguage(), expectedLanguage);
        QCOMPARE(view.state().selectedSearchProvider(), QStringLiteral("ChatGPT"));
    }

    // The registered default (a double) reads as the single-precision fallback too.
    void registeredThresholdReadsInSinglePrecision() {
        SettingsRig rig;
        // Registered as a default and not set, so the value comes from the fallback layer of the
        // store. Its type is double, and it must still be narrowed to float on reading.
        rig.env.defaults->registerDefaults({{QStringLiteral("VADThreshold"), 0.0001}});
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        view.contentDidAppear();
        QCOMPARE(view.state().voiceThreshold(), static_cast<double>(0.0001f));
        // An exact comparison, confirming that the narrowed value is not the registered double and
        // that the check above therefore means something.
        QVERIFY(view.state().voiceThreshold() != 0.0001);
    }

    // Each showing reloads; the token is held for the Account pane and never logged.
    void eachShowingReloadsAndTheTokenStaysPrivate() {
        SettingsRig rig;
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        // Opened before the first showing and read at the end, so it collects what all the loads
        // in this test write.
        LogCapture log;
        view.contentDidAppear();
        QVERIFY(view.state().apiToken().isEmpty());
        view.contentDidDisappear();
        rig.token = Secret(QStringLiteral("wt_live_4f9a2c"));
        // Changed while the content is hidden. The state picks up both the token and the language
        // at the next contentDidAppear().
        rig.env.defaults->set(QStringLiteral("SelectedLanguage"), QStringLiteral("italian"));
        view.contentDidAppear();
        QCOMPARE(view.state().apiToken(), Secret(QStringLiteral("wt_live_4f9a2c")));
        QCOMPARE(view.state().selectedLanguage(), QStringLiteral("italian"));
        // Adds a reload caused by the notification, which writes a line about the token, so the
        // search below covers that line too.
        rig.notifications.post(QStringLiteral("APITokenUpdated"));
        // Only a part of the token is searched for, so a line or label showing it shortened would
        // be caught as well.
        for (const QString& line : log.lines()) QVERIFY2(!line.contains(QStringLiteral("4f9a2c")), qPrintable(line));
        for (QLabel* label : view.findChildren<QLabel*>()) QVERIFY(!label->text().contains(QStringLiteral("4f9a2c")));
    }

    // The three notifications act only while the content is shown.
    void followsNotificationsWhileShown() {
        SettingsRig rig;
        Defaults& d = *rig.env.defaults;
        SettingsView view(QStringLiteral("History"), rig.viewDependencies());
        d.set(QStringLiteral("SelectedLanguage"), QStringLiteral("english"));
        d.set(QStringLiteral("SelectedLanguageAccent"), QStringLiteral("en-GB"));
        rig.token = Secret(QStringLiteral("wt_new"));
        LogCapture hidden;
        for (const char* name : {"LanguageSelectionChanged", "APITokenUpdated", "SwitchToMyAccountTab"})
            rig.notifications.post(QString::fromLatin1(name));
        QVERIFY(hidden.lines().isEmpty());
        // A reload would have given "en-GB", because the stored accent wins over the base
        // language. Still reading "english" shows that the notification had no effect.
        QCOMPARE(view.state().selectedLanguage(), QStringLiteral("english"));
        QCOMPARE(view.selectedSidebarItem(), QStringLiteral("History"));

        view.contentDidAppear();
        // Stored after the content appeared, so the state holds the earlier accent until the
        // notification is posted.
        d.set(QStringLiteral("SelectedLanguageAccent"), QStringLiteral("en-AU"));
        // Opened after contentDidAppear(), so lines written by the first load cannot disturb the
        // exact comparison below.
        LogCapture log;
        rig.notifications.post(QStringLiteral("LanguageSelectionChanged"));
        QCOMPARE(log.lines(), (QStringList{"🌐 Main Settings: Language selection changed - reloading settings",
                                         "🌐 Main Settings: Updated to accent: en-AU (base: english)"}));
        QCOMPARE(view.state().selectedLanguage(), QStringLiteral("en-AU"));
        // The accent is emptied, not removed; the reload must take this as "no accent" and report
        // the base language.
        d.set(QStringLiteral("SelectedLanguageAccent"), QString());
        log.clear();
        rig.notifications.post(QStringLiteral("LanguageSelectionChanged"));
        QCOMPARE(log.lines().last(), QStringLiteral("🌐 Main Settings: Updated to base language: english"));

        rig.token = Secret(QStringLiteral("wt_newer"));
        log.clear();
        rig.notifications.post(QStringLiteral("APITokenUpdated"));
        // The list must match as a whole: a reload for the token writes this one line and no
        // language line.
        QCOMPARE(log.lines(), QStringList{"🔑 Main Settings: API Token updated - reloading settings"});
        QCOMPARE(view.state().apiToken(), Secret(QStringLiteral("wt_newer")));

        // Leaving History this way stops its playback like any other change.
        rig.notifications.post(QStringLiteral("SwitchToMyAccountTab"));
        QCOMPARE(view.selectedSidebarItem(), QStringLiteral("Account"));
        QCOMPARE(rig.playbackStops, 1);
    }

    // Playback stops when the selection leaves History, and only then.
    void leavingHistoryStopsPlayback_data() {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QStringList>("selections");
        QTest::addColumn<int>("stops");
        QTest::newRow("History, then General") << "Account" << QStringList{"History", "General"} << 1;
        QTest::newRow("General, then History") << "Account" << QStringList{"General", "History"} << 0;
        // The view starts on History without a selection being made, so leaving must be recognised
        // from the initial section as well.
        QTest::newRow("opened on History, then left") << "History" << QStringList{"General"} << 1;
        QTest::newRow("History chosen again") << "History" << QStringList{"History"} << 0;
        // What counts is the section being left. Whether the new one has a sidebar row, or any
        // pane as in the next row, makes no difference.
        QTest::newRow("to a section the sidebar lacks") << "History" << QStringList{"Miscellaneous"} << 1;
        QTest::newRow("to a name no pane answers") << "History" << QStringList{"Stats"} << 1;
        QTest::newRow("twice in and out") << "Account" << QStringList{"History", "General", "History", "Account"}
                                          << 2;
    }
    void leavingHistoryStopsPlayback() {
        QFETCH(QString, initial);
        QFETCH(QStringList, selections);
        QFETCH(int, stops);
        SettingsRig rig;
        SettingsView view(initial, rig.viewDependencies());
        LogCapture log;
        for (const QString& name : selections) view.setSelectedSidebarItem(name);
        // The rig counts the calls, and the next check counts the log lines; the two must agree,
        // with one line for each stop. For History, General, History, Account both are 2, because
        // the selection leaves History twice.
        QCOMPARE(rig.playbackStops, stops);
        QCOMPARE(log.lines().count(QStringLiteral("🛑 Navigating away from History. Stopping playback.")), stops);
        // After the change has been handled, this holds the name just chosen and not the one
        // before it, also when the same section was chosen again.
        QCOMPARE(view.previousSidebarItem(), selections.last());
    }

    // The real history store answers the stop, also with nothing playing.
    void theHistoryStoreStopsPlayback() {
        // The history store gets its own environment, apart from the rig's. All of it is declared
        // before the view, so the reference captured for stopPlayback stays valid until the view
        // is gone.
        TestEnvironment env;
        NotificationCenter notifications;
        TranscriptionHistoryManager history(*env.defaults, env.clock, notifications);
        QSignalSpy changed(&history, &TranscriptionHistoryManager::playbackChanged);
        SettingsRig rig;
        SettingsView::Dependencies d = rig.viewDependencies();
        d.stopPlayback = [&history] { history.stopPlayback(); };
        SettingsView view(QStringLiteral("History"), d);
        LogCapture log;
        view.setSelectedSidebarItem(QStringLiteral("General"));
        // The store announces the reset once even though nothing was playing.
        QCOMPARE(changed.count(), 1);
        QVERIFY(log.contains(QStringLiteral("🛑 stopPlayback called, but audioPlayer is nil.")));
        QVERIFY(log.contains(QStringLiteral("✅ Playback state reset")));
        QVERIFY(!history.isPlaying());
        QCOMPARE(history.playbackProgress(), 0.0);
        QVERIFY(!history.currentlyPlayingItemID());
    }

    void rowBackgrounds_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("hovered");
        QTest::addColumn<QColor>("expected");
        const QColor selected = AppColors::selectionFill();
        // A mid grey at 30 percent opacity, so a hovered row tints what lies behind it and does
        // not cover it.
        const QColor hover = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f);
        QTest::newRow("selected") << "General" << "" << selected;
        // When both states apply, the selection's colour wins; the two are not blended.
        QTest::newRow("selected and hovered: selected first") << "General" << "General" << selected;
        QTest::newRow("hovered") << "History" << "History" << hover;
        QTest::newRow("another row hovered") << "History" << "System" << QColor(Qt::transparent);
        QTest::newRow("neither") << "Account" << "" << QColor(Qt::transparent);
    }
    void rowBackgrounds() {
        QFETCH(QString, row);
        QFETCH(QString, hovered);
        QFETCH(QColor, expected);
        SettingsRig rig;
        SettingsView view(QStringLiteral("General"), rig.viewDependencies());
        // An empty column means that no row is hovered, so the setter is not called at all, which
        // differs from hovering over a row with an empty name.
        if (!hovered.isEmpty()) view.setHoveredSidebarItem(hovered);
        QCOMPARE(view.backgroundColor(row), expected);
    }

    // Pointer over a row: hovered with the pointing hand; a click selects; colours ease over 0.2 s.
    void sidebarTakesThePointer() {
        SettingsRig rig;
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        SettingsSidebar* sidebar = view.sidebar();
        SettingsSidebar::Row history;
        for (const auto& row : sidebar->rows())
            if (row.name == QStringLiteral("History")) history = row;
        QVERIFY(!history.rect.isEmpty());
        // The inset is taken off on both sides, so the row spans the sidebar's whole width less
        // twice kRowInset.
        QCOMPARE(history.rect.width(), SettingsView::kSidebarWidth - 2 * SettingsSidebar::kRowInset);

        // Aims just inside the corner, as the later click does at the opposite one: the whole
        // rectangle responds, not only the text in the middle.
        QTest::mouseMove(sidebar, history.rect.topLeft() + QPoint(2, 2));
        // The move is delivered through the event loop, so the check is repeated until it holds or
        // times out.
        QTRY_COMPARE(view.hoveredSidebarItem(), std::optional<QString>(QStringLiteral("History")));
        QCOMPARE(sidebar->cursor().shape(), Qt::PointingHandCursor);
        const QPoint below(20, sidebar->rows().last().rect.bottom() + 40);
        QTest::mouseMove(sidebar, below);
        QTRY_VERIFY(!view.hoveredSidebarItem().has_value());
        QCOMPARE(sidebar->cursor().shape(), Qt::ArrowCursor);

        // The manual clock stands still unless advanced. Moving it by a full transition lets a
        // colour change begun by the hovering run out, so the values below belong to the click
        // alone.
        rig.env.clock.advance(SettingsSidebar::kTransitionMs);
        QTest::mouseClick(sidebar, Qt::LeftButton, {}, history.rect.bottomRight() - QPoint(2, 2));
        QCOMPARE(view.selectedSidebarItem(), QStringLiteral("History"));
        const QColor grey = AppColors::selectionFill();
        // The new row starts clear, the old one filled, and they trade over the transition.
        QVERIFY(sidebar->isTransitionRunning());
        QCOMPARE(sidebar->shownBackground(QStringLiteral("History")).alpha(), 0);
        QCOMPARE(sidebar->shownBackground(QStringLiteral("Account")), grey);
        // Only a value strictly between clear and opaque is required at half time, which leaves
        // the shape of the easing curve open.
        rig.env.clock.advance(SettingsSidebar::kTransitionMs / 2);
        const int halfway = sidebar->shownBackground(QStringLiteral("History")).alpha();
        QVERIFY2(halfway > 0 && halfway < 255, qPrintable(QString::number(halfway)));
        // The two halves add up to exactly kTransitionMs, and the transition must count as
        // finished at that moment. This relies on an even constant: an odd one would lose a
        // millisecond in the integer divisions.
        rig.env.clock.advance(SettingsSidebar::kTransitionMs / 2);
        QVERIFY(!sidebar->isTransitionRunning());
        QCOMPARE(sidebar->shownBackground(QStringLiteral("History")), grey);
        QCOMPARE(sidebar->shownBackground(QStringLiteral("Account")).alpha(), 0);
        // A click below the rows selects nothing.
        QTest::mouseClick(sidebar, Qt::LeftButton, {}, below);
        QCOMPARE(view.selectedSidebarItem(), QStringLiteral("History"));
    }

    // The footer: logo to the web site, the version under its localised label, the update button when one is out.
    void footerShowsVersionLogoAndUpdate() {
        SettingsRig rig;
        rig.translations.insert(QStringLiteral("version_label"), QStringLiteral("Version"));
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        view.resize(800, 600);
        // The view has to be shown, since isVisible() is false for any child of a hidden window
        // and the checks on the update button would mean nothing.
        view.show();
        SettingsSidebar* sidebar = view.sidebar();
        QCOMPARE(sidebar->logoButton()->toolTip(), QStringLiteral("Visit Wispertail website"));
        QVERIFY(!sidebar->logoButton()->icon().isNull());
        QCOMPARE(sidebar->logoButton()->size(), QSize(37, 37));
        sidebar->logoButton()->click();
        // The click ends in the rig's counter, so no browser is opened.
        QCOMPARE(rig.helpOpened, 1);
        QCOMPARE(sidebar->versionLabel()->text(), QStringLiteral("Version"));
        QCOMPARE(sidebar->versionValue()->text(), QStringLiteral("2.4.1"));

        QVERIFY(!sidebar->updateButton()->isVisible());
        rig.updater.reportFound(QStringLiteral("2.5.0"));
        // Retried because the button may appear only after events have been processed; the same
        // goes for its disappearance at the end.
        QTRY_VERIFY(sidebar->updateButton()->isVisible());
        QCOMPARE(sidebar->updateButton()->toolTip(), QStringLiteral("New update available!"));
        sidebar->updateButton()->click();
        // Clicking the button asks the updater for a check, which the rig's updater notes in its
        // log; it must be asked once.
        QCOMPARE(rig.updater.log.count(QStringLiteral("check")), 1);
        rig.updater.reportNotFound();
        QTRY_VERIFY(!sidebar->updateButton()->isVisible());
    }

    // Without a table entry the key itself shows; a change of interface language retranslates.
    void titlesFollowTheInterfaceLanguage() {
        SettingsRig rig;
        // Removes whatever entries the rig brings along, so every lookup misses and the keys
        // themselves come back.
        rig.translations.clear();
        SettingsView view(QStringLiteral("Account"), rig.viewDependencies());
        QCOMPARE(view.title(), QStringLiteral("Account"));
        QCOMPARE(view.sidebar()->versionLabel()->text(), QStringLiteral("version_label"));
        rig.translations.insert(QStringLiteral("Account"), QStringLiteral("Konto"));
        rig.translations.insert(QStringLiteral("version_label"), QStringLiteral("Version"));
        // The view reacts to this one although contentDidAppear() was never called, unlike the
        // language, token and account tab notifications, which have no effect until the content is
        // shown.
        rig.notifications.post(QStringLiteral("AppLanguageChanged"));
        QCOMPARE(view.title(), QStringLiteral("Konto"));
        QCOMPARE(view.sidebar()->versionLabel()->text(), QStringLiteral("Version"));
        // Row names stay as they are.
        QCOMPARE(view.sidebar()->rows().first().name, QStringLiteral("Account"));
    }
};

// The .moc include after this line has to stay: a Q_OBJECT class declared in a source file gets
// its meta-object from there, and without it the program does not link.
WT_TEST(TestSettingsView)
#include "TestSettingsView.moc"
