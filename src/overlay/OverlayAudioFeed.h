#pragma once
#include "platform/PcmBuffer.h"

#include <mutex>

class HorizontalAudioMonitor;
class WaveformAudioProcessor;

// Where the recorder's buffer callback sends every buffer, on the capture thread:
// to the classic overlay's level monitor and the rounded overlay's spectrum
// processor, whichever exist. Overlays sign in when they are made and out before
// they go; a delivery in progress holds a sign-out back for the microseconds it
// takes, so no buffer reaches an overlay that is gone.
class OverlayAudioFeed {
public:
    static OverlayAudioFeed& shared();

    void setMonitor(HorizontalAudioMonitor* monitor);
    // Only if it is the one signed in.
    void clearMonitor(HorizontalAudioMonitor* monitor);
    void setProcessor(WaveformAudioProcessor* processor);
    void clearProcessor(WaveformAudioProcessor* processor);

    // Any thread.
    void deliver(const PcmBufferRef& buffer);

private:
    std::mutex mutex_;
    HorizontalAudioMonitor* monitor_ = nullptr;
    WaveformAudioProcessor* processor_ = nullptr;
};
