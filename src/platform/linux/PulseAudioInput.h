#pragma once
#include "platform/AudioInput.h"

#include <atomic>
#include <memory>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

// The sound server through libpulse (PulseAudio, or PipeWire's pulse server).
// One threaded main loop serves every request; the context connects on first use
// and again after the server went away. Captured audio is copied out of the
// server's memory on the loop thread and cut into buffers on a capture thread of
// its own, so a slow consumer never stalls the sound server's loop. Every wait
// for the server (connecting, a request, a stream start) gives up after
// kRequestTimeoutMs: a stopped server keeps its socket open and never answers.
class PulseAudioInput final : public AudioInput {
public:
    static constexpr int kRequestTimeoutMs = 1000;

    PulseAudioInput();
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    bool sources(std::vector<Source>* out, QString* error) override;
    std::optional<QString> defaultSource(QString* error) override;
    bool setDefaultSource(const QString& id, QString* error) override;
    AudioFormat defaultSourceFormat(QString* error) override;

    bool startCapture(const AudioFormat& format, int framesPerBuffer, CaptureCallback callback,
                      QString* error) override;
    void stopCapture() override;
    bool isCapturing() const override;

    bool watchSources(std::function<void()> onChange, QString* error) override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

    struct Capture;

private:
    // All with the loop locked.
    bool ensureContext(QString* error);
    void subscribeIfWatching();
    QString lastError() const;
    void closeStreamLocked();

    static void contextStateChanged(pa_context* context, void* self);
    static void subscriptionEvent(pa_context* context, int eventType, unsigned index, void* self);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::function<void()> onSourcesChanged_;
    std::function<void()> onConfigurationChange_;
    std::shared_ptr<Capture> capture_;
    pa_stream* stream_ = nullptr;
};
