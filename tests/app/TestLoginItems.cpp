#include "app/LoginItemManager.h"
#include "platform/linux/XdgLoginItems.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {
// Records each call and whether it came on the main thread; a call can be held
// until the test lets it go, and the next one can be refused.
class ThreadRecordingLoginItems final : public LoginItems {
public:
    Result registerAtLogin() override { return answer(QStringLiteral("register"), true); }
    Result unregisterAtLogin() override { return answer(QStringLiteral("unregister"), false); }
    bool isRegistered() const override {
        std::lock_guard lock(mutex_);
        return registered_;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }
    void failNext() {
        std::lock_guard lock(mutex_);
        failNext_ = true;
    }
    QStringList calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    Result answer(const QString& call, bool registers) {
        const bool onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        std::unique_lock lock(mutex_);
        // Held only off the main thread: a call made there would wait for itself.
        if (!onMain) wake_.wait(lock, [this] { return !held_; });
        calls_ << call + (onMain ? QStringLiteral(" on the main thread") : QString());
        if (std::exchange(failNext_, false)) return {false, QStringLiteral("refused")};
        registered_ = registers;
        return {};
    }
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
    bool failNext_ = false;
    bool registered_ = false;
    QStringList calls_;
};

std::optional<bool> stored(TestEnvironment& env) { return env.defaults->boolValue(LoginItemManager::kDefaultsKey); }
}  // namespace

class TestLoginItems : public QObject {
    Q_OBJECT
private slots:
    // The first start stores "on" at once; the entry is written on the manager's queue and
    // what the desktop said is taken in on the main thread afterwards.
    void firstLaunchTurnsItOn() {
        TestEnvironment env;
        LogCapture logs;
        ThreadRecordingLoginItems items;
        items.hold();
        LoginItemManager manager(*env.defaults, items);
        manager.initializeWithDefaults();
        QCOMPARE(stored(env), std::optional<bool>(true));
        QVERIFY(manager.isRegistered());  // on its way: the switch shows what was asked
        QCOMPARE(logs.lines(), QStringList({"🎆 First time setup - enabling auto-start by default"}));
        items.release();
        manager.waitForDesktop();
        QCOMPARE(items.calls(), QStringList({"register"}));
        QVERIFY(manager.isRegistered());
        QCOMPARE(logs.lines(), QStringList({"🎆 First time setup - enabling auto-start by default",
                                          "✅ Auto-start enabled successfully", "🔧 Auto-start enabled"}));
    }

    // The answer also comes by the event loop, without anyone waiting for it.
    void theOutcomeArrivesByTheEventLoop() {
        TestEnvironment env;
        LogCapture logs;
        env.loginItems.failNext = true;
        LoginItemManager manager(*env.defaults, env.loginItems);
        manager.initializeWithDefaults();
        QTRY_VERIFY(logs.lines().contains("❌ Auto-start could not be enabled: registration refused"));
        QCOMPARE(stored(env), std::optional<bool>(false));  // as the desktop has it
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
        manager.waitForDesktop();
        QCOMPARE(env.loginItems.log, calls);
        QCOMPARE(logs.lines(), lines);
        QCOMPARE(env.defaults->boolValue("AutoStartEnabled"), std::optional<bool>(stored));
    }

    // Each change is stored before the desktop is asked; the desktop is asked off the
    // main thread, in the order of the changes.
    void changesReachTheDesktopInOrderOffTheMainThread() {
        TestEnvironment env;
        ThreadRecordingLoginItems items;
        items.hold();
        LoginItemManager manager(*env.defaults, items);
        manager.initializeWithDefaults();
        manager.setEnabled(false);
        QCOMPARE(stored(env), std::optional<bool>(false));
        QVERIFY(!manager.isRegistered());
        manager.setEnabled(true);
        QCOMPARE(stored(env), std::optional<bool>(true));
        items.release();
        manager.waitForDesktop();
        QCOMPARE(items.calls(), QStringList({"register", "unregister", "register"}));
        QVERIFY(manager.isRegistered());
    }

    // A refusal sets the stored value back only when no later change is on its way:
    // the later choice has the last word.
    void aRefusalDoesNotUndoALaterChoice() {
        TestEnvironment env;
        ThreadRecordingLoginItems items;
        LoginItemManager manager(*env.defaults, items);
        manager.setEnabled(true);
        manager.waitForDesktop();
        items.hold();
        items.failNext();
        manager.setEnabled(false);  // refused: the entry stays
        manager.setEnabled(false);  // done
        items.release();
        manager.waitForDesktop();
        QCOMPARE(stored(env), std::optional<bool>(false));
        QVERIFY(!items.isRegistered());
    }

    // The caller hears the answer on the main thread, unless it is gone by then.
    void theCallerHearsTheAnswerWhileItIsThere() {
        TestEnvironment env;
        env.loginItems.failNext = true;
        LoginItemManager manager(*env.defaults, env.loginItems);
        QObject caller;
        QList<LoginItems::Result> heard;
        bool onMain = false;
        manager.setEnabled(true, &caller, [&](const LoginItems::Result& r) {
            heard << r;
            onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        manager.waitForDesktop();
        QCOMPARE(heard.size(), 1);
        QVERIFY(!heard.front().ok);
        QCOMPARE(heard.front().error, QString("registration refused"));
        QVERIFY(onMain);

        auto gone = std::make_unique<QObject>();
        manager.setEnabled(true, gone.get(), [&](const LoginItems::Result& r) { heard << r; });
        gone.reset();
        manager.waitForDesktop();
        QCOMPARE(heard.size(), 1);
        QVERIFY(env.loginItems.isRegistered());  // the change itself still went through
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
        manager.setEnabled(enabled);
        manager.waitForDesktop();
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
