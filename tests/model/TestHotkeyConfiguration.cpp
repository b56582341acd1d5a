/*
 * Checks that a hotkey record kept in the defaults store is either read back exactly or replaced
 * as a whole by the default hotkey. Each test builds its own TestEnvironment, puts a value under
 * kDefaultsKey and reads it through HotkeyConfiguration::fromUserDefaults. Bad records are written
 * by hand as JSON bytes, while the save tests send the output of encoded() through the same store.
 * Number ranges get the closest look, because a 64-bit flags value can exceed what a double holds
 * exactly.
 */
#include "model/HotkeyConfiguration.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. The names and types in QFETCH have to match those given to addColumn.
class TestHotkeyConfiguration : public QObject {
    Q_OBJECT
private slots:
    void fallsBackToFn_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("absent") << QVariant();
        // Valid JSON with the default's own key code, but without the flags and the display name.
        QTest::newRow("members missing") << QVariant(QByteArray(R"({"keyCode":63})"));
        QTest::newRow("not JSON") << QVariant(QByteArray("\x01\x02garbage"));
        // 70000 is past the 16-bit limit of 65535. Cut to 16 bits it would turn into 4464 (70000 -
        // 65536), a quite different key, so the record is refused instead.
        QTest::newRow("key code out of range") << QVariant(QByteArray(R"({"keyCode":70000,"modifierFlagsRawValue":0,"displayName":"x"})"));
        QTest::newRow("display name not text") << QVariant(QByteArray(R"({"keyCode":1,"modifierFlagsRawValue":0,"displayName":5})"));
        // The text itself is a complete record for key code 49. Only its type is wrong: a QString
        // where the reader wants a QByteArray, so 49 must not come through.
        QTest::newRow("stored as text, not data") << QVariant(QString(R"({"keyCode":49,"modifierFlagsRawValue":0,"displayName":"x"})"));
    }
    void fallsBackToFn() {
        QFETCH(QVariant, stored);
        TestEnvironment env;
        // The absent row holds an invalid QVariant and skips the write, so the read meets a store
        // with nothing under the key.
        if (stored.isValid()) env.defaults->set(HotkeyConfiguration::kDefaultsKey, stored);
        const HotkeyConfiguration config = HotkeyConfiguration::fromUserDefaults(*env.defaults);
        // The default is spelled out in numbers here instead of being taken from
        // defaultConfiguration(), so a change to that function shows up as a failure.
        QCOMPARE(config.keyCode, std::uint16_t(63));
        QCOMPARE(config.modifierFlags, std::uint64_t(8388608));
        QCOMPARE(config.displayName, QString("fn Function"));
        // Reading never writes.
        QCOMPARE(env.defaults->containsStored(HotkeyConfiguration::kDefaultsKey), stored.isValid());
    }

    // Both numbers must be whole and fit their fields exactly; anything else is the default.
    void numbersMustFitTheirFields_data() {
        QTest::addColumn<QByteArray>("keyCode");
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<quint64>("expectedFlags");
        QTest::newRow("largest key code") << QByteArray("65535") << QByteArray("0") << true << quint64(0);
        QTest::newRow("key code past 16 bits") << QByteArray("65536") << QByteArray("0") << false << quint64(0);
        QTest::newRow("negative key code") << QByteArray("-1") << QByteArray("0") << false << quint64(0);
        // Cutting off the fraction would give a plausible 49, so the reader has to test for a
        // whole number before it converts.
        QTest::newRow("fractional key code") << QByteArray("49.5") << QByteArray("0") << false << quint64(0);
        QTest::newRow("fractional flags") << QByteArray("49") << QByteArray("1048576.5") << false << quint64(0);
        QTest::newRow("negative flags") << QByteArray("49") << QByteArray("-1") << false << quint64(0);
        // 2^64 - 1 as a double is 2^64, one past the field: refused, not wrapped.
        QTest::newRow("flags 2^64") << QByteArray("49") << QByteArray("18446744073709551616") << false << quint64(0);
        // Doubles just below 2^64 lie 2048 apart, so 2^64 - 1 has no double of its own and rounds
        // up to 2^64. A range check made after that conversion sees a value one past the field.
        QTest::newRow("flags 2^64 - 1 rounds to 2^64")
            << QByteArray("49") << QByteArray("18446744073709551615") << false << quint64(0);
        // 2^64 - 2048 is the last double that still fits 64 unsigned bits, so it marks the
        // accepted side of the limit.
        QTest::newRow("largest double below 2^64")
            << QByteArray("49") << QByteArray("18446744073709549568") << true << quint64(18446744073709549568ull);
        QTest::newRow("key code as text") << QByteArray("\"49\"") << QByteArray("0") << false << quint64(0);
        QTest::newRow("flags as text") << QByteArray("49") << QByteArray("\"0\"") << false << quint64(0);
    }
    void numbersMustFitTheirFields() {
        QFETCH(QByteArray, keyCode);
        QFETCH(QByteArray, flags);
        QFETCH(bool, accepted);
        QFETCH(quint64, expectedFlags);
        TestEnvironment env;
        // The two columns are pasted in as raw JSON, which lets a row supply a fraction or a
        // quoted string. The display name is valid in all rows, so a refusal can only come from
        // the numbers.
        env.defaults->set(HotkeyConfiguration::kDefaultsKey, QByteArray(R"({"keyCode":)" + keyCode +
                                                                        R"(,"modifierFlagsRawValue":)" + flags +
                                                                        R"(,"displayName":"k"})"));
        const HotkeyConfiguration config = HotkeyConfiguration::fromUserDefaults(*env.defaults);
        if (accepted) {
            QCOMPARE(config.keyCode, std::uint16_t(keyCode.toUInt()));
            QCOMPARE(config.modifierFlags, std::uint64_t(expectedFlags));
            QCOMPARE(config.displayName, QString("k"));
        } else {
            // A refused number discards the valid display name "k" as well: the result is the
            // default record, not a mixture of the two.
            QCOMPARE(config, HotkeyConfiguration::defaultConfiguration());
        }
    }

    void readsAStoredRecord() {
        TestEnvironment env;
        env.defaults->set(HotkeyConfiguration::kDefaultsKey,
                          QByteArray(R"({"keyCode":49,"modifierFlagsRawValue":1048576,"displayName":"⌘ Space"})"));
        const HotkeyConfiguration config = HotkeyConfiguration::fromUserDefaults(*env.defaults);
        QCOMPARE(config.keyCode, std::uint16_t(49));
        // The stored 1048576 is 2^20, which has to equal kCommand. This ties the constant to the
        // number found in saved records.
        QCOMPARE(config.modifierFlags, HotkeyConfiguration::kCommand);
        QCOMPARE(config.displayName, QString("⌘ Space"));

        // The second half goes through encoded() instead of handwritten JSON. It overwrites the
        // record under the same key, so the next read must return the new one.
        HotkeyConfiguration custom{12, HotkeyConfiguration::kShift | HotkeyConfiguration::kOption, "⇧⌥ Q"};
        env.defaults->set(HotkeyConfiguration::kDefaultsKey, custom.encoded());
        QCOMPARE(HotkeyConfiguration::fromUserDefaults(*env.defaults), custom);
    }

    // A saved record reads back exactly, however wide its flags.
    void flagsSurviveASave_data() {
        QTest::addColumn<quint64>("flags");
        // 2^53 + 1 is the first whole number a double cannot hold. Passing through one would give
        // 9007199254740992, one less than was saved.
        QTest::newRow("2^53 + 1") << quint64(9007199254740993ULL);
        QTest::newRow("not a double") << quint64(46744073709515615ULL);
        QTest::newRow("2^62") << quint64(1ULL << 62);
        // As a double this would round up to 2^63. The next row is 2^63 itself, one more than a
        // signed 64-bit integer can hold, so the two together cover both sides of that limit.
        QTest::newRow("2^63 - 1") << quint64(9223372036854775807ULL);
        QTest::newRow("2^63") << quint64(9223372036854775808ULL);
        QTest::newRow("largest double below 2^64") << quint64(18446744073709549568ULL);
    }
    void flagsSurviveASave() {
        QFETCH(quint64, flags);
        TestEnvironment env;
        const HotkeyConfiguration saved{65535, flags, "x"};
        env.defaults->set(HotkeyConfiguration::kDefaultsKey, saved.encoded());
        // The value read is encoded and read once more, which catches a loss that appears only
        // when a loaded record is saved again.
        const HotkeyConfiguration once = HotkeyConfiguration::fromUserDefaults(*env.defaults);
        QCOMPARE(once.modifierFlags, flags);
        env.defaults->set(HotkeyConfiguration::kDefaultsKey, once.encoded());
        QCOMPARE(HotkeyConfiguration::fromUserDefaults(*env.defaults), saved);
    }
};

WT_TEST(TestHotkeyConfiguration)
#include "TestHotkeyConfiguration.moc"
