/*
 * Checks the values by which the program identifies itself, the hash derived from them, the debug
 * gate, and the log text that shows identity and configuration. Bundle data is passed straight to
 * the hash function or installed through a scoped override, while stored settings come from a test
 * environment. The print-out tests compare captured log lines by index, so a printed line that is
 * added, removed or moved means changing them. Functions ending in _data supply rows, and Qt Test
 * runs the slot of the same name once per row.
 */
#include "app/AppConfiguration.h"
#include "app/AppInfo.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Ties the override to a scope. The destructor also runs when a failing QCOMPARE returns early
// from the test, so one test's bundle data is not left in place for the next.
struct BundleOverride {
    explicit BundleOverride(const AppInfo::BundleInfo& info) { AppInfo::overrideBundleInfoForTesting(&info); }
    ~BundleOverride() { AppInfo::overrideBundleInfoForTesting(nullptr); }
};
}  // namespace

class TestAppInfo : public QObject {
    Q_OBJECT
private slots:
    void versionsMustBeText() {
        {
            // Both values are numbers here, not text. QVariant would readily convert 2 to "2", so
            // the expected "1.0.0" and "1" show that the type is checked before the value is used.
            BundleOverride o({{{"CFBundleShortVersionString", 2}, {"CFBundleVersion", 7}}, {}});
            QCOMPARE(AppInfo::version(), QString("1.0.0"));
            QCOMPARE(AppInfo::buildNumber(), QString("1"));
        }
        BundleOverride o({{{"CFBundleShortVersionString", "2.3.4"}, {"CFBundleVersion", "77"}}, {}});
        QCOMPARE(AppInfo::version(), QString("2.3.4"));
        QCOMPARE(AppInfo::buildNumber(), QString("77"));
        // The system and library versions are taken from AppInfo, so the comparison holds on
        // whatever machine runs the test.
        QCOMPARE(AppInfo::userAgent(), "Wispertail/2.3.4 (Linux " + AppInfo::systemVersion() + "; libcurl/" +
                                           AppInfo::networkLibraryVersion() + ")");
    }

    void userAgentShape() {
        static const QRegularExpression shape(R"(^Wispertail/\d+\.\d+\.\d+ \(Linux \d+\.\d+\.\d+; libcurl/\d+\.\d+\.\d+\)$)");
        QVERIFY2(shape.match(AppInfo::userAgent()).hasMatch(), qPrintable(AppInfo::userAgent()));
    }

    void systemVersionHasThreeNumbers_data() {
        QTest::addColumn<QString>("release");
        QTest::addColumn<QString>("version");
        QTest::newRow("debian kernel") << "6.1.0-18-amd64" << "6.1.0";
        // Missing parts are filled with 0, so the result has three numbers: 5.15 becomes 5.15.0,
        // and the text after the dash is dropped.
        QTest::newRow("no patch") << "5.15-generic" << "5.15.0";
        QTest::newRow("major only") << "6" << "6.0.0";
        // Parts are read as numbers, not copied as text: 01 gives 1 and 007 gives 7.
        QTest::newRow("leading zeros") << "6.01.007" << "6.1.7";
        QTest::newRow("garbage") << "unknown" << "0.0.0";
        // Twenty nines do not fit in 64 bits. Only that part falls back to 0; the 3 after it is
        // still read.
        QTest::newRow("a part too large for a number reads as 0") << "6.99999999999999999999.3" << "6.0.3";
    }
    void systemVersionHasThreeNumbers() {
        QFETCH(QString, release);
        QFETCH(QString, version);
        QCOMPARE(AppInfo::systemVersionFromRelease(release), version);
    }

    void buildHash() {
        QTemporaryDir dir;
        const QString exe = dir.filePath("wispertail");
        QFile f(exe);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("binary"), qint64(6));
        f.close();
        // UTC keeps the seconds independent of the machine's time zone. The 750 ms would move the
        // time to the next second if the fraction were rounded.
        const QDateTime modified(QDate(2026, 5, 1), QTime(10, 0, 0, 750), Qt::UTC);
        // Setting the time needs an open file. ReadWrite keeps the content, where WriteOnly alone
        // would truncate it, and the earlier close has already written the data out.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
        f.close();

