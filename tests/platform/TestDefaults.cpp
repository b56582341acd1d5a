#include "platform/Defaults.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

class TestDefaults : public QObject {
    Q_OBJECT
private slots:
    void typesSurviveAReopen_data() {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("zero") << QVariant(qint64(0));
        QTest::newRow("negative integer") << QVariant(qint64(-42));
        QTest::newRow("integer beyond 2^53") << QVariant(qint64(9007199254740993LL));
        QTest::newRow("whole real stays real") << QVariant(2.0);
        QTest::newRow("real") << QVariant(0.35);
        QTest::newRow("empty text") << QVariant(QString());
        QTest::newRow("text that looks like a boolean") << QVariant(QString("true"));
        QTest::newRow("unicode text") << QVariant(QString("Grüße 🎙️"));
        QTest::newRow("data") << QVariant(QByteArray("\x00\x01\xff{}", 5));
        QTest::newRow("array of mixed") << QVariant(QVariantList{1, "two", 3.5, false, QByteArray("x")});
        QTest::newRow("dictionary, nested")
            << QVariant(QVariantMap{{"a", 1}, {"b", QVariantList{QVariantMap{{"c", true}}}}, {"d", ""}});
    }
    void typesSurviveAReopen() {
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        {
            Defaults d(dir.path());
            QVERIFY(d.set("key", value));
        }  // destruction writes
        Defaults reopened(dir.path());
        QVariant expected = value;
        if (expected.metaType().id() == QMetaType::Int) expected = QVariant(expected.toLongLong());
        QCOMPARE(reopened.value("key"), normalize(expected));
        QCOMPARE(reopened.value("key").metaType().id(), normalize(expected).metaType().id());
    }

    void absentFalseAndTextStayApart() {
        QTemporaryDir dir;
        Defaults d(dir.path());
        d.set("off", false);
        d.set("text", QString("false"));
        d.set("number", 1);
        QCOMPARE(d.boolValue("missing"), std::nullopt);
        QCOMPARE(d.boolValue("off"), std::optional<bool>(false));
        QCOMPARE(d.boolValue("text"), std::nullopt);
        QCOMPARE(d.boolValue("number"), std::nullopt);
        QCOMPARE(d.stringValue("text"), std::optional<QString>("false"));
        QCOMPARE(d.intValue("off"), std::nullopt);
        QCOMPARE(d.intValue("number"), std::optional<qint64>(1));
        QCOMPARE(d.doubleValue("number"), std::optional<double>(1.0));  // integers read as reals
        QCOMPARE(d.intValue("text"), std::nullopt);
        QCOMPARE(d.boolOr("text", true), true);
        QVERIFY(!d.set("unsupported", QVariant(QDate(2026, 1, 1))));
        QVERIFY(!d.contains("unsupported"));
    }

    void registeredDefaultsAreNeverWritten() {
        QTemporaryDir dir;
        {
            Defaults d(dir.path());
            d.registerDefaults({{"VADThreshold", 0.3}, {"menuBarIconStyle", "waveform"}});
            QCOMPARE(d.doubleValue("VADThreshold"), std::optional<double>(0.3));
            QVERIFY(d.contains("VADThreshold"));
            QVERIFY(!d.containsStored("VADThreshold"));
            d.set("VADThreshold", 0.5);
            QCOMPARE(d.doubleValue("VADThreshold"), std::optional<double>(0.5));
            d.remove("VADThreshold");
            QCOMPARE(d.doubleValue("VADThreshold"), std::optional<double>(0.3));  // the default shows again
            d.set("other", 1);
        }
        Defaults reopened(dir.path());
        QVERIFY(!reopened.contains("VADThreshold"));
        QVERIFY(!reopened.contains("menuBarIconStyle"));
        QCOMPARE(reopened.intValue("other"), std::optional<qint64>(1));
    }

    void writesAreCoalescedAndPersistOnTheEventLoop() {
        QTemporaryDir dir;
        Defaults d(dir.path());
        QSignalSpy changed(&d, &Defaults::valueChanged);
        d.set("a", 1);
        d.set("b", 2);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!QFile::exists(d.filePath()));  // not yet: written on the next turn of the loop
        QTRY_VERIFY(QFile::exists(d.filePath()));
        // A person can read the file, and it is valid JSON.
        QFile f(d.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(!QJsonDocument::fromJson(text).isNull());
        QVERIFY(text.contains("\"a\""));
    }

