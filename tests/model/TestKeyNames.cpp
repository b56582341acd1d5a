/*
 * Checks the names shown for keys, which depend on whether the keyboard has an fn key. The table
 * tests build KeyNames directly with false and true and compare both answers for a KeyUsed, a key
 * code and a recorded HotkeyConfiguration. The last test goes through KeyNames::current(), which
 * takes the answer from the key event source of the installed Platform.
 */
#include "model/HotkeyConfiguration.h"
#include "model/KeyNames.h"
#include "support/FakeKeyEventSource.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

// Makes KeyUsed known to Qt's metatype system, so that it can be the type of a data column.
Q_DECLARE_METATYPE(KeyUsed)

class TestKeyNames : public QObject {
    Q_OBJECT
private slots:
    // Each key in both keymaps, by its one name: the picker's. Without an XF86Fn key Right
    // Control is the trigger key, and the two read alike. The cap is what the key says.
    void keysAsThisKeyboardHasThem_data() {
        QTest::addColumn<KeyUsed>("key");
        QTest::addColumn<QString>("withoutFn");
        QTest::addColumn<QString>("withFn");
        QTest::addColumn<QString>("capWithoutFn");
        QTest::addColumn<QString>("capWithFn");
        using K = KeyUsed::Kind;
        // The one row here whose texts depend on the keymap. Without an fn key it gives the same
        // name and cap as the right Control row below, and with one the two are told apart.
        QTest::newRow("function key") << KeyUsed(K::functionKey) << "Right Control" << "Function Key" << "Ctrl" << "fn";
        QTest::newRow("right Control") << KeyUsed(K::rightControlKey) << "Right Control" << "Right Control" << "Ctrl"
                                       << "Ctrl";
        QTest::newRow("left Control") << KeyUsed(K::leftControlKey) << "Left Control" << "Left Control" << "Ctrl"
                                      << "Ctrl";
        QTest::newRow("right Option is Alt") << KeyUsed(K::rightOptionKey) << "Right Alt" << "Right Alt" << "Alt"
                                             << "Alt";
        QTest::newRow("left Option is Alt") << KeyUsed(K::leftOptionKey) << "Left Alt" << "Left Alt" << "Alt" << "Alt";
        QTest::newRow("right Command is Super") << KeyUsed(K::rightCommandKey) << "Right Super" << "Right Super"
                                                << "Super" << "Super";
        QTest::newRow("left Command is Super") << KeyUsed(K::leftCommandKey) << "Left Super" << "Left Super" << "Super"
                                               << "Super";
        QTest::newRow("right Shift") << KeyUsed(K::rightShiftKey) << "Right Shift" << "Right Shift" << "Shift"
                                     << "Shift";
        QTest::newRow("left Shift") << KeyUsed(K::leftShiftKey) << "Left Shift" << "Left Shift" << "Shift" << "Shift";
        QTest::newRow("menu") << KeyUsed(K::menu) << "Menu" << "Menu" << "Menu" << "Menu";
        // A custom key has no entry to translate, so its own name serves as both name and cap.
        QTest::newRow("a custom key by its own name") << KeyUsed::custom("F13") << "F13" << "F13" << "F13" << "F13";
    }
    void keysAsThisKeyboardHasThem() {
        QFETCH(KeyUsed, key);
        QFETCH(QString, withoutFn);
        QFETCH(QString, withFn);
        QFETCH(QString, capWithoutFn);
        QFETCH(QString, capWithFn);
        QCOMPARE(KeyNames(false).name(key), withoutFn);
        QCOMPARE(KeyNames(true).name(key), withFn);
        QCOMPARE(KeyNames(false).keyCap(key), capWithoutFn);
        QCOMPARE(KeyNames(true).keyCap(key), capWithFn);
        // No text of a keyboard without an fn key says "fn", nor any Option or Command.
        for (const QString& text : {withoutFn, capWithoutFn}) {
            // These are the expected texts, but the comparisons above have already found them
            // equal to the results, since a failed QCOMPARE leaves the test. The check therefore
            // guards the table against a wrong expectation.
            QVERIFY(!text.contains("fn", Qt::CaseInsensitive));
            QVERIFY(!text.contains("Option") && !text.contains("Command"));
        }
    }

