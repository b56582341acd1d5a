/*
 * Works the styles settings pane through its own controls: the library and its editor, the quick
 * style switches for each mode, and the per-application rules with their application picker. A
 * click or a typed text goes from the widget into the StyleManager, and the tests read the result
 * back from the manager, the stored defaults, the rebuilt rows or the request bodies the rig
 * collected. StylesRig holds the manager, a fake workspace and the pane, and open() has to run
 * before view() can be asked for the shown tab. Where a rebuild or a closing sheet may come later,
 * the checks retry until it has happened.
 */
#include "account/SettingsPushRig.h"
#include "catalogs/StyleManager.h"
#include "model/ToggleSwitch.h"
#include "notify/CheckboxToggle.h"
#include "settings/AppSelectionView.h"
#include "settings/StylesSettingsView.h"
#include "support/EventDrain.h"
#include "support/FakeWorkspace.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QTest>

namespace {
struct StylesRig : SettingsPushRig {
    StylesRig() {
        // The token is saved before the manager is built, so the manager starts with a session
        // that already has one.
        tokens.saveValidatedToken(Secret("tok-styles"));
        styles = std::make_unique<StyleManager>(StyleManager::Dependencies{env.defaults.get(), &session, settings.get(), false});
    }
    // Another tab is reached by clicking its segment, the way a user gets there. A second call
    // replaces the pane, so pointers to views of the earlier one must not be kept.
    StylesSettingsView& open(StylesTab tab = StylesTab::allStyles) {
        pane = std::make_unique<StylesSettingsView>(styles.get(), &workspace);
        pane->resize(640, 720);
        pane->show();
        if (tab != StylesTab::allStyles) pane->segment(tab)->click();
        return *pane;
    }
    // Gives null when the shown tab is of another class, and needs open() first because it goes
    // through the pane.
    template <class View>
    View* view() const { return qobject_cast<View*>(pane->tabView()); }
    // Returns a copy as the style is at this moment, so call it again after a change to see the
    // new flags.
    Style named(const QString& name) const {
        for (const Style& s : styles->styles())
            if (s.name == name) return s;
        return {};
    }
    FakeWorkspace workspace;
    std::unique_ptr<StyleManager> styles;
    // Declared last so that it is destroyed first: the pane holds plain pointers to the manager
    // and the workspace above.
    std::unique_ptr<StylesSettingsView> pane;
};

// A style without a category is listed under the "Custom" section.
Style style(const QString& name, const std::optional<QString>& category, const QString& instruction = "Do it.") {
    Style s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.instruction = instruction;
    s.category = category;
    return s;
}

// A failed QVERIFY2 returns from this helper only. The test is marked as failed, but its caller
// carries on with the next line.
void shoot(QWidget* w, const QString& name, const QStringList& texts) {
    // Pending layout requests are delivered first, so the picture and the text checks see the
    // widget laid out with its latest content.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    screen_shot::save(w, QStringLiteral("settings"), name);
    const QStringList problems = screen_shot::problems(w, texts);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
    const QStringList style = screen_shot::styleProblems(w);
    QVERIFY2(style.isEmpty(), qPrintable(style.join("; ")));
}

// QComboBox emits activated only for a user's choice and not for setCurrentIndex, so the signal is
// sent by hand to reach the code that saves the choice. A text the menu lacks ends the helper
// before the menu is touched.
void choose(QComboBox* menu, const QString& text) {
    const int index = menu->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    menu->setCurrentIndex(index);
    emit menu->activated(index);
}
}  // namespace

class TestStylesPane : public QObject {
    Q_OBJECT
private slots:
    void tabs_data() {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("tab");  // -1: none
        QTest::newRow("All Styles") << "All Styles" << int(StylesTab::allStyles);
        QTest::newRow("App Styles") << "App Styles" << int(StylesTab::appStyles);
        // Raw values must match exactly, including case; a text that names no tab comes back empty
        // and is compared as -1.
        QTest::newRow("lower case is no tab") << "app styles" << -1;
        QTest::newRow("Styles is no tab") << "Styles" << -1;
    }
    void tabs() {
        QFETCH(QString, raw);
        QFETCH(int, tab);
        const auto found = StylesTabs::fromRawValue(raw);
        QCOMPARE(found ? int(*found) : -1, tab);
    }