    void largeValuesLiveInTheirOwnFile() {
        QTemporaryDir dir;
        QVariantList history;
        for (int i = 0; i < 2000; ++i) history << QVariantMap{{"text", QString("item %1 with some words").arg(i)}};
        Defaults d(dir.path());
        d.set("history", history);
        d.set("small", 1);
        QVERIFY(d.synchronize());
        const QString largeFile = dir.filePath("com.wispertail.app.values/history.json");
        QVERIFY(QFile::exists(largeFile));
        QVERIFY(QFileInfo(d.filePath()).size() < 4096);
        const QDateTime written = QFileInfo(largeFile).lastModified();
        const qint64 inode = fileId(largeFile);

        // A small write does not rewrite the large value.
        QThread::msleep(20);
        d.set("small", 2);
        QVERIFY(d.synchronize());
        QCOMPARE(QFileInfo(largeFile).lastModified(), written);
        QCOMPARE(fileId(largeFile), inode);

        {
            Defaults reopened(dir.path());
            QCOMPARE(reopened.arrayValue("history")->size(), 2000);
            QCOMPARE(reopened.intValue("small"), std::optional<qint64>(2));
        }
        // Shrinking it moves it back into the main file and removes its own file.
        d.set("history", QVariantList{1});
        QVERIFY(d.synchronize());
        QVERIFY(!QFile::exists(largeFile));
        Defaults reopened(dir.path());
        QCOMPARE(reopened.arrayValue("history"), std::optional<QVariantList>(QVariantList{qint64(1)}));
    }

    void removedValuesStayRemoved() {
        QTemporaryDir dir;
        {
            Defaults d(dir.path());
            d.set("keep", "x");
            d.set("drop", "y");
            QVERIFY(d.synchronize());
            d.remove("drop");
        }
        Defaults reopened(dir.path());
        QVERIFY(!reopened.contains("drop"));
        QCOMPARE(reopened.stringValue("keep"), std::optional<QString>("x"));
    }

    void aDamagedFileNeitherCrashesNorIsKeptHalfRead() {
        QTemporaryDir dir;
        QFile f(dir.filePath("com.wispertail.app.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"values":{"good":{"int":5},"bad":{"int":"x"},"odd":7}, "large":["missing"]})");
        f.close();
        Defaults d(dir.path());
        QCOMPARE(d.intValue("good"), std::optional<qint64>(5));
        QVERIFY(!d.contains("bad"));
        QVERIFY(!d.contains("odd"));
        QVERIFY(!d.contains("missing"));
        // What could not be decoded is written back untouched until replaced.
        d.set("good", 6);
        QVERIFY(d.synchronize());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject values = QJsonDocument::fromJson(f.readAll()).object().value("values").toObject();
        f.close();
        QCOMPARE(values.value("odd").toInt(), 7);
        QCOMPARE(values.value("bad").toObject().value("int").toString(), QString("x"));

        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ truncated");
        f.close();
        {
            Defaults broken(dir.path());
            QVERIFY(broken.storedKeys().isEmpty());
            QVERIFY(!broken.lastError().isEmpty());
            broken.set("fresh", 1);
        }
        // The unreadable file was kept aside before being replaced.
        QFile aside(dir.filePath("com.wispertail.app.json.damaged"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("{ truncated"));
    }

private:
    static QVariant normalize(const QVariant& v) {
        const int id = v.metaType().id();
        if (id == QMetaType::Int) return QVariant(v.toLongLong());
        if (id == QMetaType::QVariantList) {
            QVariantList out;
            for (const QVariant& item : v.toList()) out << normalize(item);
            return out;
        }
        if (id == QMetaType::QVariantMap) {
            QVariantMap out;
            const QVariantMap m = v.toMap();
            for (auto it = m.begin(); it != m.end(); ++it) out.insert(it.key(), normalize(it.value()));
            return out;
        }
        return v;
    }
    static qint64 fileId(const QString& path) {
        QFileInfo info(path);
        return info.birthTime().isValid() ? info.birthTime().toMSecsSinceEpoch() : info.metadataChangeTime().toMSecsSinceEpoch();
    }
};

WT_TEST(TestDefaults)
#include "TestDefaults.moc"
