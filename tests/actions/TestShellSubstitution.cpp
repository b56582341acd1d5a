// Values written into shell templates, run through the real /bin/sh: whatever a value
// holds, the script receives exactly that text.
#include "actions/ActionService.h"
#include "actions/ActionTemplates.h"
#include "actions/CustomAction.h"
#include "platform/linux/ProcessScriptRunner.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {
// None of these values ends in a line break. That matters to anyone adding one: $( ) and
// backquotes strip trailing line breaks, and several templates below pass the value through them.
// The last entry spells the variable names that carry the values, so text resulting from one
// expansion must not be expanded again.
const QStringList kHostile{
    QStringLiteral("it's"),         QStringLiteral("say \"hi\""),     QStringLiteral("$(id)"),
    QStringLiteral("`id`"),         QStringLiteral("a; rm x"),        QStringLiteral("line\nbreak"),
    QStringLiteral("back\\slash\\"), QStringLiteral("$HOME * ?"),      QStringLiteral("-n"),
    QStringLiteral(""),             QStringLiteral("'\"'\"${1}\"'"),  QStringLiteral("{{text}} ${2} \\\n|&"),
    QStringLiteral("'\"'"),          QStringLiteral("\\"),         QStringLiteral("\"${WISPERTAIL_VALUE_1}\" $WISPERTAIL_VALUE_2")};

// Spins the event loop until the runner's callback delivers an outcome, for at most ten seconds.
// After a timeout the result is empty, so callers test the optional before they look inside it.
std::optional<ScriptRunner::ShellOutcome> runToEnd(ProcessScriptRunner& runner, const ActionTemplates::FilledScript& f) {
    std::optional<ScriptRunner::ShellOutcome> outcome;
    ScriptRunner::ShellRun run;
    run.script = f.text;
    // Script text and values travel separately. The first value reaches the script as
    // WISPERTAIL_VALUE_1, the second as WISPERTAIL_VALUE_2, so a value need not appear in the text
    // the shell parses.
    run.values = f.values;
    run.captureOutput = true;
    runner.runShell(run, nullptr, [&outcome](const ScriptRunner::ShellOutcome& o) { outcome = o; });
    (void)QTest::qWaitFor([&] { return outcome.has_value(); }, 10000);
    return outcome;
}

// A file that cannot be opened reads as "<missing>", not as empty bytes. The empty value is
// expected to give an empty file, and this keeps that result apart from a script that wrote
// nothing at all.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

// The action service over the real shell, with the user's own shell actions
// (trigger, script) and every toast recorded.
struct ShellService {
    // The actions must be in the defaults before the service is built and the posted events are
    // drained; a reply sent earlier would find no such action. The callbacks capture this object,
    // so it has to stay where it was built.
    explicit ShellService(const QList<QPair<QString, QString>>& actions) {
        QList<CustomAction> own;
        for (const auto& [trigger, script] : actions)
            own << CustomAction{"C" + QString::number(own.size()), trigger, trigger, script, "shell", {}, true};
        env.defaults->set(ActionService::kCustomActionsKey, CustomAction::encodeList(own));
        ActionService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.scripts = &runner;
        // Notices and failures share one list, in the order they arrive. The "failed: " prefix
        // tells them apart, so one comparison checks both the kind and the number of toasts.
        d.showActionNotification = [this](const QString& t) { shown << t; };
        d.showActionFailure = [this](const QString& t) { shown << "failed: " + t; };
        d.playOutcomeSound = [this](bool ok) { sounds << (ok ? "success" : "error"); };
        service = std::make_unique<ActionService>(d);
        testing_support::drainPostedEvents();  // the stored actions are read on the next turn
    }
    // Runs a reply to its end; whether the action reported success.
    std::optional<bool> run(const QString& reply) {
        // The spy is attached before the action starts, because a refused script can finish inside
        // the call itself and its signal would otherwise be missed.
        QSignalSpy finished(service.get(), &ActionService::actionFinished);
        service->detectAndExecuteAction(reply);
        // A timeout gives an empty optional, which equals neither true nor false. A hanging script
        // therefore fails the callers that expect a refusal as well as those that expect success.
        if (!QTest::qWaitFor([&] { return finished.size() == 1; }, 10000)) return std::nullopt;
        // Whatever was posted along with the finish is delivered here, so callers can compare the
        // toasts and sounds at once without waiting.
        testing_support::drainPostedEvents();
        return finished.at(0).at(1).toBool();
    }
    TestEnvironment env;
    LogCapture logs;
    ProcessScriptRunner runner;
    QStringList shown;
    QStringList sounds;  // "success" or "error"
    // Declared last so that it is destroyed first: it holds plain pointers to the defaults, clock
    // and runner above, and its callbacks write to the two lists.
    std::unique_ptr<ActionService> service;
};
}  // namespace

