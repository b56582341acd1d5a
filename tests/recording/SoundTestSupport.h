#pragma once
#include "recording/SystemVolumeService.h"
#include "support/ManualClock.h"

#include <QCoreApplication>

namespace sound_test {
// Lets the volume worker and the main loop hand work back and forth until both are idle.
inline void settle(SystemVolumeService& volume) {
    for (int i = 0; i < 4; ++i) {
        volume.queue().drain();
        QCoreApplication::processEvents();
    }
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
