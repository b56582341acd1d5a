// The editor's test run through the real /bin/sh, in a window of the test desktop.
#include "actions/ActionPainting.h"
#include "actions/ActionService.h"
#include "actions/AddActionSheet.h"
#include "model/DesignTokens.h"
#include "platform/linux/ProcessScriptRunner.h"
#include "support/EventDrain.h"
#include "support/ScreenShot.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

namespace {
// Joins the real script runner to a fake clock: the pause before a run passes when a slot advances
// the clock, while the output has to be waited for in real time. Members go in reverse order, so
// host is destroyed before service, runner and env, and the editor, which gets host as its parent,
// goes with it while the things it points to still exist.
struct SheetRig {
    SheetRig() {
        ActionService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.scripts = &runner;
        // Answers inside the call with success, so nothing in these slots waits for an account
        // request.
        d.syncActions = [](QList<ActionPreference>, ActionService::SyncCompletion done) { done(true, std::nullopt); };
        service = std::make_unique<ActionService>(d);
        testing_support::drainPostedEvents();
        host.resize(800, 720);
        host.setWindowTitle(QStringLiteral("Settings"));
    }
    // Shows the settings stand-in window and the editor over it.
    bool open() {
        host.show();
        // On a false return the editor has not been created and sheet is still null, so a slot
        // must check open() before it touches sheet.
        if (!QTest::qWaitForWindowExposed(&host)) return false;
        AddActionSheet::Dependencies sd;
        sd.actions = service.get();
        sd.clock = &env.clock;
        sheet = new AddActionSheet(std::nullopt, sd, &host);
        sheet->open();
        return QTest::qWaitForWindowExposed(sheet);
    }
    // Starts the test as a click would and lets the editor's short pause pass.
    void clickTest() {
        QTest::mouseClick(sheet->testButton(), Qt::LeftButton);
    }
    // A separate step from clickTest(), because the variables sheet may have to be filled in
    // between. Without it the fake clock stands still and the script does not start.
    void passThePause() { env.clock.advance(AddActionSheet::kTestDelayMs); }

    TestEnvironment env;
    LogCapture logs;
    ProcessScriptRunner runner;
    std::unique_ptr<ActionService> service;
    QWidget host;
    QPointer<AddActionSheet> sheet;
};

// The value fields of the variables sheet, top to bottom, by their placeholders.
QStringList fieldOrder(TestVariablesSheet* sheet) {
    // findChildren() follows the object tree, which need not match what the user sees, so the
    // fields are sorted by height. mapTo() puts the positions in the sheet's own coordinates, as
    // y() alone is relative to whichever widget holds the field.
    QList<QLineEdit*> fields = sheet->findChildren<QLineEdit*>();
    std::sort(fields.begin(), fields.end(), [sheet](QLineEdit* a, QLineEdit* b) {
        return a->mapTo(sheet, QPoint(0, 0)).y() < b->mapTo(sheet, QPoint(0, 0)).y();
    });
    QStringList out;
    for (QLineEdit* f : fields) out << f->placeholderText();
    return out;
}
}  // namespace

