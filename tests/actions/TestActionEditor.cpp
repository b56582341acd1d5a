// The editor of the user's own actions: checks, saving, the per-type scripts and the test run.
#include "PageRig.h"
#include "actions/AddActionSheet.h"
#include "support/ScreenShot.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>

namespace {
// Opens the editor sheet over a host window that is laid out but never appears on the desktop,
// with a service from ActionRig behind it. No catalogue is stored, so the actions a test sees are
// its own.
struct EditorRig {
    EditorRig() {
        actions.start();
        host.resize(800, 600);
        host.setAttribute(Qt::WA_DontShowOnScreen);
        host.show();
    }
    // Without an argument the sheet creates an action; with one it edits that action. A further
    // call makes a new sheet and moves the pointer to it, so a test that opens two should close
    // the first beforehand.
    AddActionSheet* open(std::optional<CustomAction> editing = std::nullopt) {
        AddActionSheet::Dependencies d;
        d.actions = actions.service.get();
        d.clock = &actions.env.clock;
        // The host owns the sheet. The QPointer turns null if the sheet deletes itself.
        sheet = new AddActionSheet(std::move(editing), d, &host);
        sheet->setAttribute(Qt::WA_DontShowOnScreen);
        sheet->open();
        actions.drain();
        return sheet;
    }
    // Needs an open sheet. It replaces what the three fields hold, and the script goes to
    // whichever type is selected at the time.
    void fill(const QString& title, const QString& trigger, const QString& script) {
        sheet->titleField()->setText(title);
        sheet->triggerField()->setText(trigger);
        sheet->scriptEditor()->setPlainText(script);
    }
    ActionRig actions;
    // Declared after the service rig so that it is destroyed first and takes its sheets along
    // while the service they use still exists.
    QWidget host;
    QPointer<AddActionSheet> sheet;
};
// Repeats a text that may be more than one QChar long, so n counts units and not the resulting
// length. Zero gives an empty text.
QString repeated(const QString& unit, int n) {
    QString s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}
}  // namespace