    // The library: search by name or instruction, counts, sections in order, badges.
    void libraryAndSearch() {
        StylesRig rig;
        StylesSettingsView& pane = rig.open();
        QCOMPARE(pane.selectedTab(), StylesTab::allStyles);
        auto* all = rig.view<AllStylesView>();
        // Nothing has been stored in this rig, so the library holds the three default styles, none
        // of them with a section of its own.
        QCOMPARE(all->countLabel()->text(), QString("Styles Count: 3"));
        QVERIFY(!all->foundLabel()->isVisible());
        QCOMPARE(all->shownSections(), QStringList{"Custom"});
        // The search narrows the rows and sets the found label, while the total stays at 3 because
        // it counts the library and not the matches.
        all->searchField()->setText("email");
        QCOMPARE(all->shownRows(), QStringList{"Professional Email"});
        QCOMPARE(all->foundLabel()->text(), QString("Found: 1"));
        QCOMPARE(all->countLabel()->text(), QString("Styles Count: 3"));
        QVERIFY(all->clearSearchButton()->isVisible());
        // None of the three names contains this word, so the two rows are found by their
        // instructions.
        all->searchField()->setText("rewrite");
        QCOMPARE(all->shownRows().size(), 2);
        // No match is not the same as no styles: the found label says 0 and the empty state stays
        // hidden, since that belongs to a library with nothing in it.
        all->searchField()->setText("zzz");
        QCOMPARE(all->foundLabel()->text(), QString("Found: 0"));
        QVERIFY(all->shownRows().isEmpty());
        QVERIFY(!all->emptyState()->isVisible());
        all->clearSearchButton()->click();
        QCOMPARE(all->shownRows().size(), 3);
        // Switching tabs drops the search.
        all->searchField()->setText("email");
        pane.segment(StylesTab::modeStyles)->click();
        pane.segment(StylesTab::allStyles)->click();
        // The view is asked for again, so the check is made on the one now shown and not on the
        // pointer taken before the switches.
        QCOMPARE(rig.view<AllStylesView>()->searchField()->text(), QString());

        // The instruction is long enough to overflow its two lines, so the picture below shows how
        // a row shortens its text.
        Style both = style("Both Defaults", QString("Writing"), "A long instruction that runs on and on over the row, "
                                                                "much longer than two lines of the row could ever hold, "
                                                                "so the rest of it gives way to an ellipsis at the end.");
        both.isProcessingDefault = both.isDefault = both.isTranslationDefault = true;
        // Given out of order on purpose. The sections come out as Email, Writing and then Custom,
        // which stays last although C sorts before E, and inside Email the row Letter moves ahead
        // of Memo.
        rig.styles->setStyles({style("Memo", QString("Email")), both, style("Zeta", std::nullopt),
                               style("Letter", QString("Email"))});
        all = rig.view<AllStylesView>();
        QCOMPARE(all->shownSections(), (QStringList{"Email", "Writing", "Custom"}));
        QCOMPARE(all->shownRows(), (QStringList{"Letter", "Memo", "Both Defaults", "Zeta"}));
        shoot(rig.pane.get(), "StylesLibrary", {"Email", "Writing", "Custom", "Processing", "Translation", "Add New Style"});
        // Only Memo contains "me"; neither the other names nor any of the instructions do, hence
        // one match.
        all->searchField()->setText("me");
        shoot(rig.pane.get(), "StylesLibrarySearch", {"Found: 1"});
        all->searchField()->clear();
        const QList<Style> shown = rig.styles->styles();  // each delete replaces the manager's list
        for (const Style& s : shown) all->deleteStyle(s.id);
        QVERIFY(all->emptyState()->isVisible());
        shoot(rig.pane.get(), "StylesLibraryEmpty", {"No styles found", "Load Defaults"});
        all->loadDefaultsButton()->click();
        QCOMPARE(all->shownRows().size(), 3);
    }

    // A row's trash button deletes its style, and the list is rebuilt from inside
    // that click: the button outlives its click and its row goes after it.
    void rowTrashDeletesItsStyle() {
        StylesRig rig;
        rig.styles->setStyles({style("Memo", QString("Email")), style("Letter", QString("Email"))});
        rig.open();
        auto* all = rig.view<AllStylesView>();
        // A QPointer turns null when its widget is destroyed, which lets the checks below tell a
        // row that is merely gone from the list from one that has been deleted.
        QPointer<QWidget> row = all->findChild<QWidget*>(QStringLiteral("styleRow:Memo"));
        QVERIFY(row);
        QPointer<QAbstractButton> trash;
        for (QAbstractButton* b : row->findChildren<QAbstractButton*>())
            if (b->toolTip() == QStringLiteral("Delete Style")) trash = b;
        QVERIFY(trash);
        QTest::mouseClick(trash, Qt::LeftButton);
        // The button is still inside its own click while the list is rebuilt, so it must not be
        // destroyed there: Qt would go on to use a dead object. It is left for a deferred delete
        // instead.
        QVERIFY(trash);
        QCOMPARE(all->shownRows(), QStringList{"Letter"});
        QCOMPARE(rig.styles->styles().size(), 1);
        // Deferred deletes normally wait for the event loop to come round; asking for this event
        // type by name carries them out now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!trash);
        QVERIFY(!row);
    }

