/*
 * Turns scripted presses and releases into events for the handler given to start(). The set of
 * keys that are down carries over between calls and yields both the flags and the auto-repeat
 * mark. With no handler the event is dropped and answered false, but the set still changes.
 */
#include "support/FakeKeyEventSource.h"

namespace {
constexpr std::uint64_t familyBit(std::uint16_t keyCode) { return KeyEvent::familyFlag(keyCode); }
}  // namespace

bool FakeKeyEventSource::start(Handler handler) {
    if (failStart) return false;
    ++startCount_;
    handler_ = std::move(handler);
    return true;
}

void FakeKeyEventSource::stop() { handler_ = nullptr; }

std::uint64_t FakeKeyEventSource::flags() const {
    std::uint64_t bits = 0;
    for (std::uint16_t key : down_) bits |= familyBit(key);
    return bits;
}

bool FakeKeyEventSource::press(std::uint16_t keyCode, bool internal) {
    KeyEvent event;
    event.keyCode = keyCode;
    event.internal = internal;
    // Read before the insert below, which would make every press look like a repeat.
    event.autoRepeat = down_.contains(keyCode);
    down_.insert(keyCode);
    event.type = familyBit(keyCode) ? KeyEvent::Type::flagsChanged : KeyEvent::Type::keyDown;
    event.flags = flags();
    return send(event);
}

bool FakeKeyEventSource::release(std::uint16_t keyCode, bool internal) {
    KeyEvent event;
    event.keyCode = keyCode;
    event.internal = internal;
    // Removed before flags() runs, so the event shows the state after the release.
    down_.remove(keyCode);
    event.type = familyBit(keyCode) ? KeyEvent::Type::flagsChanged : KeyEvent::Type::keyUp;
    event.flags = flags();
    return send(event);
}

bool FakeKeyEventSource::send(const KeyEvent& event) { return handler_ ? handler_(event) : false; }
