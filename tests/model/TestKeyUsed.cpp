/*
 * Checks the three forms of a key: the wire string from rawValue(), the label from displayName()
 * and the JSON object from encode() and decode(). The wire string and the JSON name differ for the
 * same key, such as function_key and functionKey, so neither can be used for the other. The tests
 * also cover equality and hashing, which let a KeyUsed serve as a QHash key, and the error texts
 * that decode() returns in place of a key.
 */
#include "model/KeyUsed.h"
#include "support/TestRegistry.h"

#include <QHash>
#include <QJsonDocument>
#include <QTest>

// Lets the data tables below carry a KeyUsed in a column.
Q_DECLARE_METATYPE(KeyUsed)

class TestKeyUsed : public QObject {
    Q_OBJECT
private slots:
    void wireStringsAndLabels_data() {
        QTest::addColumn<KeyUsed>("key");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("display");
        // The wire string is fixed by this row. A key sent as "function" would be a different
        // value to whoever reads it.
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
        // A custom key puts its name after "custom_" on the wire and between brackets in the
        // label, so F13 gives custom_F13 and Custom (F13).
        QTest::newRow("custom F13") << KeyUsed::custom("F13") << "custom_F13" << "Custom (F13)";
        // An empty name is accepted and leaves just the fixed parts.
        QTest::newRow("custom with empty name") << KeyUsed::custom("") << "custom_" << "Custom ()";
        // The name may hold underscores itself. Whoever takes the wire string apart has to remove
        // the leading "custom_" and keep the rest: splitting at the last underscore would give "b
        // c" instead of "a_b c".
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
        // This replaces the value 1 stored under "a", while "A" keeps an entry of its own. That
        // leaves two entries, with 3 under "a".
        map.insert(KeyUsed::custom("a"), 3);
        QCOMPARE(map.size(), 2);
        QCOMPARE(map.value(KeyUsed::custom("a")), 3);
        QVERIFY(KeyUsed::custom("a") != KeyUsed::custom("A"));
        // A custom key named menu is not the Menu key. Their wire strings differ too: custom_menu
        // and menu.
        QVERIFY(KeyUsed(KeyUsed::Kind::menu) != KeyUsed::custom("menu"));
        QVERIFY(KeyUsed(KeyUsed::Kind::leftShiftKey) == KeyUsed(KeyUsed::Kind::leftShiftKey));
    }

    void customNamesTakePartInTheHash() {
        QCOMPARE(qHash(KeyUsed::custom("a")), qHash(KeyUsed::custom("a")));
        // QHash permits unequal keys to share a hash, so this asks for more than correctness. If
        // the hash covered the kind alone, custom keys would all collide.
        QVERIFY(qHash(KeyUsed::custom("a")) != qHash(KeyUsed::custom("A")));
    }

