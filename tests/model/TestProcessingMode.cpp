/*
 * Checks the numbers and wire strings of the processing modes, and how SettingsManager reads a
 * stored mode number. An absent number and an out-of-range one are separate cases, and the second
 * gives a different mode for each of the two settings.
 */
#include "model/ProcessingMode.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

// Needed for the ProcessingMode columns of the storedModes table.
Q_DECLARE_METATYPE(ProcessingMode)

class TestProcessingMode : public QObject {
    Q_OBJECT
private slots:
    void rawValuesAndWireStrings() {
        // The order matters: the position of a string is the raw value of its mode, so translation
        // is 3.
        const QStringList wire{"transcription", "processing", "action", "translation", "screen_intelligence"};
        // Checked before the loop, which indexes both lists up to 4.
        QCOMPARE(int(ProcessingModes::allCases.size()), 5);
        for (int i = 0; i < 5; ++i) {
            const ProcessingMode mode = ProcessingModes::allCases[size_t(i)];
            QCOMPARE(ProcessingModes::rawValue(mode), i);
            QCOMPARE(ProcessingModes::fromRawValue(i), std::optional<ProcessingMode>(mode));
            QCOMPARE(ProcessingModes::apiModeString(mode), wire.at(i));
        }
        // The valid numbers are 0 to 4, so 5 and -1 are the nearest ones outside.
        QVERIFY(!ProcessingModes::fromRawValue(5).has_value());
        QVERIFY(!ProcessingModes::fromRawValue(-1).has_value());
    }

    void storedModes_data() {
        QTest::addColumn<QVariant>("stored");  // invalid: absent
        QTest::addColumn<ProcessingMode>("processingMode");
        QTest::addColumn<ProcessingMode>("rightOptionMode");
        QTest::newRow("absent reads as plain transcription") << QVariant() << ProcessingMode::transcribeOnly << ProcessingMode::transcribeOnly;
        QTest::newRow("in range") << QVariant(3) << ProcessingMode::translation << ProcessingMode::translation;
        // With a bad number the main setting falls back to transcribeOnly, but the right Option
        // setting to detectIntent. When nothing is stored, both read as transcribeOnly.
        QTest::newRow("out of range: 9") << QVariant(9) << ProcessingMode::transcribeOnly << ProcessingMode::detectIntent;
        QTest::newRow("out of range: -1") << QVariant(-1) << ProcessingMode::transcribeOnly << ProcessingMode::detectIntent;
    }
    void storedModes() {
        QFETCH(QVariant, stored);
        QFETCH(ProcessingMode, processingMode);
        QFETCH(ProcessingMode, rightOptionMode);
        TestEnvironment env;
        if (stored.isValid()) {
            // One number goes under both keys, so a single row shows how the two getters differ.
            env.defaults->set("ProcessingMode", stored);
            env.defaults->set("RightOptionProcessingMode", stored);
        }
        // The manager gets a plain pointer to the store that env owns. It is declared after env
        // and so is destroyed before it.
        SettingsManager settings(env.defaults.get());
        QCOMPARE(settings.getProcessingMode(), processingMode);
        QCOMPARE(settings.getRightOptionProcessingMode(), rightOptionMode);
    }
};

WT_TEST(TestProcessingMode)
#include "TestProcessingMode.moc"
