/*
 * Shows toasts under a real window manager and reads the outcome back from the X server. Each test
 * installs a platform with the real screen geometry, connects a NotificationService to a
 * CustomNotificationManager and posts a text. Drained events and a clock advanced by hand then
 * move the toast along, while the effects of other processes are polled for in real time. From
 * there on the toast is followed by its X window id.
 */
#include "notify/CustomNotificationManager.h"
#include "notify/NotificationService.h"
#include "platform/linux/QtScreenGeometry.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/TextFieldApp.h"
#include "support/WindowProbe.h"

#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace {
using namespace window_probe;

// Window properties as the X server holds them, read on a connection of our own.
class Properties {
public:
    Properties() {
        int screenNumber = 0;
        c_ = xcb_connect(nullptr, &screenNumber);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        // xcb_connect reports which screen the display name selects, and the setup lists the
        // screens in order, so that many steps reach it: one step for :0.1, none for :0.
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        root_ = screens.data->root;
    }
    ~Properties() { xcb_disconnect(c_); }
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    xcb_window_t root() const { return root_; }
    xcb_atom_t atomOf(const char* name) { return atom(c_, name); }
    // The 32-bit values of a property (cardinals or atoms); empty when absent.
    std::vector<std::uint32_t> values(xcb_window_t window, const char* name, xcb_atom_t type) {
        // The final 32 counts 4-byte units, so at most 32 values are read.
        auto* reply =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, window, atom(c_, name), type, 0, 32), nullptr);
        std::vector<std::uint32_t> out;
        // The reply is null on an error such as a window that no longer exists, and an absent
        // property has format 0. Both give an empty list, and free() accepts the null.
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            // The length is in bytes here: a single cardinal gives 4, and 4 / 4 is one element.
            out.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return out;
    }
    // An absent property compares unequal to any number, so a wait can poll for a value before the
    // window manager has set it.
    std::optional<std::uint32_t> cardinal(xcb_window_t window, const char* name) {
        const std::vector<std::uint32_t> v = values(window, name, XCB_ATOM_CARDINAL);
        return v.empty() ? std::nullopt : std::optional<std::uint32_t>(v.front());
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

bool xdotool(const QStringList& arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; }
}  // namespace

// Under a real X server and window manager with two desktops: a toast shows on
// whichever desktop the user is on, also when it was shown on another.
class TestToastDesktopsIntegration : public QObject {
    Q_OBJECT
private slots:
    void aToastFollowsToEveryDesktop() {
        Properties server;
        QVERIFY(xdotool({"set_num_desktops", "2"}));
        QVERIFY(TextFieldApp::waitUntil(
            [&] { return server.cardinal(server.root(), "_NET_NUMBER_OF_DESKTOPS") == 2u; }, 10000));
        // Declared ahead of the toast objects, so it runs after they are gone, on a failed check
        // as well. Desktop 0 is selected first so that the current desktop is not the one being
        // removed.
        const testing_support::ScopeExit oneDesktopAgain([] {
            xdotool({"set_desktop", "0"});
            xdotool({"set_num_desktops", "1"});
        });
        TestEnvironment env;
        QtScreenGeometry screen;
        env.platform.screenGeometry = &screen;
        Platform::install(env.platform);
        env.defaults->set(QStringLiteral("CustomNotificationsEnabled"), true);
        // The service is given a pointer to the manager, and the manager pointers to screen and
        // env's members. Destruction in reverse order takes each user down before what it uses.
        CustomNotificationManager toasts({env.defaults.get(), &env.clock, &screen, {}});
        NotificationService service(env.defaults.get());
        service.setToastManager(&toasts);

        service.showTranscriptionNotification(QStringLiteral("hello"));
        QVERIFY(testing_support::drainPostedEvents());
        env.clock.advance(400);  // past a slide-in, should a compositor run
        QWidget* window = toasts.notificationWindow();
        QVERIFY(window);
        const auto id = static_cast<xcb_window_t>(window->winId());
        QVERIFY(TextFieldApp::waitUntil([&] { return xwininfo(id).viewable; }, 10000));
        QVERIFY(focusAfterWindowManager().answered);
        // EWMH marks a window on all desktops with 0xFFFFFFFF; a toast tied to a single desktop
        // would hold that desktop's index, such as 0.
        QCOMPARE(server.cardinal(id, "_NET_WM_DESKTOP"), std::optional<std::uint32_t>(0xFFFFFFFFu));
        const std::vector<std::uint32_t> types = server.values(id, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM);
        QVERIFY(!types.empty());
        // The property lists types in order of preference, so the first entry is the one that
        // counts.
        QCOMPARE(types.front(), server.atomOf("_NET_WM_WINDOW_TYPE_NOTIFICATION"));

        // The user moves to the other desktop: the toast is there.
        QVERIFY(xdotool({"set_desktop", "1"}));
        QVERIFY(TextFieldApp::waitUntil(
            [&] { return server.cardinal(server.root(), "_NET_CURRENT_DESKTOP") == 1u; }, 10000));
        QVERIFY(focusAfterWindowManager().answered);
        QVERIFY(xwininfo(id).viewable);

        // The next toast within the first one's time recycles its window: shown here too.
        env.clock.advance(1000);
        service.showTranscriptionNotification(QStringLiteral("hello again"));
        QVERIFY(testing_support::drainPostedEvents());
        // The same widget also means that id still names the right X window for the checks that
        // follow.
        QCOMPARE(toasts.notificationWindow(), window);
        QVERIFY(focusAfterWindowManager().answered);
        QVERIFY(xwininfo(id).viewable);

        // And back on the first desktop.
        QVERIFY(xdotool({"set_desktop", "0"}));
        QVERIFY(TextFieldApp::waitUntil(
            [&] { return server.cardinal(server.root(), "_NET_CURRENT_DESKTOP") == 0u; }, 10000));
        QVERIFY(focusAfterWindowManager().answered);
        QVERIFY(xwininfo(id).viewable);
        toasts.closeNotification();
        // Lets whatever the close has scheduled run while the manager, the screen and env still
        // exist.
        env.clock.advance(1000);
        QVERIFY(testing_support::drainPostedEvents());
    }

