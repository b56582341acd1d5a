/*
 * Empties the stored closure before calling it, and skips an empty one.
 */
#include "recording/ActivityToken.h"

#include <utility>

ActivityToken::~ActivityToken() {
    if (auto run = std::exchange(onDeinit_, nullptr)) run();
}
