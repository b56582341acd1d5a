/*
 * Checks how hotkey options are spelled, shown and read back from the settings, with one data
 * table per test slot. The first two tests exercise the option type alone, through its list, its
 * texts and its parser. The third writes a raw value into a fresh settings store and reads it
 * twice, once with the store passed in and once without, and both readings must agree with a
 * single expected text. Optional results are turned into plain text first, so that a missing
 * option can be a table cell like any other.
 */
#include "settings/HotkeyOption.h"
#include "settings/KeyboardShortcutsSettings.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

// Test columns carry their values through Qt's meta-type system, so the type has to be declared
// before addColumn and QFETCH use it. The macro specialises a Qt template and therefore stands
// outside the unnamed namespace.
Q_DECLARE_METATYPE(HotkeyOption)

namespace {
// "" stands for no value.
QString rawOf(const std::optional<HotkeyOption>& option) { return option ? option->rawValue() : QString(); }

// Picks the reader by comparing the settings key. Whatever matches none of the four comparisons
// ends at the action reader, so a new mode needs a line of its own here, or its rows would quietly
// test the action reader instead.
std::optional<HotkeyOption> readerFor(const QString& key, const Defaults& defaults) {
    using S = KeyboardShortcutsSettings;
    if (key == S::kTranscriptionModeKey) return S::getCurrentTranscriptionKey(defaults);
    if (key == S::kProcessingModeKey) return S::getCurrentProcessingKey(defaults);
    if (key == S::kTranslationModeKey) return S::getCurrentTranslationKey(defaults);
    if (key == S::kScreenIntelligenceModeKey) return S::getCurrentScreenIntelligenceKey(defaults);
    return S::getCurrentActionKey(defaults);
}

// Same choice as readerFor, but through the overloads that take no store. The two functions have
// to stay in step, because readers() compares both results with the same expected text.
std::optional<HotkeyOption> sharedReaderFor(const QString& key) {
    using S = KeyboardShortcutsSettings;
    if (key == S::kTranscriptionModeKey) return S::getCurrentTranscriptionKey();
    if (key == S::kProcessingModeKey) return S::getCurrentProcessingKey();
    if (key == S::kTranslationModeKey) return S::getCurrentTranslationKey();
    if (key == S::kScreenIntelligenceModeKey) return S::getCurrentScreenIntelligenceKey();
    return S::getCurrentActionKey();
}
}  // namespace

