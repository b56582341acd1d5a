/*
 * Brings one of two test windows back to the front, then closes it, and compares the answers of
 * X11WindowActivation with the active window as X11Workspace sees it. The second application must
 * be in front before the first is activated, or the switch would prove nothing.
 */
#include "platform/linux/X11WindowActivation.h"
#include "platform/linux/X11Workspace.h"
#include "support/TestRegistry.h"
#include "support/TextFieldApp.h"

#include <QGuiApplication>
#include <QTest>

#include <memory>

// Bringing another application's window back under openbox, and telling a closed one.
class TestWindowActivationIntegration : public QObject {
    Q_OBJECT

    static quint32 activeWindow() {
        X11Workspace workspace;
        const std::optional<RunningApplication> front = workspace.frontmostApplication();
        // 0 is no window's id in X11, so it cannot equal the window a test waits for.
        return front ? front->window : 0;
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QGuiApplication::platformName() != "xcb")
            QSKIP("needs the private desktop");
    }

    void bringsBackAWindowUntilItIsClosed() {
        X11WindowActivation windows;
        auto first = std::make_unique<TextFieldApp>();
        QVERIFY2(first->start(), "wt_textfield did not come up");
        TextFieldApp second;
        QVERIFY2(second.start(), "the second wt_textfield did not come up");
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), second.window(), 5000);

        const quint32 window = first->window();
        QVERIFY(windows.windowExists(window));
        QVERIFY(windows.activateWindow(window));
        // The window manager's focus-stealing checks do not hold a pager's request back.
        QTRY_COMPARE_WITH_TIMEOUT(activeWindow(), window, 5000);

        // The id was copied above because the application object is gone after this. Its window
        // may vanish a little later, hence the wait.
        first.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!windows.windowExists(window), 5000);
        QVERIFY(!windows.activateWindow(window));
        QVERIFY(!windows.windowExists(0));
    }
};

WT_TEST(TestWindowActivationIntegration)
#include "TestWindowActivationIntegration.moc"
