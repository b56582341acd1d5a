#include "model/KeyUsed.h"
#include "support/TestRegistry.h"

#include <QHash>
#include <QJsonDocument>
#include <QTest>

Q_DECLARE_METATYPE(KeyUsed)

class TestKeyUsed : public QObject {
    Q_OBJECT
private slots:
    void wireStringsAndLabels_data() {
        QTest::addColumn<KeyUsed>("key");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("display");
        QTest::newRow("fn is function_key, not the key-choice 'function'")
            << KeyUsed(KeyUsed::Kind::functionKey) << "function_key" << "Function Key";
        QTest::newRow("right option") << KeyUsed(KeyUsed::Kind::rightOptionKey) << "right_option_key" << "Right Option Key";
        QTest::newRow("left control") << KeyUsed(KeyUsed::Kind::leftControlKey) << "left_control_key" << "Left Control Key";
        QTest::newRow("right control") << KeyUsed(KeyUsed::Kind::rightControlKey) << "right_control_key" << "Right Control Key";
        QTest::newRow("right command") << KeyUsed(KeyUsed::Kind::rightCommandKey) << "right_command_key" << "Right Command Key";
        QTest::newRow("right shift") << KeyUsed(KeyUsed::Kind::rightShiftKey) << "right_shift_key" << "Right Shift Key";
        QTest::newRow("left option") << KeyUsed(KeyUsed::Kind::leftOptionKey) << "left_option_key" << "Left Option Key";
        QTest::newRow("left command") << KeyUsed(KeyUsed::Kind::leftCommandKey) << "left_command_key" << "Left Command Key";
        QTest::newRow("left shift") << KeyUsed(KeyUsed::Kind::leftShiftKey) << "left_shift_key" << "Left Shift Key";
        QTest::newRow("menu") << KeyUsed(KeyUsed::Kind::menu) << "menu" << "Menu";
        QTest::newRow("custom F13") << KeyUsed::custom("F13") << "custom_F13" << "Custom (F13)";
        QTest::newRow("custom with empty name") << KeyUsed::custom("") << "custom_" << "Custom ()";
        QTest::newRow("custom name is not escaped") << KeyUsed::custom("a_b c") << "custom_a_b c" << "Custom (a_b c)";
    }
    void wireStringsAndLabels() {
        QFETCH(KeyUsed, key);
        QFETCH(QString, raw);
        QFETCH(QString, display);
        QCOMPARE(key.rawValue(), raw);
        QCOMPARE(key.displayName(), display);
    }

    void customNamesAreCaseSensitiveKeys() {
        QHash<KeyUsed, int> map;
        map.insert(KeyUsed::custom("a"), 1);
        map.insert(KeyUsed::custom("A"), 2);
        map.insert(KeyUsed::custom("a"), 3);
        QCOMPARE(map.size(), 2);
        QCOMPARE(map.value(KeyUsed::custom("a")), 3);
        QVERIFY(KeyUsed::custom("a") != KeyUsed::custom("A"));
        QVERIFY(KeyUsed(KeyUsed::Kind::menu) != KeyUsed::custom("menu"));
        QVERIFY(KeyUsed(KeyUsed::Kind::leftShiftKey) == KeyUsed(KeyUsed::Kind::leftShiftKey));
    }

    void encodingRoundTrips() {
        const QList<KeyUsed> keys{KeyUsed(KeyUsed::Kind::functionKey), KeyUsed(KeyUsed::Kind::menu),
                                  KeyUsed(KeyUsed::Kind::leftShiftKey), KeyUsed::custom("F13")};
        for (const KeyUsed& key : keys) {
            const auto decoded = KeyUsed::decode(key.encode());
            QVERIFY2(decoded.key.has_value(), qPrintable(decoded.error));
            QCOMPARE(*decoded.key, key);
        }
        QCOMPARE(QJsonDocument(KeyUsed(KeyUsed::Kind::functionKey).encode()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"functionKey":{}})"));
        QCOMPARE(QJsonDocument(KeyUsed::custom("F13").encode()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"custom":{"_0":"F13"}})"));
    }

    void decoding_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("raw");    // empty: decoding fails
        QTest::addColumn<QString>("error");  // expected error when it fails
        const QString count = "Invalid number of keys found, expected one.";
        QTest::newRow("payload content of a plain case is ignored") << QByteArray(R"({"functionKey":{"x":1}})") << "function_key" << "";
        QTest::newRow("unknown members are ignored") << QByteArray(R"({"menu":{},"other":1})") << "menu" << "";
        QTest::newRow("custom") << QByteArray(R"({"custom":{"_0":"F13"}})") << "custom_F13" << "";
        QTest::newRow("empty object") << QByteArray("{}") << "" << count;
        QTest::newRow("only unknown members") << QByteArray(R"({"unknown":{}})") << "" << count;
        QTest::newRow("two cases") << QByteArray(R"({"menu":{},"custom":{"_0":"x"}})") << "" << count;
        QTest::newRow("case names are case-sensitive") << QByteArray(R"({"FunctionKey":{}})") << "" << count;
        QTest::newRow("custom without _0") << QByteArray(R"({"custom":{}})") << "" << "No value associated with key \"_0\".";
        QTest::newRow("custom with a number") << QByteArray(R"({"custom":{"_0":5}})") << "" << "Expected to decode String but found another type.";
        QTest::newRow("payload not an object") << QByteArray(R"({"menu":1})") << "" << "Expected to decode Dictionary<String, Any> but found another type.";
    }
    void decoding() {
        QFETCH(QByteArray, json);
        QFETCH(QString, raw);
        QFETCH(QString, error);
        const auto result = KeyUsed::decode(QJsonDocument::fromJson(json).object());
        if (raw.isEmpty()) {
            QVERIFY(!result.key.has_value());
            QCOMPARE(result.error, error);
        } else {
            QVERIFY(result.key.has_value());
            QCOMPARE(result.key->rawValue(), raw);
        }
    }
};

WT_TEST(TestKeyUsed)
#include "TestKeyUsed.moc"
