// Values written into shell templates, run through the real /bin/sh: whatever a value
// holds, the script receives exactly that text.
#include "actions/ActionService.h"
#include "actions/ActionTemplates.h"
#include "platform/linux/ProcessScriptRunner.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
const QStringList kHostile{
    QStringLiteral("it's"),         QStringLiteral("say \"hi\""),     QStringLiteral("$(id)"),
    QStringLiteral("`id`"),         QStringLiteral("a; rm x"),        QStringLiteral("line\nbreak"),
    QStringLiteral("back\\slash\\"), QStringLiteral("$HOME * ?"),      QStringLiteral("-n"),
    QStringLiteral(""),             QStringLiteral("'\"'\"${1}\"'"),  QStringLiteral("{{text}} ${2} \\\n|&")};

std::optional<ScriptRunner::ShellOutcome> runToEnd(ProcessScriptRunner& runner, const ActionTemplates::FilledScript& f) {
    std::optional<ScriptRunner::ShellOutcome> outcome;
    ScriptRunner::ShellRun run;
    run.script = f.text;
    run.arguments = f.arguments;
    run.captureOutput = true;
    runner.runShell(run, nullptr, [&outcome](const ScriptRunner::ShellOutcome& o) { outcome = o; });
    (void)QTest::qWaitFor([&] { return outcome.has_value(); }, 10000);
    return outcome;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}
}  // namespace

class TestShellSubstitution : public QObject {
    Q_OBJECT
private slots:
    // Each quoting state a placeholder can stand in; %1 is the output file, "V" in
    // `expected` the value.
    void quotingStates_data() {
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unquoted") << "printf '%s' {{text}} > '%1'" << "V";
        QTest::newRow("double quotes") << "printf '%s' \"<{{text}}>\" > '%1'" << "<V>";
        QTest::newRow("single quotes") << "printf '%s' '<{{text}}>' > '%1'" << "<V>";
        QTest::newRow("single brace") << "printf '%s' {text} > '%1'" << "V";
        QTest::newRow("two at once") << "printf '%s|%s|%s' {{text}} \"{{text}}\" '{{text}}' > '%1'" << "V|V|V";
        QTest::newRow("after a quote closed") << "printf '%s' '\"'{{text}}\"'\" > '%1'" << "\"V'";
        QTest::newRow("after an escaped quote") << "printf '%s' \\'{{text}} > '%1'" << "'V";
        QTest::newRow("after a backslash") << "printf '%s' \\{{text}} > '%1'" << "V";
        QTest::newRow("inside a double-quoted expansion") << "printf '%s' \"${no_such_var:-{{text}}}\" > '%1'" << "V";
        QTest::newRow("inside an unquoted expansion") << "printf '%s' ${no_such_var:-{{text}}} > '%1'" << "V";
        QTest::newRow("command substitution in double quotes")
            << "printf '%s' \"$(printf '%s.' {{text}})\" > '%1'" << "V.";
        QTest::newRow("backquotes") << "x=`printf '%s.' {{text}}`; printf '%s' \"$x\" > '%1'" << "V.";
        QTest::newRow("after a comment with an apostrophe") << "# it's only a comment\nprintf '%s' '{{text}}' > '%1'"
                                                            << "V";
        QTest::newRow("double quotes across lines") << "printf '%s' \"a\n{{text}}\" > '%1'" << "a\nV";
    }
    void quotingStates() {
        QFETCH(QString, templateText);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath("out.txt");
        ProcessScriptRunner runner;
        for (const QString& value : kHostile) {
            QFile::remove(out);
            const auto filled =
                ActionTemplates::substitute(templateText.arg(out), {{QStringLiteral("text"), value}}, "shell");
            // The script text does not depend on the value at all.
            QCOMPARE(filled.text,
                     ActionTemplates::substitute(templateText.arg(out), {{QStringLiteral("text"), "plain"}}, "shell").text);
            const auto outcome = runToEnd(runner, filled);
            QVERIFY2(outcome && outcome->succeeded(),
                     qPrintable(filled.text + " | " + (outcome ? QString::fromUtf8(outcome->standardError) : "")));
            QCOMPARE(QString::fromUtf8(readAll(out)), QString(expected).replace("V", value));
        }
    }

    // Inside a web address the value arrives percent-encoded, still as an argument.
    void insideAnAddress() {
        QTemporaryDir dir;
        const QString out = dir.filePath("out.txt");
        ProcessScriptRunner runner;
        for (const QString& value : kHostile) {
            const auto filled = ActionTemplates::substitute(
                QStringLiteral("printf '%s' \"https://e.org/?q={{text}}\" > '%1'").arg(out), {{"text", value}}, "shell");
            const auto outcome = runToEnd(runner, filled);
            QVERIFY(outcome && outcome->succeeded());
            QCOMPARE(QString::fromUtf8(readAll(out)), "https://e.org/?q=" + ActionTemplates::percentEncode(value));
        }
    }

    // The dictated text of a real run, typographic apostrophe and all, reaches the
    // script as one word; the command it names never runs.
    void aRealRunKeepsTheTextData() {
        TestEnvironment env;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        testing_support::ScopeExit restore([before] { QDir::setCurrent(before); });
        QFile x(dir.filePath("x"));
        QVERIFY(x.open(QIODevice::WriteOnly));
        QCOMPARE(x.write("keep"), qint64(4));
        x.close();

        ProcessScriptRunner runner;
        ActionService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.scripts = &runner;
        QStringList shown;
        d.showActionNotification = [&shown](const QString& t) { shown << t; };
        d.showActionFailure = [&shown](const QString& t) { shown << "failed: " + t; };
        ActionService service(d);
        QSignalSpy finished(&service, &ActionService::actionFinished);
        Action a;
        a.id = "n";
        a.name = "Note";
        a.slug = "note";
        a.executionType = "Shell";
        a.script = "printf '%s' {{text}} > out.txt";
        a.successMessage = "Saved {{text}}";
        const QString text = QString::fromUtf8("it’s; rm x $(id)");
        service.executeAction(a, {{"text", text}});
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QCOMPARE(QString::fromUtf8(readAll(dir.filePath("out.txt"))), QStringLiteral("it's; rm x $(id)"));
        QVERIFY(QFile::exists(dir.filePath("x")));
        QTRY_COMPARE(shown, QStringList{QString::fromUtf8("Saved it’s; rm x $(id)")});
    }
};

WT_TEST(TestShellSubstitution)
#include "TestShellSubstitution.moc"
