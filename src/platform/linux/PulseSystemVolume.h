#pragma once
#include "platform/SystemVolume.h"

#include <QHash>
#include <functional>

struct pa_mainloop;
struct pa_context;
struct pa_operation;

// Default sink volume and mute through libpulse (PulseAudio or PipeWire's
// pulse server). Connects on first use and again after the server went away.
// Not thread-safe: one worker thread uses it.
class PulseSystemVolume final : public SystemVolume {
public:
    PulseSystemVolume();
    ~PulseSystemVolume() override;
    PulseSystemVolume(const PulseSystemVolume&) = delete;
    PulseSystemVolume& operator=(const PulseSystemVolume&) = delete;

    std::optional<QString> defaultOutputDevice() override;
    std::optional<float> volume(const QString& device) override;
    int setVolume(const QString& device, float volume) override;
    std::optional<bool> isMuted(const QString& device) override;
    int setMuted(const QString& device, bool muted) override;

private:
    struct SinkState;
    bool ensureConnected();
    void disconnect();
    // Runs the loop until `done` or the deadline; false on time-out or lost connection.
    bool runUntil(const std::function<bool()>& done);
    bool finish(pa_operation* operation);
    std::optional<SinkState> sinkState(const QString& device);
    int lastError() const;

    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Channel balance of each sink when it was last audible, so a volume set
    // after 0 comes back with the same balance.
    QHash<QString, QByteArray> audibleBalance_;
};
