/*
 * Reads a stored switch on each call and, where no Boolean comes back, uses the key's default.
 */
#include "notify/NotificationSwitches.h"

#include "platform/Defaults.h"

namespace NotificationSwitches {
bool absentValue(const QString& key) { return key != kSound && key != kCustomNotifications; }

bool isOn(const Defaults& defaults, const QString& key) { return defaults.boolValue(key).value_or(absentValue(key)); }
}  // namespace NotificationSwitches
