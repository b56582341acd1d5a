/*
 * Checks how stored or written text becomes model values: a waveform position, a set of personal
 * context facts and a colour from hex digits, with a few fixed font and colour values at the end.
 * Qt Test runs a slot's twin ending in _data first, and its rows then reach the test one at a time
 * through QFETCH. The tests on stored values each build a TestEnvironment and rely on their keys
 * being unset in its defaults at the start.
 */
#include "model/ContextSettings.h"
#include "model/DesignTokens.h"
#include "model/WaveformPosition.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

class TestSmallModels : public QObject {
    Q_OBJECT
private slots:
    // Only the exact raw string is accepted, and the other rows fall back to Top Center. The
    // number 3 must not be taken as an index into allCases, which would give Right Center.
    void waveformPositionReading_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << "Top Center";
        QTest::newRow("exact raw value") << QVariant("Bottom Left") << "Bottom Left";
        QTest::newRow("other letter case") << QVariant("bottom left") << "Top Center";
        QTest::newRow("extra space") << QVariant("Bottom  Left") << "Top Center";
        QTest::newRow("case name, not raw value") << QVariant("bottomLeft") << "Top Center";
        QTest::newRow("another type") << QVariant(3) << "Top Center";
    }
    void waveformPositionReading() {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        TestEnvironment env;
        // An invalid QVariant stands for a missing key, so nothing is written for that row.
        if (stored.isValid()) env.defaults->set(WaveformPositions::kDefaultsKey, stored);
        QCOMPARE(WaveformPositions::rawValue(WaveformPositions::current(*env.defaults)), expected);
    }

    void waveformPositionSaveAndOrder() {
        TestEnvironment env;
        WaveformPositions::save(WaveformPosition::bottomLeft, *env.defaults);
        QCOMPARE(WaveformPositions::current(*env.defaults), WaveformPosition::bottomLeft);
        // The key is spelled out rather than taken from kDefaultsKey, so changing the constant,
        // which would orphan saved choices, fails here.
        QCOMPARE(*env.defaults->stringValue("waveform_position"), QString("Bottom Left"));
        QStringList labels;
        for (auto p : WaveformPositions::allCases) labels << WaveformPositions::rawValue(p);
        // The order runs clockwise from the top left corner.
        QCOMPARE(labels, QStringList({"Top Left", "Top Center", "Top Right", "Right Center", "Bottom Right",
                                      "Bottom Center", "Bottom Left", "Left Center"}));
    }

    // Each fact is read from its own key, and each one alone is content.
    void personalContextKeys_data() {
        QTest::addColumn<QString>("key");
        // An index into the fields list of personalContextKeys, so the two must keep the same
        // order: 5 is googleMap.
        QTest::addColumn<int>("field");
        QTest::newRow("name") << "context_name" << 0;
        QTest::newRow("email") << "context_email" << 1;
        QTest::newRow("phone number") << "context_phone_number" << 2;
        QTest::newRow("meeting link") << "context_meeting_link" << 3;
        QTest::newRow("address") << "context_address" << 4;
        QTest::newRow("google map") << "context_google_map" << 5;
        QTest::newRow("miscellaneous") << "context_miscellaneous" << 6;
    }
    void personalContextKeys() {
        QFETCH(QString, key);
        QFETCH(int, field);
        TestEnvironment env;
        env.defaults->set(key, "v");
        const ContextSettings s = ContextSettings::load(*env.defaults);
        const QStringList fields{s.name, s.email, s.phoneNumber, s.meetingLink, s.address, s.googleMap, s.miscellaneous};
        // The six other fields must stay empty, which catches a key that lands in two fields.
        QStringList expected(7, QString());
        expected[field] = "v";
        QCOMPARE(fields, expected);
        QVERIFY(s.hasContent());
    }

    void personalContext() {
        TestEnvironment env;
        ContextSettings empty = ContextSettings::load(*env.defaults);
        QVERIFY(!empty.hasContent());
        QVERIFY(empty.name.isEmpty() && empty.miscellaneous.isEmpty());

        // A lone space counts as content, so hasContent does not trim.
        env.defaults->set("context_miscellaneous", " ");
        QVERIFY(ContextSettings::load(*env.defaults).hasContent());

        env.defaults->set("context_name", "Ada");
        env.defaults->set("context_google_map", "https://maps.example/x");
        const ContextSettings loaded = ContextSettings::load(*env.defaults);
        QCOMPARE(loaded.name, QString("Ada"));
        QCOMPARE(loaded.googleMap, QString("https://maps.example/x"));

        ContextManager manager(env.defaults.get());
        QCOMPARE(manager.settings(), loaded);
        // The spy counts only signals sent after it is attached, so it comes before the change.
        QSignalSpy spy(&manager, &ContextManager::settingsChanged);
        manager.setSettings(ContextSettings{});
        QCOMPARE(spy.count(), 1);
        QVERIFY(!manager.settings().hasContent());
    }

    void colorFromHex_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("a");
        QTest::newRow("#FFF") << "#FFF" << 255 << 255 << 255 << 255;
        QTest::newRow("FFF") << "FFF" << 255 << 255 << 255 << 255;
        QTest::newRow("fff with spaces and newline") << "  fff\n" << 255 << 255 << 255 << 255;
        // Each digit of the short form is doubled, so 3 becomes 0x33.
        QTest::newRow("#369") << "#369" << 0x33 << 0x66 << 0x99 << 255;
        QTest::newRow("#CC3300") << "#CC3300" << 0xCC << 0x33 << 0x00 << 255;
        QTest::newRow("eight digits are alpha first") << "80FF0000" << 255 << 0 << 0 << 128;
        // A wrong length gives the fallback 1, 1, 0 with alpha 1 out of 255, which is almost
        // transparent.
        QTest::newRow("two digits") << "#AB" << 1 << 1 << 0 << 1;
        QTest::newRow("seven digits") << "1234567" << 1 << 1 << 0 << 1;
        QTest::newRow("empty") << "" << 1 << 1 << 0 << 1;
        // Six characters select the six-digit form, but the scan ends at G with 0x12 read, so the
        // value is 0x000012 and only blue is set.
        QTest::newRow("scan stops at a non-hex character") << "12G456" << 0 << 0 << 0x12 << 255;
    }
    void colorFromHex() {
        QFETCH(QString, text);
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(int, a);
        // This slot has the same name, so the leading :: is needed to reach the free function.
        const QColor c = ::colorFromHex(text);
        QCOMPARE(c.red(), r);
        QCOMPARE(c.green(), g);
        QCOMPARE(c.blue(), b);
        QCOMPARE(c.alpha(), a);
    }

    void typography() {
        QCOMPARE(Typography::Style::settingsLabel().pixelSize(), 13);
        QCOMPARE(Typography::Style::settingsLabel().weight(), QFont::Medium);
        QCOMPARE(Typography::Style::settingsValue().pixelSize(), 14);
        QCOMPARE(Typography::Style::settingsValue().weight(), QFont::Normal);
        QVERIFY(AppColors::primaryText().isValid());
        QVERIFY(AppColors::secondaryText().isValid());
    }
};

WT_TEST(TestSmallModels)
#include "TestSmallModels.moc"