class TestActionEditor : public QObject {
    Q_OBJECT
private slots:
    void validation_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        // An empty message in a row means that the input is accepted.
        const QString ok;
        QTest::newRow("blank title") << " \n" << "go" << "true" << "All fields are required";
        QTest::newRow("blank trigger") << "T" << "\t" << "true" << "All fields are required";
        QTest::newRow("blank script") << "T" << "go" << "  \n " << "All fields are required";
        QTest::newRow("1000 characters") << "T" << "go" << repeated("a", 1000) << ok;
        // One past the limit; together with the row before it, this pins 1000 as the last length
        // allowed.
        QTest::newRow("1001 characters") << "T" << "go" << repeated("a", 1001) << "Script is too long (max 1000 characters)";
        // Each emoji here is a thumb plus a skin tone, four QChars in all, so the script is 4000
        // QChars long and still accepted. The limit counts characters as a reader sees them.
        QTest::newRow("1000 emoji") << "T" << "go" << repeated(QString::fromUtf8("👍🏽"), 1000) << ok;
        QTest::newRow("1001 emoji") << "T" << "go" << repeated(QString::fromUtf8("👍🏽"), 1001)
                                    << "Script is too long (max 1000 characters)";
        // 1001 characters as typed, but the trailing line break is trimmed before counting.
        QTest::newRow("trimmed to 1000") << "T" << "go" << repeated("a", 1000) + "\n" << ok;
        QTest::newRow("duplicate in another case") << "T" << "open notes" << "true"
                                                   << "Voice command 'open notes' is already used";
        // The comparison ignores case and outer spaces. The message quotes the phrase as typed,
        // trimmed but with its own capitals, and not the stored spelling.
        QTest::newRow("duplicate as typed, trimmed") << "T" << "  OPEN Notes " << "true"
                                                     << "Voice command 'OPEN Notes' is already used";
    }
    void validation() {
        QFETCH(QString, title);
        QFETCH(QString, trigger);
        QFETCH(QString, script);
        QFETCH(QString, message);
        // Gives the existing action just an identity and a trigger, which is what the duplicate
        // check needs.
        CustomAction existing;
        existing.id = "own-1";
        existing.trigger = "Open Notes";
        const auto got = AddActionSheet::validationError(title, trigger, script, {existing}, std::nullopt);
        // No error comes back as nullopt and is turned into empty text here to match the accepted
        // rows.
        QCOMPARE(got.value_or(QString()), message);
    }

    // The last argument is the identity of the action being edited, and that one is left out of
    // the duplicate check. With own-2 the stored own-1 is somebody else, so the same phrase is
    // refused.
    void ownTriggerIsNoDuplicateWhenEditing() {
        CustomAction existing;
        existing.id = "own-1";
        existing.trigger = "Open Notes";
        QVERIFY(!AddActionSheet::validationError("T", "open notes", "x", {existing}, QString("own-1")));
        QVERIFY(AddActionSheet::validationError("T", "open notes", "x", {existing}, QString("own-2")));
    }

    void refusalShowsTheBannerAndKeepsTheSheet() {
        EditorRig rig;
        rig.actions.service->addCustomAction("Open Notes", "Open Notes", "true", "shell");
        AddActionSheet* sheet = rig.open();
        rig.fill("Notes", "open notes", "xdg-open notes");
        // The button looks just at whether the form is filled in. A duplicate phrase comes to
        // light when saving, so the button is enabled here and saveAction() still refuses.
        QVERIFY(sheet->saveButton()->isEnabled());
        QVERIFY(!sheet->saveAction());
        QVERIFY(sheet->banner()->isVisible());
        QCOMPARE(sheet->validationErrorMessage(), QStringLiteral("Voice command 'open notes' is already used"));
        QCOMPARE(rig.actions.service->customActions().size(), 1);
        // A refused save must leave the typed text in place, so the user can correct the phrase
        // and try again.
        QCOMPARE(sheet->titleField()->text(), QStringLiteral("Notes"));
    }

    void createStoresTrimmedValues() {
        EditorRig rig;
        AddActionSheet* sheet = rig.open();
        QCOMPARE(sheet->executionType(), QStringLiteral("shell"));  // new actions start as shell
        QCOMPARE(sheet->size(), QSize(600, 650));
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // Each field carries outer white space, including the line break after the script. The
        // placeholder inside the script must come through untouched.
        rig.fill("  Search  ", " look up ", "xdg-open https://example.org/?q={{query}}\n");
        QVERIFY(sheet->saveAction());
        // With an empty list value(0) gives a default action, so a failed save shows up as a
        // mismatch below and not as a crash.
        const CustomAction saved = rig.actions.service->customActions().value(0);
        QCOMPARE(saved.title, QStringLiteral("Search"));
        QCOMPARE(saved.trigger, QStringLiteral("look up"));
        QCOMPARE(saved.script, QStringLiteral("xdg-open https://example.org/?q={{query}}"));
        QCOMPARE(saved.executionType, QStringLiteral("shell"));
    }

    // Save and Clear judge the script differently: Save wants something other than white space,
    // while Clear appears for whatever can be removed.
    void saveButtonFollowsTheForm() {
        EditorRig rig;
        AddActionSheet* sheet = rig.open();
        rig.fill("T", "go", "  ");
        QVERIFY(!sheet->saveButton()->isEnabled());
        QVERIFY(sheet->clearButton()->isVisibleTo(sheet));  // spaces are content for Clear
        sheet->clearButton()->click();
        QVERIFY(!sheet->clearButton()->isVisibleTo(sheet));
        // An emptied script leaves nothing to run, so the test button is off as well.
        QVERIFY(!sheet->testButton()->isEnabled());
        rig.fill("T", "go", "true");
        QVERIFY(sheet->saveButton()->isEnabled());
    }

    // Switches between two types and back. A type not used before starts with an empty editor, and
    // text already typed under a type returns when that type is chosen again.
    void eachTypeKeepsItsOwnScript() {
        EditorRig rig;
        AddActionSheet* sheet = rig.open();
        rig.fill("T", "go", "echo shell");
        sheet->segment("nsworkspace")->click();
        QCOMPARE(sheet->scriptEditor()->toPlainText(), QString());
        sheet->scriptEditor()->setPlainText("open it");
        sheet->segment("shell")->click();
        QCOMPARE(sheet->scriptEditor()->toPlainText(), QStringLiteral("echo shell"));
        // Saving takes the script of the type selected at that moment; the text kept under shell
        // is not stored.
        sheet->segment("nsworkspace")->click();
        QVERIFY(sheet->saveAction());
        const CustomAction saved = rig.actions.service->customActions().value(0);
        QCOMPARE(saved.script, QStringLiteral("open it"));
        QCOMPARE(saved.executionType, QStringLiteral("nsworkspace"));
    }

    // The editor is a fixed sheet: no maximise or minimise, titled as its header.
    void editorIsAFixedSheet() {
        EditorRig rig;
        AddActionSheet* fresh = rig.open();
        const Qt::WindowFlags flags = fresh->windowFlags();
        // CustomizeWindowHint switches off the default title bar hints, so the close button has to
        // be asked for by its own flag.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint) && !flags.testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(fresh->windowModality(), Qt::WindowModal);
        QCOMPARE(fresh->windowTitle(), QStringLiteral("Create Action"));
        // Closes the first sheet before rig.open() points the rig at the second.
        fresh->reject();
        rig.actions.service->addCustomAction("Old", "old one", "true", "shell");
        AddActionSheet* edit = rig.open(rig.actions.service->customActions().value(0));
        QCOMPARE(edit->windowTitle(), QStringLiteral("Edit Action"));
    }

    // AppleScript is shown but cannot be chosen; a stored AppleScript action keeps its type and script.
    void appleScriptIsOfferedDisabled() {
        EditorRig rig;
        AddActionSheet* fresh = rig.open();
        QAbstractButton* apple = fresh->segment("applescript");
        QVERIFY(!apple->isEnabled());
        QCOMPARE(apple->toolTip(), QStringLiteral("AppleScript is not available on this system"));
        // A click on a disabled button does nothing, so the type has to stay at shell.
        apple->click();
        QCOMPARE(fresh->executionType(), QStringLiteral("shell"));
        fresh->reject();

        // Stored through the service directly, because the editor offers no way to choose this
        // type.
        rig.actions.service->addCustomAction("Old", "old one", "beep", "applescript");
        const CustomAction stored = rig.actions.service->customActions().value(0);
        AddActionSheet* sheet = rig.open(stored);
        QVERIFY(sheet->segment("applescript")->isChecked());
        QCOMPARE(sheet->scriptEditor()->toPlainText(), QStringLiteral("beep"));
        // Saving without a change also passes the duplicate check, since the action's own trigger
        // does not count against it.
        QVERIFY(sheet->saveAction());
        QCOMPARE(rig.actions.service->customActions().value(0).executionType, QStringLiteral("applescript"));
    }

    // The stored type is "Shell" with a capital, which matches none of the three segments because
    // types are compared exactly. The edit must change the script and leave that type, the
    // identity and the enabled flag as they were.
    void editKeepsAnUnknownType() {
        EditorRig rig;
        rig.actions.service->addCustomAction("Old", "old one", "echo 1", "Shell");
        CustomAction stored = rig.actions.service->customActions().value(0);
        rig.actions.service->toggleCustomAction(stored.id, false);
        // Read again because the earlier copy was taken before the toggle and still says enabled.
        stored = rig.actions.service->customActions().value(0);
        AddActionSheet* sheet = rig.open(stored);
        QCOMPARE(sheet->saveButton()->text(), QStringLiteral("Save Changes"));
        QCOMPARE(sheet->scriptEditor()->toPlainText(), QStringLiteral("echo 1"));
        for (const QString t : {"applescript", "shell", "nsworkspace"}) QVERIFY(!sheet->segment(t)->isChecked());
        QCOMPARE(AddActionSheet::scriptPlaceholder("Shell"), QString());
        sheet->scriptEditor()->setPlainText("echo 2");
        QVERIFY(sheet->saveAction());
        const CustomAction saved = rig.actions.service->customActions().value(0);
        // The same identity shows that the edit replaced the stored action and did not add
        // another.
        QCOMPARE(saved.id, stored.id);
        QCOMPARE(saved.executionType, QStringLiteral("Shell"));
        QCOMPARE(saved.script, QStringLiteral("echo 2"));
        QCOMPARE(saved.enabled, false);
    }

    void variables_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("defaults");
        // Capital A has code 65, a has 97 and b has 98, which gives this order. The second b adds
        // no second name.
        QTest::newRow("sorted by code point, once") << "{{b}} {{A}} {{a}} {{b}}" << QStringList{"A", "a", "b"} << "";
        QTest::newRow("every capital first") << "{{b}} {{a}} {{B}} {{A}}" << QStringList{"A", "B", "a", "b"} << "";
        // The default cats replaces dogs because it comes later in the script. A colon with
        // nothing after it still sets a default, the empty text, which is not the same as having
        // none.
        QTest::newRow("defaults, the last wins") << "{{q:dogs}} {{q:cats}} {{e:}}" << QStringList{"e", "q"} << "e=,q=cats";
        QTest::newRow("single braces") << "echo ${HOME}" << QStringList{"HOME"} << "";
        // Text in single braces counts as a variable whatever it contains, so a list in the script
        // is reported as a name too.
        QTest::newRow("list literal") << "set x to {1, 2, 3}" << QStringList{"1, 2, 3"} << "";
        // The name is not trimmed, so the spaces are part of it.
        QTest::newRow("spaces kept") << "{{ name }}" << QStringList{" name "} << "";
        QTest::newRow("none") << "echo hi" << QStringList{} << "";
    }
    void variables() {
        QFETCH(QString, script);
        QFETCH(QStringList, names);
        QFETCH(QString, defaults);
        const auto found = AddActionSheet::detectVariables(script);
        QCOMPARE(found.names, names);
        QStringList pairs;
        // Follows the key order of the defaults, which is why e comes before q in the expected
        // text although q stands first in the script.
        for (auto it = found.defaults.begin(); it != found.defaults.end(); ++it) pairs << it.key() + "=" + it.value();
        QCOMPARE(pairs.join(","), defaults);
    }

    // One field per name, top to bottom in the names' order: A, a, b.
    void valuesSheetAsksInNameOrder() {
        EditorRig rig;
        AddActionSheet* sheet = rig.open();
        rig.fill("T", "go", "printf '%s' {{b}} {{A}} {{a}} {{b}}");
        sheet->initiateTest();
        TestVariablesSheet* vars = sheet->variablesSheet();
        QVERIFY(vars);
        // The fields get their positions when the layout runs; before that their heights on the
        // sheet could not be compared.
        QApplication::processEvents();
        QList<QLineEdit*> fields = vars->findChildren<QLineEdit*>();
        // The order in which findChildren() returns fields need not be the order on screen, so
        // they are sorted by their position measured from the top of the sheet.
        std::sort(fields.begin(), fields.end(), [vars](QLineEdit* a, QLineEdit* b) {
            return a->mapTo(vars, QPoint(0, 0)).y() < b->mapTo(vars, QPoint(0, 0)).y();
        });
        QStringList shown;
        for (QLineEdit* f : fields) shown << f->placeholderText();
        QCOMPARE(shown, (QStringList{"Value for A", "Value for a", "Value for b"}));
    }

    // The fields fill by one scan, so a value that looks like a placeholder stays as typed.
    void testValuesReachTheShellAsArguments() {
        EditorRig rig;
        AddActionSheet* sheet = rig.open();
        rig.fill("T", "go", "printf '%s|%s' {{a}} {{b}}");
        sheet->initiateTest();
        TestVariablesSheet* vars = sheet->variablesSheet();
        QVERIFY(vars);
        QCOMPARE(sheet->detectedVariables(), (QStringList{"a", "b"}));
        // Typing {{b}} as the value of a is the trap: replacing one name after the other would
        // fill it in again and print x|x in place of {{b}}|x.
        QTest::keyClicks(vars->field("a"), "{{b}}");
        QTest::keyClicks(vars->field("b"), "x");
        vars->runButton()->click();
        QVERIFY(sheet->isTesting());
        // The test counts as running at once, but the script starts after a delay. One millisecond
        // short of it nothing has run, and the next millisecond starts exactly one run.
        rig.actions.env.clock.advance(AddActionSheet::kTestDelayMs - 1);
        QVERIFY(rig.actions.scripts.shellRuns.isEmpty());
        rig.actions.env.clock.advance(1);
        QCOMPARE(rig.actions.scripts.shellRuns.size(), 1);
        const ScriptRunner::ShellRun run = rig.actions.scripts.shellRuns.at(0).run;
        // Values travel beside the script, in the order of their placeholders, so typed text is
        // not pasted into shell code.
        QCOMPARE(run.values, (QStringList{"{{b}}", "x"}));
        QVERIFY(!run.script.contains("{{"));
        rig.actions.scripts.finish(rig.actions.scripts.shellRuns.at(0).id, FakeScriptRunner::exited(0, "{{b}}|x"));
        rig.actions.drain();
        QVERIFY(!sheet->isTesting());
        QVERIFY(sheet->isTestSuccessful());
        QCOMPARE(sheet->testResultMessage(), QStringLiteral("{{b}}|x"));
    }

    // The script has no placeholders, so initiateTest() goes on without the values sheet. A
    // stopped run must reach the runner as a stop of that same run, end the test as unsuccessful
    // and free the test button again.
    void stopEndsATestInRed() {
        EditorRig rig;
        AddActionSheet* sheet = rig.open();
        rig.fill("T", "go", "sleep 600");
        sheet->initiateTest();
        rig.actions.env.clock.advance(AddActionSheet::kTestDelayMs);
        QVERIFY(sheet->stopButton()->isVisibleTo(sheet));
        QVERIFY(!sheet->testButton()->isEnabled());
        sheet->stopButton()->click();
        rig.actions.drain();
        QVERIFY(rig.actions.scripts.log.contains(QStringLiteral("stop %1").arg(rig.actions.scripts.shellRuns.at(0).id)));
        QVERIFY(!sheet->isTesting());
        QVERIFY(!sheet->isTestSuccessful());
        QVERIFY(sheet->testButton()->isEnabled());
    }

    void cancelInTheValuesSheetRunsNothing() {
        EditorRig rig;
        AddActionSheet* sheet = rig.open();
        rig.fill("T", "go", "echo {{x}}");
        sheet->initiateTest();
        sheet->variablesSheet()->cancelButton()->click();
        // Moves the clock on by a second so that a run scheduled within that time would show up in
        // shellRuns.
        rig.actions.env.clock.advance(1000);
        rig.actions.drain();
        QVERIFY(rig.actions.scripts.shellRuns.isEmpty());
        // Cancelling is not a failed test, so no result may be shown.
        QVERIFY(!sheet->showTestResult());
        QVERIFY(!sheet->isTesting());
    }

    // Under a dark desktop the script field is the dark base with light text, not the white
    // field it was built under.
    void scriptFieldFollowsTheDarkPalette() {
        EditorRig rig;
        AddActionSheet* sheet = rig.open();
        rig.fill("Search Example", "search example for", "xdg-open https://example.org/search?q={{query}}");
        QPlainTextEdit* field = sheet->scriptEditor();
        const auto check = [&](const QString& name) {
            const QImage picture = field->grab().toImage();
            // Read inside the check, so each pass compares with the palette in force at that
            // moment.
            const QPalette palette = QApplication::palette();
            // Samples a point near the bottom of the field, below the single line of script, where
            // nothing but background is drawn.
            QCOMPARE(picture.pixelColor(field->width() / 2, field->height() - 8), palette.color(QPalette::Base));
            // Measures the top strip, where the line of script stands, against the same
            // background.
            const screen_shot::Measured text = screen_shot::measure(picture, QRect(4, 4, field->width() - 8, 24), palette.color(QPalette::Base));
            // 4.5 to 1 is the contrast that WCAG asks for text of normal size.
            QVERIFY2(text.ratio >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(name).arg(text.ratio)));
        };
        check("light");
        // Uses the same field again without rebuilding it, since the point is that an existing
        // field follows the change.
        screen_shot::underDarkPalette([&] { check("dark"); });
    }

    // Takes pictures of the editor in two stories, each with its own rig: a new action whose test
    // passes, and an edited one whose test fails and whose save is refused. The checks for layout
    // problems expect an empty list.
    void screens() {
        {
            EditorRig rig;
            AddActionSheet* sheet = rig.open();
            rig.fill("Search Example", "search example for", "xdg-open https://example.org/search?q={{query}}");
            screen_shot::save(sheet, "actions", "EditorCreate");
            QCOMPARE(screen_shot::problems(sheet, {"Create Action", "Details", "Implementation", "Verify", "Test Run",
                                                   "Cancel", "Say this phrase to run the action",
                                                   "Example: xdg-open https://example.org/search?q={{query}}"}),
                     QStringList());
            sheet->initiateTest();
            TestVariablesSheet* vars = sheet->variablesSheet();
            QTest::keyClicks(vars->field("query"), "cats");
            QApplication::processEvents();  // the scroll area settles its bars on posted layout events
            screen_shot::save(vars, "actions", "TestVariables");
            QCOMPARE(screen_shot::problems(vars, {"Enter Test Values", "query", "Run Test", "Cancel"}), QStringList());
            vars->runButton()->click();
            rig.actions.env.clock.advance(AddActionSheet::kTestDelayMs);
            rig.actions.scripts.finish(rig.actions.scripts.shellRuns.at(0).id, FakeScriptRunner::exited(0, "opened cats\n"));
            rig.actions.drain();
            screen_shot::save(sheet, "actions", "EditorTestPassed");
        }
        {
            EditorRig rig;
            rig.actions.service->addCustomAction("Open Notes", "open notes", "xdg-open ~/Notes", "shell");
            AddActionSheet* sheet = rig.open(rig.actions.service->customActions().value(0));
            sheet->triggerField()->setText("");
            // Setting the text a field already holds signals no change, so it is emptied first to
            // make this a real edit that ends at the same phrase.
            sheet->triggerField()->setText("open notes");
            sheet->scriptEditor()->setPlainText("exit 3");
            sheet->initiateTest();
            rig.actions.env.clock.advance(AddActionSheet::kTestDelayMs);
            // The message below is built from both the exit code 3 and the error output given
            // here.
            rig.actions.scripts.finish(rig.actions.scripts.shellRuns.at(0).id, FakeScriptRunner::exited(3, {}, "no such file"));
            rig.actions.drain();
            QCOMPARE(sheet->testResultMessage(), QStringLiteral("Error (Exit code 3): no such file"));
            sheet->scriptEditor()->setPlainText(repeated("x", 1001));
            // Called for the refusal: 1001 characters are one too many, so the sheet stays open
            // with its banner for the picture.
            sheet->saveAction();
            screen_shot::save(sheet, "actions", "EditorEditFailed");
            QCOMPARE(screen_shot::problems(sheet, {"Edit Action", "Save Changes", "Script is too long (max 1000 characters)"}),
                     QStringList());
        }
    }
};

WT_TEST(TestActionEditor)
#include "TestActionEditor.moc"
