#include "app/LoginItemManager.h"
#include "platform/linux/XdgLoginItems.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {
// Records what the setting held when the registration was asked for.
class SettingAtCallLoginItems final : public LoginItems {
public:
    explicit SettingAtCallLoginItems(Defaults& defaults) : defaults_(defaults) {}
    Result registerAtLogin() override {
        seen << "register:" + stored();
        return {};
    }
    Result unregisterAtLogin() override {
        seen << "unregister:" + stored();
        return {};
    }
    bool isRegistered() const override { return false; }
    QStringList seen;

private:
    QString stored() const {
        const auto v = defaults_.boolValue(LoginItemManager::kDefaultsKey);
        return v ? (*v ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("absent");
    }
    Defaults& defaults_;
};
}  // namespace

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
        QCOMPARE(logs.lines(), QStringList({"🎆 First time setup - enabling auto-start by default",
                                          "✅ Auto-start enabled successfully", "🔧 Auto-start enabled"}));
    }

    void storedChoiceIsRespected_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("on: registers again at every start")
            << true << QStringList({"register"})
            << QStringList({"🔄 Respecting existing auto-start preference: enabled", "✅ Auto-start enabled successfully"});
        QTest::newRow("off: neither registers nor unregisters")
            << false << QStringList() << QStringList({"🔄 Respecting existing auto-start preference: disabled"});
    }
    void storedChoiceIsRespected() {
        QFETCH(bool, stored);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, lines);
        TestEnvironment env;
        env.defaults->set("AutoStartEnabled", stored);
        LogCapture logs;
        LoginItemManager manager(*env.defaults, env.loginItems);
        manager.initializeWithDefaults();
        QCOMPARE(env.loginItems.log, calls);
        QCOMPARE(logs.lines(), lines);
        QCOMPARE(env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(stored));
    }

    // The choice is stored before the desktop is asked, so it holds whatever happens there.
    void choiceIsStoredBeforeRegistering() {
        TestEnvironment env;
        SettingAtCallLoginItems items(*env.defaults);
        LoginItemManager manager(*env.defaults, items);
        manager.initializeWithDefaults();
        manager.setEnabled(false);
        manager.setEnabled(true);
        QCOMPARE(items.seen, QStringList({"register:true", "unregister:false", "register:true"}));
    }

    // A refused change stores what the desktop has, so the setting never claims a start that will not happen.
    void setEnabledOutcomes_data() {
        QTest::addColumn<bool>("registeredBefore");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("enable") << false << true << false << true
                                << QStringList({"✅ Auto-start enabled successfully", "🔧 Auto-start enabled"});
        QTest::newRow("enable fails: off, as the desktop has it")
            << false << true << true << false << QStringList({"❌ Auto-start could not be enabled: registration refused"});
        QTest::newRow("disable") << true << false << false << false
                                 << QStringList({"✅ Auto-start disabled successfully", "🔧 Auto-start disabled"});
        QTest::newRow("disable fails: the entry is still there, so on")
            << true << false << true << true
            << QStringList({"❌ Auto-start could not be disabled: unregistration refused"});
    }
    void setEnabledOutcomes() {
        QFETCH(bool, registeredBefore);
        QFETCH(bool, enabled);
        QFETCH(bool, fails);
        QFETCH(bool, stored);
        QFETCH(QStringList, lines);
        TestEnvironment env;
        LoginItemManager manager(*env.defaults, env.loginItems);
        if (registeredBefore) QVERIFY(env.loginItems.registerAtLogin().ok);
        env.loginItems.log.clear();
        env.loginItems.failNext = fails;
        LogCapture logs;
        const LoginItems::Result result = manager.setEnabled(enabled);
        QCOMPARE(result.ok, !fails);
        QCOMPARE(logs.lines(), lines);
        QCOMPARE(env.loginItems.log, QStringList({enabled ? "register" : "unregister"}));
        QCOMPARE(env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(stored));
        QCOMPARE(manager.isRegistered(), stored);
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
        QCOMPARE(text, QString("[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Wispertail\n"
                               "Comment=Push-to-talk dictation\n"
                               "Exec=\"/opt/Wisper tail/bin/wispertail\"\n"
                               "Icon=com.wispertail.app\n"
                               "Terminal=false\n"
                               "X-GNOME-Autostart-enabled=true\n"));
        QCOMPARE(QFileInfo(items.entryPath()).fileName(), QString("com.wispertail.autostart.desktop"));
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
