#pragma once
#include "platform/GlobalHotKeys.h"

#include <QMap>
#include <QSet>
#include <QStringList>

// Records registrations; the test presses combinations and can make one taken.
class FakeGlobalHotKeys final : public GlobalHotKeys {
public:
    void setHandler(Handler handler) override { handler_ = std::move(handler); }
    int registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterHotKey(std::uint32_t id) override;

    // Presses (or releases) a combination: reaches the handler only while registered,
    // as a system delivers only grabbed keys. Returns what the handler answered.
    bool press(std::uint32_t keyCode, std::uint32_t modifiers);
    bool release(std::uint32_t keyCode, std::uint32_t modifiers);
    // Delivers an id directly, registered or not.
    bool deliver(std::uint32_t id, bool pressed) { return handler_ ? handler_(id, pressed) : false; }

    // Another application holds this combination: registering it fails with 10.
    void takeByOtherApplication(std::uint32_t keyCode, std::uint32_t modifiers);
    QStringList log() const { return log_; }  // "register 1 13/768", "unregister 1"
    int registeredCount() const { return static_cast<int>(registered_.size()); }

private:
    struct Combination {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
    };
    bool deliverCombination(std::uint32_t keyCode, std::uint32_t modifiers, bool pressed);

    Handler handler_;
    QMap<std::uint32_t, Combination> registered_;
    QSet<quint64> taken_;
    QStringList log_;
};