        const QVariantMap info{{"CFBundleShortVersionString", "1.2.3"}, {"CFBundleVersion", "45"}};
        // Fixed hash wins, even without an executable.
        QVariantMap fixed = info;
        fixed.insert("CFBuildHash", "abc123");
        QCOMPARE(AppInfo::buildHash({fixed, "/nonexistent"}), QString("abc123"));

        // With the executable: hexadecimal hash of version-build-seconds (fraction dropped).
        const QString withFile = AppInfo::buildHash({info, exe});
        QCOMPARE(withFile, AppInfo::buildHash({info, exe}));  // stable
        // The hashed text is "1.2.3-45-1777629600", the last part being 10:00:00 UTC on 1 May 2026
        // in seconds since the epoch.
        const std::int64_t h = AppInfo::stableHash("1.2.3-45-" + QString::number(modified.toSecsSinceEpoch()));
        // A negative hash is written as a minus sign and its magnitude. Subtracting in unsigned
        // arithmetic also works for the lowest 64-bit value, whose negation would overflow as a
        // signed number.
        const QString hex = h < 0 ? "-" + QString::number(std::uint64_t(0) - std::uint64_t(h), 16)
                                  : QString::number(std::uint64_t(h), 16);
        QCOMPARE(withFile, hex);
        QVERIFY(QRegularExpression("^-?[0-9a-f]+$").match(withFile).hasMatch());

