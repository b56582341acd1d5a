/*
 * Checks how a device identifier is judged, created, stored and read back. Each test builds its
 * own TestEnvironment and passes that environment's settings store to a DeviceUUIDManager, so no
 * identifier carries over from one test to the next. Most tests also put a LogCapture in place
 * before the calls they check, then compare the exact log lines. The table in validation_data()
 * feeds validation() one row at a time.
 */
#include "app/DeviceUUIDManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WriterHold.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QThread>


class TestDeviceUUID : public QObject {
    Q_OBJECT
private slots:
    void validation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("upper case") << "0F8FAD5B-D9CB-469F-A165-70867728950E" << true;
        QTest::newRow("lower case") << "0f8fad5b-d9cb-469f-a165-70867728950e" << true;
        QTest::newRow("version digits are not checked") << "00000000-0000-0000-0000-000000000000" << true;
        QTest::newRow("no hyphens") << "0F8FAD5BD9CB469FA16570867728950E" << false;
        QTest::newRow("braces") << "{0F8FAD5B-D9CB-469F-A165-70867728950E}" << false;
        QTest::newRow("surrounding spaces") << " 0F8FAD5B-D9CB-469F-A165-70867728950E " << false;
        // A regular expression ending in a plain $ would let this through, because $ also matches
        // just before a final newline.
        QTest::newRow("trailing newline") << "0F8FAD5B-D9CB-469F-A165-70867728950E\n" << false;
        QTest::newRow("non-hex digit") << "0F8FAD5B-D9CB-469F-A165-70867728950G" << false;
        QTest::newRow("empty") << "" << false;
    }
    void validation() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(DeviceUUIDManager::isValid(text), valid);
    }

    void firstLaunchCreatesAndStoresAnUpperCaseIdentifier() {
        TestEnvironment env;
        LogCapture logs;
        DeviceUUIDManager manager(*env.defaults);
        const QString id = manager.getOrCreateDeviceUUID();
        QVERIFY(DeviceUUIDManager::isValid(id));
        QCOMPARE(id, id.toUpper());
        QCOMPARE(env.defaults->stringValue("Wispertail_DeviceUUID"), std::optional<QString>(id));
        // Handed to the writer at once, without a turn of the event loop.
        QDeadlineTimer deadline(5000);
        while (!QFile::exists(env.defaults->filePath()) && !deadline.hasExpired()) QThread::msleep(5);
        QVERIFY(QFile::exists(env.defaults->filePath()));
        // The order matters: the store is written before creation is announced. An identifier
        // starting 0F8FAD5B- is logged as "0F8FAD5B...", its first eight characters.
        QCOMPARE(logs.lines(), QStringList({"📱 UUID backed up to UserDefaults", "🆔 New Device UUID created: " + id.left(8) + "..."}));
        for (const QString& line : logs.lines()) QVERIFY(!line.contains(id));  // never printed whole
        QCOMPARE(manager.getOrCreateDeviceUUID(), id);  // cached
        // Served from memory afterwards: a later change to the store is not read back.
        env.defaults->set("Wispertail_DeviceUUID", "11111111-2222-3333-4444-555555555555");
        // Drops the two creation lines, so the empty check below speaks for the last call alone.
        logs.clear();
        QCOMPARE(manager.getOrCreateDeviceUUID(), id);
        QVERIFY(logs.lines().isEmpty());
    }

    void aNewIdentifierDoesNotWaitForTheDisk() {
        TestEnvironment env;
        QString id;
        {
            // Must stay in this inner block: the hold ends at the closing brace, before the store
            // is reopened and read.
            WriterHold hold(*env.defaults);
            id = DeviceUUIDManager(*env.defaults).getOrCreateDeviceUUID();
            QVERIFY2(!hold.callerWaited(), "creating the identifier waited for the settings file to be written");
        }
        env.reopenDefaults();
        QCOMPARE(env.defaults->stringValue("Wispertail_DeviceUUID"), std::optional<QString>(id));
    }

    // The lower-case value must come back unchanged; upper case applies to newly made identifiers,
    // not to stored ones.
    void storedIdentifierIsKeptAsStored() {
        TestEnvironment env;
        const QString stored = "0f8fad5b-d9cb-469f-a165-70867728950e";
        env.defaults->set("Wispertail_DeviceUUID", stored);
        LogCapture logs;
        DeviceUUIDManager manager(*env.defaults);
        QCOMPARE(manager.getOrCreateDeviceUUID(), stored);
        QCOMPARE(logs.lines(), QStringList({"📱 Device UUID loaded from UserDefaults: 0f8fad5b..."}));
    }

    void invalidIdentifierIsReplacedAndTheNextLaunchLoadsIt() {
        TestEnvironment env;
        env.defaults->set("Wispertail_DeviceUUID", "{0F8FAD5B-D9CB-469F-A165-70867728950E}");
        QString replaced;
        {
            LogCapture logs;
            DeviceUUIDManager manager(*env.defaults);
            replaced = manager.getOrCreateDeviceUUID();
            // value(0) yields an empty string when nothing was logged, so a missing line fails the
            // comparison instead of reading out of range.
            QCOMPARE(logs.lines().value(0), QString("⚠️ Invalid UUID in UserDefaults, generating new one"));
            QVERIFY(DeviceUUIDManager::isValid(replaced));
        }
        env.reopenDefaults();
        LogCapture logs;
        // A second manager has nothing cached from the first, so the identifier it returns has to
        // come from the reopened store.
        DeviceUUIDManager nextLaunch(*env.defaults);
        QCOMPARE(nextLaunch.getOrCreateDeviceUUID(), replaced);
        QCOMPARE(logs.lines(), QStringList({"📱 Device UUID loaded from UserDefaults: " + replaced.left(8) + "..."}));
    }

    void integrityCheckLooksForPresenceOnly() {
        TestEnvironment env;
        DeviceUUIDManager manager(*env.defaults);
        // Text that isValid() would refuse still passes the integrity check. Removing the key
        // afterwards turns the answer to false on the same manager, so the store is consulted at
        // each call.
        env.defaults->set("Wispertail_DeviceUUID", "not a uuid");
        LogCapture logs;
        QVERIFY(manager.verifyUUIDIntegrity());
        env.defaults->remove("Wispertail_DeviceUUID");
        QVERIFY(!manager.verifyUUIDIntegrity());
        QCOMPARE(logs.lines(), QStringList({"✅ UUID integrity verified", "⚠️ No UUID found in UserDefaults"}));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the generated .moc has to be included after it.
WT_TEST(TestDeviceUUID)
#include "TestDeviceUUID.moc"
