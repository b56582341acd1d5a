/*
 * Logs a monitor's creation and leaves its fields at their defaults.
 */
#include "overlay/AudioLevelMonitor.h"

#include "platform/Log.h"

AudioLevelMonitor::AudioLevelMonitor() {
    Log::line(QStringLiteral("🔊 AudioLevelMonitor initialized (engine setup deferred)"));
}
