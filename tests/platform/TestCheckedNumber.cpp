/*
 * Pins down which outside numbers become integers and which are refused. Values arrive in three
 * ways: as JSON text through the parser, as a QJsonValue built in code, and as decimal text. Each
 * table row gives the expected result per target type, with a dash for a refusal, and the tests
 * put the returned optional into the same notation, so one string comparison covers both cases.
 * Many rows sit on the limits of a type or where a double stops being exact.
 */
#include "platform/CheckedNumber.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <cstdint>

// Outside numbers become integers only when the value fits exactly.
class TestCheckedNumber : public QObject {
    Q_OBJECT
    // The number as a JSON parser hands it over, from its text.
    static QJsonValue json(const char* text) {
        // The number is wrapped in an object and taken out again by its key. Text that does not
        // parse gives an undefined value here, not an error.
        return QJsonDocument::fromJson(QByteArray("{\"n\":") + text + "}").object().value("n");
    }

private slots:
    void jsonNumbers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("int64");   // expected, or "-" for refused
        QTest::addColumn<QString>("uint64");
        QTest::addColumn<QString>("int32");
        QTest::addColumn<QString>("uint16");
        QTest::newRow("zero") << QByteArray("0") << "0" << "0" << "0" << "0";
        // An unsigned target refuses -1 rather than wrapping it to its largest value.
        QTest::newRow("negative") << QByteArray("-1") << "-1" << "-" << "-1" << "-";
        QTest::newRow("fraction refused, not truncated") << QByteArray("1.5") << "-" << "-" << "-" << "-";
        QTest::newRow("tiny fraction") << QByteArray("-0.5") << "-" << "-" << "-" << "-";
        // What counts is the value, not the spelling: 42.0 and 1e3 have no fraction and are
        // accepted.
        QTest::newRow("whole written as real") << QByteArray("42.0") << "42" << "42" << "42" << "42";
        QTest::newRow("exponent form whole") << QByteArray("1e3") << "1000" << "1000" << "1000" << "1000";
        // Exactly on each bound: the largest value and the first one past it.
        QTest::newRow("uint16 max") << QByteArray("65535") << "65535" << "65535" << "65535" << "65535";
        QTest::newRow("uint16 max+1") << QByteArray("65536") << "65536" << "65536" << "65536" << "-";
        QTest::newRow("int32 max") << QByteArray("2147483647") << "2147483647" << "2147483647" << "2147483647"
                                   << "-";
        QTest::newRow("int32 max+1") << QByteArray("2147483648") << "2147483648" << "2147483648" << "-" << "-";
        QTest::newRow("int32 min") << QByteArray("-2147483648") << "-2147483648" << "-" << "-2147483648" << "-";
        QTest::newRow("int32 min-1") << QByteArray("-2147483649") << "-2147483649" << "-" << "-" << "-";
        // Whole numbers that fit 64 bits are held exactly; beyond, only as doubles,
        // where 2^63 and 2^64 are exact and 2^64-1 written out rounds up to 2^64.
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << "-" << "9223372036854775808" << "-" << "-";
        QTest::newRow("2^63-1 held exactly") << QByteArray("9223372036854775807") << "9223372036854775807"
                                             << "9223372036854775807" << "-" << "-";
        // A double would round this to 9007199254740992, so the row fails if the value takes a
        // detour through one.
        QTest::newRow("2^53+1 held exactly") << QByteArray("9007199254740993") << "9007199254740993"
                                             << "9007199254740993" << "-" << "-";
        // Doubles just below 2^63 lie 1024 apart, so this is 2^63 - 1024.
        QTest::newRow("largest double below 2^63")
            << QByteArray("9223372036854774784") << "9223372036854774784" << "9223372036854774784" << "-" << "-";
        QTest::newRow("-2^63") << QByteArray("-9223372036854775808") << "-9223372036854775808" << "-" << "-"
                               << "-";
        // The next double below -2^63 is 2048 further down.
        QTest::newRow("below -2^63") << QByteArray("-9223372036854777856") << "-" << "-" << "-" << "-";
        QTest::newRow("2^64") << QByteArray("18446744073709551616") << "-" << "-" << "-" << "-";
        // Parsed as a double this is already 2^64, one past the largest uint64, so it is refused
        // although the digits themselves would fit. decimalText() accepts the same digits, as text
        // keeps them exact.
        QTest::newRow("2^64-1 rounds to 2^64") << QByteArray("18446744073709551615") << "-" << "-" << "-" << "-";
        // This is 2^64 - 2048, which only uint64 can hold.
        QTest::newRow("largest double below 2^64") << QByteArray("18446744073709549568") << "-"
                                                   << "18446744073709549568" << "-" << "-";
        QTest::newRow("1e20") << QByteArray("1e20") << "-" << "-" << "-" << "-";
        QTest::newRow("1e300") << QByteArray("1e300") << "-" << "-" << "-" << "-";
        QTest::newRow("-1e300") << QByteArray("-1e300") << "-" << "-" << "-" << "-";
        QTest::newRow("text is not a number") << QByteArray("\"5\"") << "-" << "-" << "-" << "-";
        QTest::newRow("bool is not a number") << QByteArray("true") << "-" << "-" << "-" << "-";
        QTest::newRow("null") << QByteArray("null") << "-" << "-" << "-" << "-";
    }
    void jsonNumbers() {
        QFETCH(QByteArray, text);
        QFETCH(QString, int64);
        QFETCH(QString, uint64);
        QFETCH(QString, int32);
        QFETCH(QString, uint16);
        const QJsonValue v = json(text.constData());
        auto shown = [](auto n) { return n ? QString::number(*n) : QStringLiteral("-"); };
        QCOMPARE(shown(CheckedNumber::fromJson<std::int64_t>(v)), int64);
        QCOMPARE(shown(CheckedNumber::fromJson<std::uint64_t>(v)), uint64);
        QCOMPARE(shown(CheckedNumber::fromJson<std::int32_t>(v)), int32);
        QCOMPARE(shown(CheckedNumber::fromJson<std::uint16_t>(v)), uint16);
    }

    // Values made in code rather than parsed take the double path.
    void doublesMadeInCode() {
        // 2^63 is exact as a double and one past the int64 maximum, so int64 refuses it while
        // uint64 takes it.
        QCOMPARE(CheckedNumber::fromJson<std::int64_t>(QJsonValue(9223372036854775808.0)), std::nullopt);
        QCOMPARE(CheckedNumber::fromJson<std::uint64_t>(QJsonValue(9223372036854775808.0)).value_or(0),
                 9223372036854775808ULL);
        // A refusal would show as 0 through value_or() and fail against the 2.
        QCOMPARE(CheckedNumber::fromJson<std::int32_t>(QJsonValue(2.0)).value_or(0), 2);
        QCOMPARE(CheckedNumber::fromJson<std::int32_t>(QJsonValue(2.5)), std::nullopt);
        // Integers must not be cut to size either: 256 would become 0 in a uint8, and -1 would
        // become 2^64 - 1 in a uint64.
        QCOMPARE(CheckedNumber::fromJson<std::uint8_t>(QJsonValue(qint64(256))), std::nullopt);
        QCOMPARE(CheckedNumber::fromJson<std::uint8_t>(QJsonValue(qint64(255))).value_or(0), 255);
        QCOMPARE(CheckedNumber::fromJson<std::uint64_t>(QJsonValue(qint64(-1))), std::nullopt);
    }

    void nonFiniteDoublesAreRefused() {
        // JSON text cannot express infinity or NaN, so exactInteger() is called directly. Casting
        // such a double to an integer is undefined behaviour in C++, so the refusal has to come
        // before a cast.
        QVERIFY(!CheckedNumber::exactInteger<std::int64_t>(std::numeric_limits<double>::infinity()));
        QVERIFY(!CheckedNumber::exactInteger<std::int64_t>(-std::numeric_limits<double>::infinity()));
        QVERIFY(!CheckedNumber::exactInteger<std::int64_t>(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY(!CheckedNumber::finiteFromJson(QJsonValue(std::numeric_limits<double>::infinity())));
        QCOMPARE(CheckedNumber::finiteFromJson(json("2.5")).value_or(0), 2.5);
    }

    void rangeWithinTheType() {
        // The upper bound is inclusive. The fallback -1 lies outside 0 to 10, so it cannot pass
        // for a result.
        QCOMPARE(CheckedNumber::fromJson<int>(json("10"), 0, 10).value_or(-1), 10);
        QVERIFY(!CheckedNumber::fromJson<int>(json("11"), 0, 10));
        QVERIFY(!CheckedNumber::fromJson<int>(json("-1"), 0, 10));
    }

    void decimalText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("int64");
        QTest::addColumn<QString>("uint64");
        QTest::newRow("int64 max") << "9223372036854775807" << "9223372036854775807" << "9223372036854775807";
        QTest::newRow("int64 max+1") << "9223372036854775808" << "-" << "9223372036854775808";
        QTest::newRow("int64 min") << "-9223372036854775808" << "-9223372036854775808" << "-";
        QTest::newRow("int64 min-1") << "-9223372036854775809" << "-" << "-";
        QTest::newRow("uint64 max") << "18446744073709551615" << "-" << "18446744073709551615";
        QTest::newRow("uint64 max+1") << "18446744073709551616" << "-" << "-";
        QTest::newRow("leading zeros") << "007" << "7" << "7";
        QTest::newRow("empty") << "" << "-" << "-";
        QTest::newRow("lone minus") << "-" << "-" << "-";
        // A plus sign, a blank or a decimal point is refused even where the value would be whole,
        // as in 1.0; leading zeros are not.
        QTest::newRow("plus sign") << "+1" << "-" << "-";
        QTest::newRow("space") << " 1" << "-" << "-";
        QTest::newRow("fraction") << "1.0" << "-" << "-";
        // The value is 0, but the minus alone is enough for the unsigned type to refuse it.
        QTest::newRow("minus zero") << "-0" << "0" << "-";
    }
    void decimalText() {
        QFETCH(QString, text);
        QFETCH(QString, int64);
        QFETCH(QString, uint64);
        auto shown = [](auto n) { return n ? QString::number(*n) : QStringLiteral("-"); };
        QCOMPARE(shown(CheckedNumber::fromText<std::int64_t>(text)), int64);
        QCOMPARE(shown(CheckedNumber::fromText<std::uint64_t>(text)), uint64);
    }
};

WT_TEST(TestCheckedNumber)
#include "TestCheckedNumber.moc"
