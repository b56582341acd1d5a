#pragma once
#include "platform/PanelColors.h"

#include <QPointer>
#include <cstdint>
#include <optional>

#include <xcb/xcb.h>

class QSocketNotifier;

// The XEmbed tray's colours: the owner of the _NET_SYSTEM_TRAY_S<screen> selection may set
// _NET_SYSTEM_TRAY_COLORS (twelve CARDINALs: foreground, error, warning and success, red,
// green and blue each in 16 bits), as GTK's panels do. On an X connection of its own whose
// requests are answered on the main loop, never waited for; a new tray (MANAGER on the root
// window) and a change of the property are followed. A StatusNotifierItem host tells no colours.
class XEmbedPanelColors final : public PanelColors {
public:
    XEmbedPanelColors() = default;
    ~XEmbedPanelColors() override;
    XEmbedPanelColors(const XEmbedPanelColors&) = delete;
    XEmbedPanelColors& operator=(const XEmbedPanelColors&) = delete;

    void watch(QObject* context, std::function<void(std::optional<QColor> symbols)> changed) override;

    // The symbol (foreground) colour of a _NET_SYSTEM_TRAY_COLORS value; none when it is shorter
    // than three numbers or one of them is beyond 16 bits.
    static std::optional<QColor> symbolColor(const std::uint32_t* values, std::size_t count);

private:
    void start();
    void stop(bool now);
    void readable();
    void handleEvent(const xcb_generic_event_t* event);
    bool handleReplies();
    void askOwner();
    void askColours();
    void report(std::optional<QColor> colour);

    xcb_connection_t* connection_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t selectionAtom_ = 0, coloursAtom_ = 0, managerAtom_ = 0;
    std::uint32_t owner_ = 0;
    // Requests sent and not yet answered; 0: none.
    unsigned int selectionCookie_ = 0, coloursNameCookie_ = 0, managerCookie_ = 0, ownerCookie_ = 0,
                 propertyCookie_ = 0;
    bool reported_ = false;
    std::optional<QColor> last_;
    QPointer<QObject> context_;
    std::function<void(std::optional<QColor>)> changed_;
};
