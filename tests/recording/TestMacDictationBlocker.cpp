/*
 * Drives MacDictationBlocker with made-up system preferences and checks which key it detects, how
 * often it reads them and which key events it posts. The fixture hands the blocker a manual clock,
 * a fake key synthesizer and a reader lambda, so time, output and input are under the test's
 * control. Text goes through the reader, or straight into parseDefaultsOutput(), ends up in
 * detectedDictationKey(), and from there becomes a timed double tap. Log lines are compared too,
 * because they tell an entry that was not found from a number that could not be read.
 */
#include "recording/MacDictationBlocker.h"
#include "support/FakeInputSynthesizer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {
using Modifier = MacDictationBlocker::DictationModifier;

// The preferences as the system prints them: entry 164 holds its parameters in
// a dictionary nested inside the entry.
QString preferences(const QString& firstParameter) {
    // Entry 60 stands first with parameters of its own, so a parser that took the first list it
    // met would read 32 instead of the wanted value. Inside entry 164 the second and third
    // parameters are fixed: preferences("524288") has to give left option although 8388608 follows
    // it.
    return QStringLiteral(
               "{\n"
               "    60 =     {\n"
               "        enabled = 1;\n"
               "        value =         {\n"
               "            parameters =             (\n"
               "                32,\n"
               "                49,\n"
               "                262144\n"
               "            );\n"
               "            type = standard;\n"
               "        };\n"
               "    };\n"
               "    164 =     {\n"
               "        enabled = 1;\n"
               "        value =         {\n"
               "            parameters =             (\n"
               "                %1,\n"
               "                63,\n"
               "                8388608\n"
               "            );\n"
               "            type = modifier;\n"
               "        };\n"
               "    };\n"
               "}\n")
        .arg(firstParameter);
}

// The dash means that no key was detected. That differs from "unknown", which is a detected key
// without a code.
QString keyName(const std::optional<Modifier>& key) {
    return key ? MacDictationBlocker::caseName(*key) : QStringLiteral("-");
}
}  // namespace

class TestMacDictationBlocker : public QObject {
    Q_OBJECT

    struct Fixture {
        // Members are built from top to bottom and destroyed in reverse, so everything the blocker
        // refers to must be declared above it, including systemText and reads, which its lambda
        // reaches through this.
        LogCapture logs;
        ManualClock clock;
        FakeInputSynthesizer keys;
        // Empty until a test fills it, which stands for a system without these preferences.
        std::optional<QString> systemText;
        int reads = 0;
        // Counts calls whether or not there is text to return, so reads shows how often the
        // blocker asked and not how often it found something.
        MacDictationBlocker blocker{clock, &keys, [this] {
                                        ++reads;
                                        return systemText;
                                    }};
    };

private slots:
    // The int and string columns cannot hold an absent value, so -1 and "" take its place. Right
    // control shows that the two lookups are independent: it has code 62 but no matching trigger
    // key.
    void modifierTable_data() {
        QTest::addColumn<int>("modifier");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");  // -1: none
        QTest::addColumn<QString>("trigger");  // KeyUsed case, "" for none
        QTest::newRow("left command") << int(Modifier::leftCommand) << "leftCommand" << 55 << "leftCommandKey";
        QTest::newRow("right command") << int(Modifier::rightCommand) << "rightCommand" << 54 << "rightCommandKey";
        QTest::newRow("left control") << int(Modifier::leftControl) << "leftControl" << 59 << "leftControlKey";
        QTest::newRow("right control has no trigger key") << int(Modifier::rightControl) << "rightControl" << 62 << "";
        QTest::newRow("left option") << int(Modifier::leftOption) << "leftOption" << 58 << "leftOptionKey";
        QTest::newRow("right option") << int(Modifier::rightOption) << "rightOption" << 61 << "rightOptionKey";
        QTest::newRow("function") << int(Modifier::function) << "function" << 63 << "functionKey";
        QTest::newRow("unknown has nothing") << int(Modifier::unknown) << "unknown" << -1 << "";
    }
    void modifierTable() {
        QFETCH(int, modifier);
        QFETCH(QString, name);
        QFETCH(int, code);
        QFETCH(QString, trigger);
        const auto m = static_cast<Modifier>(modifier);
        QCOMPARE(MacDictationBlocker::caseName(m), name);
        const auto vk = MacDictationBlocker::virtualKeyCode(m);
        QCOMPARE(vk ? int(*vk) : -1, code);
        const auto key = MacDictationBlocker::matchingKey(m);
        // An absent key becomes a null QString, which Qt treats as equal to the empty string in
        // the table.
        QCOMPARE(key ? key->caseName() : QString(), trigger);
    }

