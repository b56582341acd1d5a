#pragma once
#include <QString>

class Defaults;

// Static configuration: the start-up print-out and the debug-options gate.
namespace AppConfiguration {
// The debug address lives in the program's own configuration key, not among the
// user's preferences; empty means the gate stays closed.
inline const QString kDebugAddressKey = QStringLiteral("debug_options_address");

namespace Features::Debug {
bool showDebugOptions(const Defaults& defaults);
bool showDebugOptions();
}  // namespace Features::Debug

void printConfiguration(const Defaults& defaults);
void printConfiguration();
}  // namespace AppConfiguration
