#pragma once
#include "recording/SystemVolumeService.h"
#include "support/EventDrain.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

namespace sound_test {
// Lets the volume worker and the main loop hand work back and forth until both
// are idle: a round ends with the worker drained, then every event it posted
// (and what those post in turn) delivered. Chains here are at most three hand-overs.
inline void settle(SystemVolumeService& volume) {
    for (int i = 0; i < 6; ++i) {
        volume.queue().drain();
        testing_support::drainPostedEvents();
    }
    volume.queue().drain();
}

// Moves time forward in small steps so work posted between timers runs in order.
inline void advance(ManualClock& clock, SystemVolumeService& volume, int ms, int stepMs = 10) {
    settle(volume);
    for (int done = 0; done < ms; done += stepMs) {
        clock.advance(std::min(stepMs, ms - done));
        settle(volume);
    }
}
}  // namespace sound_test