    // Each row starts from an earlier detection of left command, so a failure
    // shows that the previous key stays.
    void parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("lines");
        // Builds the expected log line from the case name and the number exactly as it stood in
        // the text, because the raw value is logged beside the key derived from it.
        const auto detected = [](const char* name, const char* raw) {
            return QStringList{QStringLiteral("🔍 DictationBlocker: Detected System Key: %1 (Raw: %2)")
                                   .arg(QLatin1String(name), QLatin1String(raw))};
        };
        const QStringList notFound{"⚠️ DictationBlocker: Could not find Dictation (164) config in defaults output"};
        QTest::newRow("65535 is fn") << preferences("65535") << "function" << detected("function", "65535");
        QTest::newRow("0 is fn") << preferences("0") << "function" << detected("function", "0");
        QTest::newRow("fn modifier alone is fn") << preferences("8388608") << "function" << detected("function", "8388608");
        // 1048576 is 0x100000 with no low bits set. The next rows add 0x08 (1048584), 0x10
        // (1048592) and both (1048600); left command comes out just for 0x08 alone.
        QTest::newRow("command without side is right command")
            << preferences("1048576") << "rightCommand" << detected("rightCommand", "1048576");
        QTest::newRow("command with 0x08 is left command")
            << preferences("1048584") << "leftCommand" << detected("leftCommand", "1048584");
        QTest::newRow("command with 0x10 is right command")
            << preferences("1048592") << "rightCommand" << detected("rightCommand", "1048592");
        QTest::newRow("both side bits: 0x10 decides")
            << preferences("1048600") << "rightCommand" << detected("rightCommand", "1048600");
        // 1310720 is 1048576 + 262144, so command and control are both set and the order in which
        // the parser asks for them decides.
        QTest::newRow("command wins over control")
            << preferences("1310720") << "rightCommand" << detected("rightCommand", "1310720");
        QTest::newRow("control is left control")
            << preferences("262144") << "leftControl" << detected("leftControl", "262144");
        QTest::newRow("option is left option") << preferences("524288") << "leftOption" << detected("leftOption", "524288");
        QTest::newRow("shift is unknown") << preferences("131072") << "unknown" << detected("unknown", "131072");
        // The two entries hold different keys, so taking the last one would give left control
        // here.
        QTest::newRow("only the first entry 164 counts")
            << QStringLiteral("164 = { parameters = (524288); };\n164 = { parameters = (262144); };")
            << "leftOption" << detected("leftOption", "524288");
        // The list after the brace belongs to entry 165. If the search ran past the end of entry
        // 164, left control would be detected from the wrong entry.
        QTest::newRow("a closing brace before the parameters is no match")
            << QStringLiteral("164 = { enabled = 0; }; 165 = { parameters = (262144); };") << "leftCommand" << notFound;
        QTest::newRow("other entries only") << QStringLiteral("{ 60 = { parameters = (32, 49); }; }") << "leftCommand"
                                            << notFound;
        // The entry exists, yet the result is the same warning as for a missing one: the number is
        // part of what has to be found.
        QTest::newRow("parameters that do not start with a number") << preferences("foo") << "leftCommand" << notFound;
        QTest::newRow("empty output") << QString() << "leftCommand" << notFound;
        // Twenty nines exceed even an unsigned 64-bit integer. The digits are found but give no
        // number, so the parser keeps the old key and logs nothing, not even the warning.
        QTest::newRow("a number too big stops silently")
            << preferences("99999999999999999999") << "leftCommand" << QStringList();
        // These are the Arabic-Indic digits one and two. They end in silence like the oversized
        // number, whereas "foo" brings the warning.
        QTest::newRow("digits of another script stop silently")
            << preferences(QStringLiteral("\u0661\u0662")) << "leftCommand" << QStringList();
    }
    void parsing() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QStringList, lines);
        Fixture f;
        // Plants left command as the earlier result. The check after it makes sure that a row
        // expecting leftCommand really shows a kept key, and clearing the log removes the line
        // this first detection wrote.
        f.blocker.parseDefaultsOutput(preferences("1048584"));
        QCOMPARE(keyName(f.blocker.detectedDictationKey()), QStringLiteral("leftCommand"));
        f.logs.clear();

        f.blocker.parseDefaultsOutput(text);
        QCOMPARE(keyName(f.blocker.detectedDictationKey()), key);
        // Compares the whole log, so an additional line fails a row just as a missing one does.
        // The rows with an empty list depend on that.
        QCOMPARE(f.logs.lines(), lines);
    }

    void detectionWithoutSystemPreferencesIsSilent() {
        Fixture f;  // the reader has nothing, as on this desktop
        f.blocker.detectSystemShortcut();
        f.blocker.checkSystemShortcutIfNeeded();
        // The clock has not moved between the two calls, yet both read. A detection called
        // directly therefore does not hold back the throttled check that follows it.
        QCOMPARE(f.reads, 2);
        QCOMPARE(f.blocker.detectedDictationKey(), std::nullopt);
        QVERIFY(f.logs.lines().isEmpty());
    }

    // The rows at 299'999 and 300'000 ms pin the limit: a check is skipped while less than 300 s
    // have passed and runs at exactly 300 s.
    void throttledCheck_data() {
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("secondAfterMs");
        QTest::addColumn<int>("reads");
        QTest::newRow("10 s later is skipped") << true << 10'000 << 1;
        QTest::newRow("just under 300 s is skipped") << true << 299'999 << 1;
        QTest::newRow("exactly 300 s runs again") << true << 300'000 << 2;
        QTest::newRow("301 s runs again") << true << 301'000 << 2;
        // Without this rule a system that has no preferences would be read again at each check.
        QTest::newRow("a detection that found nothing also counts") << false << 10'000 << 1;
    }
    void throttledCheck() {
        QFETCH(bool, found);
        QFETCH(int, secondAfterMs);
        QFETCH(int, reads);
        Fixture f;
        if (found) f.systemText = preferences("65535");
        // No check came before this one, so there is no interval to wait for and it has to read.
        f.blocker.checkSystemShortcutIfNeeded();
        QCOMPARE(f.reads, 1);
        f.clock.advance(secondAfterMs);
        f.blocker.checkSystemShortcutIfNeeded();
        QCOMPARE(f.reads, reads);
        // Example with 300'000: the third check comes at 310 s. Counted from the first detection
        // it would be due, counted from the second it is just 10 s old, so reads must stay at 2.
        if (reads == 2) {
            // The interval counts from the last detection that ran.
            f.clock.advance(10'000);
            f.blocker.checkSystemShortcutIfNeeded();
            QCOMPARE(f.reads, 2);
        }
        QCOMPARE(keyName(f.blocker.detectedDictationKey()), found ? QStringLiteral("function") : QStringLiteral("-"));
    }

    void triggering_data() {
        QTest::addColumn<QString>("text");  // "" : the system has no preferences
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("code");  // -1: nothing is posted
        QTest::newRow("fn") << preferences("65535")
                            << "🎙️ [Offline] Simulating Mac Dictation Shortcut: Double Tap function (Code: 63)" << 63;
        QTest::newRow("left command") << preferences("1048584")
                                      << "🎙️ [Offline] Simulating Mac Dictation Shortcut: Double Tap leftCommand (Code: 55)"
                                      << 55;
        QTest::newRow("left option") << preferences("524288")
                                     << "🎙️ [Offline] Simulating Mac Dictation Shortcut: Double Tap leftOption (Code: 58)"
                                     << 58;
        QTest::newRow("unknown key posts nothing")
            << preferences("131072") << "❌ DictationBlocker: Cannot simulate - unknown key code for unknown" << -1;
        QTest::newRow("nothing detected posts nothing")
            << QString() << "❌ DictationBlocker: Cannot simulate - no shortcut detected" << -1;
    }
    void triggering() {
        QFETCH(QString, text);
        QFETCH(QString, line);
        QFETCH(int, code);
        Fixture f;
        // An empty text leaves systemText unset, so the reader reports no preferences at all
        // instead of an empty output.
        if (!text.isEmpty()) f.systemText = text;
        f.blocker.checkSystemShortcutIfNeeded();  // a throttled check does not hold back the trigger
        f.blocker.simulateDictationShortcut();
        // One read belongs to the check and one to the trigger, which looks up the key afresh and
        // ignores the interval.
        QCOMPARE(f.reads, 2);
        // Detection may log lines of its own before this, so just the last line is compared.
        QCOMPARE(f.logs.lines().last(), line);
        QVERIFY(f.keys.log().isEmpty());  // returns before any key is posted

        const QString down = QStringLiteral("key %1 down").arg(code);
        const QString up = QStringLiteral("key %1 up").arg(code);
        // Time of each check, and the events posted by then.
        const QList<QPair<int, QStringList>> checkpoints = {
            {0, {down}},
            {49, {down}},
            {50, {down, up}},
            {149, {down, up}},
            {150, {down, up, down}},
            {199, {down, up, down}},
            {200, {down, up, down, up}},
            {1000, {down, up, down, up}},
        };
        // The checkpoints are absolute times but advance() takes a step, so the loop passes the
        // difference, such as 1 ms from 49 to 50. The pairs 49/50, 149/150 and 199/200 catch an
        // event that is early or late by a millisecond. The schedule is down at 0, up at 50, down
        // at 150 and up at 200.
        int at = 0;
        for (const auto& [time, expected] : checkpoints) {
            f.clock.advance(time - at);
            at = time;
            // Where no key can be tapped the log has to stay empty at all checkpoints, so that
            // nothing is posted late either.
            QCOMPARE(f.keys.log(), code < 0 ? QStringList() : expected);
        }
    }

    // The fixture is not used here because the blocker has to be destroyed while the clock and the
    // synthesizer live on.
    void pendingKeysDieWithTheBlocker() {
        LogCapture logs;
        ManualClock clock;
        FakeInputSynthesizer keys;
        {
            MacDictationBlocker blocker(clock, &keys, [] { return std::optional<QString>(preferences("65535")); });
            blocker.simulateDictationShortcut();
            // 60 ms is past the first release at 50 and before the second press at 150, so two
            // events are out and two are still waiting.
            clock.advance(60);
            QCOMPARE(keys.log().size(), 2);
        }
        // Runs well past 150 and 200 ms. A timer that outlived the blocker would post here and
        // raise the count, or touch a destroyed object.
        clock.advance(1000);
        QCOMPARE(keys.log().size(), 2);
    }
};

WT_TEST(TestMacDictationBlocker)
#include "TestMacDictationBlocker.moc"
