// The XEmbed tray's colours against the real tray of the test desktop: the test sets
// _NET_SYSTEM_TRAY_COLORS on the selection owner's window, as a GTK panel does.
#include "platform/linux/XEmbedPanelColors.h"
#include "support/TestRegistry.h"

#include <QObject>
#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include <xcb/xcb.h>

Q_DECLARE_METATYPE(std::optional<QColor>)

namespace {
// The test's own connection, standing in for the panel.
struct Panel {
    Panel() {
        int screen = 0;
        c = xcb_connect(nullptr, &screen);
        selection = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
        colours = atom("_NET_SYSTEM_TRAY_COLORS");
        auto* reply = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        owner = reply ? reply->owner : 0;
        std::free(reply);
    }
    ~Panel() {
        if (owner) xcb_delete_property(c, owner, colours);
        xcb_flush(c);
        xcb_disconnect(c);
    }
    xcb_atom_t atom(const std::string& name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.c_str()), nullptr);
        const xcb_atom_t a = reply ? reply->atom : 0;
        std::free(reply);
        return a;
    }
    void set(std::vector<std::uint32_t> values) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, owner, colours, XCB_ATOM_CARDINAL, 32,
                            static_cast<std::uint32_t>(values.size()), values.data());
        xcb_flush(c);
    }
    void remove() {
        xcb_delete_property(c, owner, colours);
        xcb_flush(c);
    }
    xcb_connection_t* c = nullptr;
    xcb_atom_t selection = 0, colours = 0;
    xcb_window_t owner = 0;
};

// Foreground, error, warning, success.
std::vector<std::uint32_t> coloursWithForeground(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return {r, g, b, 0xcccc, 0, 0, 0xf5f5, 0x7979, 0, 0x4e4e, 0x9a9a, 0x0606};
}
}  // namespace

class TestPanelColorsIntegration : public QObject {
    Q_OBJECT
private slots:
    void followsTheTraysColours() {
        Panel panel;
        QVERIFY2(panel.owner, "no XEmbed tray owns the selection");
        panel.remove();
        QObject context;
        QList<std::optional<QColor>> told;
        XEmbedPanelColors colours;
        colours.watch(&context, [&](std::optional<QColor> c) { told << c; });
        // The tray of the test desktop names none.
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.last(), std::nullopt);

        panel.set(coloursWithForeground(0x2e2e, 0x3434, 0x3636));
        QTRY_COMPARE(told.size(), 2);
        QCOMPARE(told.last(), std::optional<QColor>(QColor::fromRgba64(0x2e2e, 0x3434, 0x3636)));

        panel.set(coloursWithForeground(0xeeee, 0xeeee, 0xecec));
        QTRY_COMPARE(told.size(), 3);
        QCOMPARE(told.last(), std::optional<QColor>(QColor::fromRgba64(0xeeee, 0xeeee, 0xecec)));

        // A value past 16 bits is no colour.
        panel.set(coloursWithForeground(0x10000, 0, 0));
        QTRY_COMPARE(told.size(), 4);
        QCOMPARE(told.last(), std::nullopt);

        panel.set(coloursWithForeground(0, 0, 0));
        QTRY_COMPARE(told.size(), 5);
        panel.remove();
        QTRY_COMPARE(told.size(), 6);
        QCOMPARE(told.last(), std::nullopt);

        // A second watcher hears the colour known, on the next turn.
        QList<std::optional<QColor>> second;
        colours.watch(&context, [&](std::optional<QColor> c) { second << c; });
        QVERIFY(second.isEmpty());
        QTRY_COMPARE(second.size(), 1);
        QCOMPARE(second.last(), std::nullopt);
    }

    // Another panel taking the tray over says so on the root window (MANAGER): its colours are
    // followed, also while the window of the last one stays; when its window goes, it names
    // none. Last: the desktop's tray has lost the selection.
    void followsANewTray() {
        Panel panel;
        QVERIFY(panel.owner);
        QObject context;
        QList<std::optional<QColor>> told;
        XEmbedPanelColors colours;
        colours.watch(&context, [&](std::optional<QColor> c) { told << c; });
        QTRY_COMPARE(told.size(), 1);

        xcb_connection_t* c = panel.c;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_atom_t managerAtom = panel.atom("MANAGER");
        const auto takeOver = [&](std::uint32_t red) {
            const xcb_window_t tray = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, 0, nullptr);
            const std::vector<std::uint32_t> values = coloursWithForeground(red, 0x2222, 0x3333);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, panel.colours, XCB_ATOM_CARDINAL, 32,
                                static_cast<std::uint32_t>(values.size()), values.data());
            xcb_set_selection_owner(c, tray, panel.selection, XCB_CURRENT_TIME);
            xcb_client_message_event_t manager{};
            manager.response_type = XCB_CLIENT_MESSAGE;
            manager.format = 32;
            manager.window = screen->root;
            manager.type = managerAtom;
            manager.data.data32[0] = XCB_CURRENT_TIME;
            manager.data.data32[1] = panel.selection;
            manager.data.data32[2] = tray;
            xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
            xcb_flush(c);
            return tray;
        };
        // The desktop's tray may end its window when it loses the selection; the first panel's stays.
        const xcb_window_t first = takeOver(0x1111);
        QTRY_COMPARE(told.last(), std::optional<QColor>(QColor::fromRgba64(0x1111, 0x2222, 0x3333)));
        const xcb_window_t second = takeOver(0x4444);
        QTRY_COMPARE(told.last(), std::optional<QColor>(QColor::fromRgba64(0x4444, 0x2222, 0x3333)));

        xcb_destroy_window(c, second);
        xcb_flush(c);
        QTRY_COMPARE(told.last(), std::nullopt);
        xcb_destroy_window(c, first);
        panel.owner = 0;  // nothing of ours is left on the desktop's tray
    }
};

WT_TEST(TestPanelColorsIntegration)
#include "TestPanelColorsIntegration.moc"
