#pragma once
#include "platform/KeyEventSource.h"

#include <QSet>

// Scripted keyboard: the test presses and releases keys by the program's key
// codes; the fake keeps the modifier state the way a real keyboard would.
class FakeKeyEventSource final : public KeyEventSource {
public:
    bool isTrusted() override { return trusted; }
    bool start(Handler handler) override;
    void stop() override;
    bool hasFunctionKey() const override { return functionKey; }

    // Modifier keys (54-63) report as flag changes, others as key down/up. A press
    // of a key that is down is an auto-repeat. Returns whether the handler swallowed it.
    bool press(std::uint16_t keyCode, bool internal = false);
    bool release(std::uint16_t keyCode, bool internal = false);
    // Delivers an event exactly as given.
    bool send(const KeyEvent& event);

    bool isStarted() const { return static_cast<bool>(handler_); }
    int startCount() const { return startCount_; }

    bool trusted = true;
    bool functionKey = true;  // the keymap has an fn key
    bool failStart = false;

private:
    std::uint64_t flags() const;
    Handler handler_;
    QSet<std::uint16_t> down_;
    int startCount_ = 0;
};