// The tests enter at two levels. Some fill a template with ActionTemplates::substitute and hand
// the result straight to the runner, which shows what the shell makes of it. The others go through
// ActionService, by a reply or a direct call, and also check the reported result, the toasts and
// the files left on disk. Scripts work in a temporary folder, where a surviving or absent file
// shows whether a value was run as a command.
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
        // The double quote stands inside single quotes and is plain text, so the placeholder is
        // unquoted. A scan that counted it would take the placeholder to be inside double quotes.
        QTest::newRow("after a quote closed") << "printf '%s' '\"'{{text}}\"'\" > '%1'" << "\"V'";
        QTest::newRow("after an escaped quote") << "printf '%s' \\'{{text}} > '%1'" << "'V";
        // The expected output has no backslash. Left in front of whatever replaces the
        // placeholder, it would escape that text's first character, and a variable reference would
        // be printed instead of expanded.
        QTest::newRow("after a backslash") << "printf '%s' \\{{text}} > '%1'" << "V";
        // The variable is unset, so its default is used. Of the three closing braces, two end the
        // placeholder and the third ends the expansion.
        QTest::newRow("inside a double-quoted expansion") << "printf '%s' \"${no_such_var:-{{text}}}\" > '%1'" << "V";
        // Without quotes around the expansion the value must still arrive as one word. If "$HOME *
        // ?" were split, printf would print the pieces without the spaces between them, and the
        // wildcards could turn into file names.
        QTest::newRow("inside an unquoted expansion") << "printf '%s' ${no_such_var:-{{text}}} > '%1'" << "V";
        // The dot printed after the value keeps $( ) from stripping anything that belongs to the
        // value's end.
        QTest::newRow("command substitution in double quotes")
            << "printf '%s' \"$(printf '%s.' {{text}})\" > '%1'" << "V.";
        // Inside backquotes the shell removes a layer of backslashes before it runs the command,
        // so a value written into the text would need different escaping here than in $( ).
        QTest::newRow("backquotes") << "x=`printf '%s.' {{text}}`; printf '%s' \"$x\" > '%1'" << "V.";
        // An apostrophe in a comment opens no quote. If it were counted, the quote in front of the
        // placeholder would look like a closing one and the placeholder would seem unquoted.
        QTest::newRow("after a comment with an apostrophe") << "# it's only a comment\nprintf '%s' '{{text}}' > '%1'"
                                                            << "V";
        QTest::newRow("double quotes across lines") << "printf '%s' \"a\n{{text}}\" > '%1'" << "a\nV";
        // The apostrophe is here-document text. Scanning for quotes has to pause for the body and
        // resume after the EOF line, or the double quotes that follow would seem to lie inside
        // single quotes.
        QTest::newRow("after a here-document with an apostrophe")
            << "cat > /dev/null <<EOF\ndon't\nEOF\nprintf '%s' \"x{{text}}.tmp\" > '%1'" << "xV.tmp";
        // With a plain delimiter the shell expands the body, so a variable reference works there,
        // while quote characters in the body are ordinary text.
        QTest::newRow("unquoted here-document") << "cat > '%1' <<EOF\n<{{text}}>\nEOF" << "<V>\n";
        // A quoted delimiter turns expansion off, so the value itself has to stand in the script
        // text. That is why quotingStates leaves such templates out of its comparison of script
        // texts.
        QTest::newRow("quoted here-document") << "cat > '%1' <<'EOF'\n<{{text}}>\nEOF\n" << "<V>\n";
        QTest::newRow("<<- here-document") << "\tcat > '%1' <<-EOF\n\t<{{text}}>\n\tEOF" << "<V>\n";
        // A backslash in the delimiter word quotes it just as quotation marks do, so this body is
        // literal too, while <<- still strips the leading tabs.
        QTest::newRow("<<- quoted here-document") << "cat > '%1' <<-\\EOF\n\t<{{text}}>\n\tEOF" << "<V>\n";
        // Bodies follow in the order of their operators. A is expanded and gives "V|", B is
        // literal and gives "|V", and the last printf appends "V" once both bodies have ended. One
        // script thus needs three different treatments of the same placeholder.
        QTest::newRow("two here-documents on one line")
            << "{ cat <<A; cat <<\"B\"; } > '%1'\n{{text}}|\nA\n|{{text}}\nB\nprintf '%s' '{{text}}' >> '%1'"
            << "V|\n|V\nV";
        // Quotes in the body are plain text, but inside $( ) they quote again. The inner printf
        // gives "<V", and the ">" after the parenthesis belongs to the body.
        QTest::newRow("command substitution in a here-document")
            << "cat > '%1' <<EOF\n$(printf '%s' \"<{{text}}\")>\nEOF" << "<V>\n";
        // The body ends in a line break after the value, but $( ) strips it, so the expected text
        // is "V" alone.
        QTest::newRow("here-document in a command substitution")
            << "x=$(cat <<'EOF'\n{{text}}\nEOF\n)\nprintf '%s' \"$x\" > '%1'" << "V";
        QTest::newRow("double quotes in $( ) in double quotes")
            << "printf '%s' \"$(printf '%s' \"<{{text}}>\")\" > '%1'" << "<V>";
        // Directly inside double quotes an apostrophe is an ordinary character. Within $( )
        // quoting starts afresh, so here it opens a real single-quoted string.
        QTest::newRow("single quotes in $( ) in double quotes")
            << "printf '%s' \"$(printf '%s' '<{{text}}>')\" > '%1'" << "<V>";
        // The second placeholder stands in a comment. Pasting "line\nbreak" there would end the
        // comment at the line break and run "break" as a command.
        QTest::newRow("after a comment holding one") << "printf '%s' {{text}} > '%1' # {{text}}'s\n" << "V";
        // The body of E begins after the line break that ends the outer command line, not after
        // the one inside $( ). The two inner printf calls give "<" and then the value; "don't" is
        // the body.
        QTest::newRow("a line break inside $( ) starts no body of the line around it")
            << "cat > /dev/null <<E; printf '%s' \"$(printf '<'\nprintf '%s' '{{text}}')\" > '%1'\ndon't\nE\n" << "<V";
        // The shell drops backslash-newline before it reads anything else.
        QTest::newRow("a comment on a continued line")
            << "true \\\n# it's a note\nprintf '%s' \"x{{text}}.tmp\" > '%1'" << "xV.tmp";
        // Once the continuation is dropped, the two < characters form one << operator. Missing
        // that would leave "don't" to be read as code with an open quote.
        QTest::newRow("a here-document operator split by a continuation")
            << "cat > /dev/null <\\\n<EOF\ndon't\nEOF\nprintf '%s' \"x{{text}}.tmp\" > '%1'" << "xV.tmp";
        // The delimiter is EOF after joining. A scan looking for a line "E" would never find the
        // end of the body.
        QTest::newRow("a delimiter word split by a continuation")
            << "cat > /dev/null <<E\\\nOF\ndon't\nEOF\nprintf '%s' \"x{{text}}.tmp\" > '%1'" << "xV.tmp";
        // The continuation is dropped inside the double quotes as well, giving EOF, and the quotes
        // still make the body literal.
        QTest::newRow("a quoted delimiter split by a continuation")
            << "cat > '%1' <<\"E\\\nOF\"\nit's {{text}}\nEOF\n" << "it's V\n";
        QTest::newRow("a continuation in double quotes") << "printf '%s' \"a\\\n{{text}}\" > '%1'" << "aV";
        QTest::newRow("a continuation glues a word to the placeholder") << "printf '%s' a\\\n{{text}} > '%1'" << "aV";
        // Single quotes keep both the backslash and the line break, so both appear in the expected
        // output, unlike in the double-quoted row above.
        QTest::newRow("no continuation in single quotes") << "printf '%s' 'a\\\n{{text}}' > '%1'" << "a\\\nV";
        // A comment ends at its line break even after a backslash. Joining the lines would make
        // the printf part of the comment, and no file would be written.
        QTest::newRow("no continuation at the end of a comment")
            << "# it's \\\nprintf '%s' '{{text}}' > '%1'" << "V";
        // The first backslash escapes the second, so nothing is left to continue the line. The
        // output holds one backslash, then the line break, then the value.
        QTest::newRow("an escaped backslash before a line break")
            << "printf '%s' \"a\\\\\n{{text}}\" > '%1'" << "a\\\nV";
        // The first continuation joins the placeholder to printf's arguments. The apostrophe and
        // the second backslash belong to a comment and must not hide the closing backquote.
        QTest::newRow("a continuation inside backquotes")
            << "x=`printf '%s.' \\\n{{text}} # it's \\\n`; printf '%s' \"$x\" > '%1'" << "V.";
        // Values are no positional parameters, and stay data in these shapes too.
        QTest::newRow("no positional parameters") << "printf '%s|%s' \"$#\" {{text}} > '%1'" << "0|V";
        QTest::newRow("an assignment's value") << "x={{text}}; printf '%s' \"$x\" > '%1'" << "V";
        QTest::newRow("a wrapper's argument") << "command printf '%s' \"{{text}}\" > '%1'" << "V";
        // Options alone leave the positional parameters as they are and are accepted;
        // aRefusedTemplateRunsNothing has the form with arguments, which is refused.
        QTest::newRow("set with options") << "set -e; set -o noglob\nprintf '%s' {{text}} > '%1'" << "V";
        QTest::newRow("data through a pipe") << "printf '%s' {{text}} | cat > '%1'" << "V";
        // The parenthesis after the case pattern closes nothing that was opened, so counting
        // brackets alone would lose track here.
        QTest::newRow("after a case") << "case x in x) : ;; esac; printf '%s' '{{text}}' > '%1'" << "V";
    }
    // Runs each template with each value of kHostile and compares the file byte for byte with what
    // the row expects. A new row or value is therefore checked in every combination.
    void quotingStates() {
        QFETCH(QString, templateText);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString out = dir.filePath("out.txt");
        ProcessScriptRunner runner;
        for (const QString& value : kHostile) {
            // The file of the previous value is removed, so a script that writes nothing cannot
            // pass on an old result.
            QFile::remove(out);
            const auto filled =
                ActionTemplates::substitute(templateText.arg(out), {{QStringLiteral("text"), value}}, "shell");
            QCOMPARE(filled.refusal, QString());
            // Outside literal here-documents the script text does not depend on the value at all.
            if (!templateText.contains("<<'") && !templateText.contains("<<\"") && !templateText.contains("<<-\\"))
                QCOMPARE(filled.text,
                         ActionTemplates::substitute(templateText.arg(out), {{QStringLiteral("text"), "plain"}}, "shell").text);
            const auto outcome = runToEnd(runner, filled);
            QVERIFY2(outcome && outcome->succeeded(),
                     qPrintable(filled.text + " | " + (outcome ? QString::fromUtf8(outcome->standardError) : "")));
            // The expected text is copied because replace() changes it in place and the next value
            // needs the "V" again. For "it's" the text "<V>" becomes "<it's>". Inserted text is
            // not searched again, so a value containing a V does no harm.
            QCOMPARE(QString::fromUtf8(readAll(out)), QString(expected).replace("V", value));
        }
    }

    // A value in a rm line stays one word after what could throw the scan off: the
    // file it names outside the pattern is left alone. Run as an own action that a
    // structured reply names, as the program does.
    void aValueDeletesNothingElse_data() {
        QTest::addColumn<QString>("before");  // script text ahead of the rm line
        // Each prefix holds an apostrophe that opens no quote. Mistaking it for one would make the
        // double quotes of the rm line look like text inside single quotes.
        QTest::newRow("a here-document with an apostrophe") << "cat > /dev/null <<EOF\ndon't\nEOF\n";
        QTest::newRow("a comment on a continued line") << "true \\\n# don't\n";
        QTest::newRow("a split here-document operator") << "cat > /dev/null <\\\n<EOF\ndon't\nEOF\n";
        QTest::newRow("a split delimiter word") << "cat > /dev/null <<E\\\nOF\ndon't\nEOF\n";
    }
    // The rm line should see one word, such as dir/x' dir/other '.tmp, which names no existing
    // file. rm -f ignores a missing file, so the action still reports success, and the survival of
    // "other" shows that the value was not split.
    void aValueDeletesNothingElse() {
        QFETCH(QString, before);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString other = dir.filePath("other");
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("keep"), qint64(4));
        f.close();
        ShellService s({{"clean up", before + QStringLiteral("rm -f \"%1/x{{name}}.tmp\"").arg(dir.path())}});
        // The apostrophes and blanks would set the path apart as a word of its own if the value
        // were pasted in as for a single-quoted place.
        const QString value = "' " + other + " '";
        // The trigger "clean up" is addressed as clean_up. Encoding keeps characters of the value
        // from being read as part of the reply's own syntax.
        QCOMPARE(s.run("ACTION:clean_up:name=" + ActionTemplates::percentEncode(value)), std::optional<bool>(true));
        QCOMPARE(s.shown, QStringList{});
        QCOMPARE(s.sounds, QStringList{"success"});
        QVERIFY(QFile::exists(other));
    }

    // Templates where a value would be code again or land in another's place run
    // nothing: the file the value or the template names elsewhere is left alone, the
    // user is told why, and the action sounds like the failure it is. %1 is a scratch
    // folder, %2 the other file.
    void aRefusedTemplateRunsNothing_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        // If this text is ever parsed as shell code, the other file disappears, which the test
        // then notices.
        const QString code = "$(rm -f '%2')";
        // The shell first builds eval's argument and then parses it again, so even a value that
        // arrived as one word would be read as code the second time.
        QTest::newRow("eval") << "eval \"printf '%s\\n' \\\"{{name}}\\\" >> '%1/log.txt'\"" << code
                              << "runs text as code (eval)";
        QTest::newRow("sh -c") << "sh -c 'printf \"%s\" \"{{name}}\" > /dev/null'" << code << "runs text as code (sh)";
        QTest::newRow("trap") << "trap 'printf \"%s\" \"{{name}}\" > /dev/null' EXIT" << code
                              << "runs text as code (trap)";
        // The value closes awk's string, calls system() and opens a new string, so the danger lies
        // in awk's language and shell quoting cannot prevent it.
        QTest::newRow("awk's program") << "awk 'BEGIN { x = \"{{name}}\" }'"
                                       << "\"; system(\"rm -f '%2'\"); x = \"" << "handed to awk";
        // Inside the function, $1 is the argument of f and not one of the script. Here the value
        // is harmless, and the file at risk is the one named by the template.
        QTest::newRow("a function body") << "f() { rm -f \"{{name}}\"; }; f '%2'" << "%1/nothing"
                                         << "after a function definition";
        QTest::newRow("after set --") << "set -- '%2'\nrm -f \"{{name}}\"" << "%1/nothing" << "after set with arguments";
        // As a pattern, "*.tmp" strips the shortest matching ending, ".tmp", from y and leaves
        // exactly the path of the other file for rm. Taken literally it would match nothing.
        QTest::newRow("a pattern") << "y='%2.tmp'; rm -f \"${y%{{name}}}\"" << "*.tmp" << "pattern of a ${…}";
        // An environment variable ends at its first NUL, so only "ab" could arrive. The rm after
        // the printf shows that the rest of a refused script does not run either.
        QTest::newRow("a NUL in the value") << "printf '%s' \"{{name}}\" > '%1/out'; rm -f '%2'"
                                            << QString("ab") + QChar(0) + "cd" << "holds a NUL character";
    }
    void aRefusedTemplateRunsNothing() {
        QFETCH(QString, script);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString other = dir.filePath("other");
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("keep"), qint64(4));
        f.close();
        // Plain replacement is used because QString::arg fills the lowest-numbered marker present:
        // in a text holding only %2 it would insert the folder, not the file.
        auto place = [&](QString text) { return text.replace("%1", dir.path()).replace("%2", other); };
        ShellService s({{"log it", place(script)}});
        QCOMPARE(s.run("ACTION:log_it:name=" + ActionTemplates::percentEncode(place(value))), std::optional<bool>(false));
        QCOMPARE(s.shown.size(), 1);
        QVERIFY2(s.shown.at(0).startsWith("failed: log it was not run: ") && s.shown.at(0).contains(reason),
                 qPrintable(s.shown.at(0)));
        QCOMPARE(s.sounds, QStringList{"error"});
        QVERIFY(QFile::exists(other));
        // Two of the templates write these files themselves, so their absence shows that even the
        // ordinary part of the script did not run.
        QVERIFY(!QFile::exists(dir.filePath("log.txt")));
        QVERIFY(!QFile::exists(dir.filePath("out")));
    }

    // A reply fills only the names the action declares ({{name}} in its script); a
    // {name} that is script text stays as written whatever the reply names.
    void aReplyFillsOnlyDeclaredNames_data() {
        QTest::addColumn<QString>("script");    // %1: the output file
        QTest::addColumn<QString>("reply");     // after "ACTION:own:"
        QTest::addColumn<QString>("expected");  // in the output file
        QTest::addColumn<QString>("ignored");   // names logged as ignored
        // The script declares no parameter, so {print} stays awk code and prints one empty line.
        // Had the reply replaced it, awk would have created the file "made".
        QTest::newRow("an awk block") << "awk 'BEGIN{print}' > '%1'"
                                      << "print=" + ActionTemplates::percentEncode("system(\"touch made\")") << "\n"
                                      << "print";
        // The reply uses the whole text between the braces as a parameter name. Filling it would
        // change the command group, so the name must be ignored and logged exactly as sent, blanks
        // included.
        QTest::newRow("a { ; } group") << "{ printf '%s' kept; } > '%1'" << " printf '%s' kept; =pwd" << "kept"
                                       << " printf '%s' kept; ";
        // {{t}} declares t, and the single-brace {t} is then filled as well. The plus sign decodes
        // to a blank, giving "a b" twice, while x is declared nowhere and is ignored.
        QTest::newRow("a declared name in both forms") << "printf '%s|%s' {{t}} {t} > '%1'" << "t=a+b&x=1" << "a b|a b"
                                                       << "x";
    }
    void aReplyFillsOnlyDeclaredNames() {
        QFETCH(QString, script);
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        QFETCH(QString, ignored);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // Restores the folder even when a check returns early. Being declared after dir, it runs
        // first, so the process has left the temporary folder before that is deleted.
        testing_support::ScopeExit restore([before] { QDir::setCurrent(before); });
        const QString out = dir.filePath("out");
        ShellService s({{"own", script.arg(out)}});
        QCOMPARE(s.run("ACTION:own:" + reply), std::optional<bool>(true));
        QCOMPARE(QString::fromUtf8(readAll(out)), expected);
        // The command in the awk row names "made" without a path, so it would appear in the
        // current folder, which was set to dir above.
        QVERIFY(!QFile::exists(dir.filePath("made")));
        QVERIFY2(s.logs.contains("⚠️ ActionService: Ignored parameters own does not declare: " + ignored),
                 qPrintable(s.logs.lines().join('\n')));
    }

    // A value that holds the delimiter line of the literal here-document it stands in
    // is refused: the rest of it would run as commands.
    void aValueCannotEndAHereDocument() {
        // Sends the same script and value through both executeAction and testAction, since each
        // has its own way to report a refusal: a signal and a toast, or a result passed to a
        // callback.
        TestEnvironment env;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString made = dir.filePath("made");
        ProcessScriptRunner runner;
        ActionService::Dependencies d;
        d.defaults = env.defaults.get();
        d.clock = &env.clock;
        d.scripts = &runner;
        QStringList shown;
        d.showActionNotification = [&shown](const QString& t) { shown << t; };
        d.showActionFailure = [&shown](const QString& t) { shown << "failed: " + t; };
        d.playOutcomeSound = [](bool) {};
        ActionService service(d);
        QSignalSpy finished(&service, &ActionService::actionFinished);
        Action a;
        a.id = "n";
        a.name = "Note";
        a.slug = "note";
        a.executionType = "Shell";
        a.script = "cat > /dev/null <<'EOF'\n{{text}}\nEOF";
        // The second line equals the delimiter and would end the body, so the third line, the
        // touch, would run as a command.
        const QString value = "x\nEOF\ntouch '" + made + "'";
        service.executeAction(a, {{"text", value}});
        // No waiting: a refused script finishes before executeAction returns. The toast may follow
        // later, hence the retrying comparison below.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QTRY_COMPARE(shown, QStringList{"failed: Note was not run: A line of the value of {{text}} would end its "
                                        "here-document early."});
        std::optional<ActionService::TestResult> result;
        service.testAction(a.script, a.executionType, {{"text", value}}, nullptr,
                           [&result](const ActionService::TestResult& r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->success, false);
        QVERIFY2(result->message.startsWith("Not run: A line of the value"), qPrintable(result->message));
        testing_support::drainPostedEvents();
        QVERIFY(!QFile::exists(made));
    }

    // A run's values are its own: one the program inherited does not reach the script.
    void inheritedValuesDoNotReachTheScript() {
        // The script is given one value, so only WISPERTAIL_VALUE_1 belongs to this run. The
        // second name is planted in the test's own environment, which child processes normally
        // inherit.
        qputenv("WISPERTAIL_VALUE_2", "stale");
        testing_support::ScopeExit restore([] { qunsetenv("WISPERTAIL_VALUE_2"); });
        ProcessScriptRunner runner;
        ActionTemplates::FilledScript f;
        // The form ${name-unset} prints "unset" only for a variable that does not exist. One that
        // was merely emptied would print nothing, so "v|unset" shows that it was removed.
        f.text = QStringLiteral("printf '%s|%s' \"$WISPERTAIL_VALUE_1\" \"${WISPERTAIL_VALUE_2-unset}\"");
        f.values = QStringList{QStringLiteral("v")};
        const auto outcome = runToEnd(runner, f);
        QVERIFY(outcome && outcome->succeeded());
        QCOMPARE(outcome->standardOutput, QByteArray("v|unset"));
    }

    // Inside a web address the value arrives percent-encoded, still as data.
    void insideAnAddress() {
        // The same hostile values stand in a query string here. The address around the placeholder
        // must stay as written, and only the value is encoded; the empty value leaves the address
        // ending in "q=".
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
        // The script writes to out.txt and the dictated text names x, both without a path, so the
        // current folder has to be the scratch folder for the checks to look in the right place.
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
        d.playOutcomeSound = [](bool) {};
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
        // The script receives a plain apostrophe where the dictated text has a typographic one,
        // while the semicolon and $(id) arrive unchanged.
        QCOMPARE(QString::fromUtf8(readAll(dir.filePath("out.txt"))), QStringLiteral("it's; rm x $(id)"));
        QVERIFY(QFile::exists(dir.filePath("x")));
        // The toast is filled from the original text, so it keeps the typographic apostrophe that
        // the script's value lost.
        QTRY_COMPARE(shown, QStringList{QString::fromUtf8("Saved it’s; rm x $(id)")});
    }
};

WT_TEST(TestShellSubstitution)
#include "TestShellSubstitution.moc"
