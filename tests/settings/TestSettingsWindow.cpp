#include "app/WindowStateManager.h"
#include "support/ScreenShot.h"
#include "settings/SettingsWindowController.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QLabel>
#include <QTest>
#include <QWindow>

class TestSettingsWindow : public QObject {
    Q_OBJECT

    static QString heading(const SettingsWindowController& settings) {
        return settings.window()->findChild<QLabel*>(QStringLiteral("sectionHeading"))->text();
    }

private slots:
    void cleanup() { WindowStateManager::shared().unregisterSettingsWindow(); }

    // Any name is shown as it was asked for, known or not.
    void showWithTabShowsTheSection_data() {
        QTest::addColumn<QString>("tab");
        QTest::newRow("a section of the sidebar") << "History";
        QTest::newRow("the relaunch's permissions tab") << "Permissions";
        QTest::newRow("a name no section has") << "Nonexistent Tab";
    }
    void showWithTabShowsTheSection() {
        QFETCH(QString, tab);
        SettingsWindowController settings;
        LogCapture log;
        settings.showWithTab(tab);
        QVERIFY(settings.isVisible());
        QCOMPARE(settings.selectedTab(), tab);
        QCOMPARE(heading(settings), tab);
        QCOMPARE(settings.window()->windowTitle(), QStringLiteral("Wispertail Settings"));
        QCOMPARE(WindowStateManager::shared().settingsWindow(), settings.window());
        QVERIFY(log.contains(QStringLiteral("📝 WindowStateManager: Registered settings window")));
        settings.close();
    }

    // One window: asking again switches the section of the open one.
    void askingAgainReusesTheWindow() {
        SettingsWindowController settings;
        settings.showWithTab("History");
        QWidget* window = settings.window();
        settings.showWithTab("Permissions");
        QCOMPARE(settings.window(), window);
        QCOMPARE(heading(settings), QStringLiteral("Permissions"));
        settings.close();
    }

    void closingUnregisters_data() {
        QTest::addColumn<bool>("byTitleBar");
        QTest::newRow("close()") << false;
        QTest::newRow("the title bar's close button") << true;
    }
    void closingUnregisters() {
        QFETCH(bool, byTitleBar);
        SettingsWindowController settings;
        settings.showWithTab("History");
        LogCapture log;
        if (byTitleBar)
            settings.window()->windowHandle()->close();
        else
            settings.close();
        QVERIFY(!settings.isVisible());
        QCOMPARE(WindowStateManager::shared().settingsWindow(), nullptr);
        QVERIFY(log.contains(QStringLiteral("📝 WindowStateManager: Unregistered settings window")));

        // Shown again, it registers again.
        settings.showWithTab("History");
        QCOMPARE(WindowStateManager::shared().settingsWindow(), settings.window());
        settings.close();
    }

    void looksFinishedAtItsRealSize() {
        SettingsWindowController settings;
        settings.showWithTab("History");
        QWidget* window = settings.window();
        QCOMPARE(window->size(), QSize(SettingsWindowController::kWidth, SettingsWindowController::kHeight));
        QCOMPARE(window->minimumSize(), QSize(800, 600));
        QCOMPARE(window->maximumSize(), QSize(1200, 800));
        const QImage shot = screen_shot::save(window, QStringLiteral("settings"), QStringLiteral("SettingsWindow"));
        QCOMPARE(shot.size(), window->size() * window->devicePixelRatio());
        const QStringList problems =
            screen_shot::problems(window, {"History", "The settings of this section are not available yet."});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        settings.close();
    }
};

WT_TEST(TestSettingsWindow)
#include "TestSettingsWindow.moc"
