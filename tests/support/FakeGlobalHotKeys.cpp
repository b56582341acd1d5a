/*
 * Keeps a table of registered ids and a set of combinations held elsewhere, and turns a pressed or
 * released combination back into the ids registered for it. The taken set is consulted only when
 * registering, so a combination taken afterwards still reaches its id.
 */
#include "support/FakeGlobalHotKeys.h"

namespace {
quint64 combinationKey(std::uint32_t keyCode, std::uint32_t modifiers) {
    // Key code in the upper half, modifiers in the lower, so 13/768 and 768/13 stay distinct.
    return (static_cast<quint64>(keyCode) << 32) | modifiers;
}
}  // namespace

int FakeGlobalHotKeys::registerHotKey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t modifiers) {
    log_ << QStringLiteral("register %1 %2/%3").arg(id).arg(keyCode).arg(modifiers);
    if (taken_.contains(combinationKey(keyCode, modifiers))) return 10;
    registered_.insert(id, Combination{keyCode, modifiers});
    return 0;
}

void FakeGlobalHotKeys::unregisterHotKey(std::uint32_t id) {
    log_ << QStringLiteral("unregister %1").arg(id);
    registered_.remove(id);
}

void FakeGlobalHotKeys::takeByOtherApplication(std::uint32_t keyCode, std::uint32_t modifiers) {
    taken_.insert(combinationKey(keyCode, modifiers));
}

bool FakeGlobalHotKeys::press(std::uint32_t keyCode, std::uint32_t modifiers) {
    return deliverCombination(keyCode, modifiers, true);
}

bool FakeGlobalHotKeys::release(std::uint32_t keyCode, std::uint32_t modifiers) {
    return deliverCombination(keyCode, modifiers, false);
}

bool FakeGlobalHotKeys::deliverCombination(std::uint32_t keyCode, std::uint32_t modifiers, bool pressed) {
    bool handled = false;
    // deliver() stands before the || so that each matching id is called, even after one has
    // handled the event.
    for (auto it = registered_.cbegin(); it != registered_.cend(); ++it)
        if (it->keyCode == keyCode && it->modifiers == modifiers) handled = deliver(it.key(), pressed) || handled;
    return handled;
}
