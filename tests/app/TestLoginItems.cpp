#include "app/LoginItemManager.h"
#include "platform/linux/XdgLoginItems.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTest>

class TestLoginItems : public QObject {
    Q_OBJECT
private slots:
    void firstLaunchTurnsItOn() {
        TestEnvironment env;
        LogCapture logs;
        LoginItemManager manager(*env.defaults, env.loginItems);
        manager.initializeWithDefaults();
        QCOMPARE(env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(true));
        QCOMPARE(env.loginItems.log, QStringList({"register"}));
        QCOMPARE(logs.lines, QStringList({"🎆 First time setup - enabling auto-start by default",
                                          "✅ Auto-start enabled successfully", "🔧 Auto-start enabled"}));
    }

    void storedChoiceIsRespected_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("on: registers again at every start") << true << QStringList({"register"});
        QTest::newRow("off: neither registers nor unregisters") << false << QStringList();
    }
    void storedChoiceIsRespected() {
        QFETCH(bool, stored);
        QFETCH(QStringList, calls);
        TestEnvironment env;
        env.defaults->set("AutoStartEnabled", stored);
        LogCapture logs;
        LoginItemManager manager(*env.defaults, env.loginItems);
        manager.initializeWithDefaults();
        QCOMPARE(env.loginItems.log, calls);
        QCOMPARE(logs.lines.value(0), QString("🔄 Respecting existing auto-start preference: ") +
                                          (stored ? "enabled" : "disabled"));
    }

    void failedRegistrationKeepsTheChoice() {
        TestEnvironment env;
        LoginItemManager manager(*env.defaults, env.loginItems);
        env.loginItems.failNext = true;
        LogCapture logs;
        manager.setEnabled(true);
        QCOMPARE(env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(true));
        QVERIFY(logs.contains("📋 Auto-start preference saved (will activate when app is installed)"));
        env.loginItems.failNext = true;
        manager.setEnabled(false);
        QCOMPARE(env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(false));
        QVERIFY(logs.contains("📋 Auto-start preference updated (will apply when app is installed)"));
        QCOMPARE(logs.lines.last(), QString("🔧 Auto-start disabled"));
    }

    void xdgAutostartEntry() {
        QTemporaryDir dir;
        XdgLoginItems items(dir.filePath("autostart"), "/opt/Wisper tail/bin/wispertail");
        QVERIFY(!items.isRegistered());
        QVERIFY(items.unregisterAtLogin().ok);  // nothing to remove is fine
        QVERIFY(items.registerAtLogin().ok);
        QVERIFY(items.isRegistered());
        QFile f(items.entryPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        f.close();
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("Exec=\"/opt/Wisper tail/bin/wispertail\"\n"));
        QVERIFY(items.registerAtLogin().ok);  // again: harmless
        QVERIFY(items.unregisterAtLogin().ok);
        QVERIFY(!items.isRegistered());

        // A moved program rewrites the path; quotes and dollars in it are escaped.
        XdgLoginItems moved(dir.filePath("autostart"), "/home/a$b/\"x\"/wispertail");
        QVERIFY(moved.registerAtLogin().ok);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Exec quoting, then the string escape of every desktop-entry value on top.
        const QString expected = QStringLiteral(R"(Exec="/home/a\\$b/\\"x\\"/wispertail")");
        QVERIFY(QString::fromUtf8(f.readAll()).contains(expected));
    }
};

WT_TEST(TestLoginItems)
#include "TestLoginItems.moc"
