// Detection and execution over the fake runner and desktop.
#include "ActionRig.h"
#include "actions/ActionTemplates.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QUrlQuery>

using Kind = ActionService::ActionDetectionResult::Kind;
using ParameterMap = ActionService::ParameterMap;
Q_DECLARE_METATYPE(ParameterMap)

namespace {
// These items are appended to http and https addresses when an action is executed. The constant
// has no leading separator, so an expected address joins it with ? when it has no query yet and
// with & when it has one. Mail addresses and the editor's test run open without it.
const QString kSource = QStringLiteral("utm_source=wispertail&utm_medium=desktop-app&utm_campaign=voice-action");

// Builds the smallest action that opens an address. The name and success message matter to the
// callers: a failure without a fallback is expected as "Open It could not run" and a success as
// "Opened". No parameters are declared, yet double-brace placeholders in the script are still
// expected to be filled.
Action nsworkspace(const QString& script) {
    Action a;
    a.id = "w";
    a.slug = "w";
    a.name = "Open It";
    a.executionType = "nsworkspace";
    a.script = script;
    a.successMessage = "Opened";
    return a;
}
// Wraps an address in the one-line form of the script. The address goes in unescaped, so it can
// hold {{placeholders}}. Its own percent escapes, such as %61, survive because arg() replaces
// markers in the template and does not scan the inserted text again.
QString literal(const QString& address) {
    return QStringLiteral("NSWorkspace.shared.open(URL(string: \"%1\")!)").arg(address);
}
}  // namespace