    // The coded form names the case (not the wire string); each name is read
    // back exactly as written.
    void codedForm_data() {
        QTest::addColumn<KeyUsed>("key");
        QTest::addColumn<QByteArray>("json");
        using K = KeyUsed::Kind;
        // A plain key is an object with one member, named after the case and holding an empty
        // object.
        QTest::newRow("functionKey") << KeyUsed(K::functionKey) << QByteArray(R"({"functionKey":{}})");
        QTest::newRow("rightOptionKey") << KeyUsed(K::rightOptionKey) << QByteArray(R"({"rightOptionKey":{}})");
        QTest::newRow("leftControlKey") << KeyUsed(K::leftControlKey) << QByteArray(R"({"leftControlKey":{}})");
        QTest::newRow("rightControlKey") << KeyUsed(K::rightControlKey) << QByteArray(R"({"rightControlKey":{}})");
        QTest::newRow("rightCommandKey") << KeyUsed(K::rightCommandKey) << QByteArray(R"({"rightCommandKey":{}})");
        QTest::newRow("rightShiftKey") << KeyUsed(K::rightShiftKey) << QByteArray(R"({"rightShiftKey":{}})");
        QTest::newRow("leftOptionKey") << KeyUsed(K::leftOptionKey) << QByteArray(R"({"leftOptionKey":{}})");
        QTest::newRow("leftCommandKey") << KeyUsed(K::leftCommandKey) << QByteArray(R"({"leftCommandKey":{}})");
        QTest::newRow("leftShiftKey") << KeyUsed(K::leftShiftKey) << QByteArray(R"({"leftShiftKey":{}})");
        QTest::newRow("menu") << KeyUsed(K::menu) << QByteArray(R"({"menu":{}})");
        // Only the custom case has a payload, with its name under "_0".
        QTest::newRow("custom") << KeyUsed::custom("F13") << QByteArray(R"({"custom":{"_0":"F13"}})");
    }
    void codedForm() {
        QFETCH(KeyUsed, key);
        QFETCH(QByteArray, json);
        // The compact form is compared byte by byte, so an extra member or a different payload
        // fails even where decode() would ignore it.
        QCOMPARE(QJsonDocument(key.encode()).toJson(QJsonDocument::Compact), json);
        // Decoding starts from the expected text and not from the output of encode(), so an error
        // made the same way in both directions cannot cancel out.
        const auto decoded = KeyUsed::decode(QJsonDocument::fromJson(json).object());
        QVERIFY2(decoded.key.has_value(), qPrintable(decoded.error));
        QCOMPARE(*decoded.key, key);
    }

    void decoding_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("raw");    // empty: decoding fails
        QTest::addColumn<QString>("error");  // expected error when it fails
        const QString count = "Invalid number of keys found, expected one.";
        // The content of a plain case's payload does not matter, but its type does: the last row
        // refuses a number in the same place.
        QTest::newRow("payload content of a plain case is ignored") << QByteArray(R"({"functionKey":{"x":1}})") << "function_key" << "";
        // Only known case names count towards the one that is required. This object counts as one
        // despite its two members, while the unknown-only object below counts as none and the one
        // with menu and custom as two.
        QTest::newRow("unknown members are ignored") << QByteArray(R"({"menu":{},"other":1})") << "menu" << "";
        QTest::newRow("custom") << QByteArray(R"({"custom":{"_0":"F13"}})") << "custom_F13" << "";
        QTest::newRow("empty object") << QByteArray("{}") << "" << count;
        QTest::newRow("only unknown members") << QByteArray(R"({"unknown":{}})") << "" << count;
        QTest::newRow("two cases") << QByteArray(R"({"menu":{},"custom":{"_0":"x"}})") << "" << count;
        QTest::newRow("case names are case-sensitive") << QByteArray(R"({"FunctionKey":{}})") << "" << count;
        // The count is right here, so decoding goes on to the payload and reports what is wrong
        // there. The two rows after this one fail at the same stage.
        QTest::newRow("custom without _0") << QByteArray(R"({"custom":{}})") << "" << "No value associated with key \"_0\".";
        QTest::newRow("custom with a number") << QByteArray(R"({"custom":{"_0":5}})") << "" << "Expected to decode String but found another type.";
        QTest::newRow("payload not an object") << QByteArray(R"({"menu":1})") << "" << "Expected to decode Dictionary<String, Any> but found another type.";
    }
    void decoding() {
        QFETCH(QByteArray, json);
        QFETCH(QString, raw);
        QFETCH(QString, error);
        const auto result = KeyUsed::decode(QJsonDocument::fromJson(json).object());
        // An empty wire string can stand for failure because no key has one: even a custom key
        // with an empty name gives "custom_".
        if (raw.isEmpty()) {
            QVERIFY(!result.key.has_value());
            // The error text is compared in full, so its wording is part of what decode()
            // promises.
            QCOMPARE(result.error, error);
        } else {
            QVERIFY(result.key.has_value());
            QCOMPARE(result.key->rawValue(), raw);
        }
    }
};

WT_TEST(TestKeyUsed)
#include "TestKeyUsed.moc"
