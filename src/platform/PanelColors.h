#pragma once
#include <QColor>
#include <functional>
#include <optional>

class QObject;

// What the panel holding the tray icon says of its colours: the colour its own symbols are
// drawn in, where the tray names one. Main thread; never waits on the display.
class PanelColors {
public:
    virtual ~PanelColors() = default;
    // Calls `changed` on the main thread, while `context` lives, once the colour is known and after
    // each change; none when the tray names no colour (or there is no tray). One watcher: a new
    // call replaces the last.
    virtual void watch(QObject* context, std::function<void(std::optional<QColor> symbols)> changed) = 0;
};