// QtTest runs the private slots and feeds each one the rows of the slot with the same name plus
// _data. Since Q_OBJECT is used in a source file, the moc output has to be included at the end of
// it.
class TestHotkeyOption : public QObject {
    Q_OBJECT
private slots:
    // The order column is the index into allCases(), so the rows fix the sequence of the options
    // as well as their texts. Inserting an option in the middle shifts every later number.
    void cases_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<HotkeyOption>("option");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("key");  // KeyUsed case, "" for none
        using K = HotkeyOption::Kind;
        // The only row with an empty key: keyUsed() must give no value here. The null QString made
        // for that case compares equal to the empty text.
        QTest::newRow("none has no key") << 0 << HotkeyOption(K::none) << "none" << "None (Disabled)" << "—" << "";
        QTest::newRow("function") << 1 << HotkeyOption(K::function) << "function" << "Function Key (fn)" << "fn"
                                  << "functionKey";
        QTest::newRow("left control") << 2 << HotkeyOption(K::leftControl) << "left_control" << "Left Control (⌃)"
                                      << "⌃" << "leftControlKey";
        QTest::newRow("left option") << 3 << HotkeyOption(K::leftOption) << "left_option" << "Left Option (⌥)" << "⌥"
                                     << "leftOptionKey";
        QTest::newRow("left command") << 4 << HotkeyOption(K::leftCommand) << "left_command" << "Left Command (⌘)"
                                      << "⌘" << "leftCommandKey";
        // Shares its symbol with the left command row, as the two option rows share theirs, so a
        // symbol alone does not identify an option. The raw value and the display name do.
        QTest::newRow("right command") << 5 << HotkeyOption(K::rightCommand) << "right_command"
                                       << "Right Command (⌘)" << "⌘" << "rightCommandKey";
        QTest::newRow("right option") << 6 << HotkeyOption(K::rightOption) << "right_option" << "Right Option (⌥)"
                                      << "⌥" << "rightOptionKey";
        QTest::newRow("right shift") << 7 << HotkeyOption(K::rightShift) << "right_shift" << "Right Shift (⇧)" << "⇧"
                                     << "rightShiftKey";
    }
    void cases() {
        QFETCH(int, order);
        QFETCH(HotkeyOption, option);
        QFETCH(QString, raw);
        QFETCH(QString, display);
        QFETCH(QString, symbol);
        QFETCH(QString, key);
        // The size is checked before the list is indexed. QCOMPARE leaves the function when it
        // fails, so the orders 0 to 7 stay within the list.
        QCOMPARE(HotkeyOption::allCases().size(), 8u);
        QVERIFY(HotkeyOption::allCases()[order] == option);
        QCOMPARE(option.rawValue(), raw);
        QCOMPARE(option.displayName(), display);
        QCOMPARE(option.keySymbol(), symbol);
        const std::optional<KeyUsed> used = option.keyUsed();
        QCOMPARE(used ? used->caseName() : QString(), key);
        // Round trip: the text is parsed and written out again. For the first row this gives
        // "none" and not an empty text, because none is a real option and not a failed parse.
        QCOMPARE(rawOf(HotkeyOption::fromRawValue(raw)), raw);
    }

    // An empty raw column means the text must be refused. The parser neither trims, folds case nor
    // completes a prefix: "right_option" is accepted, while "rightOption", " function" and "right"
    // are not.
    void parsingIsExact_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("raw");
        QTest::newRow("raw value") << "right_option" << "right_option";
        QTest::newRow("none is a value") << "none" << "none";
        QTest::newRow("case name") << "rightOption" << "";
        QTest::newRow("capitals") << "RIGHT_OPTION" << "";
        QTest::newRow("capitalised") << "Function" << "";
        QTest::newRow("surrounding space") << " function" << "";
        QTest::newRow("prefix only") << "right" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("a key that is no option") << "leftShift" << "";
    }
    void parsingIsExact() {
        QFETCH(QString, text);
        QFETCH(QString, raw);
        // Comparing texts instead of testing for a value means that a wrongly accepted input shows
        // in the failure message which option it became.
        QCOMPARE(rawOf(HotkeyOption::fromRawValue(text)), raw);
    }

    // Five modes with eight stored values each give 40 rows.
    void readers_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");  // invalid: absent
        QTest::addColumn<QString>("raw");      // "" : no value
        using S = KeyboardShortcutsSettings;
        const QVariant absent;
        // What a reader gives when the stored value is missing or unusable. Transcription falls
        // back to the function key and three modes to none, while action gives no option at all,
        // written as an empty text.
        const struct {
            const char* name;
            QString key;
            const char* fallback;
        } modes[] = {
            {"transcription", S::kTranscriptionModeKey, "function"},
            {"processing", S::kProcessingModeKey, "none"},
            {"translation", S::kTranslationModeKey, "none"},
            {"screen intelligence", S::kScreenIntelligenceModeKey, "none"},
            {"action", S::kActionModeKey, ""},
        };
        for (const auto& m : modes) {
            // Builds the row name from mode and case, such as "action absent". The returned byte
            // array lives until the end of the statement, which is long enough because newRow
            // copies the name.
            const auto row = [&m](const char* what) {
                return QStringLiteral("%1 %2").arg(QLatin1String(m.name), QLatin1String(what)).toUtf8();
            };
            QTest::newRow(row("absent").constData()) << m.key << absent << m.fallback;
            QTest::newRow(row("holding leftShift").constData()) << m.key << QVariant("leftShift") << m.fallback;
            QTest::newRow(row("holding Function").constData()) << m.key << QVariant("Function") << m.fallback;
            QTest::newRow(row("holding empty text").constData()) << m.key << QVariant("") << m.fallback;
            // A number or a boolean is stored as such, not as text, and has to lead to the
            // fallback just like an absent value.
            QTest::newRow(row("holding an integer").constData()) << m.key << QVariant(1) << m.fallback;
            QTest::newRow(row("holding a boolean").constData()) << m.key << QVariant(true) << m.fallback;
            // A stored "none" is an answer of its own. For action this is what tells a key
            // switched off (none) from one never chosen (no value).
            QTest::newRow(row("holding none").constData()) << m.key << QVariant("none") << "none";
            QTest::newRow(row("holding right_shift").constData()) << m.key << QVariant("right_shift") << "right_shift";
        }
    }
    void readers() {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, raw);
        TestEnvironment env;
        // An invalid variant marks the absent rows. They skip the write, so the key is really
        // missing from the store and not present with an empty value.
        if (stored.isValid()) QVERIFY(env.defaults->set(key, stored));
        QCOMPARE(rawOf(readerFor(key, *env.defaults)), raw);
        QCOMPARE(rawOf(sharedReaderFor(key)), raw);
        // A value that reads as the fallback is left as it was.
        QCOMPARE(env.defaults->value(key), stored);
    }
};

WT_TEST(TestHotkeyOption)
#include "TestHotkeyOption.moc"