    // The test desktop's tray panel (top right, reserving no space) is found as a panel, and a
    // toast in the top right corner sits below it.
    void aToastStaysOffTheTrayPanel() {
        TestEnvironment env;
        QtScreenGeometry screen;
        env.platform.screenGeometry = &screen;
        Platform::install(env.platform);
        const QList<QRect> panels = screen.panels();
        QRect tray;
        // The tray is recognised by its size alone. If none matches, tray stays null and the
        // failure message gives the number of panels found.
        for (const QRect& panel : panels)
            if (panel.size() == QSize(200, 32)) tray = panel;
        QVERIFY2(!tray.isNull(), qPrintable(QString::number(panels.size())));
        QCOMPARE(tray.top(), 0);
        QCOMPARE(tray.right(), screen.primaryScreen()->right());

        env.defaults->set(QStringLiteral("CustomNotificationsEnabled"), true);
        CustomNotificationManager toasts({env.defaults.get(), &env.clock, &screen, {}});
        NotificationService service(env.defaults.get());
        service.setToastManager(&toasts);
        service.showTranscriptionNotification(QStringLiteral("hello"));
        QVERIFY(testing_support::drainPostedEvents());
        env.clock.advance(1000);  // past a slide-in, should a compositor run
        QWidget* window = toasts.notificationWindow();
        QVERIFY(window);
        const auto id = static_cast<xcb_window_t>(window->winId());
        QVERIFY(TextFieldApp::waitUntil([&] { return xwininfo(id).viewable; }, 10000));
        // The whole window counts here, with no shadow margins taken off.
        const QRect shown = xwininfo(id).geometry;
        QVERIFY2(!shown.intersects(tray), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y())
                                                         .arg(shown.width()).arg(shown.height())));
        // QRect::bottom() is the last row inside: for a panel 32 high at top 0 it is 31, so the
        // toast may start at 32 at the earliest. Unlike the intersection check, this also rejects
        // a toast placed beside the panel.
        QVERIFY(shown.top() >= tray.bottom() + 1);
        toasts.closeNotification();
        env.clock.advance(1000);
        QVERIFY(testing_support::drainPostedEvents());
    }
};

WT_TEST(TestToastDesktopsIntegration)
#include "TestToastDesktopsIntegration.moc"
