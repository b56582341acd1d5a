#include "account/APITokenService.h"
#include "settings/SettingsModalSheet.h"
#include "settings/SettingsRig.h"
#include "statusbar/MenuBarHighlightManager.h"
#include "statusbar/StatusBarManager.h"
#include "statusbar/StatusBarMenuDelegate.h"
#include "statusbar/StatusBarStateManager.h"
#include "support/EventDrain.h"
#include "support/OtherXClient.h"
#include "support/TestRegistry.h"
#include "support/WindowProbe.h"
#include "transcription/HttpSession.h"
#include "transcription/NetworkMonitor.h"

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {
// Another X client of the test desktop: reads what the window manager says and the keymap.
class Server {
public:
    Server() {
        int screenNumber = 0;
        c_ = xcb_connect(nullptr, &screenNumber);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
        root_ = screens.data->root;
    }
    ~Server() { xcb_disconnect(c_); }

    // _NET_ACTIVE_WINDOW on the root, as the window manager has set it.
    xcb_window_t activeWindow() {
        static const char name[] = "_NET_ACTIVE_WINDOW";
        auto* atom = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t active = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        auto* reply =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, active, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t window = 0;
        if (reply && xcb_get_property_value_length(reply) == 4)
            window = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return window;
    }

    // The keycode that gives `keysym` unshifted in the server's keymap; 0 when none.
    std::uint8_t keycodeOf(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(c_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* mapping = xcb_get_keyboard_mapping_reply(
            c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
        std::uint8_t found = 0;
        if (mapping) {
            const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
            for (int i = 0; i < count && !found; ++i)
                if (keysyms[i * mapping->keysyms_per_keycode] == keysym)
                    found = static_cast<std::uint8_t>(setup->min_keycode + i);
        }
        std::free(mapping);
        return found;
    }

private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

class Delegate : public QObject, public StatusBarMenuDelegate {
public:
    void startHandsFreeMode(double) override {}
    void showHelpAndSupport() override {}
    void quitApplication() override {}
    KeyboardMonitor* keyboardMonitor() const override { return nullptr; }
};

// Every key press the program receives, before anyone consumes it (a press is
// seen once for each widget it passes through).
class KeyWitness : public QObject {
public:
    KeyWitness() { qApp->installEventFilter(this); }
    ~KeyWitness() override { qApp->removeEventFilter(this); }
    bool saw(int key, Qt::KeyboardModifiers modifiers) const { return seen.contains(qMakePair(key, int(modifiers))); }
    QList<QPair<int, int>> seen;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            seen << qMakePair(key->key(), int(key->modifiers()));
        }
        return false;
    }
};

constexpr std::uint32_t kControlL = 0xffe3, kShiftL = 0xffe1, kCapsLock = 0xffe5, kW = 0x77, kQ = 0x71,
                        kEscape = 0xff1b;

ModalRequest helpRequest(const QString& id) {
    ModalRequest r;
    r.modalId = id;
    r.modalType = ModalType::help;
    r.requesterId = QStringLiteral("TestPane");
    return r;
}
}  // namespace

// In the test desktop: the settings window opened from the tray menu, its keys
// sent through the X server.
class TestSettingsIntegration : public QObject {
    Q_OBJECT

    struct Desktop {
        SettingsRig rig;
        SettingsWindowController settings{rig.windowDependencies()};
        HttpSession session{HttpSession::systemConfiguration()};
        NetworkMonitor monitor{*rig.env.defaults, rig.env.clock, session, nullptr, rig.notifications};
        APITokenService tokens{&rig.env.secrets};
        StatusBarStateManager arbiter{rig.env.clock};
        MenuBarHighlightManager highlights{rig.env.clock, *rig.env.defaults};
        Delegate delegate;
        std::unique_ptr<StatusBarManager> tray;
        Server server;
        OtherXClient keyboard;

        Desktop() {
            tokens.saveValidatedToken(Secret(QStringLiteral("wt_integration")));
            StatusBarManager::Dependencies d;
            d.defaults = rig.env.defaults.get();
            d.clock = &rig.env.clock;
            d.stateManager = &arbiter;
            d.network = &monitor;
            d.tokens = &tokens;
            d.notifications = &rig.notifications;
            d.highlights = &highlights;
            d.showSettings = [this](const QString& tab) { settings.showWithTab(tab); };
            tray = std::make_unique<StatusBarManager>(std::move(d));
            tray->setup(&delegate);
        }

        // The settings entry of the tray icon's own menu, once the icon is on the desktop's tray.
        // (The entry is triggered, not clicked: in this desktop a pointer moved onto the
        // embedded icon lands elsewhere, so a click cannot reach it.)
        bool openFromTray() {
            QSystemTrayIcon* icon = tray->statusBarItem();
            if (!QTest::qWaitFor([&] { return icon->isVisible() && icon->geometry().isValid(); }, 10000)) {
                qWarning() << "no tray icon on screen:" << icon->isVisible() << icon->geometry();
                return false;
            }
            QMenu* menu = icon->contextMenu();
            QAction* entry = menu ? menu->findChild<QAction*>(QStringLiteral("settings_menu_item")) : nullptr;
            if (!entry || !menu->actions().contains(entry)) {
                qWarning() << "no settings entry in the tray icon's menu";
                return false;
            }
            entry->trigger();
            return QTest::qWaitFor([&] { return settings.isVisible(); }, 5000);
        }
        bool becameActive() {
            QWidget* window = settings.window();
            const auto id = static_cast<xcb_window_t>(window->winId());
            return QTest::qWaitFor([&] { return window->isActiveWindow() && server.activeWindow() == id; }, 10000);
        }
        void chord(std::initializer_list<std::uint32_t> keysyms) {
            std::vector<std::uint8_t> codes;
            for (std::uint32_t k : keysyms) codes.push_back(server.keycodeOf(k));
            for (std::uint8_t code : codes) keyboard.key(code, true);
            for (auto it = codes.rbegin(); it != codes.rend(); ++it) keyboard.key(*it, false);
        }
    };

private slots:
    void openedFromTheTrayAndClosedByItsKeys() {
        Desktop desktop;
        QVERIFY(desktop.keyboard.ok());
        for (std::uint32_t k : {kControlL, kShiftL, kCapsLock, kW, kQ}) QVERIFY(desktop.server.keycodeOf(k) != 0);

        QVERIFY(desktop.openFromTray());
        QCOMPARE(desktop.settings.selectedTab(), QStringLiteral("Account"));
        QVERIFY(desktop.becameActive());
        QCOMPARE(desktop.settings.window()->size(), QSize(800, 600));

        // Ctrl+Shift+W is not the window's: it arrives and the window stays.
        KeyWitness witness;
        desktop.chord({kControlL, kShiftL, kW});
        QTRY_VERIFY(witness.saw(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(desktop.settings.isVisible());

        // Ctrl+W closes it; the tray stays; the clean-up ran once.
        desktop.chord({kControlL, kW});
        QTRY_VERIFY(!desktop.settings.isVisible());
        QVERIFY(desktop.tray->statusBarItem()->isVisible());
        QCOMPARE(desktop.rig.count(QStringLiteral("StopSpeechDetector")), 1);
        QCOMPARE(desktop.rig.playbackStops, 1);

        // Again from the tray; with Caps Lock on, Ctrl+W still closes.
        QVERIFY(desktop.openFromTray());
        QVERIFY(desktop.becameActive());
        desktop.chord({kCapsLock});
        desktop.chord({kControlL, kW});
        QTRY_VERIFY(!desktop.settings.isVisible());
        desktop.chord({kCapsLock});
        QCOMPARE(desktop.rig.count(QStringLiteral("StopSpeechDetector")), 2);

        // Ctrl+Q quits the program.
        QVERIFY(desktop.openFromTray());
        QVERIFY(desktop.becameActive());
        desktop.chord({kControlL, kQ});
        QTRY_COMPARE(desktop.rig.quits, 1);
        desktop.settings.close();
    }

    // Modals asked for while the window was closed show in its sheet as it opens; the
    // window's later refocus step leaves the keyboard with the sheet.
    void aSheetShownAsTheWindowOpensKeepsTheKeyboard() {
        Desktop desktop;
        QVERIFY(desktop.keyboard.ok());
        desktop.rig.modals.requestModal(helpRequest(QStringLiteral("first-help")));
        desktop.rig.modals.requestModal(helpRequest(QStringLiteral("second-help")));
        desktop.settings.showWithTab(QStringLiteral("General"));
        QVERIFY(testing_support::drainPostedEvents());
        SettingsModalSheet* sheet = desktop.settings.settingsView()->modalSheet();
        QTRY_VERIFY(sheet->isVisible());
        const auto sheetId = static_cast<xcb_window_t>(sheet->winId());
        QVERIFY(QTest::qWaitFor([&] { return sheet->isActiveWindow() && desktop.server.activeWindow() == sheetId; },
                                10000));

        // The refocus step, then whatever it asked of the window manager has been handled.
        desktop.rig.env.clock.advance(SettingsWindowController::kRefocusDelayMs);
        QVERIFY(testing_support::drainPostedEvents());
        const window_probe::ServerFocus focus = window_probe::focusAfterWindowManager();
        QVERIFY(focus.answered);
        QCOMPARE(focus.active, sheetId);
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(sheet->isActiveWindow());

        // Escape reaches the sheet: the next modal takes its place.
        desktop.chord({kEscape});
        QTRY_COMPARE(desktop.rig.modals.currentModal() ? desktop.rig.modals.currentModal()->request.modalId : QString(),
                     QStringLiteral("second-help"));
        QVERIFY(sheet->isVisible());
        // Ctrl+W there closes the window, and its modals go with it.
        desktop.chord({kControlL, kW});
        QTRY_VERIFY(!desktop.settings.isVisible());
        QVERIFY(!desktop.rig.modals.isModalPresented());
    }
};

WT_TEST(TestSettingsIntegration)
#include "TestSettingsIntegration.moc"
