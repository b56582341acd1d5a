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
};

WT_TEST(TestPanelColorsIntegration)
#include "TestPanelColorsIntegration.moc"