    // Reset replaces the library and is pushed once.
    void resetPushesOnce() {
        StylesRig rig;
        rig.open();
        // One style of its own makes the reset visible: a body holding three styles can only
        // describe the library after it.
        rig.styles->setStyles({style("Mine", std::nullopt)});
        rig.view<AllStylesView>()->resetButton()->click();
        QTRY_VERIFY(rig.logs.contains("✅ Styles sync triggered"));
        // The count below is taken after the log line has appeared, the posted events are drained
        // and the rig has settled, so a second push would have had its chance to show up.
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(rig.settled());
        QCOMPARE(rig.bodies().size(), 1);
        QCOMPARE(rig.bodies()[0]["styles"].toArray().size(), 3);
    }

    void editor() {
        StylesRig rig;
        rig.open();
        auto* all = rig.view<AllStylesView>();
        all->addStyle();
        StyleEditView* sheet = all->editor();
        QVERIFY(sheet);
        QCOMPARE(sheet->titleLabel()->text(), QString("Add New Style"));
        QVERIFY(!sheet->saveButton()->isEnabled());
        // Three spaces are not enough to save while the instruction is empty. Once that is filled
        // in, Save opens up, so spaces do count as a name, and they are stored below untrimmed.
        sheet->nameField()->setText("   ");
        QVERIFY(!sheet->saveButton()->isEnabled());
        sheet->instructionField()->setPlainText("Shorter.");
        QVERIFY(sheet->saveButton()->isEnabled());
        shoot(sheet, "StyleEditor", {"Add New Style", "Name", "Instruction", "Cancel", "Save"});
        sheet->saveButton()->click();
        // The sheet may close a little after the click. Wait for it before opening the next one,
        // and do not use the old pointer again; it is set anew below.
        QTRY_VERIFY(!all->editor());
        QCOMPARE(rig.styles->styles().last().name, QString("   "));
        QCOMPARE(rig.styles->styles().last().category, std::nullopt);

        // A copy taken before the edit, so that the id can be compared with what the manager holds
        // afterwards.
        const Style bullets = rig.named("Bullet Points");
        all->editStyle(bullets.id);
        sheet = all->editor();
        QCOMPARE(sheet->titleLabel()->text(), QString("Edit Style"));
        QCOMPARE(sheet->nameField()->text(), QString("Bullet Points"));
        sheet->nameField()->setText("Bullets");
        sheet->saveButton()->click();
        // The edit replaces the style in place: it is still first in the list, with the same id
        // and both default flags, and only the name is new.
        const Style edited = rig.styles->styles()[0];
        QCOMPARE(edited.id, bullets.id);
        QCOMPARE(edited.name, QString("Bullets"));
        QVERIFY(edited.isProcessingDefault && edited.isDefault);

        QTRY_VERIFY(!all->editor());
        all->editStyle(edited.id);
        sheet = all->editor();
        sheet->nameField()->setText("Changed");
        // Escape drops what was typed, so the stored name is still the one from the earlier save.
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!all->editor());
        QCOMPARE(rig.styles->styles()[0].name, QString("Bullets"));
    }

    void modeStyles() {
        StylesRig rig;
        rig.open(StylesTab::modeStyles);
        auto* modes = rig.view<ModeStylesView>();
        QVERIFY(modes);
        QVERIFY(!modes->quickStyleSwitch()->isChecked());
        QVERIFY(!modes->modeBlock()->isVisible());
        QCOMPARE(modes->caption()->text(), QString("When disabled, no style is applied unless an application rule matches."));
        // Turning quick styles on for the first time also turns on the processing mode. The other
        // modes stay off until their own boxes are clicked.
        modes->quickStyleSwitch()->click();
        QCOMPARE(rig.env.defaults->boolValue("QuickStyleEnabled"), std::optional(true));
        QCOMPARE(rig.env.defaults->boolValue("ProcessingQuickStyleEnabled"), std::optional(true));
        QVERIFY(modes->modeBlock()->isVisible());
        QVERIFY(!modes->transcriptionBox()->isChecked());
        QVERIFY(modes->processingBox()->isChecked());
        QVERIFY(modes->processingPicker()->isVisible());
        QVERIFY(!modes->transcriptionPicker()->isVisible());
        QCOMPARE(modes->processingPicker()->currentText(), QString("Bullet Points"));
        QCOMPARE(modes->caption()->text(),
                 QString("When enabled for a mode, the default style is applied immediately upon releasing the key."));

        // The processing default is kept in two flags that move together: the chosen style gains
        // both and the one before it loses both.
        choose(modes->processingPicker(), "Professional Email");
        const Style email = rig.named("Professional Email");
        QVERIFY(email.isProcessingDefault && email.isDefault);
        QVERIFY(!rig.named("Bullet Points").isProcessingDefault && !rig.named("Bullet Points").isDefault);

        modes->transcriptionBox()->click();
        modes->translationBox()->click();
        QCOMPARE(rig.env.defaults->boolValue("TranscriptionQuickStyleEnabled"), std::optional(true));
        QVERIFY(modes->note()->isVisible());
        // The two menus show a missing default differently: transcription has a "None" entry to
        // stand on, while translation has no current entry at all.
        QCOMPARE(modes->transcriptionPicker()->currentText(), QString("None"));
        QCOMPARE(modes->translationPicker()->currentIndex(), -1);  // no translation default yet
        choose(modes->transcriptionPicker(), "Casual Friendly");
        QVERIFY(rig.named("Casual Friendly").isTranscriptionModeDefault);
        // "None" clears the default, so the manager reports no id rather than an empty one.
        choose(modes->transcriptionPicker(), "None");
        QCOMPARE(rig.styles->transcriptionDefaultStyleId(), std::nullopt);
        choose(modes->translationPicker(), "Casual Friendly");
        QVERIFY(rig.named("Casual Friendly").isTranslationDefault);
        shoot(rig.pane.get(), "StylesModeAllOn", {"Enable Quick Style", "Transcription Mode", "Processing Mode", "Translation Mode"});
        // The header rows of a menu are not choices.
        const int header = modes->processingPicker()->findText("Custom");
        // The header must be found first: a row of -1 would give an invalid index, and the flag
        // check would then say nothing about a header.
        QVERIFY(header >= 0);
        QVERIFY(!(modes->processingPicker()->model()->flags(modes->processingPicker()->model()->index(header, 0)) &
                  Qt::ItemIsEnabled));
    }

    // The picker's choice becomes a rule at the end with a "Professional" style; again keeps one row.
    void appStylesAndThePicker() {
        StylesRig rig;
        // The entries cover the odd cases: one without a name, one without an id, and two that
        // share both name and id and differ only in their number.
        rig.workspace.setRunningApplications({{42, "zsh", "zsh", ""},
                                              {7, "Sample Editor", "org.example.SampleEditor", ""},
                                              {9, "", "org.example.Nameless", ""},
                                              {8, "Sample Editor", "org.example.SampleEditor", ""},
                                              {11, "Term", "", ""}});
        rig.workspace.setInstalledApplications({{0, "Calculator", "org.example.Calculator", ""},
                                                {0, "Sample Editor", "org.example.SampleEditor", ""}});
        rig.open(StylesTab::appStyles);
        auto* apps = rig.view<AppStylesView>();
        QVERIFY(apps->rows().isEmpty());
        apps->addButton()->click();
        AppSelectionView* picker = apps->picker();
        QVERIFY(picker);
        QTRY_VERIFY(picker->installedLoaded());
        // The nameless entry is shown as "Unknown" but stands first, because it is sorted by its
        // empty name and not by the text shown. Both Sample Editor entries keep a row.
        QCOMPARE(picker->shownRows(AppSelectionView::Kind::running),
                 (QStringList{"Unknown", "Sample Editor", "Sample Editor", "Term", "zsh"}));
        QCOMPARE(picker->shownRows(AppSelectionView::Kind::installed), (QStringList{"Calculator", "Sample Editor"}));
        shoot(picker, "AppPicker", {"Select Application", "Cancel"});
        // The search ignores case and looks at names alone: "EDIT" finds both editors, while
        // "org.example", which is part of their ids, finds no running application. The row for
        // choosing a desktop entry stays whatever is typed.
        picker->searchField()->setText("EDIT");
        QCOMPARE(picker->shownRows(AppSelectionView::Kind::running), (QStringList{"Sample Editor", "Sample Editor"}));
        picker->searchField()->setText("org.example");
        QVERIFY(picker->shownRows(AppSelectionView::Kind::running).isEmpty());
        QCOMPARE(picker->shownRows(AppSelectionView::Kind::chooseEntry).size(), 1);
        picker->searchField()->clear();
        QVERIFY(picker->clickRow(AppSelectionView::Kind::running, "Unknown"));  // no name: nothing
        QVERIFY(picker->clickRow(AppSelectionView::Kind::running, "Term"));     // no id: nothing
        QVERIFY(picker->isVisible());
        QVERIFY(picker->clickRow(AppSelectionView::Kind::running, "Sample Editor"));
        QTRY_VERIFY(!apps->picker());
        QCOMPARE(rig.styles->appRules().size(), 1);
        QCOMPARE(rig.styles->appRules()[0].bundleID, QString("org.example.SampleEditor"));
        QTRY_COMPARE(apps->rows().size(), 1);
        QCOMPARE(apps->styleMenu(0)->currentText(), QString("Professional Email"));

        apps->addApplication("Other", "org.example.Other");
        // Sample Editor already has a rule, so adding it again moves that rule to the end instead
        // of making a third: the order is now Other, Sample Editor.
        apps->addApplication("Sample Editor", "org.example.SampleEditor");
        QTRY_COMPARE(apps->rows().size(), 2);
        QCOMPARE(rig.styles->appRules().last().bundleID, QString("org.example.SampleEditor"));
        const Style bullets = rig.named("Bullet Points");
        // Quick styles were not turned on in this test, so it is the application rule that gives
        // the style here.
        QCOMPARE(rig.styles->resolveStyle(QString("org.example.SampleEditor"), ProcessingMode::transcribeOnly)->name,
                 QString("Professional Email"));
        // Another style in the first row moves it to the end.
        choose(apps->styleMenu(0), "Bullet Points");
        // Row 0 was Other. With its new style it goes behind Sample Editor, so the order turns
        // round and Other is now row 1.
        QTRY_COMPARE(rig.styles->appRules().last().bundleID, QString("org.example.Other"));
        QCOMPARE(rig.styles->appRules().last().styleID, bullets.id);
        // A rule whose style is gone keeps its row with no selection.
        rig.styles->deleteStyle(bullets);
        QTRY_COMPARE(apps->rows().size(), 2);
        QCOMPARE(apps->styleMenu(1)->currentIndex(), -1);
        shoot(rig.pane.get(), "StylesAppRules", {"Per-Application Styles", "Sample Editor", "org.example.Other", "Add Application"});
        // Row 0 is Sample Editor at this point. The stored data is checked too, so that the rule
        // is known to be gone from the defaults and not just from the list in memory.
        apps->deleteButton(0)->click();
        QTRY_COMPARE(rig.styles->appRules().size(), 1);
        QVERIFY(!rig.env.defaults->dataValue(StyleManager::appRulesKey)->contains("SampleEditor"));
    }

    void pickerEntryFileAndCancel() {
        FakeWorkspace workspace;
        workspace.setEntryApplication("/apps/sample.desktop", ListedApplication{0, "Sample", "sample", ""});
        QStringList chosen;
        // Captured by reference below, so each assignment sets what the next file choice will
        // answer.
        QString next;
        // The last argument takes the place of the file dialog and calls back at once with next,
        // so each clickRow() on the entry row has finished its work when it returns.
        AppSelectionView picker(
            &workspace, [&](const QString& name, const QString& id) { chosen << name + "|" + id; }, nullptr,
            [&](QWidget*, std::function<void(const QString&)> done) { done(next); });
        picker.show();
        QTRY_VERIFY(picker.installedLoaded());  // the worker reads the workspace, which goes with this test
        next = "";  // cancelled
        QVERIFY(picker.clickRow(AppSelectionView::Kind::chooseEntry, "Choose Desktop Entry..."));
        next = "/apps/unknown.desktop";  // names no application
        QVERIFY(picker.clickRow(AppSelectionView::Kind::chooseEntry, "Choose Desktop Entry..."));
        QVERIFY(chosen.isEmpty());
        QVERIFY(picker.isVisible());
        // Neither an empty path nor one without an application chose anything or closed the
        // picker. This path is known to the workspace, so it does both.
        next = "/apps/sample.desktop";
        QVERIFY(picker.clickRow(AppSelectionView::Kind::chooseEntry, "Choose Desktop Entry..."));
        QCOMPARE(chosen, QStringList{"Sample|sample"});
        QVERIFY(!picker.isVisible());

        // Cancel closes the picker without calling the choice callback, so the list still holds
        // just the one entry from before.
        AppSelectionView again(&workspace, [&](const QString&, const QString&) { chosen << "again"; });
        again.show();
        QTRY_VERIFY(again.installedLoaded());
        again.cancelButton()->click();
        QVERIFY(!again.isVisible());
        QCOMPARE(chosen.size(), 1);
    }
};

WT_TEST(TestStylesPane)
#include "TestStylesPane.moc"