// Both slots build their own SheetRig, so a row starts with a new service, runner and editor and
// leaves nothing to the next.
class TestScriptTestIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A skip in initTestCase() skips the whole class, so the slots below can count on a
        // display.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs the private desktop");
    }

    // Typed values reach the shell as data; each placeholder is asked for once, in code-point order.
    void valuesThroughTheShell_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("typed");  // per field, in order; empty: left untouched
        QTest::addColumn<QString>("output");
        // Filling must not look again at text it has put in. Replacing {{a}} and then {{b}} over
        // the whole script would turn the typed {{b}} into x as well and print x|x.
        QTest::newRow("a value that looks like a placeholder")
            << "printf '%s|%s' {{a}} {{b}}" << QStringList{"Value for a", "Value for b"} << QStringList{"{{b}}", "x"}
            << "{{b}}|x";
        // Capital A (65) sorts before a (97), so the fields take 1, 2 and 3 as A, a and b. The
        // script names them as b, A, a, b, and printf repeats its format for each argument, which
        // gives "3 1 2 3 " with the last space kept.
        QTest::newRow("fields A, a, b; a repeat filled twice")
            << "printf '%s ' {{b}} {{A}} {{a}} {{b}}" << QStringList{"Value for A", "Value for a", "Value for b"}
            << QStringList{"1", "2", "3"} << "3 1 2 3 ";
        // The default has to arrive as one argument: split at its spaces, the three words would
        // print as dogsandcats.
        QTest::newRow("a default, untouched") << "printf '%s' {{q:dogs and cats}}" << QStringList{"Value for q"}
                                              << QStringList{""} << "dogs and cats";
        QTest::newRow("shell syntax in a value stays text")
            << "printf '%s' {{v}}" << QStringList{"Value for v"} << QStringList{"$(echo no); 'q'"} << "$(echo no); 'q'";
    }
    void valuesThroughTheShell() {
        QFETCH(QString, script);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, typed);
        QFETCH(QString, output);
        SheetRig rig;
        QVERIFY(rig.open());
        rig.sheet->scriptEditor()->setPlainText(script);
        rig.clickTest();
        TestVariablesSheet* vars = rig.sheet->variablesSheet();
        QVERIFY(vars);
        QVERIFY(QTest::qWaitForWindowExposed(vars));
        QCOMPARE(fieldOrder(vars), fields);
        // The typed values are matched to names by index, so detectedVariables() must list them in
        // the order just checked on screen.
        const QStringList names = rig.sheet->detectedVariables();
        for (qsizetype i = 0; i < typed.size(); ++i)
            if (!typed.at(i).isEmpty()) QTest::keyClicks(vars->field(names.at(i)), typed.at(i));
        QTest::mouseClick(vars->runButton(), Qt::LeftButton);
        rig.passThePause();
        QTRY_VERIFY_WITH_TIMEOUT(rig.sheet->showTestResult(), 10000);
        QVERIFY2(rig.sheet->isTestSuccessful(), qPrintable(rig.sheet->testResultMessage()));
        QCOMPARE(rig.sheet->testResultMessage(), output);
        QCOMPARE(rig.sheet->resultLabel()->text(), output);
    }

    // A script that never ends: the window answers while it runs, Stop ends it at once, in red.
    void stopEndsALongScript() {
        SheetRig rig;
        QVERIFY(rig.open());
        rig.sheet->scriptEditor()->setPlainText("sleep 600");
        rig.clickTest();
        QElapsedTimer sinceStart;
        // Started before the pause is passed, so the limit of 500 ms covers the launch of the
        // shell. A launch that waited for sleep 600 would go far beyond it.
        sinceStart.start();
        rig.passThePause();  // starts the shell, and must not wait for it
        QVERIFY2(sinceStart.elapsed() < 500, qPrintable(QString::number(sinceStart.elapsed())));
        QTRY_COMPARE(rig.runner.runningCount(), 1);
        QVERIFY(rig.sheet->isTesting());
        QVERIFY(rig.sheet->stopButton()->isVisible());
        QVERIFY(!rig.sheet->testButton()->isEnabled());

        bool ticked = false;
        // A zero timer fires once the event loop turns, so the tick shows that the window still
        // handles events during the run.
        QTimer::singleShot(0, rig.sheet, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        QTest::keyClicks(rig.sheet->titleField(), "Still typing");
        QCOMPARE(rig.sheet->titleField()->text(), QStringLiteral("Still typing"));
        // Typing in another field must leave the running script alone.
        QCOMPARE(rig.runner.runningCount(), 1);
        screen_shot::save(rig.sheet, "actions", "EditorTestRunning");
        QCOMPARE(screen_shot::problems(rig.sheet, {"Stop"}), QStringList());

        QElapsedTimer sinceStop;
        sinceStop.start();
        QTest::mouseClick(rig.sheet->stopButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(rig.sheet->showTestResult(), 1000);
        // The wait above checks its condition between rounds of event handling, and one blocking
        // round could outlast its limit. The measured time catches that.
        QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
        QVERIFY(!rig.sheet->isTesting());
        QVERIFY(!rig.sheet->isTestSuccessful());
        QCOMPARE(rig.sheet->testResultMessage(), QStringLiteral("Stopped"));
        QCOMPARE(rig.sheet->resultLabel()->palette().color(QPalette::WindowText), AppColors::redText());  // red, in its readable text form
        // The result text alone would not show that the process is gone, so the runner's own count
        // is checked too.
        QCOMPARE(rig.runner.runningCount(), 0);
        QVERIFY(rig.sheet->testButton()->isEnabled());
        QVERIFY(!rig.sheet->stopButton()->isVisible());
        screen_shot::save(rig.sheet, "actions", "EditorTestStopped");
        QCOMPARE(screen_shot::problems(rig.sheet, {"Stopped", "Test Run"}), QStringList());
    }
};

WT_TEST(TestScriptTestIntegration)
#include "TestScriptTestIntegration.moc"
