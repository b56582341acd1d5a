#pragma once
#include <QString>
#include <functional>
#include <optional>

// Desktop notifications shown by the desktop's notification server (outside the
// program's own toasts). Main thread; answers arrive later on the main thread and
// never block it.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Posts a notification; `done` gets the server's id, none when no server took it.
    virtual void post(const QString& summary, const QString& body,
                      std::function<void(std::optional<quint32>)> done = {}) = 0;
    // Whether a notification server answers on this desktop.
    virtual void hasPermission(std::function<void(bool)> done) = 0;
};
