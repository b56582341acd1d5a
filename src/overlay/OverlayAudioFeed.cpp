/*
 * Hands each delivered buffer to the signed-in monitor and processor, under the one mutex that
 * also guards signing in and out.
 */
#include "overlay/OverlayAudioFeed.h"

#include "overlay/HorizontalAudioMonitor.h"
#include "overlay/WaveformAudioProcessor.h"

OverlayAudioFeed& OverlayAudioFeed::shared() {
    static OverlayAudioFeed feed;
    return feed;
}

void OverlayAudioFeed::setMonitor(HorizontalAudioMonitor* monitor) {
    std::lock_guard lock(mutex_);
    monitor_ = monitor;
}

void OverlayAudioFeed::clearMonitor(HorizontalAudioMonitor* monitor) {
    std::lock_guard lock(mutex_);
    if (monitor_ == monitor) monitor_ = nullptr;
}

void OverlayAudioFeed::setProcessor(WaveformAudioProcessor* processor) {
    std::lock_guard lock(mutex_);
    processor_ = processor;
}

void OverlayAudioFeed::clearProcessor(WaveformAudioProcessor* processor) {
    std::lock_guard lock(mutex_);
    // A late sign-out from a replaced processor leaves its successor signed in.
    if (processor_ == processor) processor_ = nullptr;
}

void OverlayAudioFeed::deliver(const PcmBufferRef& buffer) {
    // Held through both calls: neither receiver may sign in or out from within them, as std::mutex
    // is not recursive.
    std::lock_guard lock(mutex_);
    if (monitor_) monitor_->processAudioBuffer(buffer);
    if (processor_) processor_->process(buffer);
}
