#include "notify/CustomNotificationManager.h"
#include "notify/NotificationService.h"
#include "platform/linux/QtScreenGeometry.h"
#include "support/WindowProbe.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/TextFieldApp.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <poll.h>

#include <xcb/xcb.h>

namespace {
using namespace window_probe;

bool waitForViewable(WId window) {
    return TextFieldApp::waitUntil([&] { return xwininfo(window).viewable; }, 10000);
}
}  // namespace

// Under a real X server and window manager: a toast never takes the focus from the
// application being dictated into, and stays inside the usable area of its screen.
class TestToastFocusIntegration : public QObject {
    Q_OBJECT
private slots:
    void theFocusedFieldKeepsItsKeys_data() {
        QTest::addColumn<QString>("position");
        for (const char* p : {"Top Right", "Top Left", "Bottom Right", "Bottom Left"}) QTest::newRow(p) << p;
    }
    void theFocusedFieldKeepsItsKeys() {
        QFETCH(QString, position);
        TestEnvironment env;
        QtScreenGeometry screen;
        env.platform.screenGeometry = &screen;
        Platform::install(env.platform);
        env.defaults->set(QStringLiteral("CustomNotificationsEnabled"), true);
        env.defaults->set(QStringLiteral("CustomNotificationPosition"), position);
        TextFieldApp app;
        QVERIFY(app.start());
        CustomNotificationManager toasts({env.defaults.get(), &env.clock, &screen, {}});
        NotificationService service(env.defaults.get());
        service.setToastManager(&toasts);
        const auto target = static_cast<xcb_window_t>(app.window());
        const QRect area = *screen.primaryScreenAvailable();

        service.showTranscriptionNotification(QStringLiteral("hello"));
        QVERIFY(testing_support::drainPostedEvents());
        env.clock.advance(400);  // past a slide-in, should a compositor run
        QWidget* window = toasts.notificationWindow();
        QVERIFY(window && waitForViewable(window->winId()));
        // The toast itself, without the room a compositor's shadow takes around it.
        const QMargins shadow = toasts.windowMargins();
        WindowInfo info = xwininfo(window->winId());
        QRect toast = info.geometry.marginsRemoved(shadow);
        QVERIFY2(area.contains(toast), qPrintable(QDebug::toString(toast)));
        QCOMPARE(toast.width(), 340);

        ServerFocus focus = focusAfterWindowManager();
        QVERIFY(focus.answered);
        QCOMPARE(focus.active, target);
        QVERIFY(focus.input != static_cast<xcb_window_t>(window->winId()));
        QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", "ok"}), 0);
        QVERIFY(app.waitForText("ok"));

        // Recycled into the large style with a long text, then expanded: still inside.
        toasts.setStyle(CustomNotificationManager::NotificationStyle::large);
        service.showTranscriptionNotification(QString(QStringLiteral("a long dictated sentence ")).repeated(20));
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(toasts.toastView()->expandButton());
        toasts.toastView()->expandButton()->click();
        QVERIFY(testing_support::drainPostedEvents());
        env.clock.advance(400);  // past a glide to the new size
        QVERIFY(TextFieldApp::waitUntil(
            [&] { return xwininfo(window->winId()).geometry.marginsRemoved(shadow).width() == 420; }, 5000));
        // Where the manager placed it, the glide to the new size over.
        QVERIFY(TextFieldApp::waitUntil(
            [&] { return xwininfo(window->winId()).geometry.marginsRemoved(shadow) == *toasts.toastFrame(); }, 5000));
        toast = xwininfo(window->winId()).geometry.marginsRemoved(shadow);
        QVERIFY2(area.contains(toast), qPrintable(QDebug::toString(toast)));
        focus = focusAfterWindowManager();
        QCOMPARE(focus.active, target);
        QCOMPARE(QProcess::execute("xdotool", {"type", "--delay", "30", "!"}), 0);
        QVERIFY(app.waitForText("ok!"));
        toasts.closeNotification();
    }
};

WT_TEST(TestToastFocusIntegration)
#include "TestToastFocusIntegration.moc"
