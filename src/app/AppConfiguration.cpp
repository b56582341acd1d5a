/*
 * Decides whether debug options show by comparing two stored settings, and logs a start-up summary
 * that includes the audio figures only when that gate is open.
 */
#include "app/AppConfiguration.h"

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "transcription/ServiceEndpoints.h"

namespace AppConfiguration {
namespace Features::Debug {
bool showDebugOptions(const Defaults& d) {
    const auto email = d.stringValue(QStringLiteral("context_email"));
    const QString address = d.stringOr(kDebugAddressKey).toLower();
    // Without the empty check, an empty stored email would equal an empty debug address and open
    // the gate.
    if (!email || address.isEmpty()) return false;
    // Both sides are lower-cased, so "Ab" matches "aB"; spaces are not trimmed and still count.
    return email->toLower() == address;
}

bool showDebugOptions() { return showDebugOptions(Defaults::shared()); }
}  // namespace Features::Debug

void printConfiguration(const Defaults& d) {
    Log::line(QStringLiteral("🔧 App Configuration:"));
    Log::line(QStringLiteral("   📍 Base URL: ") + ServiceEndpoints::baseUrl(d));
    Log::line(QStringLiteral("   📱 App Name: Wispertail"));
    Log::line(QStringLiteral("   🏷️  Bundle ID: com.wispertail.app"));
    Log::line(QStringLiteral("   🖥️  Settings Screens: General, Microphone, AI, Actions, Privacy, Advanced, "
                             "Screen Intelligence, Dictionary, Styles, History, My Account, Translation, About"));
    if (Features::Debug::showDebugOptions(d)) {
        qint64 rate = d.intOr(QStringLiteral("audio_sample_rate"), 0);
        // A missing rate reads as 0 and so shares the fallback with stored zeros and negatives:
        // -8000 logs 22050, 1 logs 1. Only the printed value changes; nothing is stored.
        if (rate < 1) rate = 22050;
        qint64 bitRate = d.intOr(QStringLiteral("audio_bit_rate"), 0);
        if (bitRate < 1) bitRate = 64000;
        Log::line(QStringLiteral("   🎵 Audio Sample Rate: %1 Hz").arg(rate));
        Log::line(QStringLiteral("   🎵 Audio Bit Rate: %1 bps").arg(bitRate));
        Log::line(QStringLiteral("   🎵 Audio Channels: 1"));
    }
}

void printConfiguration() { printConfiguration(Defaults::shared()); }
}  // namespace AppConfiguration