        // Without it: the decimal hash of version-build.
        QCOMPARE(AppInfo::buildHash({info, dir.filePath("missing")}), QString::number(AppInfo::stableHash("1.2.3-45")));
    }

    // Known values: a sent build hash must not change for the same build. Rows
    // cover both signs in both forms.
    void buildHashForms_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("withExecutable");
        QTest::addColumn<QString>("hash");
        // The expected hashes are literals, unlike in buildHash above, which recomputes them with
        // stableHash and so would not notice a change in stableHash itself.
        QTest::newRow("hexadecimal") << "1.2.3" << "45" << true << "35c39a58d65be329";
        QTest::newRow("hexadecimal, negative") << "1.2.3" << "47" << true << "-1f8d15f2426c3bb9";
        QTest::newRow("decimal") << "1.2.3" << "45" << false << "1183526586307323321";
        QTest::newRow("decimal, negative") << "2.0.0" << "45" << false << "-5168884219682689405";
    }
    void buildHashForms() {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(bool, withExecutable);
        QFETCH(QString, hash);
        QTemporaryDir dir;
        const QString exe = dir.filePath("wispertail");
        if (withExecutable) {
            QFile f(exe);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write("binary"), qint64(6));
            QVERIFY(f.flush());  // a later flush would stamp the file anew
            // 750 ms past the second: the fraction is dropped, not rounded.
            QVERIFY(f.setFileTime(QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0, 750), Qt::UTC),
                                  QFileDevice::FileModificationTime));
        }
        // Without the executable, exe names a file that was never created, which selects the
        // decimal form.
        const QVariantMap info{{"CFBundleShortVersionString", version}, {"CFBundleVersion", build}};
        QCOMPARE(AppInfo::buildHash({info, exe}), hash);
    }

    void stableHashIsFixedAcrossLaunches() {
        // Known FNV-1a values: a change here would change every build hash already sent.
        QCOMPARE(AppInfo::stableHash(""), std::int64_t(0xcbf29ce484222325ull));
        // The top bit of this value is set, so it is negative as a signed number; hence the minus
        // sign that build hashes can carry.
        QCOMPARE(AppInfo::stableHash("a"), std::int64_t(0xaf63dc4c8601ec8cull));
        QVERIFY(AppInfo::stableHash("1.0.0-1") != AppInfo::stableHash("1.0.0-2"));
    }

    void identityPrintOut() {
        TestEnvironment env;
        BundleOverride o({{{"CFBundleShortVersionString", "2.3.4"}, {"CFBundleVersion", "77"},
                           {"CFBuildHash", "feedbeef"}, {"CFBundleIdentifier", "org.example.other"}},
                          {}});
        LogCapture logs;
        AppInfo::printAppInfo();
        QCOMPARE(logs.lines().value(0), QString("📱 App Info:"));
        QCOMPARE(logs.lines().value(1), QString("   Name: Wispertail"));
        QCOMPARE(logs.lines().value(2), QString("   Version: 2.3.4 (77)"));
        QCOMPARE(logs.lines().value(3), QString("   Build Hash: feedbeef"));
        // A fixed text, not read from the build information.
        QCOMPARE(logs.lines().value(4), QString("   Bundle ID: com.wispertail.app"));
        QCOMPARE(logs.lines().value(5), "   System: Linux " + AppInfo::systemVersion());
        QCOMPARE(logs.lines().value(6), "   User-Agent: " + AppInfo::userAgent());
        // value() gives an empty string past the end too; the check of index 8 below shows that
        // this blank line was really printed.
        QCOMPARE(logs.lines().value(7), QString());
        QCOMPARE(logs.lines().value(8), QString("🔧 App Configuration:"));
    }

    void debugGate_data() {
        // A QVariant can be invalid, which keeps "nothing stored" apart from a stored empty text.
        QTest::addColumn<QVariant>("email");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("open");
        QTest::newRow("same address, other letter case") << QVariant("Dev@Example.com") << "dev@example.com" << true;
        // Only letter case is ignored; spaces are not trimmed.
        QTest::newRow("trailing space") << QVariant("dev@example.com ") << "dev@example.com" << false;
        QTest::newRow("no e-mail stored") << QVariant() << "dev@example.com" << false;
        QTest::newRow("no debug address configured") << QVariant("dev@example.com") << "" << false;
        QTest::newRow("both empty") << QVariant("") << "" << false;
        QTest::newRow("configured address in upper case") << QVariant("dev@example.com") << "DEV@EXAMPLE.COM" << true;
    }
    void debugGate() {
        QFETCH(QVariant, email);
        QFETCH(QString, address);
        QFETCH(bool, open);
        TestEnvironment env;
        if (email.isValid()) env.defaults->set("context_email", email);
        if (!address.isEmpty()) env.defaults->set(AppConfiguration::kDebugAddressKey, address);
        QCOMPARE(AppConfiguration::Features::Debug::showDebugOptions(*env.defaults), open);
    }

    void configurationPrintOut() {
        TestEnvironment env;
        env.defaults->set("service_base_url", "http://127.0.0.1:9");
        {
            LogCapture logs;
            AppConfiguration::printConfiguration(*env.defaults);
            QCOMPARE(logs.lines().size(), 5);
            QCOMPARE(logs.lines().at(1), QString("   📍 Base URL: http://127.0.0.1:9"));
            QCOMPARE(logs.lines().at(3), QString("   🏷️  Bundle ID: com.wispertail.app"));
        }
        // A matching e-mail and debug address open the debug gate, and the print-out grows from
        // five lines to eight.
        env.defaults->set("context_email", "dev@example.com");
        env.defaults->set(AppConfiguration::kDebugAddressKey, "dev@example.com");
        // A stored rate of 0 is not printed as it is; 22050 appears instead.
        env.defaults->set("audio_sample_rate", 0);
        LogCapture logs;
        AppConfiguration::printConfiguration(*env.defaults);
        QCOMPARE(logs.lines().size(), 8);
        QCOMPARE(logs.lines().at(5), QString("   🎵 Audio Sample Rate: 22050 Hz"));
        QCOMPARE(logs.lines().at(6), QString("   🎵 Audio Bit Rate: 64000 bps"));
        QCOMPARE(logs.lines().at(7), QString("   🎵 Audio Channels: 1"));
    }
};

WT_TEST(TestAppInfo)
#include "TestAppInfo.moc"
