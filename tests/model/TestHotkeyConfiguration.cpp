#include "model/HotkeyConfiguration.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>

class TestHotkeyConfiguration : public QObject {
    Q_OBJECT
private slots:
    void fallsBackToFn_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("absent") << QVariant();
        QTest::newRow("members missing") << QVariant(QByteArray(R"({"keyCode":63})"));
        QTest::newRow("not JSON") << QVariant(QByteArray("\x01\x02garbage"));
        QTest::newRow("key code out of range") << QVariant(QByteArray(R"({"keyCode":70000,"modifierFlagsRawValue":0,"displayName":"x"})"));
        QTest::newRow("display name not text") << QVariant(QByteArray(R"({"keyCode":1,"modifierFlagsRawValue":0,"displayName":5})"));
        QTest::newRow("stored as text, not data") << QVariant(QString(R"({"keyCode":49,"modifierFlagsRawValue":0,"displayName":"x"})"));
    }
    void fallsBackToFn() {
        QFETCH(QVariant, stored);
        TestEnvironment env;
        if (stored.isValid()) env.defaults->set(HotkeyConfiguration::kDefaultsKey, stored);
        const HotkeyConfiguration config = HotkeyConfiguration::fromUserDefaults(*env.defaults);
        QCOMPARE(config.keyCode, std::uint16_t(63));
        QCOMPARE(config.modifierFlags, std::uint64_t(8388608));
        QCOMPARE(config.displayName, QString("fn Function"));
        // Reading never writes.
        QCOMPARE(env.defaults->containsStored(HotkeyConfiguration::kDefaultsKey), stored.isValid());
    }

    void readsAStoredRecord() {
        TestEnvironment env;
        env.defaults->set(HotkeyConfiguration::kDefaultsKey,
                          QByteArray(R"({"keyCode":49,"modifierFlagsRawValue":1048576,"displayName":"⌘ Space"})"));
        const HotkeyConfiguration config = HotkeyConfiguration::fromUserDefaults(*env.defaults);
        QCOMPARE(config.keyCode, std::uint16_t(49));
        QCOMPARE(config.modifierFlags, HotkeyConfiguration::kCommand);
        QCOMPARE(config.displayName, QString("⌘ Space"));

        HotkeyConfiguration custom{12, HotkeyConfiguration::kShift | HotkeyConfiguration::kOption, "⇧⌥ Q"};
        env.defaults->set(HotkeyConfiguration::kDefaultsKey, custom.encoded());
        QCOMPARE(HotkeyConfiguration::fromUserDefaults(*env.defaults), custom);
    }
};

WT_TEST(TestHotkeyConfiguration)
#include "TestHotkeyConfiguration.moc"