// Each test builds its own ActionRig, so no state passes from one test to the next. The usual
// course is to fill the stores, call start() for the service, run or test an action, and call
// drain() before looking at messages and sounds. Scripts and opened addresses are recorded by the
// fakes and can be checked without draining. A function ending in _data supplies the rows for the
// test of the same name, which Qt Test runs once per row.
class TestActionExecution : public QObject {
    Q_OBJECT
private slots:
    // Which action a text finds, and what that does.
    void detection_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("actionId");
        QTest::addColumn<int>("runs");  // scripts handed to the runner or the desktop
        // The own action C3 has the same trigger, so the expected id 3 also shows that the
        // catalogue's action is taken first.
        QTest::newRow("trigger anywhere, any case") << "Please TAKE A NOTE now" << int(Kind::executed) << "3" << 1;
        // The match lies inside a longer word and still counts. A switched-off action is reported
        // with its id but hands over no script, which sets it apart from finding nothing.
        QTest::newRow("no word boundaries") << "unarchive this" << int(Kind::disabled) << "4" << 0;
        QTest::newRow("nothing found") << "hello there" << int(Kind::none) << "" << 0;
        QTest::newRow("catalogue before own actions") << "search for cats" << int(Kind::executed) << "1" << 1;
        // An own action is reported under its stored id with "custom_" in front, so C1 becomes
        // custom_C1.
        QTest::newRow("own action by trigger") << "my own thing please" << int(Kind::executed) << "custom_C1" << 1;
        QTest::newRow("own action switched off") << "dormant action" << int(Kind::disabled) << "custom_C2" << 0;
        // The text after the prefix is split at the next colon: take_note is the slug and text=hi
        // a parameter.
        QTest::newRow("structured by slug") << "ACTION:take_note:text=hi" << int(Kind::executed) << "3" << 1;
        QTest::newRow("structured by trigger") << "ACTION:take a note" << int(Kind::executed) << "3" << 1;
        // The slug differs in case, and the fallback search finds no trigger either, because
        // "Take_Note" has an underscore where the trigger "take a note" has words.
        QTest::newRow("structured slug is case-sensitive") << "ACTION:Take_Note" << int(Kind::none) << "" << 0;
        // The second prefix works like the first, and spaces around the slug are ignored. The slug
        // my_own_thing follows from the trigger "My Own Thing", not from the action's name, which
        // is "Own".
        QTest::newRow("structured own slug") << "SEARCH_ACTION: my_own_thing :x=1" << int(Kind::executed) << "custom_C1"
                                             << 1;
        QTest::newRow("structured own trigger as written") << "ACTION:My Own Thing" << int(Kind::executed)
                                                           << "custom_C1" << 1;
        // No action has the slug "nothing", so the whole text is searched for triggers, and the
        // value of q happens to contain one.
        QTest::newRow("unknown slug falls back to the trigger") << "ACTION:nothing:q=take a note"
                                                                << int(Kind::executed) << "3" << 1;
        // A command that names a known action settles the matter even when that action is off. If
        // the search went on, the value of q would start action 3 although the command asked for
        // another one.
        QTest::newRow("switched-off command does not fall back")
            << "ACTION:archive:q=take a note" << int(Kind::disabled) << "4" << 0;
        // With no slug after the prefix there is no command to look up, and the bare prefix
        // contains no trigger.
        QTest::newRow("prefix alone goes to the triggers") << "ACTION:" << int(Kind::none) << "" << 0;
    }
    // Runs one text against the catalogue and three own actions, and compares the kind of result,
    // the action it names and the number of scripts handed on.
    void detection() {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, actionId);
        QFETCH(int, runs);
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        // The own actions have to be stored before start(). C3 repeats a catalogue trigger to test
        // precedence, and C2 has its last member, the switch, set to false.
        rig.env.defaults->set(ActionService::kCustomActionsKey,
                              CustomAction::encodeList({{"C1", "Own", "My Own Thing", "echo own", "shell", {}, true},
                                                        {"C3", "Shadow", "take a note", "echo no", "shell", {}, true},
                                                        {"C2", "Dormant", "dormant action", "true", "shell", {}, false}}));
        ActionService& s = rig.start();
        const auto r = s.detectAndExecuteAction(text);
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.action.id, actionId);
        // Either fake may receive the script, so their counts are added. There is no drain()
        // before this, so the script must be handed over within the call itself.
        QCOMPARE(int(rig.scripts.shellRuns.size() + rig.workspace.openedUrls().size()), runs);
    }

    void globalSwitchDisablesEverything_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::newRow("trigger") << "take a note" << int(Kind::disabled);
        QTest::newRow("command") << "ACTION:take_note" << int(Kind::disabled);
        QTest::newRow("no trigger") << "hello" << int(Kind::none);
    }
    // Checks two ways of switching off with the same rows: first everything, then only action 3.
    // Text without a trigger must give none in both cases, so being switched off may not hide that
    // nothing was found.
    void globalSwitchDisablesEverything() {
        QFETCH(QString, text);
        QFETCH(int, kind);
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        ActionService& s = rig.start();
        s.toggleGlobalAction(false);
        QCOMPARE(int(s.detectAndExecuteAction(text).kind), kind);
        // The global switch has to go back on first. Otherwise the second comparison would pass
        // because of it and say nothing about the switch of the single action.
        s.toggleGlobalAction(true);
        s.toggleAction("3", false);
        QCOMPARE(int(s.detectAndExecuteAction(text).kind), kind);
        QVERIFY(rig.scripts.shellRuns.isEmpty());
    }

    // Parameters of the trigger path come from the speech; a command's from the command.
    void parametersReachTheScript() {
        ActionRig rig;
        rig.storeCache(rigCatalogue());
        ActionService& s = rig.start();
        QCOMPARE(int(s.detectAndExecuteAction("open page https://e.org/a b").kind), int(Kind::executed));
        QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl("https://e.org/a?" + kSource)});
        // The value is decoded before it is used: %C3%A9 is é in UTF-8 and each + is a space,
        // giving "café near me". It is encoded afresh for the address, where the spaces become
        // %20. Without the decoding step the percent signs would be encoded a second time.
        s.detectAndExecuteAction(QString::fromUtf8("SEARCH_ACTION:web_search:query=caf%C3%A9+near+me"));
        QCOMPARE(rig.workspace.openedUrls().value(1), QUrl("https://example.org/?q=caf%C3%A9%20near%20me&" + kSource));
        QVERIFY(rig.logs.contains(QString::fromUtf8("   Parsed Parameters: [\"query\": \"café near me\"]")));
    }

    // A reply fills what the action declares; other names stay script text and are logged.
    void onlyDeclaredNamesAreFilled() {
        ActionRig rig;
        ActionService& s = rig.start();
        Action a;
        a.id = "9";
        a.name = "Greet";
        a.slug = "greet";
        a.executionType = "shell";
        // Covers the placeholder forms. {name} is filled because it is declared, {other} is left
        // alone because it is not, and text is filled in both single and double braces without
        // being declared.
        a.script = "echo {name} {other} {{text}} {text}";
        ActionParameters p;
        p.required = QStringList{"name"};
        a.parameters = p;
        // "other" stands in the script but is not declared, and "more" is neither declared nor
        // used. Both must end up in the log line, which lists them alphabetically and not in the
        // order given here.
        s.executeAction(a, {{"name", "a"}, {"other", "b"}, {"text", "c"}, {"more", "d"}});
        QCOMPARE(rig.scripts.shellRuns.size(), 1);
        // Values never become part of the shell text. Each filled placeholder turns into a quoted
        // reference numbered by its position, and the values travel in a separate list in the same
        // order. As text occurs twice, it takes numbers 2 and 3 and "c" is listed twice.
        QCOMPARE(rig.scripts.shellRuns.at(0).run.script, QStringLiteral("echo \"${WISPERTAIL_VALUE_1}\" {other} \"${WISPERTAIL_VALUE_2}\" \"${WISPERTAIL_VALUE_3}\""));
        QCOMPARE(rig.scripts.shellRuns.at(0).run.values, (QStringList{"a", "c", "c"}));
        QVERIFY(rig.logs.contains("⚠️ ActionService: Ignored parameters Greet does not declare: more, other"));
    }

    // --- execution ----------------------------------------------------------------

    // The success message and sound only after the script succeeded; otherwise the
    // failure text and the error sound.
    void shellOutcome_data() {
        QTest::addColumn<int>("exitCode");  // -1: killed, -2: did not start
        QTest::addColumn<QString>("errorFallback");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("failed");
        // The expected text is written with a straight apostrophe, which the test swaps for the
        // curly one before it compares.
        QTest::newRow("exit 0") << 0 << "" << QStringList{"Noted it's"} << QStringList{};
        QTest::newRow("exit 1") << 1 << "" << QStringList{} << QStringList{"Take Note could not run"};
        QTest::newRow("exit 1 with a fallback") << 1 << "No note today" << QStringList{} << QStringList{"No note today"};
        QTest::newRow("killed") << -1 << "" << QStringList{} << QStringList{"Take Note could not run"};
        QTest::newRow("not started") << -2 << "" << QStringList{} << QStringList{"Take Note could not run"};
    }
    // Follows one shell action from the hand-over to its end: first what the runner receives, then
    // that the user sees and hears nothing while it runs, and last the message and sound for the
    // outcome in the row.
    void shellOutcome() {
        QFETCH(int, exitCode);
        QFETCH(QString, errorFallback);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, failed);
        ActionRig rig;
        ActionService& s = rig.start();
        Action a;
        a.id = "3";
        a.name = "Take Note";
        a.slug = "take_note";
        // The type is in capitals because it is matched without regard to case.
        a.executionType = "SHELL";
        // The curly quotes around x must arrive as straight ones, since a shell gives only the
        // straight ones a quoting role. The same is done to the value, so it’s reaches the runner
        // as it's.
        a.script = QString::fromUtf8("printf '%s' {{text}} ‘x’");
        a.successMessage = "Noted {{text}}";
        // The fallback is assigned only when the row has one, so the other rows test an action
        // whose fallback was never set and expect the text built from its name.
        if (!errorFallback.isEmpty()) a.errorFallback = errorFallback;
        s.executeAction(a, {{"text", QString::fromUtf8("it’s")}});
        QCOMPARE(rig.scripts.shellRuns.size(), 1);
        const auto& run = rig.scripts.shellRuns.at(0).run;
        QCOMPARE(run.script, QStringLiteral("printf '%s' \"${WISPERTAIL_VALUE_1}\" 'x'"));
        QCOMPARE(run.values, QStringList{"it's"});
        // An executed action reports only success or failure, so its output is not collected. The
        // editor's test run, which shows the output, asks for it.
        QVERIFY(!run.captureOutput);
        QVERIFY(rig.drain());
        QVERIFY(rig.shown.isEmpty() && rig.failed.isEmpty());  // nothing before the script ends
        QCOMPARE(rig.sounds, QStringList{});
        // The outcome starts as a normal exit with the row's code. For -1 it is then marked as not
        // having exited normally, and for -2 it is replaced by an empty outcome that carries only
        // a start error.
        ScriptRunner::ShellOutcome o = FakeScriptRunner::exited(exitCode);
        if (exitCode == -1) o.exitedNormally = false;
        if (exitCode == -2) {
            o = {};
            o.startError = "No such file";
        }
        // The run is the first one in a new runner and is addressed by the id 1.
        QVERIFY(rig.scripts.finish(1, o));
        QVERIFY(rig.drain());
        // The success text keeps the value as it was given.
        QCOMPARE(rig.shown, QStringList(shown).replaceInStrings("it's", QString::fromUtf8("it’s")));
        QCOMPARE(rig.failed, failed);
        QCOMPARE(rig.sounds, QStringList{exitCode == 0 ? "success" : "error"});
        if (exitCode == -2) QVERIFY(rig.logs.contains("❌ Shell execution failed: No such file"));
    }

    // A template the scan refuses runs nothing, says why and sounds like a failure.
    void refusedTemplate() {
        ActionRig rig;
        ActionService& s = rig.start();
        Action a;
        a.id = "4";
        a.name = "Log It";
        a.slug = "log_it";
        a.executionType = "shell";
        // eval parses its argument a second time, so a value placed there would be read as shell
        // code even when it is passed by reference. With the value below, the $(...) part would
        // run as a command. That is why the template is refused as a whole, whatever the value is.
        a.script = "eval \"printf '%s\\n' \\\"{{name}}\\\" >> ~/docs/log.txt\"";
        a.successMessage = "Logged";
        s.executeAction(a, {{"name", "$(rm -f other)"}});
        QVERIFY(rig.drain());
        QCOMPARE(rig.scripts.shellRuns.size(), 0);
        QCOMPARE(rig.shown, QStringList{});
        QCOMPARE(rig.failed.size(), 1);
        QVERIFY2(rig.failed.at(0).startsWith("Log It was not run: ") && rig.failed.at(0).contains("(eval)"),
                 qPrintable(rig.failed.at(0)));
        QCOMPARE(rig.sounds, QStringList{"error"});
        // "Log It was not run: " is 20 characters long, so mid(20) leaves just the reason. The log
        // must give the same reason as the message shown to the user.
        QVERIFY(rig.logs.contains("❌ ActionService: Did not run the script of Log It: " + rig.failed.at(0).mid(20)));
    }

    // Only http, https and mailto reach the desktop; the rest is refused and logged.
    void schemes_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");  // empty: nothing opened
        QTest::newRow("https") << "https://example.org/p" << "https://example.org/p?" + kSource;
        QTest::newRow("http") << "http://example.org/" << "http://example.org/?" + kSource;
        // The opened address has its scheme in lower case, so the check must not depend on how the
        // script spells it.
        QTest::newRow("capital scheme") << "HTTPS://example.org/" << "https://example.org/?" + kSource;
        QTest::newRow("mailto, without source items") << "mailto:ada@example.org" << "mailto:ada@example.org";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("ftp") << "ftp://example.org/" << "";
        QTest::newRow("own scheme") << "wispertail://auth?token=x" << "";
        // An allowed scheme is not enough: an http address must also name a host. With three
        // slashes the host is empty and /etc/passwd is the path.
        QTest::newRow("http without a host") << "http:///etc/passwd" << "";
    }
    // An address that is let through is opened and reported as a success. A refused one must leave
    // the desktop untouched and show the failure text, with no success message.
    void schemes() {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        ActionRig rig;
        ActionService& s = rig.start();
        s.executeAction(nsworkspace(literal(address)), {});
        QVERIFY(rig.drain());
        if (opened.isEmpty()) {
            QVERIFY(rig.workspace.openedUrls().isEmpty());
            QVERIFY(rig.shown.isEmpty());
            QCOMPARE(rig.failed, QStringList{"Open It could not run"});
            QVERIFY(rig.logs.anyStartsWith("❌ Refused to open an address that is not http, https or mailto: "));
        } else {
            QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl(opened)});
            QCOMPARE(rig.shown, QStringList{"Opened"});
        }
    }

    // A mail address opens with its mail fields only: others (attach= and its
    // spellings) would have the mail program attach a file.
    void mailFields_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<QString>("dropped");  // as logged; empty: no line
        QTest::newRow("attach") << "mailto:a@example.org?attach=/etc/passwd" << "mailto:a@example.org" << "attach";
        QTest::newRow("attachment between kept fields") << "mailto:a@example.org?subject=hi&attachment=/etc/passwd&body=x"
                                                        << "mailto:a@example.org?subject=hi&body=x" << "attachment";
        QTest::newRow("another case") << "mailto:a@example.org?Attach=/etc/passwd" << "mailto:a@example.org" << "Attach";
        // Names are compared after decoding: %61 is "a" and %62 is "b", so the first field is
        // attach and is dropped, while the second is body and is kept. The log shows the decoded
        // name.
        QTest::newRow("an encoded name") << "mailto:a@example.org?%61ttach=/etc/passwd&%62ody=x"
                                         << "mailto:a@example.org?body=x" << "attach";
        // Kept field names are written in lower case, whatever their spelling in the script. A
        // dropped name, as in the row for another case, is logged as it was spelled.
        QTest::newRow("kept names in any case") << "MAILTO:a@example.org?To=b@example.org&CC=c@example.org&bcc=d@example.org"
                                                << "mailto:a@example.org?to=b@example.org&cc=c@example.org&bcc=d@example.org"
                                                << "";
        // A fragment is no mail field, so it is cut off whole and logged with its # sign.
        QTest::newRow("a fragment") << "mailto:a@example.org?subject=hi#attach=/etc/passwd"
                                    << "mailto:a@example.org?subject=hi" << "#attach=/etc/passwd";
        QTest::newRow("a name without a value") << "mailto:a@example.org?attach&body=x" << "mailto:a@example.org?body=x"
                                                << "attach";
        // Fields are separated by '&' only: after the first '?' a ';', '?' or '=' is text of
        // its value, and reaches the mail program encoded.
        QTest::newRow("a ; in a value") << "mailto:a@example.org?subject=hi;attach=/etc/passwd"
                                        << "mailto:a@example.org?subject=hi%3Battach%3D%2Fetc%2Fpasswd" << "";
        QTest::newRow("a second ?") << "mailto:a@example.org?subject=hi?attach=/etc/passwd&body=x"
                                    << "mailto:a@example.org?subject=hi%3Fattach%3D%2Fetc%2Fpasswd&body=x" << "";
        // In a mail address + is an ordinary character and not a space. It is sent as %2B so that
        // a mail program which reads + as a space still gets "1+1 is 2".
        QTest::newRow("a plus and a space stay text") << "mailto:a@example.org?body=1+1%20is%202"
                                                      << "mailto:a@example.org?body=1%2B1%20is%202" << "";
        QTest::newRow("an encoded value in another case") << "mailto:a@example.org?body=caf%c3%a9"
                                                          << "mailto:a@example.org?body=caf%C3%A9" << "";
        QTest::newRow("no recipient, a to field") << "mailto:?to=b@example.org&subject=hi"
                                                  << "mailto:?to=b@example.org&subject=hi" << "";
        // The recipient may be missing as long as at least one kept field remains.
        QTest::newRow("no recipient, only a body") << "mailto:?body=x" << "mailto:?body=x" << "";
        QTest::newRow("several recipients") << "mailto:a@example.org,b.c@example.org?cc=d@example.org,e@example.org"
                                            << "mailto:a@example.org,b.c@example.org?cc=d@example.org,e@example.org" << "";
        // The recipient part keeps its escapes. Decoding %26 here would put a bare & into the
        // address, a form that is refused when it follows a recipient.
        QTest::newRow("an encoded recipient") << "mailto:a%26b@example.org" << "mailto:a%26b@example.org" << "";
        QTest::newRow("a quoted local part") << "mailto:%22a%20b%22@example.org" << "mailto:%22a%20b%22@example.org" << "";
        QTest::newRow("an address literal") << "mailto:a@%5B192.0.2.1%5D" << "mailto:a@%5B192.0.2.1%5D" << "";
        QTest::newRow("the scheme in mixed case") << "MaIlTo:a@example.org?SUBJECT=hi" << "mailto:a@example.org?subject=hi"
                                                  << "";
    }
    // Runs each address both ways, as an executed action and as a test run, because both must open
    // the same cleaned address. The results can be compared directly since mail addresses get no
    // source items.
    void mailFields() {
        QFETCH(QString, address);
        QFETCH(QString, opened);
        QFETCH(QString, dropped);
        ActionRig rig;
        ActionService& s = rig.start();
        s.executeAction(nsworkspace(literal(address)), {});
        QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl(opened)});
        if (dropped.isEmpty()) QVERIFY(!rig.logs.anyStartsWith("⚠️ ActionService: Left out"));
        else QVERIFY(rig.logs.contains("⚠️ ActionService: Left out of the mail address: " + dropped));

        // The editor's test run opens the same.
        std::optional<ActionService::TestResult> result;
        s.testAction(literal(address), "nsworkspace", {}, nullptr, [&result](const ActionService::TestResult& r) { result = r; });
        QVERIFY(rig.drain());
        // Index 1 is the test run's address, after the one the executed action opened. value()
        // gives an empty QUrl when there is none, so a missing second address fails the comparison
        // without an out-of-range access.
        QCOMPARE(rig.workspace.openedUrls().value(1), QUrl(opened));
    }

    // A mail address that is not one, as RFC 6068 reads it, opens nothing: its recipients
    // and its to, cc and bcc fields must be lists of addresses, and a broken escape
    // anywhere refuses it. The reason is logged and is the test run's answer.
    void mailRefusals_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("refusal");
        // The address is quoted in the message as it was written, with escapes left in place, so
        // an encoded line break appears as %0A and does not split the log line.
        const QString notAList = QStringLiteral("the recipients “%1” are not a list of mail addresses");
        QTest::newRow("a ; after the recipient") << "mailto:a@example.org;attach=/etc/passwd"
                                                 << notAList.arg("a@example.org;attach=/etc/passwd");
        QTest::newRow("a & after the recipient") << "mailto:a@example.org&attach=/etc/passwd"
                                                 << notAList.arg("a@example.org&attach=/etc/passwd");
        QTest::newRow("the scheme in capitals") << "MAILTO:a@example.org;attach=/etc/passwd"
                                                << notAList.arg("a@example.org;attach=/etc/passwd");
        QTest::newRow("no @") << "mailto:ada" << notAList.arg("ada");
        QTest::newRow("two @") << "mailto:a@b@example.org" << notAList.arg("a@b@example.org");
        QTest::newRow("nothing before @") << "mailto:@example.org" << notAList.arg("@example.org");
        QTest::newRow("an empty address between commas") << "mailto:a@example.org,,b@example.org"
                                                          << notAList.arg("a@example.org,,b@example.org");
        QTest::newRow("a dot at the end of the name") << "mailto:a.@example.org" << notAList.arg("a.@example.org");
        QTest::newRow("an encoded line break") << "mailto:a%0A@example.org" << notAList.arg("a%0A@example.org");
        QTest::newRow("a to field that is not an address")
            << "mailto:?to=b@example.org;attach=/etc/passwd"
            << "the to field “b@example.org;attach=/etc/passwd” is not a list of mail addresses";
        // The message names the field in lower case even though the address has CC.
        QTest::newRow("a cc field in capitals") << "mailto:a@example.org?CC=nobody"
                                                << "the cc field “nobody” is not a list of mail addresses";
        // An address field that is present must hold at least one address, so an empty one is
        // refused and not merely skipped.
        QTest::newRow("an empty bcc field") << "mailto:a@example.org?bcc="
                                            << "the bcc field “” is not a list of mail addresses";
        QTest::newRow("nothing at all") << "mailto:" << "it names no recipient and no field";
        // Emptiness is judged after the fields that are not allowed have been removed. Once attach
        // is gone nothing is left, and the address is treated like a bare "mailto:".
        QTest::newRow("only fields that are left out") << "mailto:?attach=/etc/passwd" << "it names no recipient and no field";
        QTest::newRow("an escape cut short at the end") << "mailto:a@example.org?subject=100%"
                                                        << "“100%” holds a broken percent escape";
        // This row and the next break one hex digit each, so a check that looks at only the first
        // or only the second digit would fail one of them.
        QTest::newRow("a bad first hex digit") << "mailto:a@example.org?body=%G1" << "“%G1” holds a broken percent escape";
        QTest::newRow("a bad second hex digit") << "mailto:a@example.org?body=%1G" << "“%1G” holds a broken percent escape";
        QTest::newRow("a bad second hex digit in a name") << "mailto:a@example.org?%6Gttach=x"
                                                          << "“%6Gttach” holds a broken percent escape";
        // The recipient has a broken escape, and that is the reason given, not the message about
        // the list of addresses.
        QTest::newRow("a bad second hex digit in the recipient") << "mailto:a%4G@example.org"
                                                                 << "“a%4G@example.org” holds a broken percent escape";
        // %FF is well formed as an escape, but the byte FF cannot occur in UTF-8. It counts as
        // broken because the value could not be decoded to text.
        QTest::newRow("bytes that are not UTF-8") << "mailto:a@example.org?subject=%FF" << "“%FF” holds a broken percent escape";
    }
    void mailRefusals() {
        QFETCH(QString, address);
        QFETCH(QString, refusal);
        // The check is called directly first. A refusal comes with an empty address, so a caller
        // has nothing left that it could open.
        const ActionTemplates::MailFields mail = ActionTemplates::mailFieldsOnly(address);
        QCOMPARE(mail.refusal, refusal);
        QCOMPARE(mail.address, QString());

        ActionRig rig;
        ActionService& s = rig.start();
        s.executeAction(nsworkspace(literal(address)), {});
        QVERIFY(rig.drain());
        QVERIFY(rig.workspace.openedUrls().isEmpty());
        QVERIFY(rig.shown.isEmpty());
        QCOMPARE(rig.failed, QStringList{"Open It could not run"});
        // The scheme is mailto, so the message about schemes would mislead and must not be logged
        // for these rows.
        QVERIFY(!rig.logs.anyStartsWith("❌ Refused to open an address that is not http, https or mailto"));
        // An address the URL parser takes reaches the mail check, which says why.
        if (QUrl(address, QUrl::StrictMode).isValid())
            QVERIFY(rig.logs.contains("❌ Refused to open the mail address " + address + ": " + refusal));

        std::optional<ActionService::TestResult> result;
        // The test run must give the exact reason for every row, including addresses that the
        // strict URL parser rejects, for which no log line is required above.
        s.testAction(literal(address), "nsworkspace", {}, nullptr, [&result](const ActionService::TestResult& r) { result = r; });
        QVERIFY(rig.drain());
        QCOMPARE(result, std::optional<ActionService::TestResult>({false, "Not opened: " + refusal}));
        QVERIFY(rig.workspace.openedUrls().isEmpty());
    }

    // A spoken value stays inside its field, wherever it stands in a mail address.
    void spokenMailFields() {
        ActionRig rig;
        ActionService& s = rig.start();
        // The spoken text contains & and =, which would start a second field if it were inserted
        // unencoded.
        const QString spoken = "hi&attach=/root/.ssh/id_rsa";
        // Puts one value into a field and another into the recipient. In the first, & becomes %26,
        // = becomes %3D and / becomes %2F, so the text stays the subject. In the second, the ? has
        // to be encoded, or everything after it would turn into fields.
        s.executeAction(nsworkspace(literal("mailto:team@example.org?subject={{s}}")), {{"s", spoken}});
        s.executeAction(nsworkspace(literal("mailto:{{to}}")), {{"to", "b@example.org?attach=/etc/passwd"}});
        QCOMPARE(rig.workspace.openedUrls().size(), 2);
        const QUrl subject = rig.workspace.openedUrls().at(0);
        QCOMPARE(subject.toString(QUrl::FullyEncoded),
                 "mailto:team@example.org?subject=hi%26attach%3D%2Froot%2F.ssh%2Fid_rsa");
        const QUrlQuery items(subject);
        // Reading the address back gives one field whose decoded value equals the spoken text, so
        // nothing was lost or split off.
        QCOMPARE(items.queryItems(QUrl::FullyDecoded), (QList<QPair<QString, QString>>{{"subject", spoken}}));
        const QUrl to = rig.workspace.openedUrls().at(1);
        // Without a query the whole spoken value is still the recipient, which the decoded path
        // confirms.
        QVERIFY(!to.hasQuery());
        QCOMPARE(to.path(QUrl::FullyDecoded), "b@example.org?attach=/etc/passwd");
        QVERIFY(!rig.logs.anyStartsWith("⚠️ ActionService: Left out"));
    }

    // The literal form from the catalogue with a dictated query, and a file address.
    void literalAddressWithAQuery() {
        ActionRig rig;
        ActionService& s = rig.start();
        // The same value is used in two ways. In the address "rock & roll" becomes
        // rock%20%26%20roll so that & does not begin another item, while the success message shows
        // it as spoken.
        Action a = nsworkspace(literal("https://example.org/?q={{query}}"));
        a.successMessage = "Searching for {{query}}";
        s.executeAction(a, {{"query", "rock & roll"}});
        QCOMPARE(rig.workspace.log(),
                 QStringList{"openURL https://example.org/?q=rock%20%26%20roll&utm_source=wispertail&"
                             "utm_medium=desktop-app&utm_campaign=voice-action"});
        QVERIFY(rig.drain());
        QCOMPARE(rig.shown, QStringList{"Searching for rock & roll"});

        Action file = nsworkspace(literal("file:///etc/passwd"));
        file.successMessage = "Action Complete";
        s.executeAction(file, {});
        QVERIFY(rig.drain());
        // Both counts still stem from the first action. The file address has added neither an
        // opened address nor a success message, only the failure.
        QCOMPARE(rig.workspace.openedUrls().size(), 1);
        QCOMPARE(rig.shown.size(), 1);
        QCOMPARE(rig.failed, QStringList{"Open It could not run"});
    }

    void baseAndQueryForm() {
        ActionRig rig;
        ActionService& s = rig.start();
        // In this form the script puts the address together from a fixed base and an encoded
        // query. The two parts are found in the text and joined, and no Swift code is run. Both &
        // and ? in the value are encoded, so the whole of it stays in q.
        const QString script =
            "let encodedQuery = \"{{query}}\".addingPercentEncoding(withAllowedCharacters: .urlQueryAllowed)!\n"
            "let fullUrl = \"https://chatgpt.com/?q=\" + encodedQuery\nNSWorkspace.shared.open(URL(string: fullUrl)!)";
        s.executeAction(nsworkspace(script), {{"query", "rock & roll?"}});
        QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl("https://chatgpt.com/?q=rock%20%26%20roll%3F&" + kSource)});
        // A literal address that does not parse falls through to this form.
        s.executeAction(nsworkspace(literal("ht tp://bad") + "\n" + script), {{"query", "x"}});
        QCOMPARE(rig.workspace.openedUrls().value(1), QUrl("https://chatgpt.com/?q=x&" + kSource));
    }

    void unparseableScriptsOpenNothing_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("debugLine");
        QTest::newRow("neither form") << "open something" << "❌ Failed to extract base URL from script";
        // The base is present, but no statement says what encodedQuery is made from, so the second
        // of the two parts is missing.
        QTest::newRow("base without query") << "let fullUrl = \"https://e.org/?q=\" + encodedQuery"
                                            << "❌ Failed to extract query from script";
        // A literal address that does not parse is not reported as such. The search moves on to
        // the form with base and query, and the message comes from there.
        QTest::newRow("literal that is no address") << literal("ht tp://x") << "❌ Failed to extract base URL from script";
    }
    void unparseableScriptsOpenNothing() {
        QFETCH(QString, script);
        QFETCH(QString, debugLine);
        ActionRig rig;
        ActionService& s = rig.start();
        // Drops what start-up logged, so the checks below see only lines written by the run.
        rig.logs.clear();
        s.executeAction(nsworkspace(script), {});
        QVERIFY(rig.workspace.openedUrls().isEmpty());
        // Silent without the debug options.
        QVERIFY(!rig.logs.contains(debugLine));
        QVERIFY(!rig.logs.anyStartsWith("⚠️ Could not parse NSWorkspace script: "));
        QVERIFY(!rig.logs.anyStartsWith("🔍 DEBUG"));
        // The option is changed after start(), so it has to be read at each run and not kept from
        // the start.
        rig.debug = true;
        s.executeAction(nsworkspace(script), {});
        QVERIFY(rig.logs.contains(debugLine));
        QVERIFY(rig.logs.contains("⚠️ Could not parse NSWorkspace script: " + script));
        QVERIFY(rig.drain());
        // Debug output changes only the log: the silent run and the talkative one each show a
        // failure.
        QCOMPARE(rig.failed.size(), 2);
    }

    void desktopRefusal() {
        ActionRig rig;
        ActionService& s = rig.start();
        // The address passes all checks, but the desktop reports that it could not open it. That
        // must count as a failure and must not lead to the success message.
        rig.workspace.setOpenSucceeds(false);
        s.executeAction(nsworkspace(literal("https://e.org/")), {});
        QVERIFY(rig.drain());
        QVERIFY(rig.shown.isEmpty());
        QCOMPARE(rig.failed, QStringList{"Open It could not run"});
        QVERIFY(rig.logs.anyStartsWith("❌ Failed to open URL in browser: https://e.org/?"));
    }

    void otherTypes_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("line");
        QTest::newRow("AppleScript") << "AppleScript"
                                     << "❌ AppleScript execution failed: AppleScript is not available on this system";
        QTest::newRow("outside the table") << "macro" << "❌ Unknown execution type: macro";
    }
    void otherTypes() {
        QFETCH(QString, type);
        QFETCH(QString, line);
        ActionRig rig;
        // The first member says that the script compiled and the second holds the error text, so
        // this is a script that fails when run.
        rig.scripts.appleScriptOutcome = {true, QStringLiteral("AppleScript is not available on this system")};
        ActionService& s = rig.start();
        Action a = nsworkspace("display dialog {{m}}");
        a.executionType = type;
        s.executeAction(a, {{"m", "hi"}});
        QVERIFY(rig.drain());
        QVERIFY(rig.logs.contains(line));
        QVERIFY(rig.shown.isEmpty());
        QCOMPARE(rig.failed, QStringList{"Open It could not run"});
        // For AppleScript the value is written into the script as a quoted string, unlike shell
        // scripts, where it is passed separately.
        if (type == "AppleScript") QCOMPARE(rig.scripts.appleScripts, QStringList{"display dialog \"hi\""});
    }

    // A command that passed only an address still serves a script that wants a query.
    void normalisedQuery() {
        ActionRig rig;
        ActionService& s = rig.start();
        Action a = nsworkspace(literal("https://example.org/?q={{query}}"));
        a.successMessage = "Searching for {{query}}";
        // Only url is given, so the query is taken from the q item of that address. Its + is
        // carried over as a character and therefore becomes %2B. The success message is filled
        // from the parameters as they were passed, which hold no query, and so ends after "for ".
        s.executeAction(a, {{"url", "https://www.google.com/search?q=red+fox"}});
        QCOMPARE(rig.workspace.openedUrls(), QList<QUrl>{QUrl("https://example.org/?q=red%2Bfox&" + kSource)});
        QVERIFY(rig.drain());
        QCOMPARE(rig.shown, QStringList{"Searching for "});
    }

    // --- the editor's test run ------------------------------------------------------

    void testRunShell_data() {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("output") << 0 << QByteArray("hi\n") << QByteArray() << true << "hi\n";
        // After a successful exit the error stream is ignored, and a fixed sentence stands in for
        // the missing output.
        QTest::newRow("no output") << 0 << QByteArray() << QByteArray("noise") << true << "Shell script executed successfully";
        // Bytes that cannot be decoded are treated like no output, so the editor never shows
        // replacement characters.
        QTest::newRow("output not UTF-8") << 0 << QByteArray("\xff\xfe") << QByteArray() << true
                                          << "Shell script executed successfully";
        // On failure the roles are reversed: the error stream is shown and the normal output is
        // left out.
        QTest::newRow("exit 3") << 3 << QByteArray("out") << QByteArray("err\n") << false << "Error (Exit code 3): err\n";
        QTest::newRow("exit 1, silent") << 1 << QByteArray() << QByteArray() << false << "Error (Exit code 1): ";
    }
    void testRunShell() {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(bool, success);
        QFETCH(QString, message);
        ActionRig rig;
        ActionService& s = rig.start();
        std::optional<ActionService::TestResult> result;
        const auto id = s.testAction("echo {{v}}", "Shell", {{"v", "a b"}}, nullptr,
                                     [&result](const ActionService::TestResult& r) { result = r; });
        QCOMPARE(rig.scripts.shellRuns.at(0).run.script, QStringLiteral("echo \"${WISPERTAIL_VALUE_1}\""));
        QCOMPARE(rig.scripts.shellRuns.at(0).run.values, QStringList{"a b"});
        QVERIFY(rig.scripts.shellRuns.at(0).run.captureOutput);
        // The result must arrive while finish() runs, as there is no drain() before it is read.
        QVERIFY(rig.scripts.finish(id, FakeScriptRunner::exited(exitCode, out, err)));
        QVERIFY(result.has_value());
        QCOMPARE(result->success, success);
        QCOMPARE(result->message, message);
    }

    // 30 s of virtual time end a test run; a moment less does not.
    void testRunTimesOut() {
        ActionRig rig;
        ActionService& s = rig.start();
        std::optional<ActionService::TestResult> result;
        const auto id = s.testAction("sleep 60", "shell", {}, nullptr,
                                     [&result](const ActionService::TestResult& r) { result = r; });
        // Stops one millisecond short of the limit, and the next advance supplies it. Together
        // they pin the limit exactly: an earlier timeout fails the first checks and a later one
        // fails the last.
        rig.env.clock.advance(ActionService::kTestTimeoutMs - 1);
        QVERIFY(rig.drain());
        QVERIFY(rig.scripts.isRunning(id));
        QVERIFY(!rig.scripts.log.contains(QStringLiteral("stop %1").arg(id)));
        rig.env.clock.advance(1);
        QVERIFY(rig.scripts.log.contains(QStringLiteral("stop %1").arg(id)));
        QCOMPARE(result, std::optional<ActionService::TestResult>({false, "Timed out after 30 s"}));
    }

    void testRunCanBeStopped() {
        ActionRig rig;
        ActionService& s = rig.start();
        std::optional<ActionService::TestResult> result;
        const auto id = s.testAction("sleep 60", "shell", {}, nullptr,
                                     [&result](const ActionService::TestResult& r) { result = r; });
        // Stopping has to answer the caller at once with "Stopped", so that the editor is not left
        // waiting for a run that will not report any more.
        s.stopTestAction(id);
        QCOMPARE(result, std::optional<ActionService::TestResult>({false, "Stopped"}));
        // Its timer went with it.
        QCOMPARE(rig.env.clock.pendingTimers(), 0);
        // A second stop for the same id has no effect. The runner's log must still hold one stop
        // entry.
        s.stopTestAction(id);
        QCOMPARE(rig.scripts.log.count(QStringLiteral("stop %1").arg(id)), 1);
    }

    void testRunOtherTypes_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("opened");
        // A test run opens the address without the source items that an executed action adds, and
        // the message repeats exactly what was opened.
        QTest::newRow("address") << literal("https://e.org/?q={{v}}") << "NSWorkspace" << true
                                 << "Opened URL: https://e.org/?q=a%20b" << "https://e.org/?q=a%20b";
        // A test run accepts only the one-line form. A script that joins a base and a query can be
        // executed as an action but is answered here with a hint on the expected form.
        QTest::newRow("not the literal form")
            << "let fullUrl = \"https://e.org/\" + encodedQuery" << "nsworkspace" << false
            << "NSWorkspace script format not recognized for testing. Ensure it matches "
               "'NSWorkspace.shared.open(URL(string: \"...\")!)'"
            << "";
        QTest::newRow("invalid address") << literal("ht tp://x") << "nsworkspace" << false << "Invalid URL in script" << "";
        QTest::newRow("file address") << literal("file:///etc/passwd") << "nsworkspace" << false
                                      << "Only http, https and mailto addresses are opened" << "";
        QTest::newRow("AppleScript") << "beep" << "APPLESCRIPT" << false
                                     << "Error: AppleScript is not available on this system" << "";
        QTest::newRow("unknown type") << "x" << "macro" << false << "Unknown execution type: macro" << "";
    }
    void testRunOtherTypes() {
        QFETCH(QString, script);
        QFETCH(QString, type);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, opened);
        ActionRig rig;
        rig.scripts.appleScriptOutcome = {true, QStringLiteral("AppleScript is not available on this system")};
        ActionService& s = rig.start();
        std::optional<ActionService::TestResult> result;
        // Only shell scripts start a run that can be stopped later, so the other types return the
        // id 0.
        QCOMPARE(s.testAction(script, type, {{"v", "a b"}}, nullptr,
                              [&result](const ActionService::TestResult& r) { result = r; }),
                 ScriptRunner::RunId(0));
        // The answer must not arrive inside the call, where the caller does not have the return
        // value yet. It is delivered by the event loop, which drain() runs.
        QVERIFY(!result);
        QVERIFY(rig.drain());
        QCOMPARE(result, std::optional<ActionService::TestResult>({success, message}));
        QCOMPARE(rig.workspace.openedUrls(), opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    }

    void appleScriptTestOutcomes_data() {
        QTest::addColumn<bool>("compiled");
        QTest::addColumn<QString>("error");  // "-": none
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::newRow("does not compile") << false << "-" << false << "Failed to parse AppleScript";
        QTest::newRow("error without text") << true << "" << false << "Error: Unknown error";
        QTest::newRow("error") << true << "boom" << false << "Error: boom";
        QTest::newRow("runs") << true << "-" << true << "AppleScript executed successfully";
    }
    void appleScriptTestOutcomes() {
        QFETCH(bool, compiled);
        QFETCH(QString, error);
        QFETCH(bool, success);
        QFETCH(QString, message);
        ActionRig rig;
        // The dash becomes "no error", while an empty string stays an error without text. The
        // marker is needed because a plain string column could not tell the two apart.
        rig.scripts.appleScriptOutcome = {compiled, error == "-" ? std::nullopt : std::optional<QString>(error)};
        ActionService& s = rig.start();
        std::optional<ActionService::TestResult> result;
        s.testAction("beep", "applescript", {}, nullptr, [&result](const ActionService::TestResult& r) { result = r; });
        QVERIFY(rig.drain());
        QCOMPARE(result, std::optional<ActionService::TestResult>({success, message}));
    }
};

WT_TEST(TestActionExecution)
#include "TestActionExecution.moc"