    // The program's key codes, the function family's two among them.
    void keyCodes_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("withoutFn");
        QTest::addColumn<QString>("withFn");
        // Codes 63 and 179 name the same key, so both must change together with the keymap.
        QTest::newRow("63 fn") << 63 << "Right Control" << "Function Key";
        QTest::newRow("179 the other fn code") << 179 << "Right Control" << "Function Key";
        QTest::newRow("62 right Control") << 62 << "Right Control" << "Right Control";
        QTest::newRow("59 left Control") << 59 << "Left Control" << "Left Control";
        QTest::newRow("61 right Option") << 61 << "Right Alt" << "Right Alt";
        QTest::newRow("58 left Option") << 58 << "Left Alt" << "Left Alt";
        QTest::newRow("54 right Command") << 54 << "Right Super" << "Right Super";
        QTest::newRow("55 left Command") << 55 << "Left Super" << "Left Super";
        QTest::newRow("60 right Shift") << 60 << "Right Shift" << "Right Shift";
        QTest::newRow("56 left Shift") << 56 << "Left Shift" << "Left Shift";
        // A code that is not one of the trigger modifiers gives an empty name, even for Caps Lock,
        // which is itself a modifier.
        QTest::newRow("57 Caps Lock is no trigger") << 57 << "" << "";
        QTest::newRow("13 W is no modifier") << 13 << "" << "";
    }
    void keyCodes() {
        QFETCH(int, code);
        QFETCH(QString, withoutFn);
        QFETCH(QString, withFn);
        // The column is an int for easy table writing. The largest code in it is 179, so the cast
        // to 16 bits loses nothing.
        QCOMPARE(KeyNames(false).nameOfCode(static_cast<std::uint16_t>(code)), withoutFn);
        QCOMPARE(KeyNames(true).nameOfCode(static_cast<std::uint16_t>(code)), withFn);
    }

    // A recorded hotkey: the code decides where it is a modifier key; otherwise the stored
    // label, with its Apple words and symbols read as this keyboard's.
    void recordedHotkeys_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("withoutFn");
        QTest::addColumn<QString>("withFn");
        QTest::newRow("the default") << 63 << "fn Function" << "Right Control" << "Function Key";
        // Code 61 is right Option, so the name is Right Alt although the label speaks of fn. A
        // stale label cannot misname a modifier key.
        QTest::newRow("the code wins over the label") << 61 << "fn Function" << "Right Alt" << "Right Alt";
        // Each symbol becomes a word followed by a plus sign, in the order of the label: ⌃ gives
        // "Ctrl+", ⌥ "Alt+", ⌘ "Super+" and ⇧ "Shift+", with R left at the end. Labels written in
        // words keep their spaces, as the next row shows.
        QTest::newRow("symbols of a chord") << 15 << "⌃⌥⌘⇧R" << "Ctrl+Alt+Super+Shift+R" << "Ctrl+Alt+Super+Shift+R";
        QTest::newRow("words of a chord") << 15 << "Command Option R" << "Super Alt R" << "Super Alt R";
        // Inside a chord Control shortens to Ctrl and names no side, unlike the key names for
        // codes 59 and 62.
        QTest::newRow("Control in a chord") << 15 << "Control Shift R" << "Ctrl Shift R" << "Ctrl Shift R";
        QTest::newRow("fn in a chord") << 122 << "fn F1" << "Right Control F1" << "Function Key F1";
        // "fn Function" has to be replaced as one unit. Replacing "fn" alone would leave "Right
        // Control Function F1".
        QTest::newRow("the long fn label in a chord") << 122 << "fn Function F1" << "Right Control F1"
                                                      << "Function Key F1";
        // Plain substring replacement would turn this label into "Alts Right Controlord".
        QTest::newRow("whole words only") << 15 << "Options fnord" << "Options fnord" << "Options fnord";
    }
    void recordedHotkeys() {
        QFETCH(int, code);
        QFETCH(QString, label);
        QFETCH(QString, withoutFn);
        QFETCH(QString, withFn);
        // The flags are kFunction in all rows, even for chords that do not mention fn. The
        // expected names follow from the code and the label alone.
        const HotkeyConfiguration hotkey{static_cast<std::uint16_t>(code), HotkeyConfiguration::kFunction, label};
        QCOMPARE(KeyNames(false).name(hotkey), withoutFn);
        QCOMPARE(KeyNames(true).name(hotkey), withFn);
        // The translation lives only in the returned text, and the recorded label stays as it was.
        QCOMPARE(hotkey.displayName, label);
    }

    // The keymap as the platform's keyboard watch finds it, asked each time.
    void currentFollowsTheKeyboardWatch() {
        TestEnvironment env;
        // Before this test supplies a key event source, the answer is a keyboard without an fn
        // key. A null source passed to of() gives the same result.
        QVERIFY(!KeyNames::current().keymapHasFunctionKey());
        QCOMPARE(KeyNames::of(nullptr).function(), QStringLiteral("Right Control"));
        FakeKeyEventSource keys;
        env.platform.keyEventSource = &keys;
        // The source is set in the platform first and then installed, because current() looks at
        // the installed platform.
        Platform::install(env.platform);
        keys.functionKey = true;
        QCOMPARE(KeyNames::current().function(), QStringLiteral("Function Key"));
        // Only the field of the fake changes, with no new install. An answer remembered from the
        // call above would still say Function Key and fail the next line.
        keys.functionKey = false;
        QCOMPARE(KeyNames::current().function(), QStringLiteral("Right Control"));
        QCOMPARE(keys.functionKeyDescription(), QStringLiteral("Right Control"));
    }
};

WT_TEST(TestKeyNames)
#include "TestKeyNames.moc"
