#include "app/AppDelegate.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

class TestAppDelegate : public QObject {
    Q_OBJECT
private slots:
    void startUpAndQuitFromTheMenu() {
        TestEnvironment env;
        LogCapture logs;
        AppDelegate delegate(env.platform);
        delegate.applicationDidFinishLaunching();
        QVERIFY(logs.contains("📱 App Info:"));
        QVERIFY(logs.anyStartsWith("🆔 New Device UUID created: "));
        QVERIFY(env.defaults->stringValue("Wispertail_DeviceUUID").has_value());
        QCOMPARE(env.loginItems.log, QStringList({"register"}));

        QVERIFY(delegate.statusItem());
        QMenu* menu = delegate.statusItem()->contextMenu();
        QVERIFY(menu);
        QAction* quit = menu->findChild<QAction*>("quitAction");
        QVERIFY(quit);
        QCOMPARE(quit->text(), QString("Quit Wispertail"));
        QSignalSpy quitting(&delegate, &AppDelegate::quitRequested);
        quit->trigger();
        QCOMPARE(quitting.count(), 1);
    }
};

WT_TEST(TestAppDelegate)
#include "TestAppDelegate.moc"
